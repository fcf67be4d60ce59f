// The link window against the simulated instrument over loopback TCP: the record trees of the
// link versions, downloads into the work folder handed to the converter, the count dialog, the
// dump files and their replay, Stop during a download, and the set-up and close paths.
#include "IMPORT/devices/Tavro1/Tavro1Import.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/runner/LinkDownload.h"
#include "IMPORT/runner/LinkRecordTree.h"
#include "core/Helpers.h"
#include "IMPORT/sim/SimImages.h"
#include "IMPORT/sim/SimTransports.h"
#include "IMPORT/ui/ImportMainDlg.h"
#include "IMPORT/ui/InterfaceSetupDlg.h"
#include "IMPORT/ui/SelectNodeDlg.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "widgets/WidgetSeam.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {
// Turns UTF-8 bytes into a QString, which the Cyrillic texts and file names below need; fromLatin1
// would make one wrong character of each byte.
QString U(const char *s) { return QString::fromUtf8(s); }

// A list entry with type 9, an address and a name, but no date and no payload. The address
// matters: from link version 200 on, StandardRecords uses it as the parent of the records inside
// the folder.
linksim::Record Folder(std::uint16_t address, const char *name)
{
    linksim::Record r;
    r.type = 9;
    r.addressLow = address;
    r.name = QByteArray(name);
    return r;
}

// Number and time go both into the list entry and into the payload, so the two agree. The minute
// equals the number, which is why Text() and the expected file names can be worked out from the
// number alone: record 2 is dated 26.12.2026 10:02:05. Keep numbers below 60, or the minute is no
// valid time.
linksim::Record Signal(std::uint16_t number, std::uint16_t address, std::int32_t parent, int samples = 256)
{
    linksim::Record r;
    r.number = number;
    r.addressLow = address;
    r.parent = parent;
    r.year = 2026;
    r.month = 12;
    r.day = 26;
    r.hour = 10;
    r.minute = std::uint8_t(number);
    r.second = 5;
    linksim::ImageChannel c;
    c.scale = 0.01f;
    // The last argument depends on the number, so two records of equal length still differ in
    // content and a mix-up shows when bytes are compared.
    c.samples = linksim::SineSamples(samples, 4, 1000 + number);
    r.payload = linksim::Tavro1Record(number, {c}, 0.0005f, 26, 12, 2026, 10, number, 5);
    return r;
}

// Folder Line1 with records 1..3, an empty folder Line2 and record 4 beside them, each list
// entry naming its folder as the link version does.
std::vector<linksim::Record> StandardRecords(std::uint32_t version)
{
    // Traced for the versions used here: 107 gives 0, 150 gives 1 and 201 gives 100, the address
    // that Folder() set for Line1.
    const std::int32_t line1 = version <= 107 ? 0 : version <= 199 ? 1 : 100;
    std::vector<linksim::Record> v{Folder(100, "Line1"), Signal(1, 201, line1), Signal(2, 202, line1),
                                   Signal(3, 203, line1), Folder(101, "Line2")};
    // Up to version 107 record 4 and the records of Line1 carry the same parent, 0, so only the
    // place in the list tells them apart. Record 4 therefore has to stand before the folder; put
    // at the end, it would follow Line2. The later versions name the parent, and there it can come
    // last.
    if (version <= 107)
        v.insert(v.begin(), Signal(4, 204, 0));
    else
        v.push_back(Signal(4, 204, 0));
    return v;
}

QString Text(int n)
{
    // The first arg fills %1 to three digits, the second %2 to two, both from n: Text(2) is "(-)
    // Замер №002, от 26.12.2026, в 10:02:05". The leading "(-)" is the mark of a record not yet
    // read, so this text no longer matches a node once its record has been accepted.
    return QStringLiteral("(-) Замер №%1, от 26.12.2026, в 10:%2:05").arg(n, 3, 10, QLatin1Char('0')).arg(n, 2, 10, QLatin1Char('0'));
}

// The tree as "depth dots + text" per node, in tree order.
QStringList Shape(QTreeWidgetItem *node, int depth = 0)
{
    // The node comes before its children, so a record in a folder of the device appears as ".."
    // plus its text, right after the line of its folder.
    QStringList out{QString(depth, u'.') + node->text(0)};
    for (int i = 0; i < node->childCount(); ++i)
        out += Shape(node->child(i), depth + 1);
    return out;
}

// Depth-first search for the exact text, returning the first match or null. The node passed in
// must not be null. As a read record changes its text, look for it with LinkReadNodeText(Text(n)).
QTreeWidgetItem *FindNode(QTreeWidgetItem *node, const QString &text)
{
    if (node->text(0) == text)
        return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (QTreeWidgetItem *found = FindNode(node->child(i), text))
            return found;
    return nullptr;
}

// What the converter was given, copied at the moment of the call. The bytes are kept here because
// the file may be gone by the time a test looks at it: the Tavro-1 converter deletes it.
struct TConverterCall {
    QString file;
    std::int32_t kind;
    QByteArray bytes;
    std::uint16_t number;
};

// The simulated device on loopback TCP, a LINK.INI pointing at it, a work folder, the user's
// answers to the messages and the count dialog, and a converter that notes every call.
class LinkWindowTest : public ::testing::Test {
public:
    // The order counts: the simulated device must be listening before WriteIni runs, because the
    // ini takes its port from tcp. The texts are reset first so that edits of an earlier test do
    // not show here.
    void SetUp() override
    {
        ResetLinkTexts();
        ini = dir.filePath(QStringLiteral("LINK.INI"));
        work = dir.filePath(QStringLiteral("work"));
        // The same kind that Pairs() registers a converter for; with another kind the window would
        // have no converter to offer.
        device.kind = 200;
        device.linkVersion = 201;
        device.records = StandardRecords(201);
        // Tests go on changing device after this point, through Restart, its records or its
        // faults, and expect the running server to answer accordingly.
        tcp = std::make_unique<linksim::TcpDevice>(device);
        ASSERT_GT(tcp->Port(), 0);
        WriteIni(lpEthernet);
        // Stands in for the user at message boxes. Each text is noted in messages; the reply is
        // the next queued answer or, with the queue empty, Yes where a Yes button is offered and
        // Ok otherwise. Dialogs of another name get -1.
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name != QLatin1String("MsgDlg"))
                return -1;
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            if (!answers.empty()) {
                const int a = answers.front();
                answers.pop_front();
                return a;
            }
            const int buttons = r.Fields.value(QStringLiteral("Buttons")).toInt();
            return buttons & mbYes ? int(mrYes) : int(mrOk);
        });
        // Takes the place of the modal loop. The count dialog is filled in from countChoice and
        // countValue, or cancelled when countChoice is negative, and is counted either way.
        // Another dialog goes to windowHook, or is rejected when none is set.
        SetExecModalHook([this](QDialog &d) -> int {
            if (auto *count = dynamic_cast<TSelectNodeDlg *>(&d)) {
                ++countDialogs;
                if (countChoice < 0)
                    return QDialog::Rejected;
                count->SelectGroup->SetItemIndex(countChoice);
                count->CountEdit->setValue(countValue);
                return QDialog::Accepted;
            }
            return windowHook ? windowHook(d) : int(QDialog::Rejected);
        });
    }
    // An ASSERT that fails leaves a test before its own FreeLinkWindow, so a window still open is
    // freed here. The hooks capture the fixture or locals of the test and have to be taken out
    // before those are used again by another test.
    void TearDown() override
    {
        if (LinkWindow)
            FreeLinkWindow(setup);
        SetExecModalHook({});
        SetDialogScript({});
        SetLinkDirAsker({});
    }

    // Reads tcp->Port(), so tcp must not be null here, even when status selects the dump files. An
    // empty flashDir writes no FlashDir key at all.
    void WriteIni(int status, const QString &flashDir = {})
    {
        TIniFile f(ini);
        f.WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), status);
        f.WriteString(QStringLiteral("Main"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
        f.WriteInteger(QStringLiteral("Main"), QStringLiteral("EthernetPort"), tcp->Port());
        if (!flashDir.isEmpty())
            f.WriteString(QStringLiteral("Main"), QStringLiteral("FlashDir"), flashDir);
        f.WriteInteger(QStringLiteral("Parameters"), QStringLiteral("RepeatCount"), 2);
        f.WriteString(QStringLiteral("Tavro-1"), QStringLiteral("Types"), QStringLiteral("$09$00"));
    }

    // One converter, for kind 200. It notes the call before it decides, so refused files are
    // counted in calls too. It answers 0 to refuse and 1 to accept, or passes on the answer of the
    // real Tavro-1 converter when decode is set.
    TLinkImportPairs Pairs()
    {
        return {{200, [this](const QString &file, std::int32_t kind, const std::uint8_t *entry) -> std::int32_t {
                     QFile f(file);
                     f.open(QIODevice::ReadOnly);
                     calls.push_back({file, kind, f.readAll(), LinkGetWord(entry + 2)});
                     // Closed before the real converter runs, since that one deletes the file and
                     // Windows does not delete a file that is held open.
                     f.close();
                     if (!converterAccepts)
                         return 0;
                     return decode ? MakeTavro1ImportCallback(&list)(file, kind, entry) : 1;
                 }}};
    }

    // Keeps the result of the set-up in setup, because FreeLinkWindow wants it back. Needs that no
    // window is open; a second one is refused with lrClassAlreadyExist. A failed ASSERT in here
    // ends only this helper, not the test that called it.
    void Open()
    {
        setup = CreateLinkWindow(ini, work, Pairs());
        ASSERT_EQ(setup, lrOk);
        ASSERT_NE(LinkWindow, nullptr);
        LinkParams.EthernetTimeOut = 300;
    }
    // Changes only the simulated device. Call it before Open and BtnTestClick, as the window shows
    // the list it read at the connection.
    void Restart(std::uint32_t version)
    {
        device.linkVersion = version;
        device.records = StandardRecords(version);
    }
    // An empty list means that there is no root node, which is how the failure tests see that no
    // record list was shown.
    QStringList Tree() const { return LinkWindow->LinkTree->Root ? Shape(LinkWindow->LinkTree->Root) : QStringList(); }
    // Makes the node current, which is where BtnLoadClick starts. The text must be the one the
    // node shows now, including its read mark.
    void Select(const QString &text)
    {
        QTreeWidgetItem *n = FindNode(LinkWindow->LinkTree->Root, text);
        ASSERT_NE(n, nullptr) << text.toStdString();
        LinkWindow->TreeView->setCurrentItem(n);
    }
    QString WorkFile(const char *relative) const { return QDir(work).filePath(U(relative)); }

    // Declared first and so destroyed last: the folder is removed only after the members that work
    // with files in it are gone.
    QTemporaryDir dir;
    QString ini, work;
    linksim::Device device;
    // Declared after device on purpose: members are destroyed in reverse order, so the server
    // stops before the data it serves goes away.
    std::unique_ptr<linksim::TcpDevice> tcp;
    QStringList messages;
    std::deque<int> answers;
    // countChoice is the item picked in the count dialog: 0 for the selected record alone, 1 for
    // countValue records from there on, negative to cancel. countDialogs tells whether the dialog
    // came up at all.
    int countChoice = 0, countValue = 1, countDialogs = 0;
    std::function<int(QDialog &)> windowHook;
    std::vector<TConverterCall> calls;
    TImportZamerList list;
    bool decode = false;
    bool converterAccepts = true;
    std::int32_t setup = 0;
};

// Runs the same records through three link versions and compares the whole tree. The window is
// freed in each round, since only one can exist at a time.
TEST_F(LinkWindowTest, RecordTreesOfTheLinkVersions)
{
    struct Case {
        std::uint32_t version;
        QStringList tree;
    };
    const QString dev = QStringLiteral("Tavro-1");
    // Versions 107 and 150 keep the order of the device's list. For 201 the records of a folder
    // come newest first, 3, 2, 1, and record 4 stands ahead of the folders although the device
    // lists it last.
    const Case cases[] = {
        {107, {dev, u'.' + Text(4), QStringLiteral(".Line1"), ".." + Text(1), ".." + Text(2), ".." + Text(3), QStringLiteral(".Line2")}},
        {150, {dev, QStringLiteral(".Line1"), ".." + Text(1), ".." + Text(2), ".." + Text(3), QStringLiteral(".Line2"), u'.' + Text(4)}},
        {201, {dev, u'.' + Text(4), QStringLiteral(".Line1"), ".." + Text(3), ".." + Text(2), ".." + Text(1), QStringLiteral(".Line2")}},
    };
    for (const Case &c : cases) {
        Restart(c.version);
        Open();
        LinkWindow->BtnTestClick();
        EXPECT_EQ(Tree(), c.tree) << c.version;
        EXPECT_TRUE(LinkWindow->BtnLoad->isEnabled()) << c.version;
        EXPECT_TRUE(LinkWindow->BtnSave->isVisibleTo(LinkWindow)) << c.version;  // a converter for the kind
        // Nothing has been converted yet, so there is nothing to save; the button comes alive
        // after an accepted download.
        EXPECT_FALSE(LinkWindow->BtnSave->isEnabled()) << c.version;
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        FreeLinkWindow(setup);
    }
    // Freeing the last window has to release the shared link object as well.
    EXPECT_EQ(LinkObject, nullptr);
}

// The parameter box is compared line by line; link version 201 appears there as 2.01. Then one
// version below and one above the supported ones are tried, 105 shown as 1.05 and 203 as 2.03.
TEST_F(LinkWindowTest, DeviceParametersAndVersionMessages)
{
    Open();
    LinkWindow->BtnTestClick();
    const QStringList values = LinkWindow->MemoParam->toPlainText().split(u'\n');
    EXPECT_EQ(values, (QStringList{QStringLiteral("Tavro-1"), QStringLiteral("123456"), QStringLiteral("2.15"),
                                   QStringLiteral("2.01"), QStringLiteral("4096.0 Kb")}));
    FreeLinkWindow(setup);
    struct Case {
        std::uint32_t version;
        const char *key;
        const char *text;
    };
    for (const Case &c : {Case{105, "ErrorVersionDown", "1.05"}, Case{203, "ErrorVersionUp", "2.03"}}) {
        messages.clear();
        Restart(c.version);
        Open();
        LinkWindow->BtnTestClick();
        ASSERT_EQ(messages.size(), 1) << c.version;
        // The expected message is built from the same text table as the window's own, with %s
        // replaced by the version, so a change of wording does not break the test.
        EXPECT_EQ(messages[0], LinkText(QStringLiteral("MainForm"), QString::fromLatin1(c.key)).replace(QLatin1String("%s"), QString::fromLatin1(c.text)));
        EXPECT_TRUE(Tree().isEmpty()) << c.version;  // no list is read
        FreeLinkWindow(setup);
    }
}

// With decode set, the real converter follows the noting one, so this covers the way from the tree
// node through the work file to the decoded record in list.
TEST_F(LinkWindowTest, DownloadWritesTheRecordFileAndCallsTheConverter)
{
    decode = true;
    Open();
    LinkWindow->BtnTestClick();
    Select(Text(2));
    LinkWindow->BtnLoadClick();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(countDialogs, 1);
    ASSERT_EQ(calls.size(), 1u);
    // The folder of the record becomes a folder under work, and the name is made of number, date
    // and time: record 2 of 26.12.2026 10:02:05 gives 002_20261226_100205.
    EXPECT_EQ(calls[0].file, WorkFile("Line1/Замер#002_20261226_100205.msm"));
    EXPECT_EQ(calls[0].kind, 200);
    // Read from the list entry handed to the converter, as the word at offset 2, not from the
    // file.
    EXPECT_EQ(calls[0].number, 2);
    // The file holds the record as sent: whole blocks, the last one filled up with zeros.
    EXPECT_EQ(calls[0].bytes.left(device.records[2].payload.size()), device.records[2].payload);
    EXPECT_EQ(calls[0].bytes.size() % 512, 0);
    // The Tavro-1 converter made its record and deleted the file.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->SampleCount, 256u);
    EXPECT_FALSE(QFile::exists(calls[0].file));
    EXPECT_TRUE(FindNode(LinkWindow->LinkTree->Root, LinkReadNodeText(Text(2))));
    EXPECT_TRUE(LinkWindow->BtnSave->isEnabled());
    EXPECT_TRUE(LinkWindow->BtnTest->isEnabled());
    EXPECT_FALSE(LinkWindow->BtnStop->isEnabled());
}

TEST_F(LinkWindowTest, CountDialogTakesFollowingSiblingsAndStopsAtAFolder)
{
    // 201 lists Line1's records newest first: 3, 2, 1. From 3, three records.
    Open();
    LinkWindow->BtnTestClick();
    // The tree order decides what follows, not the number: starting at 3, the next siblings are 2
    // and 1.
    Select(Text(3));
    countChoice = 1;
    countValue = 3;
    LinkWindow->BtnLoadClick();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].number, 3);
    EXPECT_EQ(calls[2].number, 1);
    EXPECT_TRUE(messages.isEmpty());
    // From record 4 under the device node, the next sibling is folder Line1: the walk ends with -80.
    calls.clear();
    Select(Text(4));
    countValue = 2;
    LinkWindow->BtnLoadClick();
    // Record 4 was read and converted before the walk met the folder; the error comes on top of
    // that and does not undo it.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(messages, QStringList{LinkErrorText(lrFunctionReading)});
    // Loading again what was read: No skips silently, the walk ending at the first read record.
    calls.clear();
    messages.clear();
    // Record 3 was read in the first part, so its node has to be looked up by its changed text.
    Select(LinkReadNodeText(Text(3)));
    countValue = 3;
    answers = {mrNo};
    LinkWindow->BtnLoadClick();
    EXPECT_TRUE(calls.empty());
    // The question gives how many of the wanted records were read before, here three of three. It
    // is the only message, so answering No brings no error.
    EXPECT_EQ(messages, QStringList{U("Данные (3 из 3) были уже считаны ! Считать эти данные снова ?")});
}

TEST_F(LinkWindowTest, FolderDownloadAndCancelledCount)
{
    Open();
    LinkWindow->BtnTestClick();
    Select(Text(1));
    countChoice = -1;  // the count dialog is cancelled: nothing is read
    LinkWindow->BtnLoadClick();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(messages.isEmpty());
    // countChoice is still -1 here. Were the count dialog shown for a folder, it would be
    // cancelled and no record would arrive, so the three calls also prove that it was not.
    Select(QStringLiteral("Line1"));
    LinkWindow->BtnLoadClick();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(countDialogs, 1);  // a folder takes all, without the count dialog
    Select(QStringLiteral("Line2"));  // an empty folder
    LinkWindow->BtnLoadClick();
    EXPECT_EQ(messages, QStringList{LinkText(QStringLiteral("MainForm"), QStringLiteral("ErrorNoLinkData"))});
}

// For version 150 the list is read and shown, but a download ends with the read error, and no file
// may stay behind in the work folder.
TEST_F(LinkWindowTest, Version150ListsButCannotDownload)
{
    Restart(150);
    Open();
    LinkWindow->BtnTestClick();
    Select(Text(1));
    LinkWindow->BtnLoadClick();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(messages, QStringList{LinkErrorText(lrDataRead)});
    EXPECT_FALSE(QFile::exists(WorkFile("Line1/Замер#001_20261226_100105.msm")));
}

// A refusal by the converter is not a failed download: the file has arrived complete and is kept,
// while the node keeps its "(-)" text and saving stays disabled.
TEST_F(LinkWindowTest, RejectedFileStaysAndTheNodeUnmarked)
{
    converterAccepts = false;
    Open();
    LinkWindow->BtnTestClick();
    Select(Text(1));
    LinkWindow->BtnLoadClick();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(QFile::exists(calls[0].file));
    EXPECT_TRUE(FindNode(LinkWindow->LinkTree->Root, Text(1)));
    EXPECT_FALSE(LinkWindow->BtnSave->isEnabled());
    // The user is told which record was refused, why, and where its file stays.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Не приняты замеры:\n") + Text(1) + QStringLiteral(": замер не принят программой обработки\n    файл оставлен: ")
                               + QDir::toNativeSeparators(calls[0].file));
}

TEST_F(LinkWindowTest, StopDuringADownloadAnswers74)
{
    // Index 1 is record 1, replaced by a long one under the same folder address, 100, so that the
    // download lasts long enough to be stopped midway.
    device.records[1] = Signal(1, 201, 100, 60000);  // about 235 blocks
    Open();
    LinkWindow->BtnTestClick();
    Select(Text(1));
    // BtnLoadClick does not return until the download ends, so Stop has to be pressed from inside
    // it; the progress signal gives that chance. Values after 5 press again, which does nothing on
    // a disabled button. With the window as context, the connection ends when the window is
    // destroyed.
    QObject::connect(LinkWindow->pbBar, &QProgressBar::valueChanged, LinkWindow, [](int v) {
        if (v >= 5 && LinkWindow)
            LinkWindow->BtnStop->click();
    });
    LinkWindow->BtnLoadClick();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(messages, QStringList{LinkErrorText(lrReadBreakUser)});
    // The part received before Stop must not remain as a file, or it could be taken for a complete
    // record.
    EXPECT_FALSE(QFile::exists(WorkFile("Line1/Замер#001_20261226_100105.msm")));
    EXPECT_TRUE(LinkWindow->BtnTest->isEnabled());
    EXPECT_FALSE(LinkWindow->BtnStop->isEnabled());
}

TEST_F(LinkWindowTest, UnsafeFolderNameIsRefused)
{
    // The folder name becomes part of a path under work. Joined as it stands, work/../outside
    // would be the folder "outside" beside work, the very path checked at the end. Record 9 names
    // address 102 as its parent and so belongs to this folder.
    device.records.push_back(Folder(102, "../outside"));
    device.records.push_back(Signal(9, 209, 102));
    Open();
    LinkWindow->BtnTestClick();
    Select(Text(9));
    LinkWindow->BtnLoadClick();
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(messages.size(), 1);
    // Only the beginning is compared, as more text may follow the error, such as the folder
    // concerned.
    EXPECT_TRUE(messages[0].startsWith(LinkErrorText(lrCreateTempDir)));
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("outside"))).exists());
}

TEST_F(LinkWindowTest, ConnectionFailuresTellTheUser)
{
    // Each kind of port names its own failure.
    struct Case {
        const char *what;
        // Gets the fixture as a parameter and changes the device or LINK.INI before the window is
        // opened, since the window takes its settings from the ini at set-up.
        std::function<void(LinkWindowTest &)> arrange;
        QString text;
    };
    // The changes add up, as nothing is undone between the cases. The device stays silent after
    // the first one, which does no harm because the second goes to port 1 and the third reads
    // files. A new case that needs the device must restore both the faults and the ini.
    const Case cases[] = {
        {"silent device", [](LinkWindowTest &t) { t.device.faults.silentFromNow = true; }, LinkErrorText(lrDataRead)},
        {"nobody listens", [](LinkWindowTest &t) {
             TIniFile(t.ini).WriteInteger(QStringLiteral("Main"), QStringLiteral("EthernetPort"), 1);
         }, LinkText(QStringLiteral("MainForm"), QStringLiteral("ErrorOpenEthernetPort"))},
        {"a dump folder without the device's files", [](LinkWindowTest &t) {
             const QString empty = t.dir.filePath(QStringLiteral("no-dumps"));
             QDir().mkpath(empty);
             t.WriteIni(lpFiles, empty);
         }, LinkErrorText(lrDataRead)},
    };
    for (const Case &c : cases) {
        messages.clear();
        c.arrange(*this);
        Open();
        LinkWindow->BtnTestClick();
        ASSERT_EQ(messages.size(), 1) << c.what;
        EXPECT_EQ(messages[0], c.text) << c.what;
        EXPECT_TRUE(Tree().isEmpty()) << c.what;
        // A failed connection leaves the single character 255 here, not the Types value that
        // WriteIni put into LINK.INI.
        EXPECT_EQ(LinkParams.Types, QString(QChar(255))) << c.what;
        EXPECT_FALSE(LinkWindow->BtnLoad->isEnabled()) << c.what;
        EXPECT_TRUE(LinkWindow->BtnTest->isEnabled()) << c.what;
        FreeLinkWindow(setup);
    }
}

TEST_F(LinkWindowTest, SaveToFilesThenReplayGivesTheSameTreeAndFiles)
{
    const QString dumps = dir.filePath(QStringLiteral("dumps"));
    ASSERT_TRUE(QDir().mkpath(dumps));
    // Answers the question for the target folder, which would otherwise wait for a user.
    SetLinkDirAsker([&](QWidget *, const QString &, const QString &) { return dumps; });
    Open();
    // One call does the whole job without BtnTestClick: it connects, lists the records, downloads
    // the four of them, writes the dump files and calls the converter.
    LinkWindow->mniItemSaveToFileClick();
    QStringList tree = Tree();
    // After the live run the nodes carry the read mark "(+)", while the replay below compares its
    // tree before anything is loaded. The marks are set back so that the two can be equal.
    tree.replaceInStrings(QStringLiteral("(+)"), QStringLiteral("(-)"));
    ASSERT_EQ(calls.size(), 4u);
    ASSERT_EQ(messages.size(), 1);
    // A folder named by the current day is made under the chosen one, for example 20261226 for 26
    // December 2026.
    const QString dated = dumps + u'/' + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + u'/';
    EXPECT_EQ(messages[0], LinkText(QStringLiteral("MainForm"), QStringLiteral("FlashSaved")) + u'\n' + dated);
    EXPECT_TRUE(QFile::exists(dated + QStringLiteral("info.bin")));
    EXPECT_TRUE(QFile::exists(dated + QStringLiteral("0.bin")));
    EXPECT_TRUE(QFile::exists(dated + QStringLiteral("201.bin")));
    const std::vector<TConverterCall> live = calls;
    FreeLinkWindow(setup);

    calls.clear();
    messages.clear();
    // Must come before tcp.reset(), because WriteIni asks tcp for its port even when the files are
    // used.
    WriteIni(lpFiles, dated);
    tcp.reset();  // the device is gone: only the dump files answer
    Open();
    LinkWindow->BtnTestClick();
    EXPECT_EQ(Tree(), tree);
    // Loading from the device node takes in the records of the whole tree, as the live run did.
    LinkWindow->TreeView->setCurrentItem(LinkWindow->LinkTree->Root);
    LinkWindow->BtnLoadClick();
    ASSERT_EQ(calls.size(), live.size()) << messages.join(u'|').toStdString();
    // Compared by index, so the replay has to give not only the same files but also the same
    // order.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].file, live[i].file);
        EXPECT_EQ(calls[i].bytes, live[i].bytes) << calls[i].file.toStdString();
    }
    // Saving again on the same day empties the dated folder first.
    QFile stale(dated + QStringLiteral("stale.bin"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    FreeLinkWindow(setup);
    // A new server may get another port, so it is made first and the ini written after it.
    tcp = std::make_unique<linksim::TcpDevice>(device);
    WriteIni(lpEthernet);
    Open();
    LinkWindow->mniItemSaveToFileClick();
    EXPECT_FALSE(QFile::exists(dated + QStringLiteral("stale.bin")));
    EXPECT_TRUE(QFile::exists(dated + QStringLiteral("0.bin")));
}

// Saving to files ends by saying what the folder holds: nothing when the folder could not be
// made or the device did not answer, not everything when the download broke off.
TEST_F(LinkWindowTest, SaveToFilesTellsWhatWasNotSaved)
{
    const QString dumps = dir.filePath(QStringLiteral("dumps"));
    ASSERT_TRUE(QDir().mkpath(dumps));
    const QString dated = dumps + u'/' + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + u'/';
    // An ordinary file in the place of the target folder: no folder can be made below it, which
    // gives the first case its failure.
    const QString notAFolder = dir.filePath(QStringLiteral("plain.txt"));
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString notMade = notAFolder + u'/' + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + u'/';
    struct Case {
        const char *what;
        QString chosen;
        linksim::Faults faults;
        QString last;
        bool converted;
    };
    linksim::Faults silent;
    silent.silentFromNow = true;
    linksim::Faults brokenDownload;
    brokenDownload.silentFromNow = true;
    brokenDownload.soundRepliesFirst = 6;  // the identification and the list, then the first record starts
    // Each row gives the folder chosen, the faults of the device and the last message expected.
    // The converter gets four records or none: in the row where the line is lost, the download had
    // begun, yet nothing is handed over.
    const Case cases[] = {
        {"folder not made", notAFolder, {}, LinkErrorText(lrCreateTempDir) + u'\n' + notMade, false},
        {"no device", dumps, silent, LinkText(QStringLiteral("MainForm"), QStringLiteral("FlashNotSaved")) + u'\n' + dated, false},
        {"line lost in the download", dumps, brokenDownload,
         LinkText(QStringLiteral("MainForm"), QStringLiteral("FlashPartSaved")) + u'\n' + dated, false},
        {"all saved", dumps, {}, LinkText(QStringLiteral("MainForm"), QStringLiteral("FlashSaved")) + u'\n' + dated, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        calls.clear();
        device.SetFaults(c.faults);
        SetLinkDirAsker([&](QWidget *, const QString &, const QString &) { return c.chosen; });
        Open();
        LinkWindow->mniItemSaveToFileClick();
        ASSERT_FALSE(messages.isEmpty());
        // Only the last message is checked, as others, such as the read error itself, may come
        // before it.
        EXPECT_EQ(messages.last(), c.last) << messages.join(u'|').toStdString();
        EXPECT_EQ(calls.size(), c.converted ? 4u : 0u);
        FreeLinkWindow(setup);
        device.SetFaults({});
    }
}

// The link window and the count dialog read their texts of link.lng as they open: a file
// edited while the program runs shows at the next opening.
TEST_F(LinkWindowTest, WindowTextsAreReadFromTheLanguageFileAsTheWindowsOpen)
{
    const QString saved = QDir::currentPath();
    // The language file is looked for in the current directory, so the test moves into its own
    // folder, where it can write a link.lng of its own. The ini and work paths are absolute and
    // not affected.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    Open();
    EXPECT_EQ(LinkWindow->BtnExit->text(), LinkBuiltInText(QStringLiteral("MainForm"), QStringLiteral("BtnExit")));
    FreeLinkWindow(setup);
    {
        QFile lng(dir.filePath(QStringLiteral("link.lng")));
        ASSERT_TRUE(lng.open(QIODevice::WriteOnly));
        // Written in the ANSI code page and not in UTF-8, the encoding in which the program reads
        // this file.
        lng.write(StringToAnsi(U("[MainForm]\r\nBtnExit=Закрыть\r\n[SelectNode]\r\nBtnOkCaption=Accept\r\n")));
    }
    Open();
    EXPECT_EQ(LinkWindow->BtnExit->text(), U("Закрыть"));
    {
        // Made without the link window, which shows that the dialog reads its own section,
        // SelectNode, when it is constructed.
        TSelectNodeDlg count;
        EXPECT_EQ(count.BtnOK->text(), QStringLiteral("Accept"));
    }
    FreeLinkWindow(setup);
    QFile::remove(dir.filePath(QStringLiteral("link.lng")));
    Open();  // the key gone from the file: the built-in text again
    EXPECT_EQ(LinkWindow->BtnExit->text(), LinkBuiltInText(QStringLiteral("MainForm"), QStringLiteral("BtnExit")));
    // The temporary folder is removed after the test, and Windows does not remove a folder that is
    // the current one. The texts are then reset so that none from here reach the next test.
    QDir::setCurrent(saved);
    ResetLinkTexts();
}

// LinkRunImport opens the window, runs it modally and frees it again. windowHook plays the user
// inside that run, and the result tells how the window was left: 1 after Save, 2 after a confirmed
// Exit.
TEST_F(LinkWindowTest, RunImportAnswersByTheWayTheWindowWasLeft)
{
    struct Case {
        const char *what;
        std::function<void(TImportMainDlg &)> act;
        std::deque<int> answers;
        std::int32_t want;
    };
    const Case cases[] = {
        {"save", [](TImportMainDlg &w) {
             w.BtnTestClick();
             w.TreeView->setCurrentItem(FindNode(w.LinkTree->Root, Text(1)));
             w.BtnLoadClick();
             w.BtnSave->click();
         }, {}, 1},
        {"exit confirmed", [](TImportMainDlg &w) { w.BtnExit->click(); }, {mrYes}, 2},
        {"exit declined, then save", [](TImportMainDlg &w) {
             w.BtnExit->click();
             EXPECT_EQ(w.result(), 0);
             // Calls the handler directly: nothing has been read in this case, so the button is
             // disabled and click() would have no effect.
             w.BtnSaveClick();
         }, {mrNo}, 1},
    };
    for (const Case &c : cases) {
        answers = c.answers;
        windowHook = [&](QDialog &d) {
            auto *w = dynamic_cast<TImportMainDlg *>(&d);
            EXPECT_NE(w, nullptr);
            // EXPECT_NE does not stop the test, so the pointer is checked once more before it is
            // used.
            if (w)
                c.act(*w);
            return d.result();
        };
        EXPECT_EQ(LinkRunImport(ini, work, Pairs()), c.want) << c.what;
        EXPECT_EQ(LinkWindow, nullptr) << c.what;
        EXPECT_EQ(LinkObject, nullptr) << c.what;
    }
}

// Covers the two situations that both answer lrClassAlreadyExist. With a window open, the second
// set-up is refused and the first window stays as it was. With only the link object in use, the
// set-up joins it and raises its use count.
TEST_F(LinkWindowTest, SetUpResults)
{
    EXPECT_EQ(CreateLinkWindow(dir.filePath(QStringLiteral("none.ini")), work, Pairs()), lrPathIniFile);
    EXPECT_EQ(LinkWindow, nullptr);
    Open();
    TImportMainDlg *first = LinkWindow;
    EXPECT_EQ(CreateLinkWindow(ini, work, Pairs()), lrClassAlreadyExist);
    EXPECT_EQ(LinkWindow, first);
    EXPECT_EQ(LinkRunImport(ini, work, Pairs()), lrClassAlreadyExist);  // the open window is not shown again
    FreeLinkWindow(setup);
    // The link object held by another user: set-up answers 2, and freeing releases this window's use.
    ASSERT_EQ(LinkInit(ini, work, {}), lrOk);
    setup = CreateLinkWindow(ini, work, Pairs());
    EXPECT_EQ(setup, lrClassAlreadyExist);
    ASSERT_NE(LinkObject, nullptr);
    // One use for the LinkInit above and one for the window. FreeLinkWindow gives back only its
    // own, which leaves 1, and LinkDone then releases the last.
    EXPECT_EQ(LinkObject->UseCount, 2);
    FreeLinkWindow(setup);
    EXPECT_EQ(LinkWindow, nullptr);
    ASSERT_NE(LinkObject, nullptr);
    EXPECT_EQ(LinkObject->UseCount, 1);
    LinkDone();
}

// count works both ways: it goes in as the number of records there are and comes out as the number
// to read. The result is 1 on accept, 0 on cancel, and lrPathIniFile without an ini, in which case
// count is left alone.
TEST(SelectReadCount, ChoiceAndNumberKeptInTheSettings)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("LINK.INI"));
    std::int32_t count = 4;
    EXPECT_EQ(SelectReadCount(ini, count), lrPathIniFile);
    EXPECT_EQ(count, 4);
    struct Case {
        int storedIndex, storedCount;  // in LINK.INI before
        int choice, value;             // what the user sets; choice -1 cancels
        int max;
        std::int32_t wantResult, wantCount;
        int wantIndex, wantStored;  // in LINK.INI after
        int shownIndex, shownValue;  // as the dialog opened
    };
    const Case cases[] = {
        {0, 1, 0, 1, 10, 1, 1, 0, 1, 0, 1},
        {1, 3, 1, 3, 10, 1, 3, 1, 3, 1, 3},
        {7, 9, 1, 0, 10, 1, 1, 1, 1, 0, 9},  // index 7 opens on the first item; 0 becomes 1
        {1, 50, 1, 50, 6, 1, 6, 1, 6, 1, 6},  // held within the records there are
        {0, 1, -1, 0, 10, 0, 5, 0, 1, 0, 1},  // cancelled: count stays, the dialog's state is written
    };
    for (const Case &c : cases) {
        {
            // The inner block closes the file, so the prepared settings are on disk before
            // SelectReadCount opens the ini.
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QStringLiteral("[SelectNode]\r\nSelectIndex=%1\r\nSelectCountNode=%2\r\n").arg(c.storedIndex).arg(c.storedCount).toLatin1());
        }
        // No case expects -2, so a dialog that was never shown is noticed.
        int shownIndex = -2, shownValue = -2;
        SetExecModalHook([&](QDialog &d) {
            auto &dlg = dynamic_cast<TSelectNodeDlg &>(d);
            shownIndex = dlg.SelectGroup->ItemIndex();
            shownValue = dlg.CountEdit->value();
            if (c.choice < 0)
                return int(QDialog::Rejected);
            dlg.SelectGroup->SetItemIndex(c.choice);
            dlg.CountEdit->setValue(c.value);
            return int(QDialog::Accepted);
        });
        // A cancelled case starts from 5 and must end with 5; its max column is not used. The
        // others start from max, as with 6, where the 50 entered comes back as 6.
        count = 5;
        if (c.choice >= 0)
            count = c.max;
        EXPECT_EQ(SelectReadCount(ini, count), c.wantResult);
        EXPECT_EQ(count, c.wantCount);
        EXPECT_EQ(shownIndex, c.shownIndex);
        EXPECT_EQ(shownValue, c.shownValue);
        const TIniFile f(ini);
        // The default -1 is expected by no case, so a key that was not written makes the check
        // fail.
        EXPECT_EQ(f.ReadInteger(QStringLiteral("SelectNode"), QStringLiteral("SelectIndex"), -1), c.wantIndex);
        EXPECT_EQ(f.ReadInteger(QStringLiteral("SelectNode"), QStringLiteral("SelectCountNode"), -1), c.wantStored);
    }
    // There is no fixture here to clean up, and the hook refers to variables of the loop that no
    // longer exist.
    SetExecModalHook({});
}

TEST(SelectNodeDlg, BuiltInTexts)
{
    ResetLinkTexts();
    TSelectNodeDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), U("Выбор параметров чтения"));
    EXPECT_EQ(dlg.SelectGroup->Items(), (QStringList{U("Считать выбранный замер"), U("Считать начиная с текущего. замеров")}));
    EXPECT_EQ(dlg.BtnOK->text(), QStringLiteral("Ok"));
    EXPECT_EQ(dlg.BtnCancel->text(), U("Отмена"));
    // The limit of a dialog made on its own; through SelectReadCount the number is also held to
    // the records there are.
    EXPECT_EQ(dlg.CountEdit->maximum(), kSelectNodeMaxCount);
}
}  // namespace

namespace {
TEST_F(LinkWindowTest, PortSettingsFromTheWindowOfferToClose)
{
    for (const int answer : {int(mrCancel), int(mrOk)}) {
        messages.clear();
        Open();
        // Replaces the script of the fixture, so answers is not used here. The settings dialog
        // gets the answer of this round; other dialogs are noted and answered with Yes. It is set
        // anew in each round because it refers to the loop variable.
        SetDialogScript([&](TDialogRequest &r) {
            if (r.Name == QLatin1String("InterfaceSetup"))
                return answer;
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrYes);
        });
        LinkWindow->ItemInterfaceSetupClick();
        if (answer == mrOk) {
            // The settings were written: the window offers to close, and closes on Yes.
            EXPECT_EQ(messages, QStringList{LinkText(QStringLiteral("MainForm"), QStringLiteral("DialogClose"))});
            EXPECT_EQ(LinkWindow->result(), QDialog::Rejected);
        } else {
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(LinkWindow->result(), 0);
        }
        FreeLinkWindow(setup);
    }
}
}  // namespace
