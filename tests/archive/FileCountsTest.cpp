// Counts that archive files state about themselves ([Title] Count of a naming table, [Groups]
// KolGroup of a program INI) must never make the reader loop or allocate past what the file holds.
#include "archive/AgregatLevel.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "NewPsp/PspGroups.h"
#include "archive/ZamerLevels.h"
#include "fixtures/ArchiveFixture.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// The unbounded loops took minutes to hours on these files; the reads take milliseconds. The
// budget leaves room for a machine busy with other builds.
constexpr qint64 kBudgetMs = 3000;

// One naming table and the counts the reader must report. The first case holds one entry with
// Point=1 and one with Point=0, hence 2 entries, 1 point and a largest direction count of 1.
struct TNameCase {
    const char *what;
    const char *text;  // the naming table file
    int entries;
    int points;
    int maxDir;
};

// An 83-byte table whose count is the largest 32-bit integer, and variants around the bound.
const TNameCase kNameCases[] = {
    {"count of 2147483647 over two entries",
     "[Title]\r\nName=T\r\nCount=2147483647\r\n[1]\r\nFullName=A\r\nPoint=1\r\n[2]\r\nFullName=B\r\nPoint=0\r\nNode=0\r\n", 2, 1, 1},
    {"count of 180302 over one entry", "[Title]\r\nName=Slow\r\nCount=180302\r\n[1]\r\nFullName=Bearing\r\nShortName=B1\r\nPoint=1\r\n", 1,
     1, 0},
    {"count without any entry", "[Title]\r\nName=T\r\nCount=2147483647\r\n", 0, 0, 0},
    {"entry section numbered 2147483647", "[Title]\r\nName=T\r\nCount=2147483647\r\n[1]\r\nPoint=1\r\n[2147483647]\r\nPoint=0\r\nNode=1\r\n",
     3, 3, 0},
    {"gap inside the count reads as a default point", "[Title]\r\nName=T\r\nCount=3\r\n[1]\r\nPoint=1\r\n[3]\r\nPoint=0\r\nNode=0\r\n", 3, 2,
     1},
    {"count below the entries present", "[Title]\r\nName=T\r\nCount=1\r\n[1]\r\nPoint=1\r\n[2]\r\nPoint=1\r\n", 1, 1, 0},
    {"negative count", "[Title]\r\nName=T\r\nCount=-5\r\n[1]\r\nPoint=1\r\n", 0, 0, 0},
    {"section names that are no entry numbers", "[Title]\r\nName=T\r\nCount=9\r\n[01]\r\n[+2]\r\n[ 1x]\r\n", 0, 0, 0},
};

}  // namespace

// The clock runs from construction to the last query, so reading put off until a getter is called
// counts too. It is looked at after the calls return: an endless loop would hang the test, not
// fail it.
TEST(FileCounts, NamingTableReadsNoMoreEntriesThanItHolds)
{
    QTemporaryDir dir;
    for (const TNameCase &c : kNameCases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.path() + "/T.NAM";
        fixture::WriteBytes(path, QByteArray(c.text));
        QElapsedTimer clock;
        clock.start();
        TNameSetDBLevel names(nullptr, path);
        EXPECT_EQ(names.GetChannelCount(), c.entries);
        EXPECT_EQ(names.GetPointCount(), c.points);
        EXPECT_EQ(names.GetMaxDirCount(), c.maxDir);
        // Asks for the channel just past the last one. With Count=1 over sections [1] and [2] that
        // is channel 2, which the file holds but its count leaves out.
        EXPECT_EQ(names.GetChannelText(c.entries + 1, 0), "");
        EXPECT_LT(clock.elapsed(), kBudgetMs);
    }
}

namespace {

// The same [Groups] text is read two ways, which treat gaps differently. The tree finds the fan's
// line by its number, so Group3 gives index 3 even with Group2 missing, while LoadPspGroups ends
// at the gap with 1 group. Index 0 means that no line counted for the fan.
struct TGroupCase {
    const char *what;
    const char *groups;  // the [Groups] section of program 1
    int fanGroupIndex;   // of the INI passport VE_FAN.psp
    bool fanEditable;
    int loaded;          // PspGroups.Count after LoadPspGroups
};

const TGroupCase kGroupCases[] = {
    {"KolGroup of 2147483647 without lines", "KolGroup=2147483647\r\n", 0, false, 0},
    {"KolGroup of 2147483647 over unreadable lines", "KolGroup=2147483647\r\nGroup1=junk\r\nGroup2=VE,3,Fans\r\n", 2, false, 0},
    {"line numbered past KolGroup", "KolGroup=2\r\nGroup1=NS,0,Pumps\r\nGroup3=VE,0,Fans\r\n", 0, false, 1},
    {"missing line ends the group table", "KolGroup=3\r\nGroup1=NS,0,Pumps\r\nGroup3=VE,0,Fans\r\n", 3, true, 1},
    {"key names that are no line numbers", "KolGroup=9\r\nGroup01=VE,0,A\r\nGroup+2=VE,0,B\r\ngroup2=VE,0,C\r\n", 2, true, 0},
    {"first of two equal keys counts", "KolGroup=1\r\nGroup1=NS,0,Pumps\r\nGROUP1=VE,0,Fans\r\n", 0, false, 1},
};

}  // namespace

TEST(FileCounts, GroupTablesReadOnlyTheLinesPresent)
{
    for (const TGroupCase &c : kGroupCases) {
        SCOPED_TRACE(c.what);
        fixture::TArchiveFixture fx;
        fixture::WriteBytes(fx.iniDir + "prog1.ini", QByteArray("[Main]\r\nMaxStantionLevel=2\r\n[Groups]\r\n") + c.groups);
        QElapsedTimer clock;
        clock.start();
        TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
        TPspDBLevel *fan = root.FindPsp("VE_FAN.psp");
        ASSERT_NE(fan, nullptr);
        EXPECT_EQ(fan->GroupIndex, c.fanGroupIndex);
        EXPECT_EQ(fan->IsEditable(), c.fanEditable);
        // PspGroups outlives the loop, so it is emptied first; otherwise a load that finds nothing
        // could be judged by an earlier case's count.
        PspGroups.Count = 0;
        LoadPspGroups(fx.iniDir + "prog1.ini");
        EXPECT_EQ(PspGroups.Count, c.loaded);
        EXPECT_LT(clock.elapsed(), kBudgetMs);
    }
}

namespace {

// Overwrites four bytes in place, lowest byte first: 0x7FFFFFFF goes out as FF FF FF 7F. ReadWrite
// keeps the rest of the file, where WriteOnly would empty it. A failed ASSERT leaves just this
// helper, and the calling test runs on.
void PatchU32(const QString &path, qint64 at, quint32 value)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = char((value >> (8 * i)) & 0xFF);
    ASSERT_EQ(f.write(b, 4), 4);
}

// Offsets of the current layout: the first directory entry's size, and the size of channel 1's
// samples entry inside its channel header.
constexpr qint64 kFirstBlockSize = 960 + 6;
constexpr qint64 kChannel1SamplesSize = 1260 + 88;

// Loads the children if needed and returns the first one of type T, or null when there is none or
// no list at all. The object stays in the parent's list, so callers must not delete it.
template <class T>
T *FirstChild(TDBLevel *parent)
{
    parent->EnsureChildren();
    for (int i = 0; parent->Children && i < parent->Children->Count(); ++i)
        if (auto *c = dynamic_cast<T *>(parent->Children->Objects(i)))
            return c;
    return nullptr;
}

}  // namespace

TEST(FileCounts, MeasurementSizesPastTheFileEndAreNoSizes)
{
    fixture::TArchiveFixture fx;
    const QString path = fx.root + "/_ST1/_PUMP1/M3240101.001";
    {
        TZamerFile f(path);
        ASSERT_TRUE(f.WriteBlock(6, "note", 5));
        ASSERT_EQ(f.BlockSize(6), 5);
    }
    // The first size is the largest signed 32-bit number; the second would be -16 if read as
    // signed, so a check for too large a value alone could let it through.
    PatchU32(path, kFirstBlockSize, 0x7FFFFFFF);
    PatchU32(path, kChannel1SamplesSize, 0xFFFFFFF0u);
    {
        TZamerFile f(path);
        // Callers make buffers of these sizes.
        EXPECT_EQ(f.BlockSize(6), -1);
        // The two queries report a bad size differently: BlockSize returns -1, SamplesMemSize
        // throws, and its callers must be ready for that.
        EXPECT_THROW(f.SamplesMemSize(1), EFailOpenFile);
    }
    TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
    auto *st = FirstChild<TStantionDBLevel>(&root);
    ASSERT_NE(st, nullptr);
    TAgregatDBLevel *pump = nullptr;
    st->EnsureChildren();
    for (int i = 0; i < st->Children->Count() && !pump; ++i)
        if (auto *a = dynamic_cast<TAgregatDBLevel *>(st->Children->Objects(i)); a && a->GetPspFileName() == "NS_PUMP.PSP")
            pump = a;
    ASSERT_NE(pump, nullptr);
    auto *zamer = FirstChild<TZamerDBLevel>(pump);
    ASSERT_NE(zamer, nullptr);
    EXPECT_TRUE(zamer->HintText().indexOf("note") < 0);
    auto *point = FirstChild<TPointDBLevel>(zamer);
    ASSERT_NE(point, nullptr);
    auto *direction = FirstChild<TNaprDBLevel>(point);
    ASSERT_NE(direction, nullptr);
    TSignalHeader h;
    direction->GetHeader(h);
    EXPECT_EQ(h.PointCount, 0);
    // Without readable samples LockData leaves Data null instead of throwing, and the lock is
    // still paired with UnlockData.
    direction->LockData();
    EXPECT_EQ(direction->Data, nullptr);
    direction->UnlockData();
}

TEST(FileCounts, IniPassportPointCountIsBoundedAsTheBinaryOne)
{
    // Counts are held to 0..14. Cut to a byte, 256 would become 0, yet 14 is expected, so the
    // limit has to be applied to the whole number.
    const std::pair<const char *, int> cases[] = {{"2147483647", 14}, {"256", 14}, {"255", 14}, {"15", 14}, {"14", 14}, {"-3", 0}, {"7", 7}};
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        fixture::TArchiveFixture fx;
        TIniFile(fx.root + "/PSP/VE_FAN.psp").WriteString(QString::fromUtf8("ПараметрыКонструкции"), QString::fromUtf8("КоличествоТочекЗамера"), text);
        TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
        TPspDBLevel *fan = root.FindPsp("VE_FAN.psp");
        ASSERT_NE(fan, nullptr);
        EXPECT_EQ(fan->GetPointCount(), expected);
    }
}
