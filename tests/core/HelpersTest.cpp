/*
 * Checks the small text, number, angle, date and dialog helpers, mostly as tables of input and
 * expected output run in one loop that prints the failing row. The INI date tests share a fixture
 * that gives each of them its own temporary folder. Some tests touch state of the whole process:
 * the working folder, the tick source of Delay and the dialog script. They set it, run the helper
 * and put it back at their end, so the tests do not depend on their order.
 */
#include "core/Helpers.h"

#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <limits>
#include <type_traits>

#include <gtest/gtest.h>

namespace {

QString U(const char *utf8) { return QString::fromUtf8(utf8); }

// Padding to a width shorter than the text keeps its left part, for PadLeft too. With an odd rest
// PadCenter puts the extra blank on the right: "ab" in 5 leaves 3 blanks, 1 before and 2 after.
// FileNameOnly drops the folder first and then cuts at the first dot, so the dot in "b.c" does no
// harm. "ß" has no capital of one character and stays, which keeps the length.
TEST(Helpers, ShortStrings)
{
    struct Case {
        const char *name;
        QString got, expected;
    } cases[] = {
        {"TrimBlanks ends", TrimBlanks(U("  a b  ")), U("a b")},
        {"TrimBlanks keeps tabs", TrimBlanks(U("\ta \t")), U("\ta \t")},
        {"TrimBlanks all blanks", TrimBlanks(U("    ")), U("")},
        {"RemoveBlanks", RemoveBlanks(U(" 1 000 ,5 ")), U("1000,5")},
        {"Spaces", Spaces(3), U("   ")},
        {"Spaces zero", Spaces(0), U("")},
        {"Spaces negative", Spaces(-2), U("")},
        {"PadLeft", PadLeft(U("ab"), 4), U("  ab")},
        {"PadLeft cuts", PadLeft(U("abcdef"), 3), U("abc")},
        {"PadRight", PadRight(U("ab"), 4), U("ab  ")},
        {"PadRight cuts", PadRight(U("abcdef"), 3), U("abc")},
        {"PadCenter odd rest", PadCenter(U("ab"), 5), U(" ab  ")},
        {"PadCenter even rest", PadCenter(U("ab"), 6), U("  ab  ")},
        {"PadCenter equal", PadCenter(U("abc"), 3), U("abc")},
        {"PadCenter cuts", PadCenter(U("abcdef"), 4), U("abcd")},
        {"Pad to zero width", PadLeft(U("ab"), 0), U("")},
        {"UpperCaseShort Cyrillic", UpperCaseShort(U("насос ёж Abc")), U("НАСОС ЁЖ ABC")},
        {"UpperCaseShort keeps length", UpperCaseShort(U("straße")), U("STRAßE")},
        {"FileNameOnly backslash", FileNameOnly(U("C:\\ARCH\\UNIT_A.INF")), U("UNIT_A")},
        {"FileNameOnly slash, first dot", FileNameOnly(U("/a/b.c/ZAMER.001.DAT")), U("ZAMER")},
        {"FileNameOnly drive", FileNameOnly(U("A:NAME.TXT")), U("NAME")},
        {"FileNameOnly no dot", FileNameOnly(U("dir\\file")), U("file")},
        {"WordToHex 255", WordToHex(255), U("00FF")},
        {"WordToHex 0", WordToHex(0), U("0000")},
        {"WordToHex max", WordToHex(0xABCD), U("ABCD")},
        {"OemToAnsiShort", OemToAnsiShort(QByteArray("\x8D\xA0\xE1\xAE\xE1")), U("Насос")},
    };
    // EXPECT rather than ASSERT, so one bad row does not hide the rows after it.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

// These helpers hold at most 255 characters, and longer results are cut without an error. The
// limit applies to a long text, to a large width and to both together.
TEST(Helpers, ShortStringsAreCutTo255)
{
    const QString long300(300, u'x');
    EXPECT_EQ(Spaces(1000).size(), 255);
    EXPECT_EQ(PadLeft(U("a"), 300).size(), 255);
    EXPECT_EQ(PadRight(long300, 400).size(), 255);
    EXPECT_EQ(TrimBlanks(long300).size(), 255);
    EXPECT_EQ(UpperCaseShort(long300), QString(255, u'X'));
    EXPECT_EQ(OemToAnsiShort(QByteArray(300, 'a')).size(), 255);
    // Only the first 255 characters take part in the comparison.
    EXPECT_TRUE(SameTextShort(long300 + U("a"), long300 + U("b")));
}

// Letter case is ignored for Cyrillic as well, but "ё" and "е" remain different letters and a
// trailing blank counts.
TEST(Helpers, SameTextShortIgnoresCaseOfCyrillic)
{
    EXPECT_TRUE(SameTextShort(U("Точка Ё"), U("тОЧКА ё")));
    EXPECT_TRUE(SameTextShort(U(""), U("")));
    EXPECT_FALSE(SameTextShort(U("Точка"), U("Точки")));
    EXPECT_FALSE(SameTextShort(U("ё"), U("е")));
    EXPECT_FALSE(SameTextShort(U("a"), U("a ")));
}

// The result is 0 for success and 1 for failure, but failure has two forms: empty or blank text
// also sets the value to 0, while malformed text leaves it as it was. Blanks are dropped even
// inside the number and either decimal sign is taken, but not both at once. A tab, a hexadecimal
// number, "inf", "nan" and an overflow such as 1e400 are errors.
TEST(Helpers, ParseDouble)
{
    struct Case {
        const char *text;
        int error;
        double value;  // the value afterwards, which starts as 7
    } cases[] = {
        {"  12,5  ", 0, 12.5}, {"12.5", 0, 12.5}, {"1 000", 0, 1000}, {"-0,25", 0, -0.25}, {"+3", 0, 3},
        {"1e3", 0, 1000},      {",5", 0, 0.5},    {"5.", 0, 5},       {"", 1, 0},          {"   ", 1, 0},
        {"abc", 1, 7},         {"1,2.3", 1, 7},   {"1e", 1, 7},       {"-", 1, 7},         {"1e400", 1, 7},
        {"inf", 1, 7},         {"nan", 1, 7},     {"0x10", 1, 7},     {"12,5\t", 1, 7},
    };
    for (const Case &c : cases) {
        // Set anew for each row, so that a value left untouched shows as 7.
        double v = 7;
        EXPECT_EQ(ParseDouble(U(c.text), v), c.error) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

TEST(Helpers, ParseReal6StoresTheSixByteReal)
{
    TReal48 r(5.0);
    EXPECT_EQ(ParseReal6(U(" 0,14 "), r), 0);
    // The bytes are compared, not the value converted back, so a difference in the last bits of
    // the mantissa shows up.
    EXPECT_EQ(r.Bytes, (std::array<std::uint8_t, 6>{0x7E, 0xC3, 0xF5, 0x28, 0x5C, 0x0F}));
    r = TReal48(5.0);
    EXPECT_EQ(ParseReal6(U("x"), r), 1);
    EXPECT_EQ(r.ToDouble(), 5.0);  // unchanged
    // As in ParseDouble, empty text reports an error and still stores zero.
    EXPECT_EQ(ParseReal6(U(""), r), 1);
    EXPECT_EQ(r.ToDouble(), 0.0);
}

// There is no error code here: text that is not a number gives 0, the same as a real zero. Unlike
// in ParseDouble, a blank inside the number spoils it, so "1 000" gives 0 and not 1000.
TEST(Helpers, TextToFloat)
{
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {" 4,5 ", 4.5}, {"-2.25", -2.25}, {"-", 0}, {"", 0}, {"abc", 0}, {"1 000", 0}, {"7e-1", 0.7},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(TextToFloat(U(c.text)), c.value) << c.text;
}

TEST(Helpers, ReadIniFloat)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(U("F.INI"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[S]\r\nA=4,2 ; comment\r\nB=//4\r\nC= 3.5// note\r\nD=x\r\nE=\r\nF=  -1 ,5\r\nG=\"2,5\"\r\nH=1;2//3\r\n");
    // Closed before the INI object is made, so that the whole text is on disk when it is read.
    f.close();
    const TIniFile ini(path);
    struct Case {
        const char *key;
        double expected;
    } cases[] = {
        {"A", 4.2}, {"B", -1}, {"C", 3.5}, {"D", -1}, {"E", -1}, {"Missing", -1}, {"F", -1}, {"G", 2.5}, {"H", 1},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(ReadIniFloat(ini, U("S"), U(c.key), -1), c.expected) << c.key;
}

// The width limits the digits: a number that does not fit in fixed notation goes to a mantissa
// with an exponent, and trailing zeros are dropped. For width 8, 12345678 has e = 7, which is not
// below 7, so it becomes 1.235e7. The width is not a hard limit: -1e-300 takes 7 characters where
// 6 were asked for.
TEST(Helpers, FloatToShortText)
{
    struct Case {
        int width;
        double value;
        const char *expected;
    } cases[] = {
        {8, 0, "0"},
        {8, 0.5, "0.5"},
        {8, -12.25, "-12.25"},
        {8, 1.23456, "1.235"},
        {6, 123456789, "1.23e8"},
        {8, 1.5, "1.5"},
        {8, 1.0005, "1"},       // ties go to the even digit
        {8, 2.5, "2.5"},
        {8, 100, "100"},
        {8, 1234567, "1234567"},  // e = 6 < w - 1: fixed notation
        {8, 12345678, "1.235e7"},
        {8, 0.000123456, "0.000123"},
        {8, 0.00000123456, "1.235e-6"},
        {3, 0.5, "0.5"},           // width below 6 counts as 6
        {6, -123456789, "-1.2e8"}, // the sign takes one character of the width
        {6, 1e100, "1e100"},
        {6, -1e-300, "-1e-300"},   // no room for the mantissa: its leading digit stays
        {8, 9.9996, "10"},         // the rounded mantissa carries
    };
    for (const Case &c : cases)
        EXPECT_EQ(FloatToShortText(c.width, c.value), U(c.expected)) << c.width << " " << c.value;
}

// The short text is padded to the width; centred, "0.5" in 8 leaves 5 blanks, 2 before and 3
// after. The Z variant shows values very close to zero as 0, whatever their sign: 5e-10 becomes 0
// while 2e-9 stays. The plain variant prints 5e-10 as it is.
TEST(Helpers, FloatToTextAlignments)
{
    EXPECT_EQ(FloatToTextRight(8, 0.5), U("     0.5"));
    EXPECT_EQ(FloatToTextLeft(8, 0.5), U("0.5     "));
    EXPECT_EQ(FloatToTextCenter(8, 0.5), U("  0.5   "));
    EXPECT_EQ(FloatToTextRightZ(8, 5e-10), U("       0"));
    EXPECT_EQ(FloatToTextRightZ(8, -5e-10), U("       0"));
    EXPECT_EQ(FloatToTextRightZ(8, 2e-9), U("    2e-9"));
    EXPECT_EQ(FloatToTextRight(8, 5e-10), U("   5e-10"));
}

TEST(Helpers, CalcAxisStep)
{
    struct Case {
        int n;
        double a, b, first, step;
    } cases[] = {
        {10, 0, 1, 0.1, 0.1},
        {10, 1, 0, 0.1, 0.1},        // bounds in either order
        {10, 0, 0.347, 0.03, 0.03},
        {5, 0, 1300, 300, 300},      // 260 keeps one digit: 300
        {4, -1, 1, -0.5, 0.5},       // first tick strictly above the lower bound
        {4, -0.9, 1, -0.5, 0.5},     // round(-1.8) = -2 -> -1.0 is below, one step more
        {10, 5, 5, 5, 0},            // equal bounds
        {0, 0, 3, 3, 3},             // no divisions count as one
    };
    for (const Case &c : cases) {
        // Neither start value occurs among the expected ones, so an output that was not written
        // fails the row.
        double first = -99, step = -99;
        CalcAxisStep(c.n, c.a, c.b, first, step);
        EXPECT_DOUBLE_EQ(step, c.step) << c.n << " " << c.a << ".." << c.b;
        // The first tick is a multiple of a rounded step and may carry a rounding error, hence the
        // tolerance.
        EXPECT_NEAR(first, c.first, 1e-12) << c.n << " " << c.a << ".." << c.b;
        // With step 0 the first tick is the bound itself, so the strict comparison would fail
        // there.
        if (step > 0)
            EXPECT_GT(first, std::min(c.a, c.b));
    }
}

// The result lies from 0 up to but not including 360, also for angles many turns away: -36001 plus
// 101 turns (36360) is 359.
TEST(Helpers, Angles)
{
    struct Case {
        double in, out;
    } normal[] = {
        {-30, 330}, {720, 0}, {5000000, 0}, {360, 0}, {0, 0}, {359.5, 359.5},
        {-36001, 359}, {36030, 30}, {-3600000, 0}, {-720.5, 359.5},
    };
    for (const Case &c : normal)
        EXPECT_NEAR(NormalizeAngle(c.in), c.out, 1e-9) << c.in;

    // Angles are in degrees, counted from the x axis towards the y axis, and the zero vector gives
    // 0. The last two rows have components whose squares would underflow to 0 or overflow to
    // infinity.
    struct Vec {
        double x, y, angle;
    } vectors[] = {
        {0, 0, 0}, {1, 0, 0}, {0, 2, 90}, {-3, 0, 180}, {0, -1, 270}, {1, 1, 45}, {1, -1, 315}, {-1, -1, 225},
        {1e-300, 0, 0}, {1e200, 1e200, 45},
    };
    for (const Vec &v : vectors)
        EXPECT_NEAR(VectorAngle(v.x, v.y), v.angle, 1e-9) << v.x << "," << v.y;
    EXPECT_DOUBLE_EQ(Hypot(3, 4), 5);
    EXPECT_EQ(MaxDouble(-1, -2), -1);
    EXPECT_EQ(MaxDouble(2, 3), 3);
}

// Every test gets a new folder, and the file in it does not exist until Put writes it.
class IniDateTime : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path;
    void SetUp() override { path = dir.filePath(U("LEVEL.INF")); }
    // Replaces the whole file; the text reaches the disk when f is destroyed at the end. A failed
    // ASSERT leaves only this function, not the test that called it.
    void Put(const QByteArray &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

// Section and key names ignore case. A missing date counts as 1 January 1997 and a missing time as
// midnight, but an entry that is present and wrong, even an empty one, makes the whole result 0,
// however good the other entry is. The 0.5 is half a day, that is noon.
TEST_F(IniDateTime, Reads)
{
    struct Case {
        const char *file;
        TDateTime expected;
    } cases[] = {
        {"[Main]\r\nDate=05.03.2004\r\nTime=14:30:15\r\n", EncodeDate(2004, 3, 5) + EncodeTime(14, 30, 15)},
        {"[MAIN]\r\ndate=5.3.2004\r\nTIME=9:05:00\r\n", EncodeDate(2004, 3, 5) + EncodeTime(9, 5, 0)},
        {"[Main]\r\nDate=05.03.2004\r\nTime=9:05\r\n", EncodeDate(2004, 3, 5) + EncodeTime(9, 5, 0)},
        {"[Main]\r\nDate=05.03.04\r\n", EncodeDate(2004, 3, 5)},
        {"[Main]\r\nTime=12:00:00\r\n", EncodeDate(1997, 1, 1) + 0.5},  // default date
        {"[Other]\r\nDate=05.03.2004\r\n", EncodeDate(1997, 1, 1)},      // both defaults
        {"[Main]\r\nDate=31.02.2004\r\n", 0},
        {"[Main]\r\nDate=2004-03-05\r\n", 0},
        {"[Main]\r\nDate=05.03.2004\r\nTime=25:00:00\r\n", 0},
        {"[Main]\r\nDate=05.03.2004\r\nTime=noon\r\n", 0},
        {"[Main]\r\nDate=\r\n", 0},
    };
    for (const Case &c : cases) {
        Put(c.file);
        EXPECT_DOUBLE_EQ(ReadIniDateTime(path), c.expected) << c.file;
    }
    // No file at all gives 0, unlike a file without the section, which gives the default date.
    EXPECT_EQ(ReadIniDateTime(dir.filePath(U("NONE.INF"))), 0.0);
}

TEST_F(IniDateTime, WritesNowInRussianFormatsAndKeepsTheRest)
{
    Put("[Main]\r\nName=x\r\nDate=01.01.1990\r\n[Other]\r\nk=v\r\n");
    const TDateTime before = NowDateTime();
    {
        // The inner block ends this object before the file is read again through its path.
        TIniFile ini(path);
        ASSERT_TRUE(WriteIniDateTime(ini));
    }
    const TDateTime read = ReadIniDateTime(path);
    // Whole seconds are stored.
    EXPECT_GE(read, before - 1.0 / 86400);
    // 1.0 / 86400 is one second as a fraction of a day.
    EXPECT_LE(read, NowDateTime() + 1.0 / 86400);
    // A new object reads the file, so the patterns check the text as stored, with leading zeros.
    const TIniFile ini(path);
    EXPECT_TRUE(QRegularExpression(U("^\\d\\d\\.\\d\\d\\.\\d{4}$"))
                    .match(ini.ReadString(U("Main"), U("Date"), QString()))
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression(U("^\\d\\d:\\d\\d:\\d\\d$")).match(ini.ReadString(U("Main"), U("Time"), QString())).hasMatch());
    EXPECT_EQ(ini.ReadString(U("Main"), U("Name"), QString()), U("x"));
    EXPECT_EQ(ini.ReadString(U("Other"), U("k"), QString()), U("v"));
    // A folder that does not exist: false with the reason, nothing thrown.
    TIniFile none(dir.filePath(U("no/such/LEVEL.INF")));
    EXPECT_FALSE(WriteIniDateTime(none));
    EXPECT_EQ(none.LastError(), U("папка не найдена"));
}

TEST(Helpers, ProgramDirectory)
{
    // The working folder belongs to the whole process and is put back at the end.
    const QString start = QDir::currentPath();
    ProgramDirSaved = U("./");
    SetProgramDir();
    // The canonical path is needed because the current folder may be reported with its symbolic
    // links resolved.
    EXPECT_EQ(QDir::currentPath(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    EXPECT_EQ(ProgramDirSaved, QDir::currentPath());
    QTemporaryDir other;
    ASSERT_TRUE(QDir::setCurrent(other.path()));
    RestoreProgramDir();
    EXPECT_EQ(QDir::currentPath(), ProgramDirSaved);

    // A saved folder that cannot be entered raises an exception instead of leaving the program
    // quietly in the wrong place.
    ProgramDirSaved = other.filePath(U("missing"));
    EXPECT_THROW(RestoreProgramDir(), EInOutError);
    QDir::setCurrent(start);
}

TEST(Helpers, DelayRunsEventsAndSurvivesATickWrap)
{
    // A zero delay still runs one cycle of pending events.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    Delay(0);
    EXPECT_TRUE(fired);

    // A counter just below its wrap: the delay ends after the requested ticks, not never.
    std::uint32_t now = 0xFFFFFFF0u;
    int reads = 0;
    // Each reading moves the clock by 4 ticks. The first gives 0xFFFFFFF4 as the start; five more
    // pass through zero to 8, and 8 - 0xFFFFFFF4 is 20 in unsigned arithmetic. That makes 6
    // readings.
    SetDelayTickSource([&] {
        ++reads;
        return now += 4;
    });
    Delay(20);
    // The empty source ends the fake clock, which refers to local variables; the timed delay below
    // needs the real one.
    SetDelayTickSource({});
    EXPECT_EQ(now - 0xFFFFFFF4u, 20u);  // stopped at the first reading 20 ticks on
    EXPECT_EQ(reads, 6);

    QElapsedTimer t;
    t.start();
    Delay(30);
    EXPECT_GE(t.elapsed(), 29);
}

// The kind of a message is named by the enum: a bare number where the kind goes does not compile.
static_assert(!std::is_invocable_v<decltype(&ShowMsgDlg), const QString &, int, int, int>);
// Shows that the argument list is otherwise right, so the assertion above fails to match because
// of the kind alone.
static_assert(std::is_invocable_v<decltype(&ShowMsgDlg), const QString &, TMsgDlgType, int, int>);

TEST(Helpers, ShowMsgDlgSendsItsRequest)
{
    TDialogRequest seen;
    // The script answers in place of a window and copies the request, so the test can check both
    // directions.
    SetDialogScript([&](TDialogRequest &r) {
        seen = r;
        return int(mrNo);
    });
    EXPECT_EQ(ShowMsgDlg(U("Удалить ?"), mtConfirmation, mbYes | mbNo, 17), mrNo);
    // Removed before the test ends, because the script holds a reference to the local variable
    // seen.
    SetDialogScript({});
    EXPECT_EQ(seen.Name, U("MsgDlg"));
    EXPECT_EQ(seen.Fields.value(U("Message")).toString(), U("Удалить ?"));
    EXPECT_EQ(seen.Fields.value(U("Kind")).toInt(), 3);
    EXPECT_EQ(seen.Fields.value(U("Buttons")).toInt(), 3);
    EXPECT_EQ(seen.Fields.value(U("HelpContext")).toInt(), 17);
}

TEST(Helpers, WindowsVersionCodeIsOtherOnLinux) { EXPECT_EQ(WindowsVersionCode(), 0); }

}  // namespace
