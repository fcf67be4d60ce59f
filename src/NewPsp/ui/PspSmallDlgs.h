#pragma once
// The small modal dialogs of the passport windows, each editing one row or one part of a
// passport: for the new passport the bearing (TPodshInfoDlg), mechanism (TNewMehDlg) and norm
// (TNormDlg) dialogs; for the passport editor the bearing (TInpPodshDlg), norm (TInpNormDlg),
// coupling (TInpMuftDlg), file name (TPspNameDlg), technological parameter (TEditTehParamDlg),
// mechanism name (TMehNameDlg) and motor (TElDvParamDlg) dialogs. The caller fills them, shows
// them through ExecModal and reads them back on OK.
#include <QDialog>
#include <QStringList>
#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// Lets a number field take only digits: up to wholeDigits before the point ("." or ",") and up
// to decimals after it, so that letters and numbers beyond the passport's range cannot be typed.
void SetNumberInput(QLineEdit *edit, int wholeDigits, int decimals);
class QToolButton;

// The brands of the bearing catalogue for a brand list: the blank entry (15 blanks), then the
// first 15 characters of each catalogue line up to the first empty one, sorted. Only the blank
// entry when the catalogue cannot be read.
QStringList CatalogueBrandList();
// The catalogue choice a brand button opens (the bearing catalogue window); tests replace it. It
// gets the brand shown and gives the brand picked, true when the user picked one.
using TBrandPicker = std::function<bool(QString &brand, QWidget *owner)>;
void SetBrandPicker(TBrandPicker picker);
bool PickCatalogueBrand(QString &brand, QWidget *owner);
// The index of the first entry equal to `text` once both lose their surrounding blanks (letter
// case ignored when asked), else 0.
int FindBrandIndex(const QStringList &list, const QString &text, bool ignoreCase = false);

// A filter of the form "text|*.ext" as the file dialogs take it ("text (*.ext)").
QString QtFileFilter(const QString &filter);
// The open-file question (a file dialog shown through ExecModal, so tests answer it); empty when
// the user declined.
QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);

// OK, Cancel and Help at the foot of a dialog (texts 90, 91, 92); Help shows the help context.
void AddDialogButtons(QDialog *dlg, QPushButton *&ok, QPushButton *&cancel, QPushButton *&help, int helpContext);

class TPodshInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPodshInfoDlg(QWidget *parent = nullptr);
    // Point list 1..pointCount and shaft list 1..shaftCount; fewer than 2 (3) shafts set the
    // shaft 2 (3) choice to "Нет" and hide it.
    void SetLimits(int pointCount, int shaftCount);
    void LoadBrandList();
    void ComboBox1Change();
    void BitBtnPodshClick();

    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr;
    QComboBox *ComboBoxF[3] = {};
    QLabel *Label2 = nullptr, *LabelF[3] = {};
    QToolButton *BitBtnPodsh = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;
    int PointCount = 1, ShaftCount = 1;
};

class TNewMehDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNewMehDlg(QWidget *parent = nullptr);
    QComboBox *ComboBox1 = nullptr, *ComboBoxP1 = nullptr, *ComboBoxP2 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;
};

class TNormDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNormDlg(QWidget *parent = nullptr);
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;
};

class TInpPodshDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInpPodshDlg(QWidget *parent = nullptr);
    // Fills the dialog from a bearing line of the editor.
    void SetLine(const QString &line);
    // The bearing line of the choices.
    QString Line() const;
    void ComboBoxMarkaChange();
    void BitBtnPodshClick();

    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QComboBox *ComboBox1 = nullptr, *ComboBoxMarka = nullptr;
    QToolButton *BitBtnPodsh = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;

private:
    void ShowBrand();
};

class TInpNormDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInpNormDlg(QWidget *parent = nullptr);
    // A number above 0 and at most 99 closes with OK; anything else is refused with a message.
    void OKBtnClick();
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;
};

class TInpMuftDlg : public QDialog {
    Q_OBJECT
public:
    // types: the type list the caller offers.
    TInpMuftDlg(const QStringList &types, QWidget *parent = nullptr);
    QLabel *Label1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QSpinBox *MaskEdit1 = nullptr;  // element count, one byte in the passport
    QPushButton *BitBtn1 = nullptr; // "Удалить": ends the dialog with Yes
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;
};

class TPspNameDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPspNameDlg(QWidget *parent = nullptr);
    // Trims the name; refuses one with a character other than an English letter, a digit or a
    // blank (8601) and one whose file cannot be made in the current folder (8602).
    void OKBtnClick();
    QLabel *Label2 = nullptr, *Label3 = nullptr;
    QLineEdit *MaskEdit1 = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;
};

class TEditTehParamDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEditTehParamDlg(QWidget *parent = nullptr);
    // The grid from the slots (up to the first empty one); the first `fixedRows` rows cannot be edited.
    void SetParams(const std::array<QString, 14> &texts, int fixedRows);
    // The slots of the grid: kept rows in order with item numbers 70.., the rest emptied.
    void GetParams(std::array<int, 14> &ids, std::array<QString, 14> &texts) const;
    QTableWidget *StringGridParam = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;
};

class TMehNameDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMehNameDlg(QWidget *parent = nullptr);
    void AddRow(int first, int last, const QString &name);
    QString Name(int row) const;
    QTableWidget *StringGridName = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;
};

class TElDvParamDlg : public QDialog {
    Q_OBJECT
public:
    explicit TElDvParamDlg(QWidget *parent = nullptr);
    QLabel *LabelName = nullptr;
    QSpinBox *RxSpinEditSt = nullptr, *RxSpinEditRot = nullptr;  // one byte each in the passport
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;
};
