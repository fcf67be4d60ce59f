// Harmonics typed into a table, checked and written as a measurement of harmonic sets of the
// fixture pump, then read back.
#include "IMPORT/rasklad/HandHarmonics.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"

#include <gtest/gtest.h>
#include <cmath>

TEST(HandHarmonics, CellsTablesAndDefaults)
{
    struct Cell {
        const char *text;
        bool ok;
        double value;
    };
    // A comma or a point serves as the decimal sign, and a blank cell is valid and counts as 0.
    // Text with two points or with letters is refused.
    const Cell cells[] = {{"1,5", true, 1.5}, {"1.5", true, 1.5}, {"  7 ", true, 7}, {"", true, 0}, {"   ", true, 0},
                          {"1.2.3", false, 0}, {"abc", false, 0}, {"0", true, 0}};
    for (const Cell &c : cells) {
        // Starts at -1, so a blank cell passes only if the parser writes the 0 itself.
        double v = -1;
        EXPECT_EQ(ParseCellValue(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
    const std::vector<QString> five = HandDefaultFrequencies(true);
    ASSERT_EQ(five.size(), 19u);
    EXPECT_EQ(five.front(), "50.0");
    EXPECT_EQ(five.back(), "950.0");
    EXPECT_EQ(HandDefaultFrequencies(false), std::vector<QString>{QString()});

    THandTable t;
    t.Freq = {"50", "100", "150"};
    // Rows are lines and columns are channels. A typed 0 counts as nothing entered, as the second
    // cell shows.
    t.Values = {{"", "0"}, {"", ""}, {"", ""}};
    t.Rms = {"", ""};
    THandCheck c = CheckHandTable(t);
    EXPECT_TRUE(c.Ok);
    EXPECT_FALSE(c.AnyValue);  // nothing entered: the "no parameters" notice
    t.Values[1][1] = "2,5";
    t.Values[2][0] = "1.2.3";
    c = CheckHandTable(t);
    EXPECT_FALSE(c.Ok);
    EXPECT_EQ(c.Line, 2);
    EXPECT_EQ(c.Channel, 1);
}

TEST(HandHarmonics, TheTableIsWrittenAsHarmonicSets)
{
    fixture::TArchiveFixture fx;
    ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
    auto *pump = Child<TAgregatDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), QString::fromUtf8("Станция 1")), QString::fromUtf8("Насос 1"));
    ASSERT_NE(pump, nullptr);
    const int n = pump->GetChannelCount();
    THandTable t;
    // The third frequency is not a number, but its row holds no values, so the table can still be
    // written.
    t.Freq = {"25", "50", "abc", "75"};
    t.Values.assign(4, std::vector<QString>(std::size_t(n)));
    t.Rms.assign(std::size_t(n), QString());
    t.Values[0][0] = "1,5";
    t.Values[1][0] = "3";
    t.Values[3][0] = "0";  // no line
    t.Values[1][2] = "0.8";
    t.Rms[0] = "2.25";
    TTechParamLines lines;
    lines.Lines[0] = "1480";
    lines.Lines[1] = "x";
    lines.Lines[50] = QString::fromUtf8("вручную");
    QString file;
    pump->EnsureChildren();
    const int before = pump->Children->Count();
    ASSERT_EQ(WriteHandHarmonics(pump, t, EncodeDate(2024, 4, 2) + EncodeTime(9, 5, 0), 2, true, lines, &file), THandWriteResult::Written);
    EXPECT_EQ(pump->Children->Count(), before + 1);

    TZamerFile z(file);
    EXPECT_EQ(z.GetTitle().Date, (TZamerDate{2024, 4, 2}));
    EXPECT_EQ(z.GetInfo().Note, QString::fromUtf8("вручную"));
    EXPECT_EQ(z.GetInfo().UnboundCount, 0);
    double rpm = 0;
    EXPECT_TRUE(z.GetTechParam(70, rpm));
    EXPECT_DOUBLE_EQ(rpm, 1480);
    double none = 0;
    EXPECT_FALSE(z.GetTechParam(71, none));
    const TZamerParams p = z.GetParams();
    EXPECT_EQ(p.TypeMask, 64u);
    EXPECT_EQ(p.UnitsMask, 2u);
    EXPECT_EQ(p.TachoMask, 4u);
    EXPECT_EQ(p.SyncMask, 4u);
    // The highest frequency in the table counts, although the 0 typed at 75 Hz gives no line;
    // channel 1's XLast below is 75 too, with its last line at 50.
    EXPECT_EQ(p.FMax, 75u);
    EXPECT_EQ(p.DFMax, 1000u);
    EXPECT_EQ(p.Samples, 2u);
    EXPECT_EQ(p.Volume, std::int16_t(std::nearbyint(2.0 / n * 100)));

    TZamerChannelHeader h;
    z.GetChannelHeader(1, h);
    EXPECT_EQ(h.SignalType, 64);
    EXPECT_EQ(h.Units, 2);
    EXPECT_EQ(h.PointCount, 2);
    // The typed RMS is kept; computed from the peaks 1.5 and 3 it would be sqrt((2.25 + 9) / 2),
    // about 2.37.
    EXPECT_DOUBLE_EQ(h.Skz, 2.25);
    EXPECT_DOUBLE_EQ(h.Peak, 3);
    EXPECT_DOUBLE_EQ(h.XLast, 75);
    std::vector<double> s(16);
    // The result is in bytes: two lines of four doubles each (frequency, amplitude and two zeros)
    // make 2 * 4 * 8 = 64. The buffer has room for four lines.
    ASSERT_EQ(z.ReadSamples(1, s.data(), std::int32_t(s.size() * sizeof(double))), 8 * 8);
    EXPECT_EQ(std::vector<double>(s.begin(), s.begin() + 8), (std::vector<double>{25, 1.5, 0, 0, 50, 3, 0, 0}));
    z.GetChannelHeader(3, h);
    EXPECT_EQ(h.PointCount, 1);
    EXPECT_DOUBLE_EQ(h.Peak, 0.8);
    // No RMS typed for it: the RMS of its lines (peak amplitudes) is written.
    EXPECT_NEAR(h.Skz, 0.8 / std::sqrt(2.0), 1e-12);
    z.GetChannelHeader(2, h);
    EXPECT_EQ(h.SignalType, 0);  // a column without numbers is not written
    FreeArchiveRoot();
}
