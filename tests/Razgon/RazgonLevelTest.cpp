// The run-up/coast-down level: its name, tag and capabilities from the head of the file, the
// files it refuses, its menu and view command; the machine unit showing *.VIB files beside its
// measurements; the run-up import adding the level of the file it has just written.
#include "IMPORT/convert/Records.h"
#include "IMPORT/convert/Dispatch.h"
#include "IMPORT/link/LinkLog.h"
#include "Razgon/RazgonLevel.h"
#include "VibBytes.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveGlobals.h"
#include "archive/FailOpenFile.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

// Builds levels straight from files in a temporary folder, with no archive tree around them.
class RazgonLevel : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString &name) const { return dir.path() + "/" + name; }
    QString Write(const vib::TFile &f, const QString &name = QStringLiteral("A.VIB"))
    {
        const QString p = Path(name);
        EXPECT_TRUE(f.Write(p));
        return p;
    }
    // The view tests put lambdas over their own locals into this global, so it must not keep them
    // after the test.
    void TearDown() override { ShowRazgonVibeg = {}; }
};

// One combination of file version and direction with the texts it must give. Word is UTF-8 and
// includes its trailing blanks, since the date is appended to it directly.
struct TNaming {
    const char *Case;
    bool Version11;
    std::uint8_t RunUp;
    const char *Word;  // what stands before the date
    const char *Tag;
};

class RazgonLevelNaming : public RazgonLevel, public ::testing::WithParamInterface<TNaming> {};

TEST_P(RazgonLevelNaming, NameTagAndPlaceComeFromTheHead)
{
    const TNaming &c = GetParam();
    vib::TFile f = vib::Sample(c.Version11, 3, 1);
    f.RunUp = c.RunUp;
    // The constructor reads the head, so name, tag and date are ready as soon as it returns. The
    // null parent shows that the level needs no tree for this.
    TRazgonVibegDBLevel level(nullptr, Write(f));
    // The expected text uses the program's own date formatters, so the test fixes the order of the
    // parts and not the date format.
    EXPECT_EQ(level.Name, U(c.Word) + DateToStrShort(f.Moment) + U(" в ") + TimeToStrLong(f.Moment));
    EXPECT_EQ(level.GetTag(), QString::fromLatin1(c.Tag));
    EXPECT_EQ(level.RunUp, c.RunUp);
    EXPECT_DOUBLE_EQ(level.DateTime, f.Moment);
    EXPECT_EQ(level.GetLevel(), 8);
    // The kind places the level among its siblings: 6 puts it after the measurements, which have
    // kind 0.
    EXPECT_EQ(level.GetKind(), 6);
    EXPECT_EQ(level.GetCaps(), capShown | capDeletable);
    EXPECT_TRUE(level.IsEditable());
    // Text 3 is the question the machine unit asks before it deletes the level.
    EXPECT_EQ(level.GetText(3), U("Удалить Разгон-Выбег ?"));
}

INSTANTIATE_TEST_SUITE_P(
    Heads, RazgonLevelNaming,
    ::testing::Values(TNaming{"RunUp11", true, 1, "Разгон от ", "RAZGON"}, TNaming{"RunUp10", false, 1, "Разгон от ", "RAZGON"},
                      // The coast-down word keeps its trailing blank: two blanks before "от".
                      TNaming{"CoastDown11", true, 0, "Выбег  от ", "VIBEG"}, TNaming{"CoastDown10", false, 0, "Выбег  от ", "VIBEG"}),
    [](const auto &info) { return std::string(info.param.Case); });

// A bad date does not make the file unreadable: the level is still made, with date 0, so the
// record can be viewed or deleted.
TEST_F(RazgonLevel, AHeadDateOutsideTheCalendarBecomesDayZero)
{
    // NaN fails every ordinary comparison, so a plain check against two limits can miss it.
    // 2958466 is the first day after 31.12.9999, the last date the calendar takes.
    for (double moment : {std::nan(""), 1e300, -1e9, 2958466.0}) {
        vib::TFile f = vib::Sample(true, 2, 1);
        f.Moment = moment;
        TRazgonVibegDBLevel level(nullptr, Write(f));
        EXPECT_EQ(level.DateTime, 0) << moment;
        EXPECT_EQ(level.Name, U("Разгон от ") + DateToStrShort(0) + U(" в ") + TimeToStrLong(0)) << moment;
    }
}

TEST_F(RazgonLevel, AReadOnlyFileIsShownButNotDeletable)
{
    const QString p = Write(vib::Sample(true, 2, 1));
    ASSERT_TRUE(QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    TRazgonVibegDBLevel level(nullptr, p);
    // Only the right to delete is lost; the level is still shown in the tree.
    EXPECT_EQ(level.GetCaps(), capShown);
    EXPECT_FALSE(level.IsEditable());
    EXPECT_TRUE(level.ReadOnly);
}

struct TRefused {
    const char *Case;
    QByteArray Head;  // the whole file
    const char *Message;
};

class RazgonLevelRefuses : public RazgonLevel, public ::testing::WithParamInterface<TRefused> {};

// A file that is no record must stop the constructor with EFailOpenFile, because code that lists a
// folder relies on this to pass over it. Another type of exception is not caught here and fails
// the test.
TEST_P(RazgonLevelRefuses, FilesThatAreNoRecord)
{
    const QString p = Path("B.VIB");
    fixture::WriteBytes(p, GetParam().Head);
    try {
        TRazgonVibegDBLevel level(nullptr, p);
        // Without this line a constructor that accepts the file would pass the test unnoticed.
        ADD_FAILURE() << "a level was made";
    } catch (const EFailOpenFile &e) {
        EXPECT_EQ(e.Message, QString::fromLatin1(GetParam().Message));
    }
}

// Changes nothing but the signature of a good file, so a refusal can have no other cause. The
// length is given explicitly because the signatures may hold a zero byte, where a plain C string
// would end.
QByteArray WithSignature(const char *sig, int n)
{
    vib::TFile f = vib::Sample(true, 2, 1);
    f.Signature = std::string(sig, std::size_t(n));
    return f.Bytes();
}

// Two messages tell the cases apart. A complete head with wrong first bytes is named as a bad
// signature, and all six bytes count, letter case and closing zero included. A file too short for
// the head gets the bare "Ops !", even when its signature is right, as in the nine-byte case.
INSTANTIATE_TEST_SUITE_P(
    Signatures, RazgonLevelRefuses,
    ::testing::Values(TRefused{"OtherVersion", WithSignature("MvV12\0", 6), "Ops ! Invalid razgon signature !"},
                      TRefused{"NoZeroByte", WithSignature("MvV10 ", 6), "Ops ! Invalid razgon signature !"},
                      TRefused{"LowerCase", WithSignature("mvv11\0", 6), "Ops ! Invalid razgon signature !"},
                      TRefused{"RouteFile", WithSignature("MvR11\0", 6), "Ops ! Invalid razgon signature !"},
                      TRefused{"ShorterThanTheHead", QByteArray("MvV11\0\1\2\3", 9), "Ops !"},
                      TRefused{"Empty", QByteArray(), "Ops !"}),
    [](const auto &info) { return std::string(info.param.Case); });

TEST_F(RazgonLevel, AFileThatCannotBeOpenedIsRefused)
{
    // The second path is the folder itself: it exists but cannot be opened as a file, so a check
    // for existence alone would let it through.
    for (const QString &p : {Path("missing.VIB"), dir.path()}) {
        try {
            TRazgonVibegDBLevel level(nullptr, p);
            ADD_FAILURE() << "a level on " << p.toStdString();
        } catch (const EFailOpenFile &e) {
            EXPECT_EQ(e.Message, U("Ops !")) << p.toStdString();
        }
    }
}

// Takes the place of the real menu and notes what is offered, in order. Default stays at -1 if no
// default command is set.
struct TMenuRecorder : TMenuTarget {
    QList<std::pair<int, QString>> Shown;
    int Default = -1;
    void ShowCommand(int command, const QString &caption) override { Shown.append({command, caption}); }
    void SetDefaultCommand(int command) override { Default = command; }
};

TEST_F(RazgonLevel, MenuOffersDeleteAndViewWithViewAsTheDefault)
{
    TRazgonVibegDBLevel level(nullptr, Write(vib::Sample(false, 2, 1)));
    TMenuRecorder menu;
    TMenuTarget *saved = MenuManager;
    // MenuManager is a global and menu a local, so the old target is put back right after the
    // call, before the checks.
    MenuManager = &menu;
    level.BuildMenu();
    MenuManager = saved;
    const QList<std::pair<int, QString>> expected{{54, U("Удалить Разгон-Выбег")}, {76, U("Просмотр Разгона-Выбега")}};
    EXPECT_EQ(menu.Shown, expected) << "only these two, nothing inherited";
    EXPECT_EQ(menu.Default, 76);
}

TEST_F(RazgonLevel, ViewCommandsOpenTheWindowAndItsFailuresAreAbsorbed)
{
    TRazgonVibegDBLevel level(nullptr, Write(vib::Sample(true, 2, 1)));
    QList<TRazgonVibegDBLevel *> opened;
    ShowRazgonVibeg = [&](QObject *, TRazgonVibegDBLevel *l) { opened << l; };
    // 54 is in the menu but opens nothing here: deleting goes through the parent, which asks
    // first. A level cannot remove itself from its parent's list.
    for (int command : {0, 76, 54, 62, 1}) {
        int c = command;
        level.ExecCommand(c);
    }
    EXPECT_EQ(opened, (QList<TRazgonVibegDBLevel *>{&level, &level})) << "commands 0 and 76 only";

    // Three ways to fail: the exception of an unreadable file, an unrelated one, and no function
    // installed at all. None may leave ExecCommand, as the caller is a menu action with nothing to
    // handle it.
    ShowRazgonVibeg = [](QObject *, TRazgonVibegDBLevel *) { throw EFailOpenFile(QStringLiteral("Ops !")); };
    int c = 76;
    EXPECT_NO_THROW(level.ExecCommand(c));
    ShowRazgonVibeg = [](QObject *, TRazgonVibegDBLevel *) { throw std::runtime_error("window"); };
    EXPECT_NO_THROW(level.ExecCommand(c));
    ShowRazgonVibeg = {};
    EXPECT_NO_THROW(level.ExecCommand(c)) << "no window module: logged";
}

// ---------------------------------------------------------------- in the machine unit

class RazgonInAgregat : public ::testing::Test {
protected:
    // Declared before root, so it is destroyed after it: the levels go first and the folder they
    // stand on last.
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    QStringList questions;
    // Read by the script at the moment of the question, so a test can change it between two calls.
    int answer = mrYes;

    void SetUp() override
    {
        LinkLog()->set_level(spdlog::level::off);
        // The tree lists folders on demand; the hook has to be in place before the first listing
        // or the records would be missed.
        InstallRazgonLevel();
        root = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, fx.root);
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg"))
                questions << r.Fields.value(QStringLiteral("Message")).toString();
            return answer;
        });
    }
    void TearDown() override
    {
        SetDialogScript({});
        ArchiveEntries.RazgonVibegLevel = {};
    }
    TAgregatDBLevel *Pump()
    {
        auto *st = Child<TStantionDBLevel>(root.get(), U("Станция 1"));
        return st ? Child<TAgregatDBLevel>(st, U("Насос 1")) : nullptr;
    }
    // Lists the unit's folder if that has not been done yet, so it can be the first call on a
    // unit.
    static QList<TRazgonVibegDBLevel *> Records(TDBLevel *unit)
    {
        QList<TRazgonVibegDBLevel *> out;
        unit->EnsureChildren();
        for (int i = 0; i < unit->Children->Count(); ++i)
            if (auto *r = dynamic_cast<TRazgonVibegDBLevel *>(unit->Children->Objects(i)))
                out << r;
        return out;
    }
    // Does not load the children itself; call Records on the unit first.
    static int Measurements(TDBLevel *unit)
    {
        int n = 0;
        for (int i = 0; i < unit->Children->Count(); ++i)
            n += dynamic_cast<TZamerDBLevel *>(unit->Children->Objects(i)) != nullptr;
        return n;
    }
};

TEST_F(RazgonInAgregat, EveryRecordFileOfTheFolderBecomesALevelBesideTheMeasurements)
{
    const QString folder = fx.root + "/_ST1/_PUMP1/";
    vib::TFile early = vib::Sample(true, 3, 1), late = vib::Sample(false, 3, 2), named = vib::Sample(true, 2, 1);
    early.Moment = EncodeDate(2023, 6, 1) + EncodeTime(8, 0, 0);
    late.Moment = EncodeDate(2025, 6, 1) + EncodeTime(8, 0, 0);
    late.RunUp = 0;
    named.Moment = EncodeDate(2024, 6, 1);
    // Written in an order other than by date, so the sequence checked below cannot come from the
    // order of writing. The lower-case extension of the next file must be accepted as well.
    ASSERT_TRUE(late.Write(folder + "3250601.VIB"));
    ASSERT_TRUE(early.Write(folder + "3230601.vib"));
    // A record whose name also fits the measurements' pattern.
    ASSERT_TRUE(named.Write(folder + "M3240601.VIB"));
    // A file of the right name with a signature that is refused: it gets no level, and the user is
    // not asked about it either.
    vib::TFile bad = early;
    bad.Signature = std::string("MvV09\0", 6);
    ASSERT_TRUE(bad.Write(folder + "3230602.VIB"));

    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    const QList<TRazgonVibegDBLevel *> records = Records(pump);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(Measurements(pump), 2);
    // After the measurements (kind 0 before kind 6), by their dates among themselves.
    QStringList order;
    for (int i = 0; i < pump->Children->Count(); ++i)
        order << QFileInfo(dynamic_cast<TPathDBLevel *>(pump->Children->Objects(i))->DiskPath()).fileName();
    // The dates decide: M3240601.VIB of 2024 stands between 2023 and 2025, while sorting by name
    // would put it last of the three.
    EXPECT_EQ(order, (QStringList{"M3240101.001", "M3240102.001", "3230601.vib", "M3240601.VIB", "3250601.VIB"}));
    EXPECT_EQ(records.last()->GetTag(), QStringLiteral("VIBEG"));
    EXPECT_TRUE(questions.isEmpty()) << "a record named like a measurement is no unreadable measurement";
}

TEST_F(RazgonInAgregat, DeletingTheLevelAsksItsQuestionAndDeletesItsFile)
{
    const QString file = fx.root + "/_ST1/_PUMP1/3240601.VIB";
    ASSERT_TRUE(vib::Sample(true, 2, 1).Write(file));
    TAgregatDBLevel *pump = Pump();
    ASSERT_EQ(Records(pump).size(), 1);
    answer = mrNo;
    // The level is fetched anew for each call, because a confirmed deletion leaves an old pointer
    // useless.
    pump->AskDeleteChild(Records(pump).front());
    EXPECT_TRUE(QFile::exists(file));
    answer = mrYes;
    pump->AskDeleteChild(Records(pump).front());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(Records(pump).isEmpty());
    // The refused attempt asked too, so the question comes before anything is touched.
    EXPECT_EQ(questions, (QStringList{U("Удалить Разгон-Выбег ?"), U("Удалить Разгон-Выбег ?")}));
}

TEST_F(RazgonInAgregat, TheImportAddsTheLevelOfTheFileItWrote)
{
    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    // Also loads the unit's children while the folder holds no record, so the two levels found
    // after the import were added by it.
    ASSERT_TRUE(Records(pump).isEmpty());
    QTemporaryDir work;
    TImportZamerList list;
    TConvertSink sink{&list, pump, {}};
    for (auto [kind, rec] : {std::pair{70, records::Orsel8RunUp()}, std::pair{61, records::Rev1RunUp()}}) {
        // Both rounds use the same name, so the second file replaces the first, which has been
        // converted by then. The result 1 is one record taken over.
        const QString received = work.path() + "/_rec_001.msm";
        fixture::WriteBytes(received, rec.Bytes());
        ASSERT_EQ(ImportConverter(received, kind, nullptr, sink), 1) << sink.LastFailure.toStdString();
    }
    const QList<TRazgonVibegDBLevel *> records = Records(pump);
    ASSERT_EQ(records.size(), 2);
    // Each level is on a file of the folder, and the whole-record reader takes that file to its end.
    QStringList versions;
    for (TRazgonVibegDBLevel *r : records) {
        EXPECT_TRUE(QFile::exists(r->DiskPath()));
        EXPECT_EQ(QFileInfo(r->DiskPath()).absolutePath(), QFileInfo(pump->DiskPath()).absoluteFilePath());
        QFile f(r->DiskPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const TRazgonVibegRecord rec = ReadRazgonVibegRecord(f);
        // An empty Stopped means the reader met no early end, and atEnd() that it left no bytes
        // over. Together with the slot count this shows that the head written by the import agrees
        // with the data behind it.
        EXPECT_TRUE(rec.Stopped.isEmpty()) << rec.Stopped.toStdString();
        EXPECT_TRUE(f.atEnd()) << r->DiskPath().toStdString();
        EXPECT_EQ(int(rec.Slots.size()), rec.Channels);
        EXPECT_GT(rec.Points, 0);
        versions << (rec.Version10 ? "10" : "11");
    }
    // Sorted because the order of the two levels is not what is tested here, only that each
    // version was written once.
    versions.sort();
    EXPECT_EQ(versions, (QStringList{"10", "11"}));
    // Loaded again from the folder, the unit shows the same two.
    pump->FreeChildren();
    EXPECT_EQ(Records(pump).size(), 2);
}

}  // namespace
