#pragma once
// The small dialogs of the diagnostic methods: the method choice of a run, the rule file name of a
// new or renamed rule, and the confirmation of the shaft rotation frequencies.
#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;

// The method files of a machine unit folder, one ticked row each: the file name padded to 12
// characters and the method name.
class TSelMtdDlg : public QDialog {
public:
    explicit TSelMtdDlg(QWidget *parent = nullptr);
    void LoadMethods(const QString &dir);
    int Count() const;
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
    bool create_;
    QString rulesDir_;
};

// The shaft rotation frequencies in Hz of shafts 1..n, to confirm or change.
class TEditFirstDlg : public QDialog {
public:
    explicit TEditFirstDlg(QWidget *parent = nullptr);
    void SetShafts(const std::array<double, 3> &freqs, int count);
    std::array<double, 3> Freqs() const;

    std::array<QDoubleSpinBox *, 3> EditHz{};

private:
    std::array<QLabel *, 3> labels_{};
    int count_ = 1;
};
