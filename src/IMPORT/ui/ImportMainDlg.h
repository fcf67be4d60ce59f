#pragma once
// The link window: one connected device. Test identifies the device, shows its parameters and
// reads its record list into a tree; Load downloads the selected records into the work folder
// and hands each file to the converter of the device kind; Save closes with OK so the caller
// goes on with the import. "Save to files" repeats the whole exchange while every reply of the
// device goes to a dated folder of dump files, which the dump-file port replays later.
#include "IMPORT/link/Link.h"
#include "IMPORT/runner/LinkDownload.h"
#include "IMPORT/runner/LinkRunner.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <unordered_map>

class QAction;
class QGroupBox;
class QLabel;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

// One tree node's record: its list entry (the device node has one of its own, type 8) and
// whether it was downloaded in this window.
struct TLinkNodeData {
    TDeviceRecordEntry Entry{};
    std::uint8_t ReadFlag = 0;
};

// The record tree and the two buttons that follow its state.
class TLinkTreeView {
public:
    explicit TLinkTreeView(QTreeWidget *tree) : Tree(tree) {}
    ~TLinkTreeView();
    TLinkTreeView(const TLinkTreeView &) = delete;
    TLinkTreeView &operator=(const TLinkTreeView &) = delete;

    void SetButtons(QPushButton *load, QPushButton *save);
    void NewRoot(const QString &deviceName);
    QTreeWidgetItem *AddRecord(QTreeWidgetItem *parent, const TDeviceRecordEntry &entry, std::uint32_t kind);
    void Clear();
    // Save follows the first downloaded node; Load follows the selected node's type.
    void UpdateButtons();
    TLinkNodeData *Data(QTreeWidgetItem *item);
    int NodeCount() const { return int(data_.size()); }

    QTreeWidget *Tree;
    QPushButton *LoadButton = nullptr;
    QPushButton *SaveButton = nullptr;
    QTreeWidgetItem *Root = nullptr;

private:
    std::unordered_map<QTreeWidgetItem *, TLinkNodeData> data_;
};

class TImportMainDlg : public QDialog, public TLinkProgressView {
    Q_OBJECT
public:
    explicit TImportMainDlg(QWidget *parent = nullptr);
    ~TImportMainDlg() override;

    void LoadTexts();
    void UpdateCaption();
    void ClearProgress();
    void ClearDevice(bool keepParameters);
    bool ConnectDevice();
    void ShowDeviceParameters();
    void ButtonStartClick();
    void ReadRecordList();
    void ButtonsForLoad();
    void ButtonsAfterLoad();
    void TreeViewChange();

    void BtnTestClick();
    void BtnLoadClick();
    void BtnStopClick();
    void BtnSaveClick();
    void BtnExitClick();
    void mniItemSaveToFileClick();
    void ItemInterfaceSetupClick();

    int NodeType(QTreeWidgetItem *node);
    void CountRecords(QTreeWidgetItem *node, int &read, int max, int &count);
    std::int32_t DownloadFolder(QTreeWidgetItem *node, QString &fileName, bool skip);
    std::int32_t DownloadRecord(QTreeWidgetItem *node, QString &fileName, bool skip);
    // The record's file relative to the work folder; nothing when a folder name is unsafe.
    std::optional<QString> RecordFileName(QTreeWidgetItem *node);
    bool Busy() const { return busy_ > 0; }

    // The progress controls the download callbacks write to.
    void SetProgressRange(int minimum, int maximum) override;
    void SetProgressPosition(int position) override;
    void StepProgress() override;
    int ProgressMaximum() const override;
    void SetProgressTitle(const QString &text) override;
    void SetProgressLabel(const QString &text) override;

    // Record-list callbacks of the list read.
    std::int32_t ListReadStart(std::uint32_t d0, std::uint32_t d1, std::uint32_t d2);
    std::int32_t ListReadBlock(const std::uint8_t *block, std::int32_t length, std::int32_t n);
    void ListReadDone();

    void done(int r) override;
    void reject() override;

    QMenuBar *MainMenu;
    QAction *mniMenuExit;
    QAction *MenuSetup;
    QAction *mniSaveToFile;
    QGroupBox *BoxPriborParameters;
    QTextEdit *Memo;
    QTextEdit *MemoParam;
    QGroupBox *BoxListZamer;
    QTreeWidget *TreeView;
    QPushButton *BtnLoad;
    QPushButton *BtnStop;
    QPushButton *BtnSave;
    QPushButton *BtnTest;
    QPushButton *BtnExit;
    QLabel *pnlStatus;
    QLabel *lblTitle;
    QLabel *lblLabelCaption;
    QProgressBar *pbBar;
    TLinkTreeView *LinkTree;

private:
    void BuildTree();
    void SetParamLines(const QStringList &names, const QStringList &values);
    int busy_ = 0;
    // The last Test found the device; the last download's result (lrOk when it ran through).
    bool connected_ = false;
    std::int32_t loadResult_ = lrOk;
    QStringList refused_;  // the records the last download's converter refused, for the user
};

// The one link window, or none.
extern TImportMainDlg *LinkWindow;

// The folder question of "save to files" (a folder dialog unless a test answers); empty: declined.
using TLinkDirAsker = std::function<QString(QWidget *parent, const QString &title, const QString &start)>;
void SetLinkDirAsker(TLinkDirAsker asker);

// Makes the link window and initialises the link object with the converters by device kind:
// 2 when a window exists already (nothing made), -66 when iniPath is not an existing file,
// -200 when the window could not be made, else LinkInit's answer (1, or 2 when the link
// object was in use).
std::int32_t CreateLinkWindow(const QString &iniPath, const QString &workDir, const TLinkImportPairs &pairs);
// Frees the window made by CreateLinkWindow and releases the link object it initialised.
void FreeLinkWindow(std::int32_t setupResult);
// Runs the link window modally: 1 only when it was left with Save, 2 otherwise; a failed
// set-up answers its result at once.
std::int32_t LinkRunImport(const QString &iniPath, const QString &workDir, const TLinkImportPairs &pairs);
