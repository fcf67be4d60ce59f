#pragma once
// The import source selection "Источник информации по сигналам": the measurement sources a
// machine unit's programs accept, the last choice kept in MAIN.INI [Import] "Source" (as a list
// position), and on OK the import path of the chosen source. Sources this build does not carry
// answer with a notice and the dialog stays open.
#include <QDialog>

class QPushButton;
class TAgregatDBLevel;
class TIntListBox;

class TSelectPriborDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 142;
    explicit TSelectPriborDlg(QWidget *owner = nullptr);

    // Fills the list for the machine unit and selects the remembered position (the first item
    // when it lies beyond the list).
    void SetAgregat(TAgregatDBLevel *agregat);
    void OKBtnClick();
    void HelpBtnClick();

    TIntListBox *SourceListBox;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn;

private:
    TAgregatDBLevel *agregat_ = nullptr;
};

// Fills the archive's entry of the machine unit's command "Импорт сигналов".
void InstallImportWindows();
