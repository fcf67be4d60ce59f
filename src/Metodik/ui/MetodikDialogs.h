#pragma once
// The small dialogs of the diagnostic methods: the method choice of a run, the rule file name of a
// new or renamed rule, and the confirmation of the shaft rotation frequencies.
#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QFrame;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;

// The method files of a machine unit folder, one ticked row each: the file name padded to 12
// characters and the method name.
class TSelMtdDlg : public QDialog {
public:
    explicit TSelMtdDlg(QWidget *parent = nullptr);
    void LoadMethods(const QString &dir);
    int Count() const;  // rows
    int TickedCount() const;
    // OK needs a ticked row.
    void accept() override;
    QString RowText(int i) const;
    bool Checked(int i) const;
    void SetChecked(int i, bool on);
    // The file of row i (its first 12 characters, trimmed).
    QString RowFile(int i) const;

private:
    QListWidget *list_;
};

// Name, file name (without extension, at most 8 characters) and level of a rule. In its create
// mode OK writes the new rule file and refuses an existing one; in check-only mode it only checks.
class TRuleFileNameDlg : public QDialog {
public:
    TRuleFileNameDlg(QWidget *parent, bool createFile, const QString &rulesDir);
    void SetValues(const QString &name, const QString &fileName, int level);
    QString RuleName() const;
    QString FileName() const;
    int Level() const;  // 1..4
    // Checks the entries (and writes the file in create mode); the message to show, else empty.
    QString Accept();
    void accept() override;

    QLineEdit *EditName;
    QLineEdit *EditFile;
    QComboBox *ComboLevel;

private:
    QWidget *focus_ = nullptr;  // the entry a refused OK goes back to
    bool create_;
    QString rulesDir_;
};

// The measurement a rule is debugged on: a sorted list; each row keeps the caller's index.
class TSelZamDlg : public QDialog {
public:
    explicit TSelZamDlg(QWidget *parent = nullptr);
    void Add(const QString &text, int index);
    // The caller's index of the selected row, -1 without one.
    int Chosen() const;

    QListWidget *ListBox1;
};

// The rotation frequencies of one to three shafts, each in Hz and in rpm. The fields stay
// read-only until "Исправить"; each shaft's Hz and rpm fields follow each other (rpm = Hz x 60).
// The caller sets the shaft count, shows the rows it needs, fills the Hz fields and may shorten
// the window (AskShaftFreqs does all that).
class TEditFirstDlg : public QDialog {
public:
    explicit TEditFirstDlg(QWidget *parent = nullptr);
    // "Исправить": unlocks the fields of shafts 1..ShaftCount.
    void BitBtnEditClick();
    // Shows or hides every control of the row of shaft s (0..2).
    void ShowShaftRow(int s, bool on);
    // Makes the window, its frame and the buttons' row the given pixels shorter.
    void Shorten(int pixels);

    int ShaftCount = 1;
    std::array<QDoubleSpinBox *, 3> EditHz{};   // shaft 1..3 in Hz
    std::array<QDoubleSpinBox *, 3> EditRpm{};  // shaft 1..3 in rpm
    QPushButton *OKBtn, *BitBtnEdit, *HelpBtn;
    QFrame *Bevel1;

private:
    void Follow(int s, bool fromHz);
    std::array<std::array<QWidget *, 6>, 3> rows_{};
    bool following_ = false;
};

// Shows the proposed frequencies of shafts 1..count (1..3) for confirmation; on OK the Hz fields of
// those shafts are read back into freqs. Returns the dialog's result (QDialog::Accepted for OK).
// A caption, when given, takes the window title's place (the machine diagnosis names the
// measurement there).
int AskShaftFreqs(std::array<double, 3> &freqs, int count, const QString &caption = QString());
// Answers the dialog-seam request "EditFirstDlg" of the machine diagnosis with this dialog: fields
// "Caption", "ShaftCount", "Hz1".."Hz3" in, the confirmed "Hz1".."Hz3" out on OK.
void RegisterShaftSpeedDialog();

// The frequency of a primary harmonic row: a multiple of a shaft's rotation frequency or a
// constant. The caller presets the mode and values, reads them after OK and builds the row.
class TInpGarmDlg : public QDialog {
public:
    explicit TInpGarmDlg(QWidget *parent = nullptr);
    void RadioButton1Click();  // synchronous harmonic
    void RadioButton2Click();  // constant
    // Steps the shaft number down to MaxShaft.
    void RxSpinEditValChange();
    // Presets the dialog from a row's frequency part; parts that are no number keep the defaults.
    void SetRow(const QString &row, int maxShaft);
    // The row for the dialog's values.
    QString RowText() const;

    int MaxShaft = 3;
    QLabel *LabelName;
    QRadioButton *RadioButton1, *RadioButton2;
    QGroupBox *GroupBox1, *GroupBox2;
    QDoubleSpinBox *RxSpinEditK1, *RxSpinEditK2;
    QSpinBox *RxSpinEditVal;
};

// The progress of a method's rules while they run: which rule of how many, and Стоп (or Esc),
// which asks the running rule to end (OnStop) and the rules after it not to start. The window
// closes with the run, not by Stop.
class TMetodikRunProgressDlg : public QDialog {
public:
    explicit TMetodikRunProgressDlg(QWidget *parent = nullptr);
    void SetRule(int no, int count, const QString &name);
    // Stop as the button and Esc give it; once.
    void Stop();
    void reject() override { Stop(); }
    bool StopAsked() const { return stopAsked_; }
    std::function<void()> OnStop;

    QLabel *LabelRule;
    QProgressBar *ProgressBar;
    QPushButton *ButtonStop;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    bool stopAsked_ = false;
};
