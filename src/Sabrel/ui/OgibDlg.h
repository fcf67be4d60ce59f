#pragma once
// The envelope parameters dialog "Параметры построения огибающей": the band-pass filter of the
// envelope (band width, low edge from a fixed list, the high edge shown), the automatic filter
// search switch, and the detection method with its averaging parameters (a group kept hidden).
// Callers show it modally and read the controls back after OK.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TOgibDlg : public QDialog {
    Q_OBJECT
public:
    explicit TOgibDlg(QWidget *parent = nullptr);

    // Presets the band width and the low edge (the first item whose trimmed text is minFreq, else
    // the first item) and shows the matching high edge.
    void SetPolosa(int bandIndex, int minFreq);

    void cbPolosaChange();
    void cbMinFrecChange();
    void cbSposobChange();
    void meIntervalChange();
    void meMaxFrecOgibChange();
    void chbAutoClick();
    void OKBtnClick();

    // The sampling interval of the signal in seconds, bounding the envelope-spectrum frequency
    // (none while 0).
    double Dt = 0;

    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *labeln = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label9 = nullptr;
    QComboBox *cbPolosa = nullptr;
    QComboBox *cbMinFrec = nullptr;
    QLineEdit *eMaxFrec = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QComboBox *cbSposob = nullptr;
    QGroupBox *gbParam = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QSpinBox *meInterval = nullptr;
    QSpinBox *meMaxFrecOgib = nullptr;
    QCheckBox *chbAuto = nullptr;

private:
    bool filling_ = false;
};

// Registers the dialog as the "OgibDlg" request. Fields read: "Polosa" and "MinFreq" (preset the
// band when given), "Sposob" and "MaxFreqOgib" (the method and the highest envelope-spectrum
// frequency when given), "chbAuto" (ticked unless false), "chbAutoVisible", "Dt" (0 or absent: no
// limit on the averaging fields). Fields written after
// OK: "cbPolosa" (band width index), "cbMinFrec" and "eMaxFrec" (the edge texts), "cbSposob",
// "meMaxFrecOgib" and "chbAuto".
void RegisterOgibDialog();
