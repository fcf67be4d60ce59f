// Run-up and coast-down records become .VIB files in the machine unit's folder: the bytes of a
// kind-70 ("MvV11") and a kind-11 ("MvV10") file checked field by field with a small reader,
// the header's channel count agreeing with the blocks that follow, and the refusals.
#include "Records.h"
#include "IMPORT/convert/Dispatch.h"
#include "IMPORT/convert/RunUp.h"
#include "IMPORT/link/LinkLog.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/FailOpenFile.h"
#include "archive/ProgLevels.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DateTime.h"
#include "platform/DialogSeam.h"
#include "support/WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using records::TRec;

// Reads a .VIB file back: header, tacho block, signal channels with their tables.
struct TVib {
    // Five letters and a closing zero byte, read as a fixed six bytes, so comparisons must carry
    // the zero too.
    std::string Signature;
    double Moment = 0;
    // RunUp is the header's single byte: the tests expect 1 for the kind-70 record and 0 for the
    // two-channel one, the same values the builders put in the first byte of block Q and of the
    // 7-byte block.
    int RunUp = 0, Channels = 0, Points = 0;
    std::vector<double> Speed, SpeedCompanion;
    struct TChannel {
        int Number = 0;
        std::array<int, 3> Ints{};
        std::array<double, 2> Floats{};
        std::vector<std::vector<double>> Tables;
    };
    std::vector<TChannel> Signals;
    // Stays false on each early return and after a short read, so a test must assert it before
    // trusting the other fields.
    bool Whole = false;  // every byte read, none left over
};

// The file does not say how many tables a channel has, so the caller passes it: 7 for "MvV11", 2
// for "MvV10". A wrong number shifts each later read and shows up as Whole being false.
TVib ReadVib(const QByteArray &b, int tables)
{
    TVib v;
    std::size_t at = 0;
    // Checks the length before moving on; the throw ends the parse from any depth and is caught
    // below, which leaves the fields read so far in place.
    auto take = [&](std::size_t n) -> const std::uint8_t * {
        if (at + n > std::size_t(b.size()))
            throw std::runtime_error("short");
        const auto *p = reinterpret_cast<const std::uint8_t *>(b.constData()) + at;
        at += n;
        return p;
    };
    auto i32 = [&] {
        const std::uint8_t *p = take(4);
        // The top byte is widened to unsigned first, since shifting a value of 128 or more by 24
        // would overflow a signed int.
        return std::int32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24));
    };
    auto f64 = [&] {
        double d;
        // Copied rather than cast because the doubles are unaligned: the first one starts at byte
        // 6.
        std::memcpy(&d, take(8), 8);
        return d;
    };
    try {
        v.Signature = std::string(reinterpret_cast<const char *>(take(6)), 6);
        v.Moment = f64();
        v.RunUp = *take(1);
        v.Channels = i32();
        v.Points = i32();
        // Each block opens with a kind word: 0 for the tacho block, which comes first and once,
        // and 1 for a signal channel.
        if (i32() != 0)
            return v;
        // All speeds come first, then all companions; the two columns are not interleaved.
        for (int i = 0; i < v.Points; ++i)
            v.Speed.push_back(f64());
        for (int i = 0; i < v.Points; ++i)
            v.SpeedCompanion.push_back(f64());
        for (int c = 0; c < v.Channels; ++c) {
            if (i32() != 1)
                return v;
            TVib::TChannel ch;
            ch.Number = i32();
            for (int &x : ch.Ints)
                x = i32();
            for (double &x : ch.Floats)
                x = f64();
            for (int k = 0; k < tables; ++k) {
                ch.Tables.emplace_back();
                for (int i = 0; i < v.Points; ++i)
                    ch.Tables.back().push_back(f64());
            }
            v.Signals.push_back(ch);
        }
        // Bytes left over mean the header counts too few channels or points, so they fail the
        // check just as a short file does.
        v.Whole = at == std::size_t(b.size());
    } catch (const std::runtime_error &) {
    }
    return v;
}

// The builders take the 45-byte head apart from the cursor, which is given 45 so that it works on
// what follows the head. On refusal the result is empty and why holds the reason.
std::optional<QByteArray> Build(const TRec &rec, bool nine, QString &why)
{
    TRecordCursor cur(rec.Span(), 45);
    return nine ? BuildOrsel8RunUpVib(cur, rec.Span().first(45), why) : BuildOrsel2MRev1RunUpVib(cur, rec.Span().first(45), why);
}

// The moment records::Head writes: seconds, minutes and hours at bytes 4 to 6, the year at 7, the
// month at 9 and the day at 10.
double HeadMoment() { return EncodeDate(2022, 6, 7) + EncodeTime(10, 20, 30); }

TEST(RunUpFiles, NineChannelRecordWritesTachoAndTheChannelsThatCarryTables)
{
    LinkLog()->set_level(spdlog::level::off);
    QString why;
    const auto vib = Build(records::Orsel8RunUp(), true, why);
    ASSERT_TRUE(vib) << why.toStdString();
    const TVib v = ReadVib(*vib, 7);
    ASSERT_TRUE(v.Whole) << "the header's counts describe the whole file";
    EXPECT_EQ(v.Signature, std::string("MvV11\0", 6));
    EXPECT_NEAR(v.Moment, HeadMoment(), 1e-9);
    EXPECT_EQ(v.RunUp, 1);
    EXPECT_EQ(v.Channels, 2) << "channel 7 is active but carries no tables: no block, not counted";
    EXPECT_EQ(v.Points, 3);
    EXPECT_EQ(v.Speed, (std::vector<double>{100, 200, 300}));
    EXPECT_EQ(v.SpeedCompanion, (std::vector<double>{0, 0, 0}));
    ASSERT_EQ(v.Signals.size(), 2u);
    EXPECT_EQ(v.Signals[0].Number, 2);
    // The one value 77 in block P fills all three integers of each channel.
    EXPECT_EQ(v.Signals[0].Ints, (std::array<int, 3>{77, 77, 77}));
    EXPECT_EQ(v.Signals[0].Floats, (std::array<double, 2>{1.0, 1.0}));
    // Table 0 of the record is the speed, so record table k lands in Tables[k - 1]: tables 1 and 3
    // of channel 2 are found at 0 and 2, and table 2, which it lacks, is written as zeros.
    EXPECT_EQ(v.Signals[0].Tables[0], (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(v.Signals[0].Tables[1], (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(v.Signals[0].Tables[2], (std::vector<double>{-1, -2, -3}));
    EXPECT_EQ(v.Signals[1].Number, 5);
    // Table 7 holds only 2 of the 3 points; the missing one is filled with 0, so that each table
    // has the header's length.
    EXPECT_EQ(v.Signals[1].Tables[6], (std::vector<double>{9, 8, 0}));
    // ReadVib takes 6 + 8 + 1 + 4 + 4 = 23 header bytes, so the total is 23 + 4 + 48 + 2 * 204 =
    // 483.
    EXPECT_EQ(vib->size(), kVibHeaderSize + 4 + 3 * 16 + 2 * (4 + 4 + 12 + 16 + 7 * 3 * 8));
}

TEST(RunUpFiles, WithoutATachoChannelTheSpeedsAreZero)
{
    LinkLog()->set_level(spdlog::level::off);
    QString why;
    // Channel 0 is neither active nor carrying, but its entry in Q still gives the point count 3,
    // hence three zero speeds rather than none.
    const auto vib = Build(records::Orsel8RunUp({2, 5}, {2, 5}), true, why);
    ASSERT_TRUE(vib) << why.toStdString();
    const TVib v = ReadVib(*vib, 7);
    ASSERT_TRUE(v.Whole);
    EXPECT_EQ(v.Channels, 2);
    EXPECT_EQ(v.Speed, (std::vector<double>{0, 0, 0}));
}

TEST(RunUpFiles, TwoChannelRecordWritesThePointsLastFirstWithTheRecordsDate)
{
    LinkLog()->set_level(spdlog::level::off);
    QString why;
    const auto vib = Build(records::Rev1RunUp(), false, why);
    ASSERT_TRUE(vib) << why.toStdString();
    const TVib v = ReadVib(*vib, 2);
    ASSERT_TRUE(v.Whole);
    EXPECT_EQ(v.Signature, std::string("MvV10\0", 6));
    EXPECT_NEAR(v.Moment, HeadMoment(), 1e-9) << "the record's time, not the computer's";
    EXPECT_EQ(v.RunUp, 0);
    EXPECT_EQ(v.Channels, 2);
    EXPECT_EQ(v.Points, 3);
    // The builder stores 1000, 2000, 3000 in both channel blocks; the file turns the order round,
    // and the tables below must turn with it to stay matched to their speeds.
    EXPECT_EQ(v.Speed, (std::vector<double>{3000, 2000, 1000}));
    EXPECT_EQ(v.SpeedCompanion, (std::vector<double>{0, 0, 0}));
    for (int c = 0; c < 2; ++c) {
        const TVib::TChannel &ch = v.Signals[std::size_t(c)];
        // Numbered from 1 here, whereas the kind-70 file keeps the record's own channel index.
        EXPECT_EQ(ch.Number, c + 1);
        EXPECT_EQ(ch.Ints, (std::array<int, 3>{10 + c, 20 + c, -30 - c}));
        EXPECT_EQ(ch.Floats, (std::array<double, 2>{1.5, -2.5}));
        // For the second channel the base is 100, so its tables read 103, 102, 101 and the same
        // negated.
        const double base = c * 100;
        EXPECT_EQ(ch.Tables[0], (std::vector<double>{base + 3, base + 2, base + 1}));
        EXPECT_EQ(ch.Tables[1], (std::vector<double>{-(base + 3), -(base + 2), -(base + 1)}));
    }
}

struct TRefusal {
    const char *Name;
    bool Nine;
    std::function<TRec()> Build;
};
// googletest finds this by argument lookup, so it must stay in the namespace of TRefusal; without
// it a failure would print the parameter's raw bytes.
void PrintTo(const TRefusal &r, std::ostream *os) { *os << r.Name; }

class RunUpRefusals : public ::testing::TestWithParam<TRefusal> {};

TEST_P(RunUpRefusals, MakeNoFile)
{
    LinkLog()->set_level(spdlog::level::off);
    QString why;
    EXPECT_FALSE(Build(GetParam().Build(), GetParam().Nine, why));
    EXPECT_FALSE(why.isEmpty());
}

// In the kind-70 record P starts at 45, Q at 445 and the tables at 1705. The cases that alter a
// count or an offset in Q renew its checksum, so that the value itself is refused and not the sum.
// A two-channel block has room for 305 points: the last starts at 50 + 16 * 304 = 4914, and a
// 306th would run over the checksum at 4935. The builder therefore writes at most 305 but still
// announces 306. The names may hold only letters, digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(
    RunUpFiles, RunUpRefusals,
    ::testing::Values(
        TRefusal{"BlockPWrongSum", true, [] { TRec r = records::Orsel8RunUp(); r.U8(45 + 100, 1); return r; }},
        TRefusal{"BlockQWrongSum", true, [] { TRec r = records::Orsel8RunUp(); r.U8(45 + 400 + 1240, 1); return r; }},
        TRefusal{"BlocksCut", true, [] { TRec r = records::Orsel8RunUp(); r.B.resize(45 + 1000); return r; }},
        TRefusal{"TablePastTheRecord", true, [] { TRec r = records::Orsel8RunUp(); r.B.resize(r.B.size() - 1); return r; }},
        TRefusal{"TooManyPoints", true,
                 [] { TRec r = records::Orsel8RunUp(); r.I32(45 + 400 + 4 + 68, 3002).BlockSum(45 + 400, 1260, 1258); return r; }},
        TRefusal{"NegativeTableOffset", true,
                 [] { TRec r = records::Orsel8RunUp(); r.I32(45 + 400 + 4 + 136 * 2 + 8, -50).BlockSum(45 + 400, 1260, 1258); return r; }},
        TRefusal{"ChannelBlockWrongSum", false, [] { TRec r = records::Rev1RunUp(); r.U8(45 + 7 + 4937 + 60, 1); return r; }},
        TRefusal{"SecondBlockMissing", false, [] { TRec r = records::Rev1RunUp(); r.B.resize(45 + 7 + 4937); return r; }},
        TRefusal{"ThreeChannels", false, [] { TRec r = records::Rev1RunUp(); r.I16(45 + 1, 3); return r; }},
        TRefusal{"NoChannel", false, [] { TRec r = records::Rev1RunUp(); r.I16(45 + 1, 0); return r; }},
        TRefusal{"MorePointsThanABlockHolds", false, [] { return records::Rev1RunUp(1, 306); }},
        TRefusal{"NegativePoints", false, [] { return records::Rev1RunUp(1, -1); }}),
    [](const ::testing::TestParamInfo<TRefusal> &info) { return std::string(info.param.Name); });

// Through the dispatch: the file goes into the machine unit's folder, the run-up level is asked
// for it, and the received record is deleted; a damaged record tells the user (kinds 11, 51, 61)
// or not (kind 70) and keeps the received file.
class RunUpImport : public ::testing::Test {
protected:
    // Declared before root so that it is destroyed after it: the levels work on the archive this
    // member provides.
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    QTemporaryDir work;
    QStringList messages;
    QStringList levelsAsked;

    void SetUp() override
    {
        LinkLog()->set_level(spdlog::level::off);
        root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        // Answers each dialog with OK so that no test waits for a user, and keeps the text of
        // message boxes only.
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg"))
                messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
        // Notes the path, then fails as a level that cannot be opened would. The import is still
        // expected to return 1 without a message, so the written file counts even when its level
        // does not open.
        ArchiveEntries.RazgonVibegLevel = [this](TDBLevel *, const QString &path) -> TDBLevel * {
            levelsAsked << path;
            throw EFailOpenFile(QStringLiteral("Ops !"));
        };
    }
    void TearDown() override
    {
        // Both hooks are global and capture this, so they must be cleared before the fixture goes
        // away.
        SetDialogScript({});
        ArchiveEntries.RazgonVibegLevel = {};
    }
    // Null when the station or the unit is not found.
    TAgregatDBLevel *Pump()
    {
        auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
        return st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1")) : nullptr;
    }
    // Uses the same path each time, so a new record replaces the previous one; check a kept file
    // before calling this again. The file is closed on return, so the import sees all its bytes.
    QString Received(const TRec &rec)
    {
        const QString path = work.path() + "/_rec_001.msm";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rec.Bytes());
        return path;
    }
    QStringList VibFiles() { return QDir(Pump()->DiskPath()).entryList({"*.VIB"}, QDir::Files); }
};

TEST_F(RunUpImport, WritesTheFileIntoTheMachineUnitAndAsksForItsLevel)
{
    TImportZamerList list;
    TConvertSink sink{&list, Pump(), {}};
    ASSERT_NE(sink.Agregat, nullptr);
    // One record of each format. Both arrive under the same file name, yet two .VIB files must
    // result, so the second may not overwrite the first.
    for (auto [kind, rec] : {std::pair{70, records::Orsel8RunUp()}, std::pair{61, records::Rev1RunUp()}}) {
        const QString file = Received(rec);
        EXPECT_EQ(ImportConverter(file, kind, nullptr, sink), 1) << sink.LastFailure.toStdString();
        EXPECT_FALSE(QFile::exists(file));
    }
    EXPECT_TRUE(list.empty()) << "run-ups make no read blocks";
    const QStringList vibs = VibFiles();
    ASSERT_EQ(vibs.size(), 2);
    EXPECT_EQ(levelsAsked.size(), 2);
    EXPECT_TRUE(messages.isEmpty());
    QStringList signatures;
    for (const QString &name : vibs) {
        QFile f(Pump()->DiskPath() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        signatures << QString::fromLatin1(f.read(5));
        // The level must be asked for with the full path, not the bare file name.
        EXPECT_TRUE(levelsAsked.contains(f.fileName())) << f.fileName().toStdString();
    }
    // The file names do not tell which format comes first, so the signatures are sorted before the
    // comparison.
    signatures.sort();
    EXPECT_EQ(signatures, (QStringList{"MvV10", "MvV11"}));
}

// A run-up file the disk refuses: no file in the machine unit's folder, not even a work file, the
// received record kept and the failure given with its reason.
TEST_F(RunUpImport, AFileTheDiskRefusesLeavesTheFolderAndKeepsTheRecord)
{
    const QStringList before = writefail::Entries(Pump()->DiskPath());
    for (const auto &p : writefail::Points) {
        SCOPED_TRACE(p.Name);
        const QString file = Received(records::Orsel8RunUp());
        // The checks on sink and levelsAsked sit inside the call because only its result number
        // comes out, 0 when the lambda returned true. The level must not be asked for a file that
        // was not written.
        const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
            TImportZamerList list;
            TConvertSink sink{&list, Pump(), {}};
            return ImportConverter(file, 70, nullptr, sink) == 0 && sink.LastFailure.endsWith(writefail::ReasonAt(p.Point)) && levelsAsked.isEmpty();
        });
        EXPECT_EQ(rc, 0) << "the import did not fail with its reason";
        EXPECT_TRUE(QFile::exists(file));
        // Compares the whole folder, as VibFiles would overlook anything not named *.VIB.
        EXPECT_EQ(writefail::Entries(Pump()->DiskPath()), before);
    }
}

TEST_F(RunUpImport, DamagedRecordsKeepTheReceivedFile)
{
    TImportZamerList list;
    TConvertSink sink{&list, Pump(), {}};
    TRec nine = records::Orsel8RunUp();
    // Byte 100 of block P is otherwise 0, so this breaks only the checksum.
    nine.U8(45 + 100, 1);
    const QString a = Received(nine);
    EXPECT_EQ(ImportConverter(a, 70, nullptr, sink), 0);
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_FALSE(sink.LastFailure.isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << "kind 70 refuses silently";

    TRec two = records::Rev1RunUp();
    // Changes byte 10 of the first channel's block, inside its float 1.5, without renewing the
    // sum.
    two.U8(45 + 7 + 10, 1);
    const QString b = Received(two);
    EXPECT_EQ(ImportConverter(b, 11, nullptr, sink), 0);
    EXPECT_TRUE(QFile::exists(b));
    // A single message in the list also shows that the kind-70 import before it added none.
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("Ошибка в данных Разгон-Выбега")});
    EXPECT_TRUE(VibFiles().isEmpty());
}

TEST_F(RunUpImport, WithoutAMachineUnitTheUserIsToldAndTheFileKept)
{
    TImportZamerList list;
    TConvertSink sink{&list, nullptr, {}};
    // The record is sound, so the refusal can come only from the absent unit. Here kind 70 does
    // tell the user, unlike for a damaged record.
    const QString file = Received(records::Orsel8RunUp());
    EXPECT_EQ(ImportConverter(file, 70, nullptr, sink), 0);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("Ошибка при создании файла Разгон-Выбег")});
}
}  // namespace
