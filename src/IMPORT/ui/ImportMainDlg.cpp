/*
 * Runs the window that identifies a measuring instrument, lists its records as a tree and
 * downloads the chosen ones into files for a converter. LinkRunImport creates the window, shows it
 * modally and frees it. Test leads through BtnTestClick, ButtonStartClick and ReadRecordList to
 * BuildTree; Load leads through CountRecords to DownloadRecord, which marks a node read once its
 * file is accepted. The link object, its parameters, the stop flag and the dump state are globals
 * shared with the link code, whose callbacks pump events, so handlers check Busy() and buttons are
 * switched off during a transfer. Save to files runs Test and Load in turn with dumping on.
 */
#include "IMPORT/ui/ImportMainDlg.h"

#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/runner/LinkRecordTree.h"
#include "IMPORT/runner/LinkVocabulary.h"
#include "IMPORT/ui/SelectNodeDlg.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "widgets/WidgetSeam.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>

// The one open window, or null. CreateLinkWindow sets it and FreeLinkWindow clears it; while it is
// set, both CreateLinkWindow and LinkRunImport refuse another window with lrClassAlreadyExist.
TImportMainDlg *LinkWindow = nullptr;

namespace {
const QString kMain = QStringLiteral("MainForm");
const QString kLoad = QStringLiteral("LoadDlg");
// The most lines ShowDeviceParameters can add: name, serial, program version, link version, flash
// and EEPROM. ClearDevice fills the value column with this many empty lines.
constexpr int kParamLines = 6;
constexpr int kDeviceImage = 16;
// The converter slot DownloadRecord falls back on when the instrument's own kind has no converter
// registered.
constexpr std::int32_t kDefaultImportKind = 5;
// The largest 32-bit int, used as the limit in CountRecords so that the end of the sibling list,
// not the limit, stops the count.
constexpr int kEveryRecord = 2147483647;

QString MainText(const char *key) { return LinkText(kMain, QString::fromLatin1(key)); }
QString LoadText(const char *key) { return LinkText(kLoad, QString::fromLatin1(key)); }
// Button captions break their line at CR; hints keep the text before "|" with LF CR as a break.
QString Caption(const QString &text) { return QString(text).replace(u'\r', u'\n'); }
QString Hint(const QString &text)
{
    return text.section(u'|', 0, 0).replace(QLatin1String("\n\r"), QLatin1String("\n"));
}
// The text with each "%s" and "%d" replaced by the next argument.
QString Format(QString text, const QStringList &args)
{
    // The search resumes behind the inserted text, so a "%s" inside an argument is not replaced in
    // its turn. "Loading %d of %d" with 3 and 20: the first mark is at 8, from becomes 9, and the
    // result is "Loading 3 of 20". Surplus arguments are dropped and surplus marks stay in the
    // text.
    int from = 0;
    for (const QString &a : args) {
        int s = text.indexOf(QLatin1String("%s"), from);
        const int d = text.indexOf(QLatin1String("%d"), from);
        // Takes the leftmost mark of either sort, so the arguments follow the order of the text:
        // in "%d: %s" the first argument goes to "%d".
        if (s < 0 || (d >= 0 && d < s))
            s = d;
        if (s < 0)
            break;
        text.replace(s, 2, a);
        from = s + int(a.size());
    }
    return text;
}
QString ElapsedText(const QElapsedTimer &timer)
{
    // Adding to midnight turns a duration into a clock time: 65000 ms reads 00:01:05. QTime wraps
    // round, so 24 hours would read 00:00:00 again.
    return QTime(0, 0).addMSecs(int(timer.elapsed())).toString(QStringLiteral("HH:mm:ss"));
}
bool IsOneOf(std::uint32_t kind, std::initializer_list<std::uint32_t> kinds)
{
    for (std::uint32_t k : kinds)
        if (k == kind)
            return true;
    return false;
}
QString OrDefaultIni(const QString &path)
{
    // LinkDefaultIniPath works on its argument in place, so it is given a copy and the caller's
    // path stays as it was.
    QString p = path;
    LinkDefaultIniPath(p);
    return p;
}

TLinkDirAsker &DirAsker()
{
    // A static inside the function is constructed at the first call, so SetLinkDirAsker works even
    // when it is called during static initialisation of another source. While it is empty, AskDir
    // shows Qt's own folder dialog.
    static TLinkDirAsker asker;
    return asker;
}

// The folder dialog of "save to files"; a new folder may be made in it.
QString AskDir(QWidget *parent, const QString &title, const QString &start)
{
    if (DirAsker())
        return DirAsker()(parent, title, start);
    return QFileDialog::getExistingDirectory(parent, title, start);
}

// The transfer runs inside a button handler: while it runs Esc and the window's close stop it.
class TBusy {
public:
    // Lives on the handler's stack, so the count drops again on every way out, early returns and
    // exceptions included. A handler must test Busy() before it makes its own TBusy, or it would
    // find itself busy.
    explicit TBusy(int &count) : count_(count) { ++count_; }
    ~TBusy() { --count_; }
    TBusy(const TBusy &) = delete;
    TBusy &operator=(const TBusy &) = delete;

private:
    int &count_;
};

// The output file of one record download, open while the callbacks write to it.
class TOutputFile {
public:
    // Publishes the file in the global the download callbacks write through, and clears the
    // failure flag left by the record before. DownloadRecord reads that flag after the transfer.
    explicit TOutputFile(QFile &file) : file_(file)
    {
        LinkOutputFile = &file_;
        LinkOutputFailed = false;
    }
    ~TOutputFile() { Close(); }
    TOutputFile(const TOutputFile &) = delete;
    TOutputFile &operator=(const TOutputFile &) = delete;
    void Close()
    {
        // The global is withdrawn only if it still points at this file. Close may run twice, once
        // by hand in DownloadRecord and once from the destructor; the second call finds the file
        // closed and does nothing.
        if (LinkOutputFile == &file_)
            LinkOutputFile = nullptr;
        if (file_.isOpen()) {
            file_.flush();
            file_.close();
        }
    }

private:
    QFile &file_;
};

void RemoveFailedFile(const QString &name)
{
    if (QFile::exists(name) && !QFile::remove(name))
        LinkLog()->error("record file {} of a failed download not deleted", name.toStdString());
}
}  // namespace

void SetLinkDirAsker(TLinkDirAsker asker) { DirAsker() = std::move(asker); }

// ---------------------------------------------------------------- TLinkTreeView

TLinkTreeView::~TLinkTreeView() { Clear(); }

void TLinkTreeView::SetButtons(QPushButton *load, QPushButton *save)
{
    LoadButton = load;
    SaveButton = save;
}

void TLinkTreeView::NewRoot(const QString &deviceName)
{
    // The old tree and its data go first. The root's data is stored before setCurrentItem, because
    // that call fires currentItemChanged and UpdateButtons then looks the root up. Root is still
    // null at that moment, so the search for read records is skipped and Save stays disabled.
    Clear();
    auto *root = new QTreeWidgetItem(QStringList{deviceName});
    TLinkNodeData data;
    LinkPutWord(&data.Entry[4], letDevice);
    data_[root] = data;
    root->setIcon(0, Tree->style()->standardIcon(QStyle::SP_ComputerIcon));
    Tree->addTopLevelItem(root);
    root->setExpanded(true);
    Tree->setCurrentItem(root);
    Root = root;
}

// Adds one record under the given parent, or under Root when parent is null, so NewRoot must have
// run before. The tree owns the returned item.
QTreeWidgetItem *TLinkTreeView::AddRecord(QTreeWidgetItem *parent, const TDeviceRecordEntry &entry, std::uint32_t kind)
{
    auto *item = new QTreeWidgetItem(QStringList{LinkNodeText(kind, entry.data())});
    data_[item] = TLinkNodeData{entry, 0};
    const int type = LinkEntryType(entry.data());
    // Folder types get the folder icon, types up to 12 and 14, 15 and 22 the file icon. A type
    // that is in neither group, such as a non-folder 16, is shown without an icon.
    if (IsLinkFolderType(type))
        item->setIcon(0, Tree->style()->standardIcon(QStyle::SP_DirIcon));
    else if (type <= 12 || type == 14 || type == 15 || type == 22)
        item->setIcon(0, Tree->style()->standardIcon(QStyle::SP_FileIcon));
    if (type == letRoute)  // a route record is not selectable
        item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
    (parent ? parent : Root)->addChild(item);
    return item;
}

void TLinkTreeView::Clear()
{
    // data_ is keyed by item pointers, so it has to be emptied together with the tree: a left-over
    // key could match a new item that happens to get the same address, and would give it the old
    // record's data.
    data_.clear();
    if (Tree)
        Tree->clear();
    Root = nullptr;
}

// Answers null for an item without data. DownloadRecord keeps the returned pointer for a whole
// transfer, during which events are pumped, so the tree must not be cleared or rebuilt while a
// download runs.
TLinkNodeData *TLinkTreeView::Data(QTreeWidgetItem *item)
{
    const auto it = data_.find(item);
    return it == data_.end() ? nullptr : &it->second;
}

// Save is enabled as soon as one node anywhere in the tree has its ReadFlag set, Load by the type
// of the current node. Without a current node Load keeps the state it had, so callers that want it
// off must disable it before calling.
void TLinkTreeView::UpdateButtons()
{
    if (SaveButton) {
        SaveButton->setEnabled(false);
        std::vector<QTreeWidgetItem *> stack;
        if (Root)
            stack.push_back(Root);
        while (!stack.empty()) {
            QTreeWidgetItem *n = stack.back();
            stack.pop_back();
            const TLinkNodeData *d = Data(n);
            if (d && d->ReadFlag) {
                SaveButton->setVisible(true);
                SaveButton->setEnabled(true);
                break;
            }
            // Children are pushed last to first, so the stack hands them out in the order the tree
            // shows them. The explicit stack does the walk without recursion.
            for (int i = n->childCount() - 1; i >= 0; --i)
                stack.push_back(n->child(i));
        }
    }
    QTreeWidgetItem *selected = Tree->currentItem();
    if (LoadButton && selected) {
        const TLinkNodeData *d = Data(selected);
        LoadButton->setEnabled(d && LinkLoadEnabledForType(LinkEntryType(d->Entry.data())));
    }
}

// ---------------------------------------------------------------- the window

TImportMainDlg::TImportMainDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportMainDlg"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    MainMenu = new QMenuBar(this);
    // The actions, buttons and boxes are made without captions; LoadTexts supplies them and has to
    // be called before the window is shown.
    mniMenuExit = MainMenu->addAction(QString());
    MenuSetup = MainMenu->addAction(QString());
    mniSaveToFile = MainMenu->addAction(QString());

    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    BoxPriborParameters = new QGroupBox(this);
    named(BoxPriborParameters, "BoxPriborParameters");
    Memo = new QTextEdit(BoxPriborParameters);
    named(Memo, "Memo");
    MemoParam = new QTextEdit(BoxPriborParameters);
    named(MemoParam, "MemoParam");
    for (QTextEdit *m : {Memo, MemoParam}) {
        m->setReadOnly(true);
        m->setEnabled(false);
        // One line more than the six parameter lines, which leaves room for the frame and margins.
        m->setFixedHeight(7 * m->fontMetrics().lineSpacing());
    }
    BtnTest = new QPushButton(this);
    named(BtnTest, "BtnTest");
    BtnTest->setDefault(true);
    BtnExit = new QPushButton(this);
    named(BtnExit, "BtnExit");

    BoxListZamer = new QGroupBox(this);
    named(BoxListZamer, "BoxListZamer");
    TreeView = new QTreeWidget(BoxListZamer);
    named(TreeView, "TreeView");
    TreeView->setHeaderHidden(true);
    TreeView->setIndentation(19);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setMinimumSize(520, 300);
    BtnLoad = new QPushButton(this);
    named(BtnLoad, "BtnLoad");
    BtnLoad->setEnabled(false);
    BtnStop = new QPushButton(this);
    named(BtnStop, "BtnStop");
    BtnStop->setEnabled(false);
    BtnSave = new QPushButton(this);
    named(BtnSave, "BtnSave");
    BtnSave->setEnabled(false);
    // Hidden until it has a use: BtnTestClick shows it when the instrument's kind has a converter
    // of its own, UpdateButtons when a record has been read.
    BtnSave->setVisible(false);
    for (QPushButton *b : {BtnTest, BtnExit, BtnLoad, BtnStop, BtnSave}) {
        // In a QDialog an auto-default button takes over Enter when it gets the focus. Switching
        // this off for all five and on again for BtnTest below keeps Enter on BtnTest. The height
        // allows for captions of two lines.
        b->setAutoDefault(false);
        b->setMinimumSize(110, 2 * b->fontMetrics().lineSpacing() + 14);
    }
    BtnTest->setAutoDefault(true);

    pnlStatus = new QLabel(this);
    named(pnlStatus, "pnlStatus");
    pnlStatus->setAlignment(Qt::AlignCenter);
    lblTitle = new QLabel(this);
    named(lblTitle, "lblTitle");
    lblTitle->setAlignment(Qt::AlignCenter);
    lblLabelCaption = new QLabel(this);
    named(lblLabelCaption, "lblLabelCaption");
    lblLabelCaption->setAlignment(Qt::AlignCenter);
    pbBar = new QProgressBar(this);
    named(pbBar, "pbBar");
    pbBar->setTextVisible(false);

    auto *params = new QHBoxLayout(BoxPriborParameters);
    params->addWidget(Memo, 1);
    params->addWidget(MemoParam, 1);
    auto *topButtons = new QVBoxLayout;
    topButtons->addWidget(BtnTest);
    topButtons->addWidget(BtnExit);
    topButtons->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(BoxPriborParameters, 1);
    top->addLayout(topButtons);
    auto *list = new QVBoxLayout(BoxListZamer);
    list->addWidget(TreeView);
    auto *listButtons = new QVBoxLayout;
    listButtons->addWidget(BtnLoad);
    listButtons->addWidget(BtnStop);
    listButtons->addWidget(BtnSave);
    listButtons->addStretch();
    auto *middle = new QHBoxLayout;
    middle->addWidget(BoxListZamer, 1);
    middle->addLayout(listButtons);
    auto *status = new QVBoxLayout;
    status->addWidget(lblTitle);
    status->addWidget(lblLabelCaption);
    status->addWidget(pnlStatus);
    status->addWidget(pbBar);
    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(MainMenu);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(status);

    LinkTree = new TLinkTreeView(TreeView);
    LinkTree->SetButtons(BtnLoad, BtnSave);

    connect(BtnTest, &QPushButton::clicked, this, &TImportMainDlg::BtnTestClick);
    connect(BtnExit, &QPushButton::clicked, this, &TImportMainDlg::BtnExitClick);
    connect(BtnLoad, &QPushButton::clicked, this, &TImportMainDlg::BtnLoadClick);
    connect(BtnStop, &QPushButton::clicked, this, &TImportMainDlg::BtnStopClick);
    connect(BtnSave, &QPushButton::clicked, this, &TImportMainDlg::BtnSaveClick);
    connect(mniMenuExit, &QAction::triggered, this, &TImportMainDlg::BtnExitClick);
    connect(MenuSetup, &QAction::triggered, this, &TImportMainDlg::ItemInterfaceSetupClick);
    connect(mniSaveToFile, &QAction::triggered, this, &TImportMainDlg::mniItemSaveToFileClick);
    // Connected only after LinkTree exists, since TreeViewChange uses it without a check.
    connect(TreeView, &QTreeWidget::currentItemChanged, this, &TImportMainDlg::TreeViewChange);
    // Makes this window the target of progress calls from the link code, which arrive at the
    // SetProgress methods near the end. The destructor withdraws it only if no other window has
    // taken its place.
    LinkWindowProgress = this;
}

TImportMainDlg::~TImportMainDlg()
{
    if (LinkWindowProgress == this)
        LinkWindowProgress = nullptr;
    // Deleted in the destructor's body, while the child widgets still exist: TLinkTreeView's
    // destructor clears the tree widget, which QWidget's destructor would otherwise already have
    // destroyed.
    delete LinkTree;
}

void TImportMainDlg::LoadTexts()
{
    // The sections have to be loaded before the first MainText or LoadText call below.
    ReloadLinkTextSections({kMain, kLoad});
    ResetLinkDump();
    LinkDump.Dir = QStringLiteral("/");
    ClearDevice(false);
    // Both paths go back to their defaults here. That is why CreateLinkWindow puts the caller's
    // work folder into LinkParams only after LoadTexts.
    LinkParams.IniPath = LinkDefaultIni();
    LinkParams.WorkDir = LinkDefaultWorkDir();
    mniMenuExit->setText(MainText("ItemExit"));
    MenuSetup->setText(MainText("ItemInterfaceSetup"));
    mniSaveToFile->setText(MainText("SaveToFile"));
    BoxPriborParameters->setTitle(MainText("BoxPriborParameters"));
    BoxListZamer->setTitle(MainText("BoxListZamerCaption"));
    BtnTest->setText(Caption(MainText("BtnTest")));
    BtnExit->setText(Caption(MainText("BtnExit")));
    BtnLoad->setText(Caption(MainText("BtnLoad")));
    BtnStop->setText(Caption(MainText("BtnStop")));
    BtnSave->setText(Caption(MainText("BtnSave")));
    BtnLoad->setToolTip(Hint(MainText("BtnLoadHint")));
    BtnStop->setToolTip(Hint(MainText("BtnStopHint")));
    BtnSave->setToolTip(Hint(MainText("BtnSaveHint")));
    BtnTest->setToolTip(Hint(MainText("BtnTestHint")));
    BtnExit->setToolTip(Hint(MainText("BtnExitHint")));
    MemoParam->setToolTip(MainText("MemoParamHint"));
    UpdateCaption();
    ClearProgress();
}

void TImportMainDlg::UpdateCaption()
{
    const TLinkParams &p = LinkParams;
    // Port numbers 1 to 4 give names such as COM2; a number outside that range leaves the name
    // empty in the caption.
    auto numbered = [](const char *stem, int n) {
        return n >= 1 && n <= 4 ? QString::fromLatin1(stem) + QString::number(n) : QString();
    };
    switch (p.Status) {
    case lpCom:
        setWindowTitle(Format(MainText("MainCaptionCom"), {numbered("COM", p.ComPort), LinkBaudText(p.BaudRate)}));
        break;
    case lpLpt: setWindowTitle(Format(MainText("MainCaptionLpt"), {numbered("LPT", p.LptPort)})); break;
    case lpUsb: setWindowTitle(MainText("MainCaptionUSB")); break;
    case lpEthernet: setWindowTitle(MainText("MainCaption") + QStringLiteral(" (") + p.IP + u')'); break;
    case lpFiles: setWindowTitle(MainText("MainCaption") + QStringLiteral(" (") + p.FlashDir + u')'); break;
    default: setWindowTitle(MainText("MainCaption")); break;
    }
}

void TImportMainDlg::ClearProgress()
{
    lblTitle->clear();
    lblLabelCaption->clear();
    // QProgressBar ignores a value outside its range, so the bar is first moved to its minimum,
    // which is valid in whatever range the last transfer set.
    pbBar->setValue(pbBar->minimum());
    pbBar->setValue(0);
}

// The two boxes are read side by side, so names and values must have the same order and count. The
// centring is applied after the text because setPlainText replaces the blocks that carry the
// alignment.
void TImportMainDlg::SetParamLines(const QStringList &names, const QStringList &values)
{
    Memo->setPlainText(names.join(u'\n'));
    MemoParam->setPlainText(values.join(u'\n'));
    QTextCursor all(MemoParam->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignCenter);
    all.mergeBlockFormat(centred);
}

// With keepParameters only the tree and the status go, and the instrument's name and versions stay
// on show; ReadRecordList uses this for an instrument that returned no entries. Either way the
// root is gone afterwards.
void TImportMainDlg::ClearDevice(bool keepParameters)
{
    if (!keepParameters) {
        Memo->clear();
        SetParamLines({}, QStringList(kParamLines, QString()));
    }
    LinkTree->Clear();
    pnlStatus->clear();
}

void TImportMainDlg::ShowDeviceParameters()
{
    const TLink &link = *LinkObject;
    const std::uint32_t kind = link.DeviceInfo.Kind();
    QStringList names, values;
    auto add = [&](const char *key, const QString &value) {
        names << MainText(key);
        values << value;
    };
    // Binary kilobytes with one decimal: 1536 bytes read "1.5 Kb".
    auto kb = [](std::uint32_t bytes) { return QString::asprintf("%.1f", bytes / 1024.0) + QStringLiteral(" Kb"); };
    add("PriborName", link.DeviceName());
    // The serial line appears only for these kinds and only when the number is not zero, so
    // together with the EEPROM condition below the list has four to six lines.
    if (IsOneOf(kind, {10, 11, 12, 30, 50, 51, 60, 61, 71, 100, 110, 111, 120, 160, 170, 180, 190, 200, 210, 220, 230, 240, 243}) &&
        link.DeviceInfo.Serial() != 0)
        add("PriborSerial", link.SerialText());
    add("PriborProgVersion", link.FirmwareText());
    add("PriborLinkVersion", link.LinkVersionText());
    add("PriborFlash", kb(link.FlashSize()));
    if (IsOneOf(kind, {10, 50, 51, 60, 61, 100}))
        add("PriborEeprom", kb(link.EepromSize()));
    SetParamLines(names, values);
}

bool TImportMainDlg::ConnectDevice()
{
    // Kept so that a failed identification leaves the port speed as it was set before, whatever
    // Identify put there meanwhile.
    const std::uint8_t speed = LinkParams.BaudRate;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::int32_t r = LinkObject->Identify();
    QApplication::restoreOverrideCursor();
    const bool ok = r == lrOk;
    if (ok) {
        ShowDeviceParameters();
        // The accepted types are read for the kind just identified, so this must follow a
        // successful Identify. ReadRecordList depends on them to filter entries.
        LinkParams.Types = LinkObject->ReadAcceptedTypes(LinkObject->DeviceInfo.Kind());
        // The record number labels what is dumped next: -1 for the device information, 0 for the
        // record list, and the record's address during a download.
        LinkDump.Record = -1;
        LinkDumpStart(LinkObject->DeviceInfo.Bytes.data(), kLinkDeviceInfoSize);
    } else {
        LinkLog()->warn("link window: identification answered {}", r);
        ClearDevice(false);
        // A string of the single character 255 marks that no list of types is available.
        // mniItemSaveToFileClick compares against it and then starts no download.
        LinkParams.Types = QString(QChar(255));
        LinkParams.BaudRate = speed;
        ClearProgress();
        // Each kind of port names its own failure: the port did not open, or nothing answered.
        const std::uint8_t status = LinkParams.Status;
        const char *port = status == lpCom ? "ComPort" : status == lpLpt ? "LptPort" : status == lpEthernet ? "EthernetPort"
                         : status == lpFiles ? "Directory" : "USBPort";
        // The text key is put together from the failure and the port: lrSearchPribor on a COM port
        // gives "LinkErrorComPort". The temporary QByteArray lives until the whole call has ended,
        // so its constData stays valid inside MainText.
        if (r == lrInitPort)
            ShowMsgDlg(MainText((QByteArray("ErrorOpen") + port).constData()), mtError, mbOK);
        else if (r == lrSearchPribor)
            ShowMsgDlg(MainText((QByteArray("LinkError") + port).constData()), mtInformation, mbOK);
        else
            ShowMsgDlg(LinkErrorText(r), mtError, mbOK);
    }
    UpdateCaption();
    return ok;
}

void TImportMainDlg::BtnTestClick()
{
    if (Busy())
        return;
    TBusy busy(busy_);
    // A stop left over from an earlier transfer would otherwise end this one; BtnLoadClick clears
    // the flag in the same way.
    LinkStopped = 0;
    ClearDevice(false);
    for (QPushButton *b : {BtnTest, BtnExit, BtnSave, BtnLoad})
        b->setEnabled(false);
    BtnSave->setVisible(false);
    BtnStop->setEnabled(true);
    lblLabelCaption->setText(LoadText("LoadDlgCaptionSearch"));
    const bool connected = ConnectDevice();
    // Remembered beyond this handler: mniItemSaveToFileClick calls it directly and learns from
    // this field whether an instrument answered.
    connected_ = connected;
    Delay(100);
    if (connected && LinkObject) {
        lblTitle->clear();
        const std::uint32_t v = LinkObject->DeviceInfo.LinkVersion();
        const std::uint32_t kind = LinkObject->DeviceInfo.Kind();
        // Link versions 106 to 202 go on to the list, 203 and above are reported as too new, those
        // below 106 as too old. Version 201, for instance, is read.
        if (v >= 203) {
            ClearProgress();
            ShowMsgDlg(Format(MainText("ErrorVersionUp"), {LinkObject->LinkVersionText()}), mtInformation, mbOK);
        } else if (v >= 106) {
            // The kind comes from the instrument, so it is checked against the table size before
            // it is used as an index.
            if (kind < std::uint32_t(kLinkDeviceKinds) && LinkParams.Import[kind])
                BtnSave->setVisible(true);
            QElapsedTimer timer;
            timer.start();
            ButtonStartClick();
            pnlStatus->setText(QStringLiteral("Время считывания списка - ") + ElapsedText(timer));
        } else {
            ClearProgress();
            ShowMsgDlg(Format(MainText("ErrorVersionDown"), {LinkObject->LinkVersionText()}), mtInformation, mbOK);
        }
        // This notice is independent of the link version test above and comes after the list has
        // been read, so older firmware does not prevent the import. The last line of the message
        // is taken from the ini section "Firmware", under the kind as key.
        if ((kind == 70 || kind == 40) && LinkObject->DeviceInfo.Firmware() < 110) {
            ClearProgress();
            QStringList lines{QStringLiteral("Обнаружена устаревшая версия прошивки прибора."),
                              QStringLiteral("Рекомендуем обновить прошивку в приборе."),
                              QStringLiteral("Новую версию прошивки можно скачать на сайте:"),
                              TIniFile(LinkParams.IniPath).ReadString(QStringLiteral("Firmware"), QString::number(kind), QString())};
            ShowMsgDlg(lines.join(QLatin1String("\n\r")), mtInformation, mbOK);
        }
    }
    ClearProgress();
    BtnTest->setEnabled(true);
    BtnExit->setEnabled(true);
    BtnStop->setEnabled(false);
    PumpEvents();
}

void TImportMainDlg::ButtonStartClick()
{
    // Without a usable list of types each entry would be judged by nothing, so the user gets the
    // error before any tree is built or port opened.
    if (LinkObject->IsTypeAccepted(255)) {
        ClearProgress();
        ShowMsgDlg(MainText("ErrorListTypeData"), mtError, mbOK);
        return;
    }
    LinkTree->NewRoot(LinkObject->DeviceName());
    for (QPushButton *b : {BtnTest, BtnExit, BtnLoad})
        b->setEnabled(false);
    lblTitle->setText(LoadText("ReadingZamerList"));
    lblLabelCaption->setText(Format(LoadText("LoadDlgCaptionLoading"), {QStringLiteral("0"), QStringLiteral("0")}));
    pbBar->setValue(0);
    // Identifies the instrument again right before the list is read. On failure ConnectDevice has
    // already shown its message and cleared the root made above, so only the buttons are left to
    // restore.
    if (!ConnectDevice()) {
        ClearProgress();
        BtnTest->setEnabled(true);
        BtnExit->setEnabled(true);
        return;
    }
    if (LinkObject->OpenPort() == lrOk) {
        ReadRecordList();
        // An empty list leaves no tree at all, because ReadRecordList then calls
        // ClearDevice(true), which removes the root too.
        if (LinkTree->NodeCount() == 0) {
            ClearProgress();
            for (QPushButton *b : {BtnLoad, BtnStop, BtnSave})
                b->setEnabled(false);
            ShowMsgDlg(MainText("ErrorNoZamer"), mtInformation, mbOK);
        } else {
            BtnLoad->setEnabled(true);
        }
        ClearProgress();
        BtnTest->setEnabled(true);
        BtnExit->setEnabled(true);
        LinkObject->ClosePort();
    } else {
        BtnTest->setEnabled(true);
        BtnExit->setEnabled(true);
    }
}

void TImportMainDlg::ReadRecordList()
{
    TLink &link = *LinkObject;
    const std::uint32_t kind = link.DeviceInfo.Kind();
    if (!IsOneOf(kind, {10, 11, 12, 20, 30, 40, 50, 51, 60, 61, 70, 71, 90, 100, 110, 111, 120, 130, 140, 150, 160, 170, 180,
                        190, 200, 210, 220, 230, 240, 243})) {
        ShowMsgDlg(MainText("ReadingZamerListNo"), mtInformation, mbOK);
        BuildTree();  // what the list still holds from an earlier Test in this window
        return;
    }
    // Entries are collected by ListReadBlock during ReadRecords, so the list of an earlier Test
    // must be gone before the read starts.
    link.ClearRecordList();
    const std::int32_t r = link.ReadRecords(
        lcReadRecordList, 0, 0, 0, 0, [this](std::uint32_t a, std::uint32_t b, std::uint32_t c) { return ListReadStart(a, b, c); },
        [this](const std::uint8_t *block, std::int32_t length, std::int32_t n) { return ListReadBlock(block, length, n); },
        [this] { ListReadDone(); });
    // A read that broke off is only logged; the entries that arrived before the break are still
    // shown below.
    if (r != lrOk)
        LinkLog()->warn("link window: record list read answered {} after {} entries", r, link.RecordCount);
    if (link.RecordCount == 0) {
        ClearDevice(true);
        return;
    }
    // Normalised before BuildTree, which takes both the nesting and the node texts from these
    // entries.
    for (int i = 0; i < link.RecordCount; ++i)
        NormaliseLinkRecordEntry(link.Records[std::size_t(i)]);
    BuildTree();
}

void TImportMainDlg::BuildTree()
{
    TLink &link = *LinkObject;
    // ConnectDevice and ClearDevice can leave the window without a root, and the top-level items
    // need one to hang under.
    if (!LinkTree->Root)
        LinkTree->NewRoot(link.DeviceName());
    const std::uint32_t kind = link.DeviceInfo.Kind();
    const std::vector<TLinkTreeItem> items = BuildLinkRecordTree(link.DeviceInfo.LinkVersion(), link.Records, link.RecordCount);
    TreeView->setUpdatesEnabled(false);
    std::vector<QTreeWidgetItem *> nodes;
    nodes.reserve(items.size());
    // nodes[i] is the tree item for items[i], so Parent can be used as an index into it. This
    // needs each parent to come before its children in items. A negative Parent puts the item
    // directly under the root.
    for (const TLinkTreeItem &it : items) {
        QTreeWidgetItem *parent = it.Parent >= 0 ? nodes[std::size_t(it.Parent)] : LinkTree->Root;
        nodes.push_back(LinkTree->AddRecord(parent, link.Records[std::size_t(it.Entry)], kind));
    }
    TreeView->expandAll();
    TreeView->setUpdatesEnabled(true);
}

std::int32_t TImportMainDlg::ListReadStart(std::uint32_t d0, std::uint32_t d1, std::uint32_t d2)
{
    // The upper half of d1 is the number of blocks to come: 0x00140000 gives 20. It becomes the
    // maximum of the bar, and ListReadBlock later shows it as the total.
    const int blocks = int(d1 >> 16);
    pbBar->setRange(0, std::max(blocks, 0));
    pbBar->setValue(0);
    lblTitle->setText(LoadText("ReadingZamerList"));
    LinkObject->RecordCount = 0;
    PumpEvents();
    // Answers lrOk only if the block count and the lower half of d2 are both non-zero, otherwise
    // 0.
    const std::int32_t accepted = blocks != 0 && (d2 & 0xFFFF) != 0 ? lrOk : 0;
    LinkDump.Record = 0;
    std::uint8_t reply[kLinkShortReplySize];
    // Puts the three words back into twelve bytes, low byte first, for the dump: d0 = 0x04030201
    // becomes 01 02 03 04 at the start of reply.
    for (int i = 0; i < 4; ++i) {
        reply[i] = std::uint8_t(d0 >> (8 * i));
        reply[4 + i] = std::uint8_t(d1 >> (8 * i));
        reply[8 + i] = std::uint8_t(d2 >> (8 * i));
    }
    LinkDumpStart(reply, kLinkShortReplySize);
    return accepted;
}

std::int32_t TImportMainDlg::ListReadBlock(const std::uint8_t *block, std::int32_t length, std::int32_t n)
{
    LinkDump.Record = 0;
    LinkDumpWrite(block, std::min(length, kLinkRecordHeaderSize));
    // A block shorter than the header is logged and not stored, since the type word at offset 9
    // could lie beyond its end. The answer is still lrOk.
    if (length >= kLinkRecordHeaderSize) {
        const std::uint16_t type = LinkGetWord(block + 9);
        TLink &link = *LinkObject;
        // IsTypeAccepted takes one byte, so a type above 255 passes only when all types are
        // accepted. Without the range test type 300 would be cut to 44 and judged as that type.
        if (link.IsTypeAccepted(letAllTypes) || (type <= 255 && link.IsTypeAccepted(std::uint8_t(type))))
            link.AddRecordEntry(block, length);
    } else {
        LinkLog()->warn("record list block {} of {} bytes not stored", n, length);
    }
    lblLabelCaption->setText(Format(LoadText("LoadDlgCaptionLoading"), {QString::number(n), QString::number(pbBar->maximum())}));
    pbBar->setValue(pbBar->value() + 1);
    // Lets the window repaint and a click on Stop reach its handler while the list is still being
    // read.
    PumpEvents();
    return lrOk;
}

void TImportMainDlg::ListReadDone()
{
    lblLabelCaption->setText(LoadText("LoadDlgLabelListOk"));
    Delay(100);
}

void TImportMainDlg::TreeViewChange() { LinkTree->UpdateButtons(); }

void TImportMainDlg::ButtonsForLoad()
{
    if (LinkObject && LinkObject->IsTypeAccepted(255)) {
        BtnTest->setEnabled(true);
        BtnExit->setEnabled(true);
        BtnLoad->setEnabled(false);
        BtnStop->setEnabled(false);
    } else {
        BtnTest->setEnabled(false);
        BtnExit->setEnabled(false);
        BtnLoad->setEnabled(false);
        BtnStop->setEnabled(true);
    }
}

void TImportMainDlg::ButtonsAfterLoad()
{
    BtnTest->setEnabled(true);
    BtnExit->setEnabled(true);
    BtnLoad->setEnabled(false);
    BtnStop->setEnabled(false);
    // Comes last because it sets Load according to the current node. The line that disables Load
    // before it covers the case of no current node, where UpdateButtons leaves the button alone.
    LinkTree->UpdateButtons();
}

int TImportMainDlg::NodeType(QTreeWidgetItem *node)
{
    const TLinkNodeData *d = node ? LinkTree->Data(node) : nullptr;
    // 255 stands for "no node or no data" and is also what callers get for a null pointer, so they
    // can pass the current item unchecked.
    return d ? LinkEntryType(d->Entry.data()) : 255;
}

// Adds to read and count, so callers set both to zero first. For a folder it takes the importable
// records of the whole subtree; for a record it takes that node and the siblings after it, up to
// max. With five siblings and the third selected, kEveryRecord gives 3 and a max of 2 gives 2.
void TImportMainDlg::CountRecords(QTreeWidgetItem *node, int &read, int max, int &count)
{
    if (!node)
        return;
    const int type = NodeType(node);
    if (IsLinkFolderType(type)) {
        for (int i = 0; i < node->childCount(); ++i) {
            QTreeWidgetItem *child = node->child(i);
            const int t = NodeType(child);
            if (IsImportableType(t)) {
                ++count;
                if (LinkTree->Data(child)->ReadFlag)
                    ++read;
            } else if (t == letFolder || t == letFolder4) {
                CountRecords(child, read, max, count);
            }
        }
        return;
    }
    if (!IsImportableType(type))
        return;
    QTreeWidgetItem *parent = node->parent();
    if (!parent) {
        ++count;
        read += LinkTree->Data(node)->ReadFlag ? 1 : 0;
        return;
    }
    for (int i = parent->indexOfChild(node); i < parent->childCount() && count < max; ++i) {
        ++count;
        const TLinkNodeData *d = LinkTree->Data(parent->child(i));
        if (d && d->ReadFlag)
            ++read;
    }
}

std::optional<QString> TImportMainDlg::RecordFileName(QTreeWidgetItem *node)
{
    QStringList folders;
    // Climbs as far as the item below the root, which has no parent and is left out. Prepending
    // puts the outermost folder first: a record in B inside A gives the folders A, B.
    for (QTreeWidgetItem *a = node->parent(); a && a->parent(); a = a->parent()) {
        const TLinkNodeData *d = LinkTree->Data(a);
        const int type = d ? LinkEntryType(d->Entry.data()) : 255;
        if (type == letFolder4 || type == letFolder)
            folders.prepend(LinkEntryName(d->Entry.data()));
    }
    return LinkRecordRelativePath(LinkObject->DeviceInfo.Kind(), folders, LinkTree->Data(node)->Entry.data());
}

// Downloads a subtree depth first. Records skipped as already read do not stop it, but the first
// real failure ends the whole walk and is handed up through the recursion.
std::int32_t TImportMainDlg::DownloadFolder(QTreeWidgetItem *node, QString &fileName, bool skip)
{
    if (!IsLinkFolderType(NodeType(node)))
        return lrFunctionReading;
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem *child = node->child(i);
        const int t = NodeType(child);
        std::int32_t r = lrOk;
        if (IsImportableType(t))
            r = DownloadRecord(child, fileName, skip);
        else if (t == letFolder || t == letFolder4)
            r = DownloadFolder(child, fileName, skip);
        if (r != lrOk && r != lrDataAlreadyReading)
            return r;
    }
    return lrOk;
}

// Downloads one record to its file, runs the converter and marks the node as read. The caller must
// have opened the port. fileName is set before the folder and file are made, so BtnLoadClick can
// name the path in its error message.
std::int32_t TImportMainDlg::DownloadRecord(QTreeWidgetItem *node, QString &fileName, bool skip)
{
    TLinkNodeData *data = LinkTree->Data(node);
    if (!data)
        return lrFunctionReading;
    if (skip && data->ReadFlag)
        return lrDataAlreadyReading;
    const std::uint8_t *entry = data->Entry.data();
    const int type = LinkEntryType(entry);
    if (!IsImportableType(type) && type != letRoute)
        return lrFunctionReading;  // nothing to read: no file is made for it
    const std::optional<QString> relative = RecordFileName(node);
    if (!relative) {
        fileName = LinkParams.WorkDir;
        return lrCreateTempDir;
    }
    fileName = QDir(LinkParams.WorkDir).filePath(*relative);
    if (!LinkForceDirectories(QFileInfo(fileName).path()))
        return lrCreateTempDir;
    // Streamed: the record grows as the instrument sends it; a failed write fails the read.
    QFile file(fileName);
    // Truncate empties a file of the same name from an earlier download, so nothing of it can
    // remain behind a shorter record.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        LinkLog()->error("record file {} not made: {}", fileName.toStdString(), file.errorString().toStdString());
        return lrCreateTempFile;
    }
    // Declared after file, so it is destroyed first and its destructor never touches a QFile that
    // is already gone.
    TOutputFile output(file);
    TLink &link = *LinkObject;
    const std::uint32_t address = LinkEntryAddress(entry);
    LinkDump.Record = std::int32_t(address);
    // Stays in force if the link version has no block callback, which sends that case into the
    // failure branch below.
    std::int32_t r = lrInternal;
    link.Completed = 0;
    if (type == letRoute) {
        r = LinkReadRouteRecord(link, TLinkRouteFamily::Vik, file, letRoute, address);
    } else {
        const std::uint32_t v = link.DeviceInfo.LinkVersion();
        TLinkBlockCallback block;
        // Versions 106 to 108 use the plain block callback, 109, 201 and 202 the titled one. Any
        // other version leaves block empty and no request is sent.
        if (v >= 106 && v <= 108)
            block = LinkDownloadBlock;
        else if (v == 109 || v == 201 || v == 202)
            block = LinkDownloadBlockTitled;
        // The address is sent as two 16-bit halves: 74565 is passed as 1 and 9029, since 1 * 65536
        // + 9029 = 74565.
        if (block)
            r = link.ReadRecords(lcReadRecord, std::uint16_t(type), std::uint16_t(address / 65536),
                                 std::uint16_t(address % 65536), 0, LinkDownloadStart, block, {});
        else
            LinkLog()->warn("link version {} has no record download", v);
    }
    // The read itself can succeed while writing to the file failed, for example on a full disk.
    // That must count as a failed record.
    if (r == lrOk && LinkOutputFailed)
        r = lrDataRead;
    // Closed before anything else handles the file: the converter must find all bytes written out,
    // and Windows does not normally delete a file that is still open.
    output.Close();
    // Tested before the result, so a stop is reported as the user's own break and not as a read
    // error. The file is removed even if the record had just arrived in full.
    if (LinkStopped) {
        RemoveFailedFile(fileName);
        return lrReadBreakUser;
    }
    // Completed was set to zero before the read, so an lrOk that did not complete the record
    // counts as a failure too. The exact code goes to the log only; the caller gets lrDataRead.
    if (link.Completed == 0 || r != lrOk) {
        LinkLog()->warn("record {} not downloaded: {}", address, r);
        RemoveFailedFile(fileName);
        return lrDataRead;
    }
    const std::uint32_t kind = link.DeviceInfo.Kind();
    const TLinkImportCallback *converter = nullptr;
    // The converter of the instrument's kind comes first, then the one in the default slot. If
    // neither is set, converter stays null and the record counts as accepted with just its file
    // made.
    if (kind < std::uint32_t(kLinkDeviceKinds) && LinkParams.Import[kind])
        converter = &LinkParams.Import[kind];
    else if (LinkParams.Import[kDefaultImportKind])
        converter = &LinkParams.Import[kDefaultImportKind];
    bool accepted = true;
    // Cleared so that a refusal without a reason does not show the reason given for an earlier
    // record.
    LinkImportRefusal.clear();
    if (converter) {
        try {
            accepted = (*converter)(fileName, std::int32_t(kind), entry) != 0;
        } catch (const std::exception &e) {
            LinkLog()->error("converter of device kind {} failed on {}: {}", kind, fileName.toStdString(), e.what());
            return lrProcessingData;
        } catch (...) {
            LinkLog()->error("converter of device kind {} failed on {}", kind, fileName.toStdString());
            return lrProcessingData;
        }
    }
    if (!accepted) {
        LinkLog()->warn("converter of device kind {} rejected {}: the record stays unmarked", kind, fileName.toStdString());
        // Told at the end of the download: the record, why, and where its file stays.
        refused_ << node->text(0) + QStringLiteral(": замер не принят программой обработки")
                        + (LinkImportRefusal.isEmpty() ? QString() : QStringLiteral(" (") + LinkImportRefusal + u')')
                        + QStringLiteral("\n    файл оставлен: ") + QDir::toNativeSeparators(fileName);
        // A refusal by the converter answers lrOk, so the remaining records are still downloaded.
        // The node keeps its unread state and can be loaded again.
        return lrOk;
    }
    // The flag is what UpdateButtons, CountRecords and the skip test above look at; the text only
    // shows it to the user.
    data->ReadFlag = 1;
    node->setText(0, LinkReadNodeText(node->text(0)));
    return lrOk;
}

void TImportMainDlg::BtnLoadClick()
{
    if (Busy() || !LinkObject)
        return;
    TBusy busy(busy_);
    LinkStopped = 0;
    ButtonsForLoad();
    loadResult_ = lrInternal;  // until the download has run to its end
    refused_.clear();
    auto end = [this] {
        ButtonsAfterLoad();
        ClearProgress();
    };
    QTreeWidgetItem *selected = TreeView->currentItem();
    int read = 0, count = 0;
    // The first count, without a limit, gives the number of records from the selected one to the
    // end of its folder. SelectReadCount gets this as m, and m then limits the second count.
    CountRecords(selected, read, kEveryRecord, count);
    const int t = NodeType(selected);
    if (IsImportableType(t)) {
        std::int32_t m = count;
        const std::int32_t s = SelectReadCount(LinkParams.IniPath, m);
        // 0 ends the load without a message; any other answer but lrOk is shown as an error.
        if (s == 0)
            return end();
        if (s != lrOk) {
            ShowMsgDlg(LinkErrorText(s), mtError, mbOK);
            return end();
        }
        read = 0;
        count = 0;
        CountRecords(selected, read, m, count);
    }
    if (count == 0) {
        loadResult_ = lrOk;  // nothing there to download
        ShowMsgDlg(MainText("ErrorNoLinkData"), mtError, mbOK);
        return end();
    }
    bool skip = false;
    if (read > 0) {
        const int answer = ShowMsgDlg(Format(MainText("DataAlreadyRead"), {QString::number(read), QString::number(count)}),
                                      mtWarning, mbYes | mbNo | mbCancel);
        // Yes reads everything again, No sets skip, which makes DownloadRecord answer
        // lrDataAlreadyReading for a marked node. Any other answer, closing the question included,
        // gives up the load.
        if (answer != mrYes && answer != mrNo) {
            ButtonsAfterLoad();
            ClearProgress();
            return;
        }
        skip = answer == mrNo;
    }
    // On this way out loadResult_ is still lrInternal, so a save to files reports itself as
    // partial.
    if (LinkObject->OpenPort() != lrOk) {
        LinkLog()->warn("link window: the port did not open for the download");
        return end();
    }
    lblTitle->setText(LoadText("LoadDlgLabelWiat"));
    lblLabelCaption->setText(Format(LoadText("LoadDlgCaptionLoading"), {QStringLiteral("0"), QStringLiteral("0")}));
    pbBar->setValue(0);
    QElapsedTimer timer;
    timer.start();
    QString fileName;
    std::int32_t r = lrOk;
    // An exception is turned into a result here, so that the port is closed and the buttons come
    // back below.
    try {
        if (IsImportableType(t)) {
            QTreeWidgetItem *parent = selected->parent();
            if (!parent) {
                r = DownloadRecord(selected, fileName, skip);
            } else {
                int taken = 0;
                // Follows the same siblings CountRecords counted, from the selected one on, and
                // stops after count of them or at the first result other than lrOk.
                for (int i = parent->indexOfChild(selected); i < parent->childCount() && taken < count; ++i, ++taken) {
                    r = DownloadRecord(parent->child(i), fileName, skip);
                    if (r != lrOk)
                        break;
                }
            }
        } else if (IsLinkFolderType(t)) {
            r = DownloadFolder(selected, fileName, skip);
        } else {
            r = lrFunctionReading;
        }
        pnlStatus->setText(MainText("ReadingZamerTime") + ElapsedText(timer));
    } catch (const std::exception &e) {
        LinkLog()->error("link window: download ended by an exception: {}", e.what());
        r = lrDataRead;
    }
    ClearProgress();
    LinkObject->ClosePort();
    loadResult_ = r;
    if (r == lrCreateTempFile)
        ShowMsgDlg(LinkErrorText(r) + u'\n' + fileName, mtError, mbOK);
    else if (r == lrCreateTempDir)
        ShowMsgDlg(LinkErrorText(r) + u'\n' + QFileInfo(fileName).path(), mtError, mbOK);
    else if (r != lrOk && r != lrDataAlreadyReading)
        ShowMsgDlg(LinkErrorText(r), mtError, mbOK);
    // Shown in addition to an error above, since records refused before a failure would otherwise
    // go unmentioned.
    if (!refused_.isEmpty())
        ShowMsgDlg(QStringLiteral("Не приняты замеры:\n") + refused_.join(u'\n'), mtWarning, mbOK);
    ButtonsAfterLoad();
}

// Only raises the flag. The running handler returns by itself and DownloadRecord then answers
// lrReadBreakUser.
void TImportMainDlg::BtnStopClick() { LinkStopped = 1; }

// Writes nothing itself: it closes the window as accepted, which LinkRunImport passes to its
// caller as mrOk.
void TImportMainDlg::BtnSaveClick() { done(QDialog::Accepted); }

void TImportMainDlg::BtnExitClick() { done(QDialog::Rejected); }

// Every way of closing ends here. During a transfer the handler is still on the stack and uses the
// window, so it may only be asked to stop. Accepting closes at once; any other result needs the
// user's confirmation first.
void TImportMainDlg::done(int r)
{
    if (Busy()) {  // a transfer runs inside a handler: it is stopped, the window stays
        LinkStopped = 1;
        return;
    }
    if (r != QDialog::Accepted && ShowMsgDlg(MainText("DialogClose"), mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    QDialog::done(r);
}

// QDialog calls this for Esc and for the window's close button. It goes through BtnExitClick to
// done, so the question is asked once.
void TImportMainDlg::reject()
{
    if (Busy()) {
        BtnStopClick();
        return;
    }
    BtnExitClick();
}

void TImportMainDlg::mniItemSaveToFileClick()
{
    if (Busy())
        return;
    if (LinkParams.Status == lpFiles) {
        if (ShowMsgDlg(MainText("DirectorySelected"), mtConfirmation, mbYes | mbCancel) != mrYes)
            return;
        // Saving to files needs an instrument, so the files source is replaced by USB; the setting
        // stays that way after the save.
        LinkParams.Status = lpUsb;
    }
    mniSaveToFile->setEnabled(false);
    const QString chosen = AskDir(this, QStringLiteral("SelectDir"), QDir::currentPath());
    if (!chosen.isEmpty()) {
        const QDate today = QDate::currentDate();
        QString dir = QDir::fromNativeSeparators(chosen);
        if (!dir.endsWith(u'/'))
            dir += u'/';
        // The subfolder is named by year, month and day, padded with zeros to eight digits. A
        // second save into the same place on one day therefore meets the first one's folder, which
        // is emptied below.
        dir += QString::asprintf("%4.4d%2.2d%2.2d", today.year(), today.month(), today.day()) + u'/';
        LinkDump.Dir = dir;
        QDir d(dir);
        // mkdir makes one level only, which is enough because the chosen folder exists already.
        if (!d.exists() && !QDir().mkdir(dir)) {
            // Nothing can be saved: the user is told instead of a download into nowhere.
            LinkLog()->error("dump folder {} not made", dir.toStdString());
            ShowMsgDlg(LinkErrorText(lrCreateTempDir) + u'\n' + dir, mtError, mbOK);
            mniSaveToFile->setEnabled(true);
            return;
        }
        if (d.exists()) {
            bool emptied = true;
            for (const QFileInfo &f : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
                // Only real folders are deleted with their contents. For a symbolic link the link
                // itself is removed, so whatever it points to outside the dump folder is kept.
                emptied = f.isDir() && !f.isSymLink() ? QDir(f.filePath()).removeRecursively() : QFile::remove(f.filePath());
                if (!emptied) {
                    LinkLog()->error("dump folder {}: {} not deleted", dir.toStdString(), f.fileName().toStdString());
                    break;
                }
            }
            // Switched on before BtnTestClick, so that the device information and the record list
            // get into the dump as well as the records.
            LinkDump.Dumping = true;
        }
        // What went wrong was told on the way; the end says whether the folder holds it all.
        const char *outcome = "FlashNotSaved";
        // Cleared because BtnTestClick may throw before it sets the field, and an old true would
        // then turn "FlashNotSaved" into "FlashPartSaved" below.
        connected_ = false;
        try {
            BtnTestClick();
            if (connected_)
                outcome = "FlashSaved";
            if (connected_ && LinkParams.Types != QString(QChar(255)) && LinkTree->Root) {
                // BtnLoadClick works from the current item, so selecting the root makes it start
                // at the top of the tree. BtnTestClick has returned by now and no longer counts as
                // busy.
                TreeView->setCurrentItem(LinkTree->Root);
                BtnLoadClick();
                if (loadResult_ != lrOk)
                    outcome = "FlashPartSaved";
            }
        } catch (const std::exception &e) {
            LinkLog()->error("save to files ended by an exception: {}", e.what());
            outcome = connected_ ? "FlashPartSaved" : "FlashNotSaved";
        }
        LinkDump.Dumping = false;
        if (qstrcmp(outcome, "FlashSaved") != 0)
            LinkLog()->warn("save to files into {} incomplete", LinkDump.Dir.toStdString());
        ShowMsgDlg(MainText(outcome) + u'\n' + LinkDump.Dir, qstrcmp(outcome, "FlashSaved") == 0 ? mtInformation : mtError, mbOK);
    }
    mniSaveToFile->setEnabled(true);
}

void TImportMainDlg::ItemInterfaceSetupClick()
{
    if (Busy())
        return;
    // After a successful set-up the port is released and the window closes as rejected. done still
    // asks for confirmation; if the user declines, the window stays and the caption below shows
    // the new settings.
    if (LinkSetupInterface(OrDefaultIni(LinkParams.IniPath), -1, -1) == lrOk) {
        if (LinkObject)
            LinkObject->ReleasePort();
        done(QDialog::Rejected);
    }
    UpdateCaption();
}

// A maximum below the minimum is raised to it: a range of 0 to -1 becomes 0 to 0, which
// QProgressBar shows as a busy indicator.
void TImportMainDlg::SetProgressRange(int minimum, int maximum) { pbBar->setRange(minimum, std::max(minimum, maximum)); }
void TImportMainDlg::SetProgressPosition(int position) { pbBar->setValue(position); }
// At the maximum a further step has no effect, because QProgressBar ignores values beyond its
// range.
void TImportMainDlg::StepProgress() { pbBar->setValue(pbBar->value() + 1); }
int TImportMainDlg::ProgressMaximum() const { return pbBar->maximum(); }
void TImportMainDlg::SetProgressTitle(const QString &text) { lblTitle->setText(text); }
void TImportMainDlg::SetProgressLabel(const QString &text) { lblLabelCaption->setText(text); }

// ---------------------------------------------------------------- entry points

std::int32_t CreateLinkWindow(const QString &iniPath, const QString &workDir, const TLinkImportPairs &pairs)
{
    if (LinkWindow) {
        LinkLog()->warn("link window requested while one is open");
        return lrClassAlreadyExist;
    }
    if (!QFileInfo(iniPath).isFile())
        return lrPathIniFile;
    try {
        ReadLinkIni(LinkParams.IniPath.isEmpty() ? LinkDefaultIni() : LinkParams.IniPath, LinkParams);
        // Assigned before LoadTexts runs, so that the catch can delete the window if loading the
        // texts throws. If the constructor itself throws, LinkWindow is still null and the delete
        // does nothing.
        LinkWindow = new TImportMainDlg;
        LinkWindow->LoadTexts();
    } catch (const std::exception &e) {
        LinkLog()->error("link window not made: {}", e.what());
        delete LinkWindow;
        LinkWindow = nullptr;
        return lrCreateClass;
    }
    if (!workDir.isEmpty())
        LinkParams.WorkDir = workDir;
    // Positive answers mean the link is set up, and the caller hands the value to FreeLinkWindow
    // later. On zero or below the window is removed here, so the caller has nothing to free.
    const std::int32_t r = LinkInit(iniPath, workDir, pairs);
    if (r <= 0) {
        delete LinkWindow;
        LinkWindow = nullptr;
        return r;
    }
    LinkWindow->UpdateCaption();
    return r;
}

// Must get the answer CreateLinkWindow gave for this window, so that one LinkDone matches one
// LinkInit.
void FreeLinkWindow(std::int32_t setupResult)
{
    // Both set-up answers 1 and 2 (the link object in use elsewhere) took one use of it.
    if ((setupResult == lrOk || setupResult == lrClassAlreadyExist) && LinkObject)
        LinkDone();
    delete LinkWindow;
    LinkWindow = nullptr;
}

std::int32_t LinkRunImport(const QString &iniPath, const QString &workDir, const TLinkImportPairs &pairs)
{
    QString path = iniPath;
    LinkDefaultIniPath(path);
    if (LinkWindow) {
        LinkLog()->warn("link import refused: a link window is open");
        return lrClassAlreadyExist;
    }
    const std::int32_t r = CreateLinkWindow(path, workDir, pairs);
    if (r <= 0)
        return r;
    // Stays in force if the window ends by an exception, so the caller sees a cancelled import.
    std::int32_t result = mrCancel;
    try {
        result = ExecModal(*LinkWindow) == QDialog::Accepted ? mrOk : mrCancel;
    } catch (const std::exception &e) {
        LinkLog()->error("link window ended by an exception: {}", e.what());
    }
    // Guarded separately, so that an exception while freeing does not lose the result the user's
    // choice has already given.
    try {
        FreeLinkWindow(r);
    } catch (...) {
        LinkLog()->error("link window not freed cleanly");
    }
    return result;
}
