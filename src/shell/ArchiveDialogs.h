#pragma once
// The dialogs of the archive editing commands: a new organisational level, a new machine unit,
// the channel naming table editor and its entry dialog. The archive levels reach the first two
// through the dialog seam ("NewStantion", "NewAgregat"); RegisterArchiveDialogs installs them.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QGroupBox;
class QCheckBox;
class QTreeWidget;
class QTreeWidgetItem;
class TListBoxClear;
class TStrComboBox;
class TStantionDBLevel;
class TProgDBLevel;
class TPspDBLevel;

class TNewStantionDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNewStantionDlg(QWidget *parent = nullptr);
    QLabel *Label1;
    QLabel *Label2;
    QLineEdit *NameEdit;
    QLineEdit *DirEdit;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    QPushButton *HelpBtn;
};

class TNewAgregatDlg : public QDialog {
    Q_OBJECT
public:
    TNewAgregatDlg(TStantionDBLevel *level, QWidget *parent = nullptr);

    // Lines of the group list: text, group code and program.
    void SetGroups(const QVariantList &groups, int selected);
    TPspDBLevel *SelectedPassport() const;
    int SelectedGroup() const;
    // The chosen naming table's path; empty for the first line (none).
    QString NamesFile() const;
    // Refills the naming table list from the archive root.
    void FillNameFiles();
    void GroupListBoxClick();
    // Sets the name and directory fields without counting as the user's typing.
    void SetNameFields(const QString &name, const QString &directory);
    void SelectPassport(TPspDBLevel *psp);
    void MarkListBoxClick();

    QLabel *Label1, *Label2, *Label3, *Label4;
    TListBoxClear *GroupListBox;
    TListBoxClear *MarkListBox;
    QLineEdit *NameEdit;
    QLineEdit *DirEdit;
    QGroupBox *GroupBoxNaim;
    TStrComboBox *ComboBoxNameFile;
    QPushButton *BitBtnAddName;
    QGroupBox *GroupBoxPSP;
    QPushButton *BitBtn1;    // new passport (result 4)
    QPushButton *PspBitBtn;  // edit passport (result 3)
    QPushButton *BitBtnDel;  // delete passport (result 5)
    QLabel *PspImage;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn;

private:
    TStantionDBLevel *level_;
    TProgDBLevel *root_;
    bool nameEdited_ = false;
    bool settingName_ = false;
};

class TDlgEditNames : public QDialog {
    Q_OBJECT
public:
    explicit TDlgEditNames(QWidget *parent = nullptr);
    QLabel *Label1, *Label2;
    QLineEdit *EditFull, *EditShort;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn;
};

class TNameSetupDlg : public QDialog {
    Q_OBJECT
public:
    TNameSetupDlg(TProgDBLevel *root, QWidget *parent = nullptr);

    void Refresh();
    void UpdateButtons();
    // Adds a child entry under the selected node (the entry dialog; true when added).
    bool AddEntry();
    bool EditEntry();
    void DeleteEntry();
    // Writes the table and adds its level to the root; false (dialog stays) on a refusal.
    bool Save();

    QLineEdit *EditNaim, *EditFileName;
    QPushButton *BitBtnAdd, *BitBtnDel, *BitBtnEdit;
    QGroupBox *GroupBox1, *GroupBox2;
    QCheckBox *RadioButtonFullName, *RadioButtonShortName;  // two check boxes, named as the form names them
    QTreeWidget *NameTree;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn;

private:
    // The entry dialog until it is cancelled or its names pass the check.
    bool AskEntry(const QString &caption, QString &full, QString &shortName, QTreeWidgetItem *except);
    TProgDBLevel *root_;
};

void RegisterArchiveDialogs();
