#pragma once
// The wavelet tool's dialogs: the settings ("Параметры"), the save dialog that proposes the
// result file's name and takes a note, and the list of the folder's result files to load or delete.
#include "Wavelet/WavletSettings.h"

#include <QComboBox>
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TWavletMainForm;

// A drop-down list of colours with their swatches; a colour outside the list is added to it.
class TColorComboBox : public QComboBox {
public:
    explicit TColorComboBox(QWidget *parent = nullptr);
    // Windows colour values ($00BBGGRR).
    void SetColor(std::uint32_t color);
    std::uint32_t Color() const;
};

class TParamDlg : public QDialog {
public:
    explicit TParamDlg(TWavletMainForm *owner);
    void OKBtnClick();

    QSpinBox *EditMin, *EditMax, *EditLine, *EditLineCol, *EditLineStep, *EditSkeletPorog;
    QLineEdit *EditMaxGz, *EditMinGz, *EditNormBlack;
    QRadioButton *RBAuto, *RBHand, *RadioColor1, *RadioColor2;
    QComboBox *BoxColorWav;
    TColorComboBox *ColorMax, *ColorAverage, *ColorMin, *ColorSkelet;
    QCheckBox *CheckFaza, *CheckSkeletFromFaza, *CheckPrintSign, *CheckPrintMod, *CheckPrintFaza;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn;

private:
    class QGroupBox *BuildCalcBox(const TWavletSettings &s);
    class QGroupBox *BuildGraphBox(const TWavletSettings &s);
    class QGroupBox *BuildIsolineBox(QWidget *parent, const TWavletSettings &s);
    class QGroupBox *BuildPrintBox(const TWavletSettings &s);
    class QVBoxLayout *BuildButtons();
    void RBAutoClick();
    void RBHandClick();
    void UpdateHz();
    TWavletMainForm *form_;
    int workingScale_ = 0;
};

class TSaveDlg : public QDialog {
public:
    explicit TSaveDlg(TWavletMainForm *owner);
    void OKBtnClick();

    QLineEdit *EditFile, *EditData, *EditTime, *EditPrim;
    QPushButton *OKBtn, *CancelBtn;

private:
    TWavletMainForm *form_;
};

class TLoadWavletDlg : public QDialog {
public:
    explicit TLoadWavletDlg(TWavletMainForm *owner);
    // Lists the folder's result files; the number of lines.
    int FillList();
    void OKBtnClick();
    void BtnDeleteClick();

    QListWidget *ListFile;
    QPushButton *OKBtn, *BtnDelete, *CancelBtn;

private:
    TWavletMainForm *form_;
};

// The settings table (Ctrl+D): the window's settings, its measurement file and folder.
class TDebugDlg : public QDialog {
public:
    explicit TDebugDlg(TWavletMainForm *owner);
    class QTableWidget *Grid;
    QLabel *LabelFileName, *LabelPath;
    QPushButton *BtnCancel;
};

// The tool's about box.
class TAboutBox : public QDialog {
public:
    explicit TAboutBox(QWidget *owner);
    QLabel *Label;
};
