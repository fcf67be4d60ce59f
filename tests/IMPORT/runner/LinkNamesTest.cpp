// The name tables of the link, the received file names, the stamps, the route point codes and
// the accepted record types written to LINK.INI.
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/runner/LinkVocabulary.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Names spelt with escapes so that every Latin and Cyrillic letter is checked as such: the
// names double as LINK.INI section names.
struct TNameCase {
    std::uint32_t kind;
    const char16_t *name;
};
// Kinds 11 and 12 share one name, and so one LINK.INI section. The last three rows, 0, 62 and 241,
// are kinds without a name of their own and get the common fallback text; 62 and 241 lie right
// beside known kinds, so a range check in place of exact values would fail here.
constexpr TNameCase kDeviceNames[] = {
    {10, u"Orsel-2"},
    {11, u"Orsel-2\u041C"},
    {12, u"Orsel-2\u041C"},
    {20, u"Halden"},
    {30, u"Rasmo"},
    {40, u"T4100"},
    {50, u"Nivra-SK"},
    {51, u"Nivra-SK (v2.0)"},
    {60, u"Ziz-Adare"},
    {61, u"Zuz-3"},
    {70, u"Orsel 8"},
    {71, u"Orsel-8"},
    {90, u"T530 (\u041A\u0430\u0431\u0435\u043B\u044C\u043D\u044B\u0439 \u0438\u043D\u0434\u0438\u043A\u0430\u0442\u043E\u0440)"},
    {100, u"Halden (\u0446\u0435\u043D\u0442\u0440\u043E\u0432\u043A\u0430)"},
    {110, u"QB700"},
    {111, u"QB700 (v2.0)"},
    {120, u"Orsel \u0421"},
    {130, u"Tarnik"},
    {140, u"Qerlin2"},
    {150, u"Ardix"},
    {160, u"QB200"},
    {170, u"QB100"},
    {180, u"Voska-2"},
    {190, u"Zentra"},
    {200, u"Tavro-1"},
    {210, u"Lomex-\u0412\u0438\u0431\u0440\u043E"},
    {220, u"Norda Scope-2"},
    {230, u"Tavro-2"},
    {240, u"Tavro-4"},
    {243, u"Grelm-3D"},
    {0, u"\u041D\u0435\u0438\u0437\u0432\u0435\u0441\u0442\u043D\u044B\u0439 \u043F\u0440\u0438\u0431\u043E\u0440"},
    {62, u"\u041D\u0435\u0438\u0437\u0432\u0435\u0441\u0442\u043D\u044B\u0439 \u043F\u0440\u0438\u0431\u043E\u0440"},
    {241, u"\u041D\u0435\u0438\u0437\u0432\u0435\u0441\u0442\u043D\u044B\u0439 \u043F\u0440\u0438\u0431\u043E\u0440"},
};

struct TTypeCase {
    std::uint32_t kind, type;
    const char16_t *name;
};
// The name depends on the kind as well as the type: type 0 reads differently for kinds 40 and 70.
// Types 24 and 27 share a text, and type 28 reads like type 0 of kind 70. Types 4, 9 and 29 have
// no name and give an empty string, not a fallback text.
constexpr TTypeCase kTypeNames[] = {
    {40, 0, u"\u0421\u0438\u0433\u043D\u0430\u043B"},
    {70, 0, u"\u0417\u0430\u043C\u0435\u0440"},
    {70, 1, u"Config"},
    {70, 2, u"\u0421\u0442\u0430\u0442\u0438\u0441\u0442\u0438\u043A\u0430"},
    {70, 3, u"\u0418\u043C\u043F\u0443\u043B\u044C\u0441"},
    {70, 5, u"\u041C\u0430\u0440\u0448\u0440\u0443\u0442"},
    {70, 7, u"\u0412\u0430\u0442\u043C\u0435\u0442\u0440\u0433\u0440\u0430\u043C\u043C\u0430"},
    {70, 10, u"\u0418\u0441\u043F\u044B\u0442\u0430\u043D\u0438\u0435"},
    {70, 11, u"DSP"},
    {70, 12, u"\u0420\u0430\u0437\u0433\u043E\u043D-\u0432\u044B\u0431\u0435\u0433"},
    {70, 18, u"\u041A\u0430\u0440\u0442\u0438\u043D\u043A\u0430"},
    {70, 19, u"\u0417\u0430\u043C\u0435\u0440 \u0441 \u0421\u041A\u0417"},
    {70, 22, u"\u0414\u0430\u043D\u043D\u044B\u0435 \u0432\u0438\u0431\u0440\u043E\u043C\u0435\u0442\u0440\u0430"},
    {70, 23, u"\u041C\u043E\u0449\u043D\u043E\u0441\u0442\u044C"},
    {70, 24, u"\u0422\u043E\u043A"},
    {70, 25, u"\u041C\u041F\u0422"},
    {70, 26, u"\u041D\u0430\u043F\u0440\u044F\u0436\u0435\u043D\u0438\u0435"},
    {70, 27, u"\u0422\u043E\u043A"},
    {40, 28, u"\u0417\u0430\u043C\u0435\u0440"},
    {70, 4, u""},
    {70, 9, u""},
    {70, 29, u""},
};
}  // namespace

// The texts are shared by the whole process, so they are reset first; otherwise a language file
// loaded earlier could change the expected names.
TEST(LinkNames, DeviceKindsAndRecordTypesAreSpeltLetterByLetter)
{
    ResetLinkTexts();
    for (const TNameCase &c : kDeviceNames)
        EXPECT_EQ(LinkDeviceName(c.kind), QString::fromUtf16(c.name)) << "kind " << c.kind;
    for (const TTypeCase &c : kTypeNames)
        EXPECT_EQ(LinkRecordTypeName(c.kind, c.type), QString::fromUtf16(c.name)) << "kind " << c.kind << " type " << c.type;
}

TEST(LinkNames, RecordTypeNamesTakeTheLanguageFile)
{
    QTemporaryDir dir;
    const QString lng = dir.filePath(QStringLiteral("link.lng"));
    QFile f(lng);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only two keys are given. The name of type 0 for kind 70 is not among them and must keep its
    // built-in text after loading.
    f.write("[LinkUtil]\r\nLinkUtilSignal=Signal\r\nLinkUtilRoute=Route\r\n");
    // Closing writes the buffered text out; the loader opens the file by name and would otherwise
    // risk finding it empty.
    f.close();
    LoadLinkTexts(lng);
    EXPECT_EQ(LinkRecordTypeName(40, 0), QStringLiteral("Signal"));
    EXPECT_EQ(LinkRecordTypeName(70, 5), QStringLiteral("Route"));
    EXPECT_EQ(LinkRecordTypeName(70, 0), QString::fromUtf16(u"\u0417\u0430\u043C\u0435\u0440"));
    // Puts the built-in texts back for the tests that run later in the same process.
    ResetLinkTexts();
}

namespace {
// Builds a record header with just the fields that file names use. The number is the word at byte
// 7, the type the word at 9 and the year the word at 15; the time runs from seconds at 12 up to
// hours at 14.
TLinkRecordHeader Header(std::uint16_t type, std::uint16_t number, std::uint16_t year, std::uint8_t month, std::uint8_t day,
                         std::uint8_t hour, std::uint8_t minute, std::uint8_t second)
{
    TLinkRecordHeader h;
    LinkPutWord(&h.Bytes[7], number);
    LinkPutWord(&h.Bytes[9], type);
    h.Bytes[12] = second;
    h.Bytes[13] = minute;
    h.Bytes[14] = hour;
    LinkPutWord(&h.Bytes[15], year);
    h.Bytes[17] = month;
    h.Bytes[18] = day;
    return h;
}
}  // namespace

// The plain and the work name differ only for types 26 and 27, which the plain form calls "file".
// Type 12 has no word of its own in either form. The number is padded to three digits but never
// cut, so 12345 stays whole.
TEST(LinkNames, ReceivedFileNames)
{
    struct Case {
        std::uint16_t type, number;
        const char *plain, *work;
    } cases[] = {
        {5, 7, "_route_007_20090305_140209.msm", "_route_007_20090305_140209.msm"},
        {0, 12, "_signal_012_20090305_140209.msm", "_signal_012_20090305_140209.msm"},
        {1, 0, "_config_000_20090305_140209.msm", "_config_000_20090305_140209.msm"},
        {2, 1, "_stat_001_20090305_140209.msm", "_stat_001_20090305_140209.msm"},
        {3, 1, "_impulse_001_20090305_140209.msm", "_impulse_001_20090305_140209.msm"},
        {7, 1, "_power_001_20090305_140209.msm", "_power_001_20090305_140209.msm"},
        {9, 1, "_dir_001_20090305_140209.msm", "_dir_001_20090305_140209.msm"},
        {26, 1, "_file_001_20090305_140209.msm", "_voltage_001_20090305_140209.msm"},
        {27, 1, "_file_001_20090305_140209.msm", "_current_001_20090305_140209.msm"},
        {12, 12345, "_file_12345_20090305_140209.msm", "_file_12345_20090305_140209.msm"},
    };
    // The work folder is a global setting that LinkWorkFileName reads, so it has to be set before
    // the loop.
    LinkParams.WorkDir = QStringLiteral("/tmp/work");
    for (const Case &c : cases) {
        const TLinkRecordHeader h = Header(c.type, c.number, 2009, 3, 5, 14, 2, 9);
        EXPECT_EQ(LinkRecordFileName(h), QLatin1String(c.plain));
        EXPECT_EQ(LinkWorkFileName(h), QStringLiteral("/tmp/work/") + QLatin1String(c.work));
    }
}

TEST(LinkNames, PackedStampsAndTheirOrder)
{
    // 5 March 2009 14:02:09.
    const std::uint8_t a[8] = {0, 9, 2, 14, 0xD9, 0x07, 3, 5};
    EXPECT_EQ(LinkPackedDateText(a), QStringLiteral("05.03.2009"));
    EXPECT_EQ(LinkPackedTimeText(a), QStringLiteral("14:02:09"));
    EXPECT_EQ(CompareLinkPackedTime(a, a), 0);
    // Each later field in turn: the earlier field decides first.
    struct Case {
        // Each case changes a single byte of the stamp above. Bytes 4 and 5 are the year, low byte
        // first (0xD9, 0x07 is 2009), then come month at 6, day at 7, hour at 3, minute at 2 and
        // second at 1. The table follows that order of weight, not the order in memory, so
        // comparing the bytes from front to back would be wrong.
        int index;
        std::uint8_t value;
        int expected;
    } cases[] = {{4, 0xDA, 1}, {6, 2, -1}, {7, 6, 1}, {3, 13, -1}, {2, 3, 1}, {1, 8, -1}, {0, 1, 1}};
    for (const Case &c : cases) {
        std::uint8_t b[8];
        std::memcpy(b, a, 8);
        b[c.index] = c.value;
        EXPECT_EQ(CompareLinkPackedTime(b, a), c.expected) << "byte " << c.index;
        // Swapping the arguments must flip the sign, which any sort using this comparison relies
        // on.
        EXPECT_EQ(CompareLinkPackedTime(a, b), -c.expected) << "byte " << c.index;
    }
    // The year outweighs a later month.
    const std::uint8_t later[8] = {0, 0, 0, 0, 0xDA, 0x07, 1, 1};
    EXPECT_EQ(CompareLinkPackedTime(later, a), 1);
}

TEST(LinkNames, DeviceCharacterFields)
{
    // The leading space and the trailing spaces are trimmed, and the zero byte ends the text, so
    // the letters behind it never show.
    const char field[10] = {' ', 'A', 'B', ' ', ' ', 0, 'X', 'Y', 'Z', 'W'};
    EXPECT_EQ(LinkCharsToText(field, 10), QStringLiteral("AB"));
    // There is no zero byte within these three characters: the length alone must stop the read
    // before 'W'.
    EXPECT_EQ(LinkCharsToText(field + 6, 3), QStringLiteral("XYZ"));
}

namespace {
// Turns a refused value into -1. Real codes are not negative, so one table can hold both outcomes.
int CodeOf(std::optional<std::uint8_t> code) { return code ? int(*code) : -1; }
}  // namespace

TEST(LinkNames, RoutePointCodes)
{
    // Code 0 is the answer both below and above the supported range, so a low frequency is never
    // refused. Between the listed limits the next higher one decides: 4 takes the code of 5.
    const struct { double hz; int code; } low[] = {{0.05, 0}, {0.1, 0}, {1, 3}, {3, 3}, {4, 2}, {5, 2}, {10, 1}, {11, 0}};
    for (const auto &c : low)
        EXPECT_EQ(LinkLowFreqCode(c.hz), c.code) << c.hz;
    // Codes fall as the frequency rises. Unlike the low limit, a value beyond the last step, such
    // as 12000, has no code at all, and the caller has to handle that.
    const struct { double hz; int code; } high[] = {{50, 9}, {100, 9}, {350, 8}, {1000, 7}, {2000, 6}, {2500, 5},
                                                    {4000, 4}, {5000, 3}, {7000, 2}, {10000, 1}, {12000, -1}};
    for (const auto &c : high)
        EXPECT_EQ(CodeOf(LinkHighFreqCode(c.hz)), c.code) << c.hz;
    const struct { int lines, code; } lines[] = {{100, 1}, {200, 1}, {400, 2}, {800, 3}, {1600, 4}, {3200, 5}, {6400, -1}};
    for (const auto &c : lines)
        EXPECT_EQ(CodeOf(LinkLinesCode(c.lines)), c.code) << c.lines;
    EXPECT_TRUE(LinkHighFreqRefusedText(12000).contains(QStringLiteral("12000")));
    EXPECT_TRUE(LinkLinesRefusedText(6400).contains(QStringLiteral("6400")));
}

TEST(LinkNames, RouteSelectBlock)
{
    const auto block = MakeLinkRouteSelectBlock(QStringLiteral("R1"));
    ASSERT_TRUE(block);
    // The name starts at byte 11 and the rest of the block stays zero.
    for (int i = 0; i < kLinkRouteSelectSize; ++i)
        EXPECT_EQ((*block)[i], i == 11 ? 'R' : i == 12 ? '1' : 0) << i;
    // 33 characters are the longest name accepted. One more is refused outright, not shortened,
    // since a cut name could select another route.
    EXPECT_TRUE(MakeLinkRouteSelectBlock(QString(33, u'x')));
    EXPECT_FALSE(MakeLinkRouteSelectBlock(QString(34, u'x')));
}

TEST(LinkNames, AcceptedTypesWrittenPerKind)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("LINK.INI"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // This unrelated section is read again at the end, to show that writing the types leaves other
    // settings alone.
    f.write("[Main]\r\nPort=1\r\n");
    f.close();
    // Each type becomes a dollar sign and two hexadecimal digits, joined without a separator, so
    // 11 and 12 give $0B$0C. An empty list still writes the key, with an empty value.
    struct Case {
        std::uint32_t kind;
        std::vector<std::int32_t> types;
        const char16_t *section;
        const char *value;
    } cases[] = {
        {70, {11, 12}, u"Orsel 8", "$0B$0C"},
        {11, {0}, u"Orsel-2\u041C", "$00"},
        {120, {5, 255}, u"Orsel \u0421", "$05$FF"},
        {62, {}, u"\u041D\u0435\u0438\u0437\u0432\u0435\u0441\u0442\u043D\u044B\u0439 \u043F\u0440\u0438\u0431\u043E\u0440", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LinkSetDeviceTypes(ini, c.kind, c.types), 1);
        // The default "?" tells a missing key from one written empty, which the last case needs.
        EXPECT_EQ(TIniFile(ini).ReadString(QString::fromUtf16(c.section), QStringLiteral("Types"), QStringLiteral("?")),
                  QLatin1String(c.value));
    }
    // Kind 12 writes to the section kind 11 used in the loop, so its $00 is replaced and not added
    // to.
    EXPECT_EQ(LinkSetDeviceType(ini, 12, 0x0B), 1);
    EXPECT_EQ(TIniFile(ini).ReadString(QString::fromUtf16(u"Orsel-2\u041C"), QStringLiteral("Types"), {}), QStringLiteral("$0B"));
    EXPECT_EQ(TIniFile(ini).ReadString(QStringLiteral("Main"), QStringLiteral("Port"), {}), QStringLiteral("1"));

    const QString missing = dir.filePath(QStringLiteral("NONE.INI"));
    // A missing LINK.INI is an error and must not be created by the attempt. A folder given as the
    // path fails with the same code.
    EXPECT_EQ(LinkSetDeviceType(missing, 70, 1), -66);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(LinkSetDeviceType(dir.path(), 70, 1), -66);
}

TEST(LinkNames, ForceDirectories)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath(QStringLiteral("a/b/c"));
    EXPECT_TRUE(LinkForceDirectories(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    // The second call finds the folders in place and still succeeds, so callers need not check
    // first.
    EXPECT_TRUE(LinkForceDirectories(deep));
    // Only a regular file counts as existing here; a folder of that name does not.
    EXPECT_FALSE(LinkFileExists(deep));
    QFile f(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(LinkFileExists(f.fileName()));
    // A regular file stands where a parent folder is needed, so the path cannot be created and the
    // call reports it.
    EXPECT_FALSE(LinkForceDirectories(dir.filePath(QStringLiteral("file/sub"))));
}
