#pragma once
// Manual harmonics entry: a table of spectral lines (frequency, then one amplitude per channel of
// the machine unit), the channels' RMS values, the date, time, units and synchronous flag of the
// measurement; OK writes it as one measurement of harmonic sets.
#include <QDialog>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimeEdit;
class TAgregatDBLevel;
struct THandTable;

class THandImpDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 6;
    explicit THandImpDlg(QWidget *owner = nullptr);

    void SetAgregat(TAgregatDBLevel *agregat);
    // Line editing: above / below the current line, at the end, the current one, the last one.
    void ButtonAddUpClick();
    void ButtonAddDownClick();
    void ButtonAddClick();
    void ButtonDelCurClick();
    void ButtonDelClick();
    // The table filled from spreadsheet files chosen in TImportXLSDlg.
    void ImportClick();
    // Merges the files (one per channel, an empty name for none) into the table by frequency and
    // shows the lines sorted; a file that cannot be read is reported and adds nothing.
    void ImportSheets(const QStringList &files, const QString &freqRange, const QString &valRange);
    void OKBtnClick();
    // The table as its cells read.
    THandTable Table() const;

    QLabel *Label1, *Label2, *Label3, *Label4;
    QDateEdit *DateTimePicker1;
    QTimeEdit *DateTimePicker2;
    QComboBox *ComboBox1, *ComboBox2;
    QTableWidget *LineGrid;  // line r: column 0 the frequency, column c the amplitude of channel c
    QTableWidget *RmsGrid;   // one row: column c the RMS value of channel c
    QGroupBox *GroupBox1;
    QPushButton *ButtonAdd, *ButtonDel, *OKBtn, *CancelBtn, *HelpBtn;

private:
    void InsertLine(int at);
    // The RMS row's cells the user left empty show the RMS of their channel's lines.
    void UpdateRms();
    TAgregatDBLevel *agregat_ = nullptr;
};
