#pragma once
// The layout import dialog "Формирование замера": the read blocks on the left, the measuring
// channels of one machine unit on the right (and the tacho grid below them), the buttons that move
// blocks between them, and "Запись", which writes one measurement of the placed blocks. The
// dialog shows a TImportRasklad (IMPORT/rasklad), which holds the blocks and does the writing.
//
// Callers: fill the read blocks (AddBlock, or ReadFromSource), SetAgregat (or AutoSaveToAgregat
// for unattended saving), then ShowWhileBlocks, which shows the dialog again after every written
// measurement as long as blocks remain.
#include "IMPORT/rasklad/ImportRasklad.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class TDBLevel;

class TDlgImportRasklad : public QDialog {
    Q_OBJECT
public:
    explicit TDlgImportRasklad(QWidget *owner = nullptr);
    // Frees every block still held.
    ~TDlgImportRasklad() override;

    void AddBlock(const QString &title, TImportZamerPtr &&block);
    void SetAgregat(TAgregatDBLevel *agregat);
    // Reads the blocks of a source that fills the layout itself (the old analyser, the Halden
    // library) and binds the machine unit; false when the user cancelled or the source is not
    // part of this build.
    bool ReadFromSource(TAgregatDBLevel *agregat, int source);
    bool AutoSaveToAgregat(TAgregatDBLevel *agregat);
    // A collector's readings of one machine unit, each under its own title, in place of whatever
    // the layout held, saved unattended; readings is left empty.
    bool AutoSaveReadings(TAgregatDBLevel *agregat, TImportZamerList &readings);
    void ClearBlocks();
    int AssignedCount() const { return Layout.AssignedCount(); }
    // Shows the dialog modally until it closes with anything but OK or no read block is left;
    // the last modal result.
    int ShowWhileBlocks();

    // The handlers of the buttons and lists.
    void IncludeBtnClick();
    void IncAllBtnClick();
    void ExcludeBtnClick();
    void ExcAllBtnClick();
    void ExcludeStBtnClick();
    void BitBtnSelAgrClick();
    void CheckBoxStamperClick();
    void OKBtnClick();

    // Puts the layout into the controls.
    void Refresh();

    // The machine-unit picker of "Выбрать агрегат" (the archive's level picker; tests replace it).
    std::function<TDBLevel *(TDBLevel *current)> PickAgregat;

    TImportRasklad Layout;

    QLabel *SrcLabel, *DstLabel;
    QListWidget *SrcList;
    QTableWidget *DstList, *StList;
    QPushButton *IncludeBtn, *IncAllBtn, *ExcludeBtn, *ExAllBtn, *ExcludeStBtn;
    QCheckBox *CheckBoxStamper;
    QPushButton *BitBtnSelAgr, *OKBtn, *CancelBtn;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The selections of the controls into the layout.
    void TakeSelections();
    void SetButtons();
    bool refreshing_ = false;
};
