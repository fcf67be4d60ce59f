#pragma once
// The choice of spreadsheet files for the harmonics table: one file per channel of the machine
// unit, the cell ranges of frequencies and of values, and the office program (kept as a setting;
// the files are read directly whatever it names).
#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class TAgregatDBLevel;

class TImportXLSDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImportXLSDlg(QWidget *owner = nullptr);

    void SetAgregat(TAgregatDBLevel *agregat);
    // The file name of a line (from 0): set / read; nothing / empty for a line outside the list.
    void SetChannelFile(int line, const QString &name);
    QString GetChannelFile(int line) const;
    int ChannelLines() const;
    // The chosen files from the selected line downwards, one a line, until the list ends.
    void LoadFiles(const QStringList &files);
    void BitBtnLoadClick();
    void UpBtnClick();
    void DownBtnClick();
    // Checks both ranges (a bad one is refused with a message and focused), stores them and the
    // program in MAIN.INI and closes with OK.
    void OKBtnClick();

    QListWidget *SrcList;
    QLabel *Label1, *LabelVal, *LabelFreq;
    QPushButton *UpBtn, *DownBtn, *BitBtnLoad, *OKBtn, *CancelBtn;
    QGroupBox *GroupBoxDiap, *RadioGroupOffice;
    QLineEdit *EditVal, *EditFreq;
    QRadioButton *OfficeExcel, *OfficeCalc;

private:
    void UpdateButtons();
    QStringList names_;  // the channels' short names
};
