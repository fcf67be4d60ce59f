// wavelet.ini: the file the defaults write, byte for byte; the corrections of bad values; the
// zoom range of two markers, the enabled commands of each state and the grey of a cell.
#include "Wavelet/WavletSettings.h"
#include "Wavelet/WavletView.h"
#include "core/ResText.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/WriteFailure.h"

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

// A file that cannot be opened gives an empty array, which then fails the comparison with the
// expected bytes.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(WavletSettings, DefaultsAreWrittenByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wavelet.ini"));
    TWavletSettings s;
    ASSERT_TRUE(ReadWavletSettings(path, s));  // no file: the defaults
    EXPECT_EQ(s, TWavletSettings{});
    ASSERT_TRUE(WriteWavletSettings(path, s));
    const char *lines[] = {"[Вейвлет]", "Минимум=3", "Максимум=12", "Линии=20", "Цвет=1", "Нормировка=1", "Масштаб=0", "[Изолинии]", "Число=3",
                           "Тип=0", "Шаг=10", "Max=16711680", "Average=16711680", "Min=16711680", "[Скелет]", "Диапазон=1", "Цвет=65280",
                           "[Фаза]", "Enabled=1", "Скелет модуля=0", "[Печать]", "Сигнал=1", "Модуль=1", "Фаза=1"};
    QString text;
    for (const char *l : lines)
        text += U(l) + QStringLiteral("\r\n");
    // Windows-1251 on disk.
    QByteArray cp1251;
    for (QChar c : text) {
        // The letters from U+0410 to U+044F lie in the same order from 0xC0 on in Windows-1251, so
        // U+0412 becomes 0xC2. The other characters of these lines are ASCII and keep their code.
        const ushort u = c.unicode();
        cp1251 += char(u >= 0x410 && u <= 0x44F ? u - 0x410 + 0xC0 : u);
    }
    // Compared as hex text, so that a failure shows the differing bytes whatever the encoding of
    // the console.
    EXPECT_EQ(QString::fromLatin1(ReadAll(path).toHex(' ')), QString::fromLatin1(cp1251.toHex(' ')));
    TWavletSettings back;
    ASSERT_TRUE(ReadWavletSettings(path, back));
    EXPECT_EQ(back, s);
}

TEST(WavletSettings, BadValuesAreCorrectedOnReading)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wavelet.ini"));
    // The pointer to member lets one loop check a different integer setting in each case.
    struct TCase {
        const char *section, *key, *value;
        int TWavletSettings::*field;
        int expected;
    };
    // Bad values are corrected in two ways. Some fall back to the default, such as 5 lines to 20
    // or 150 isolines to 3; others go to the nearest bound, such as 16384 lines to 500 or a
    // minimum of 1 to 2. Text that is not a number gives the default.
    const TCase cases[] = {
        {"Вейвлет", "Минимум", "1", &TWavletSettings::MinPeriod, 2},
        {"Вейвлет", "Минимум", "x", &TWavletSettings::MinPeriod, 3},
        {"Вейвлет", "Линии", "5", &TWavletSettings::LineCount, 20},
        {"Вейвлет", "Линии", "300", &TWavletSettings::LineCount, 300},
        {"Вейвлет", "Цвет", "2", &TWavletSettings::WavColor, 1},
        {"Вейвлет", "Цвет", "0", &TWavletSettings::WavColor, 0},
        {"Изолинии", "Число", "150", &TWavletSettings::IsoCount, 3},
        {"Изолинии", "Шаг", "-5", &TWavletSettings::IsoStep, 10},
        {"Скелет", "Диапазон", "101", &TWavletSettings::SkeletThreshold, 1},
        {"Скелет", "Диапазон", "0", &TWavletSettings::SkeletThreshold, 0},
        // Beyond what the settings dialog offers: its bounds.
        {"Вейвлет", "Линии", "16384", &TWavletSettings::LineCount, 500},
        {"Вейвлет", "Максимум", "1000000", &TWavletSettings::MaxPeriod, 99999},
        {"Вейвлет", "Минимум", "2147483647", &TWavletSettings::MinPeriod, 99998},
        {"Вейвлет", "Масштаб", "-5", &TWavletSettings::ManualScale, 0},
        {"Изолинии", "Тип", "7", &TWavletSettings::IsoType, 1},
    };
    for (const TCase &c : cases) {
        // Each case starts without a file, so the key under test is the only one in it and the
        // other settings take their defaults.
        QFile::remove(path);
        TIniFile(path).WriteString(U(c.section), U(c.key), QString::fromLatin1(c.value));
        TWavletSettings s;
        ASSERT_TRUE(ReadWavletSettings(path, s));
        EXPECT_EQ(s.*c.field, c.expected) << c.key << "=" << c.value;
    }
    QFile::remove(path);
    TIniFile ini(path);
    ini.WriteInteger(U("Вейвлет"), U("Минимум"), 30);
    ini.WriteInteger(U("Вейвлет"), U("Максимум"), 25);
    // The 7 must be read as automatic scaling switched on, while the 0 written next hides the
    // phase.
    ini.WriteInteger(U("Вейвлет"), U("Нормировка"), 7);
    ini.WriteInteger(U("Фаза"), QStringLiteral("Enabled"), 0);
    TWavletSettings s;
    ASSERT_TRUE(ReadWavletSettings(path, s));
    EXPECT_EQ(s.MinPeriod, 30);
    // A maximum of 25 lies below the minimum of 30, so it is replaced by the minimum plus ten.
    EXPECT_EQ(s.MaxPeriod, 40);
    // The largest minimum with a maximum below it: the maximum ten above would pass the largest
    // period (and, unbounded, the range of an int).
    for (int max : {5, 2147483647}) {
        ini.WriteInteger(U("Вейвлет"), U("Минимум"), 2147483647);
        ini.WriteInteger(U("Вейвлет"), U("Максимум"), max);
        TWavletSettings big;
        ASSERT_TRUE(ReadWavletSettings(path, big));
        // The cases above put the limit at 99999, so both passes end at 99998 and 99999 and the
        // maximum stays above the minimum.
        EXPECT_EQ(big.MinPeriod, kWavletPeriodLimit - 1) << max;
        EXPECT_EQ(big.MaxPeriod, kWavletPeriodLimit) << max;
    }
    EXPECT_TRUE(s.AutoScale);
    EXPECT_FALSE(s.ShowPhase);
    // A folder that does not exist cannot take the file.
    EXPECT_FALSE(WriteWavletSettings(dir.filePath(QStringLiteral("missing/wavelet.ini")), s));
}

TEST(WavletView, ZoomRangeOfTwoMarkers)
{
    int a = 0, b = 0;
    // 1000 samples in a plot 1140 wide: one pixel a sample.
    ASSERT_TRUE(WavletZoomRange(1140, 1000, 170, 370, a, b));
    // At this scale the sample number is the marker's position less 68: 170 gives 102 and 370
    // gives 302.
    EXPECT_EQ(a, 102);
    EXPECT_EQ(b, 302);
    // Markers given right to left must yield the same ascending range.
    ASSERT_TRUE(WavletZoomRange(1140, 1000, 370, 170, a, b));
    EXPECT_EQ(a, 102);
    EXPECT_EQ(b, 302);
    ASSERT_TRUE(WavletZoomRange(1140, 1000, 170, 1070, a, b));
    // The same offset would give 1002 for the marker at 1070, so the end is held at the last
    // sample.
    EXPECT_EQ(b, 1000);
    EXPECT_FALSE(WavletZoomRange(1140, 1000, 300, 300, a, b));
    // Both markers on the last sample: no range.
    EXPECT_FALSE(WavletZoomRange(1140, 1000, 1069, 1070, a, b));
}

TEST(WavletView, CommandsOfEachState)
{
    struct TCase {
        bool source, whole, transform, computing;
        TWavletCommands expected;
    };
    // Builds an expected state from six switches. Printing, layers, sections and the read-out go
    // together under one switch, loading and the parameters under another.
    auto cmd = [](bool save, bool zoomIn, bool zoomOut, bool compute, bool layers, bool idle) {
        TWavletCommands c;
        c.Save = save;
        c.Print = c.Layers = c.Sections = c.ReadOut = layers;
        c.ZoomIn = zoomIn;
        c.ZoomOut = zoomOut;
        c.Compute = compute;
        c.Load = c.Params = idle;
        return c;
    };
    // Zooming in is expected with the whole signal shown, zooming out with a part of it. Saving
    // needs a transform. A running computation turns every command off, and a missing source
    // leaves loading and the parameters.
    const TCase cases[] = {
        {true, true, false, false, cmd(false, true, false, true, false, true)},   // a signal, no transform
        {true, false, false, false, cmd(false, false, true, true, false, true)},  // zoomed
        {true, true, true, false, cmd(true, true, false, true, true, true)},      // a transform
        {true, true, true, true, cmd(false, false, false, false, false, false)},  // computing
        {false, true, false, false, cmd(false, false, false, false, false, true)},  // no source
    };
    for (const TCase &c : cases)
        EXPECT_EQ(WavletCommands(c.source, c.whole, c.transform, c.computing), c.expected)
            << c.source << c.whole << c.transform << c.computing;
}

TEST(WavletView, CellGreysAndTimeUnits)
{
    // With 1 as the last argument the maximum is black and zero is white; with 0 the scale is
    // reversed.
    EXPECT_EQ(WavletCellGrey(10, 10, 1), 0);
    EXPECT_EQ(WavletCellGrey(0, 10, 1), 255);
    EXPECT_EQ(WavletCellGrey(10, 10, 0), 255);
    EXPECT_EQ(WavletCellGrey(0, 10, 0), 0);
    EXPECT_EQ(WavletCellGrey(5, 10, 1), 127);  // 127.5 rounds to the even 128, 255 - 128
    // Here the rounded 128 is used as it stands, so the two scales still add up to 255.
    EXPECT_EQ(WavletCellGrey(5, 10, 0), 128);
    // The unit follows the size of the value, which is in seconds: 2 keeps the first unit, 0.5
    // goes to milliseconds with a factor of 0.001, and 0.0001 to the next smaller one.
    EXPECT_EQ(WavletTimeUnit(2).Text, 4541);
    EXPECT_EQ(WavletTimeUnit(0.5L).Text, 4542);
    EXPECT_EQ(WavletTimeUnit(0.5L).Factor, 0.001L);
    EXPECT_EQ(WavletTimeUnit(0.0001L).Text, 4543);
    EXPECT_EQ(LoadResText(4542), U("мс"));
}

TEST(WavletSettings, AnExistingFileKeepsItsOtherLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wavelet.ini"));
    {
        // The inner scope closes this file before the settings are written over it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Other]\r\nKey=5\r\n");
    }
    TWavletSettings s;
    s.LineCount = 77;
    ASSERT_TRUE(WriteWavletSettings(path, s));
    TWavletSettings back;
    ASSERT_TRUE(ReadWavletSettings(path, back));
    EXPECT_EQ(back.LineCount, 77);
    // A section the settings know nothing of has to survive the write.
    EXPECT_EQ(TIniFile(path).ReadInteger(QStringLiteral("Other"), QStringLiteral("Key"), 0), 5);
    // The second write meets a file that already holds the key; reading has to give 30 and not the
    // earlier 77.
    s.LineCount = 30;
    ASSERT_TRUE(WriteWavletSettings(path, s));
    ASSERT_TRUE(ReadWavletSettings(path, back));
    EXPECT_EQ(back.LineCount, 30);
}

TEST(WavletView, SettingsDialogChecks)
{
    struct TCase {
        int minP, maxP;
        bool manual;
        const char *scale;
        double maxAbs;
        int refused, accepted;
    };
    // The minimum has to be below the maximum, so 12 and 12 are refused. A manual scale has to be
    // a number above zero and no smaller than the signal's largest value: 4 against 4.5 is
    // refused, 5 against 5 passes. Spaces around the number are ignored, and without manual
    // scaling the text is not judged at all.
    const TCase cases[] = {
        {12, 12, false, "", 0, 4039, 0},  {13, 12, false, "", 0, 4039, 0},  {3, 12, true, "0", 5, 4040, 0},
        {3, 12, true, "-5", 0, 4040, 0},  {3, 12, true, "abc", 0, 4040, 0}, {3, 12, true, "4", 4.5, 4041, 0},
        {3, 12, true, "5", 5, 0, 5},      {3, 12, true, " 250 ", 7, 0, 250}, {3, 12, false, "xyz", 100, 0, 77},
    };
    for (const TCase &c : cases) {
        // A starting value that no case enters as its scale, so the last case can show that
        // automatic scaling leaves the variable alone.
        int scale = 77;
        EXPECT_EQ(CheckWavletParams(c.minP, c.maxP, c.manual, QString::fromLatin1(c.scale), c.maxAbs, scale), c.refused) << c.scale;
        if (c.refused == 0)
            EXPECT_EQ(scale, c.accepted) << c.scale;
    }
    // The step is lowered until count times step fits into 100 percent: 100 / 12 gives 8 and 100 /
    // 40 gives 2, while 10 times 10 fits exactly and stays.
    EXPECT_EQ(FitWavletIsoStep(12, 10), 8);
    EXPECT_EQ(FitWavletIsoStep(40, 5), 2);
    EXPECT_EQ(FitWavletIsoStep(10, 10), 10);
    // The frequency is 1 / (period * step), here 1 / 0.0003. The next line reaches 500000000,
    // which is shown as asterisks, and a step of zero gives a question mark instead of a division.
    EXPECT_EQ(WavletPeriodHzText(3, 0.0001L), QStringLiteral("3333"));
    EXPECT_EQ(WavletPeriodHzText(2, 1e-9L), QStringLiteral("*********"));
    EXPECT_EQ(WavletPeriodHzText(3, 0), QStringLiteral("(?)"));
    // The note has brackets of its own, so finding the name again has to stop at the first pair.
    // The number 007 in the line comes from the file's extension.
    const QString line = WavletListLine(QStringLiteral("w20240315.007"), QStringLiteral("15.03.2024"), U("насос [1]"));
    EXPECT_EQ(line, U("Вейвлет [w20240315.007] от 15.03.2024 №007    насос [1]"));
    EXPECT_EQ(WavletListLineName(line), QStringLiteral("w20240315.007"));
}

TEST(WavletSettings, SettingsTableRows)
{
    TWavletSettings s;
    s.IsoColorAverage = 0x123456;
    s.AutoScale = false;
    const auto rows = WavletSettingsTable(s);
    // The count is asserted first because the checks below index rows up to 23.
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0].Name, LoadResText(3602));
    EXPECT_EQ(rows[1].Value, QStringLiteral("3"));
    EXPECT_EQ(rows[3].Value, QStringLiteral("20"));
    EXPECT_EQ(rows[5].Value, QStringLiteral("False"));
    EXPECT_EQ(rows[9].Value, QStringLiteral("10") + LoadResText(3611));
    // Colours are stored with blue in the high byte: the default 16711680 is 0xFF0000 and gets the
    // name of blue, 65280 that of lime. A colour without a name, such as 0x123456, is written as
    // eight hex digits.
    EXPECT_EQ(rows[11].Value, QStringLiteral("clBlue"));
    EXPECT_EQ(rows[12].Value, QStringLiteral("$00123456"));
    EXPECT_EQ(rows[15].Value, QStringLiteral("1%"));
    EXPECT_EQ(rows[16].Value, QStringLiteral("clLime"));
    EXPECT_EQ(rows[23].Value, QStringLiteral("True"));
    // The blank rows that separate the groups of settings.
    for (int empty : {4, 7, 14, 17, 20})
        EXPECT_TRUE(rows[std::size_t(empty)].Name.isEmpty() && rows[std::size_t(empty)].Value.isEmpty()) << empty;
}

// wavelet.ini written, new or over an old one, on a disk that refuses the write: false with the
// reason, the old file byte for byte (or still none), no work file.
TEST(WavletSettings, AFailedWriteKeepsTheOldFileAndGivesTheReason)
{
    for (const bool existing : {false, true})
        for (const auto &p : writefail::Points) {
            SCOPED_TRACE(std::string(p.Name) + (existing ? ", over an old file" : ", a new file"));
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("wavelet.ini"));
            TWavletSettings s;
            if (existing)
                ASSERT_TRUE(WriteWavletSettings(path, s));
            // Taken after the old file is in place and before the failing write, so it describes
            // exactly what has to remain.
            const QByteArray old = writefail::ReadBytes(path);
            const QStringList before = writefail::Entries(dir.path());
            // Differs from the default of 20 in the old file, so a write that got through would
            // change the bytes.
            s.LineCount = 77;
            // The result is 0 when the lambda returns true, that is when the write was refused and
            // gave the reason expected at this point.
            const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
                QString why;
                return !WriteWavletSettings(path, s, &why) && why == writefail::ReasonAt(p.Point);
            });
            EXPECT_EQ(rc, 0) << "the write did not fail with its reason";
            EXPECT_EQ(writefail::ReadBytes(path), old);
            // A work file left behind would show up as an additional name in the folder.
            EXPECT_EQ(writefail::Entries(dir.path()), before);
        }
}
