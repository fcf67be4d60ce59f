// The device record converters: for each family a record built field by field from its byte
// layout converts into the expected records (titles, what they are, x axis, dates, samples).
#include "Records.h"
#include "IMPORT/convert/Dispatch.h"
#include "IMPORT/convert/Tavro4.h"
#include "IMPORT/link/LinkLog.h"
#include "core/SignalTypes.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {
QString U(const char *s) { return QString::fromUtf8(s); }
// Builds the tail of a title through the name functions for type and units, so the rows hold
// numbers instead of wording: TU(2, 4) is the short name of type 2 and the name of unit 4 in
// brackets.
QString TU(int type, int units) { return U(" [") + GetTipShortName(type) + U(", ") + GetEdIzmName(units) + U("]"); }

// One converted record as the test expects it. The rows fill it by position, and swapped values
// among the five integers would still compile, so keep the field order in step with the table.
struct TExpect {
    QString Title;
    int Type, Units, Flags, Tacho, Count;
    // LastX is compared on its own, not worked out from the other two. In TwoChannelSpectrum it is
    // 399 * 2.5 = 997.5, but channel 1 of NineChannel expects 0.5115 where 0.25 + 3 * 0.0005 would
    // give 0.2515.
    double FirstX, StepX, LastX, Peak, Rms;
    std::array<int, 6> Date;          // year, month, day, hour, minute, second
    std::vector<double> Samples;      // the first samples (all of them when as many as Count)
    int PhaseMark = -1;               // first byte of the attached phase table; -1: none attached
};

// Build is a function, not a finished record, so each test makes its own bytes. It takes no
// arguments; a builder that needs one, such as Tavro4OpenEnded, is wrapped in a lambda.
struct TCase {
    const char *Name;
    int Kind;
    std::function<records::TRec()> Build;
    std::vector<TExpect> Records;
    // Goes into the entry bytes passed beside the record. The Tavro4 rows set 7, which comes back
    // in the titles of their tacho records, while their other titles carry 31.
    std::uint16_t EntryNumber = 0;
};

// The titles of Tavro2 and NordaScope2 spell this date and time out as text, so a change here
// needs the same change there.
const std::array<int, 6> k2000 = {2000, 1, 1, 10, 20, 30};
const std::array<int, 6> kHead = {2022, 6, 7, 10, 20, 30};

// Each row pairs a device kind and a builder with the expected records, in the order the converter
// adds them. One kind may have several rows when it covers several layouts: 210 stands with
// LomexPacked, LomexSpectrum and LomexPlain. The two open-ended Tavro4 rows differ only in the
// builder's argument, 0xFFFFFFFF or 0, and expect the same three records of 100 samples.
std::vector<TCase> Cases()
{
    // The fourth decimal counts: 4 * 25.3999 = 101.5996, while 4 * 25.4 = 101.6 is off by 0.0004,
    // more than the 1e-4 allowed for samples and peak.
    const double inch = 25.3999;
    return {
        {"MultiItem", 12, records::MultiItem,
         {{U("Замер17 Канал 1") + TU(2, 4), 2, 4, 2, 0, 4, 0, 0.0005, 0.0015, 8, 0, k2000, {2, -4, 6, -8}},
          {U("Замер17 Канал 2") + TU(2, 4), 2, 4, 2, 0, 4, 0, 0.0005, 0.0015, 8, 0, k2000, {5, 6, 7, 8}},
          {U("Замер17 отметчик") + TU(2, 16), 2, 16, 2, 1, 4, 0, 0.0005, 0.0015, 100, 0, k2000, {0, 100, 0, 0}}}},
        {"MultiItemSyncWithMarks", 20, records::MultiItemMarks,
         {{U("Замер3") + TU(2, 16), 2, 16, 2, 1, 4, 0, 0.001, 0.003, 1.0, 0, {2000, 1, 1, 0, 0, 0}, {0, 15000, 0, 0}},
          {U("Замер3") + TU(2, 0), 2, 0, 2, 0, 4, 0, 0.001, 0.003, 40, 0, {2000, 1, 1, 0, 0, 0}, {10, -20, 30, -40}},
          {U("Замер3 Канал 7") + TU(4, 2048), 4, 2048, 2, 0, 2, 0, 10, 10, 2, 0, {2000, 1, 1, 0, 0, 0}, {1, 2}}}},
        {"TwoChannelSpectrum", 10, records::Orsel2Spectrum,
         {{U("Замер5 Канал 1") + TU(4, 2), 4, 2, 0, 0, 400, 0, 2.5, 997.5, 3, 3.5, {2021, 3, 4, 10, 20, 30}, {2, -3, 0}},
          {U("Замер5 Канал 2") + TU(4, 2), 4, 2, 0, 0, 400, 0, 2.5, 997.5, 18, 0, {2021, 3, 4, 10, 20, 30}, {0, 0, 18}}}},
        {"TwoChannelTimeOfChannel2", 10, records::Orsel2TimeChannel2,
         {{U("Замер5 Канал 2") + TU(2, 4), 2, 4, 2, 0, 1024, 0, 0.001, 1.023, 3, 0, {2021, 3, 4, 10, 20, 30}, {2, -3, 0}}}},
        {"TwoChannelPowerWithMarks", 50, records::NivraPower,
         {{U("Замер5 Канал 1") + TU(2, 512), 2, 512, 2, 0, 4, 0, 0.5, 1.5, 40, 0, {2021, 3, 4, 10, 20, 30}, {10, 20, 30, 40}},
          {U("Замер5 Канал 2") + TU(2, 512) + U("отметчик"), 2, 512, 2, 0, 4, 0, 0.5, 1.5, 1, 0, {2021, 3, 4, 10, 20, 30}, {0, 1, 0, 0}}}},
        {"TwoChannelChecked", 60, records::VikAntes,
         {{U("Замер5 Канал 2") + TU(2, 2), 2, 2, 0, 0, 4, 0, 0.002, 0.006, 6, 2.5, {2021, 3, 4, 10, 20, 30}, {3, -3, 6, -6}}}},
        {"ThreeChannelInchBased", 11, records::Rev1,
         {{U("Замер5 Канал 1") + TU(2, 2), 2, 2, 2, 0, 4, 0, 0.001, 0.003, 4 * inch, 2 * inch, kHead, {inch, 2 * inch, 3 * inch, 4 * inch}},
          {U("Замер5 отметчик") + TU(2, 16), 2, 16, 2, 1, 4, 0, 0.001, 0.003, 5, 0, kHead, {0, 5, 0, 5}}}},
        {"ThreeChannelWideBlock", 120, records::OrselS,
         {{U("Замер5 Канал 1") + TU(2, 1), 2, 1, 2, 0, 4, 0, 0.001, 0.003, 8, 1.5, kHead, {2, -4, 6, -8}},
          {U("Замер5 Отметчик") + TU(2, 16), 2, 16, 2, 1, 4, 0, 0.001, 0.003, 1, 0, kHead, {1, 0, 1, 0}}}},
        {"NineChannel", 70, [] { return records::Orsel8(); },
         {{U("Замер9 Отметчик") + TU(2, 16), 2, 16, 2, 1, 4, 0, 0.0005, 0.0015, 1, 0, kHead, {0, 1, 0, 1}},
          {U("Замер9 Канал 1") + TU(2, 4), 2, 4, 2, 0, 4, 0.25, 0.0005, 0.5115, 4, 1.25, kHead, {1, -2, 3, -4}},
          {U("Замер9 Канал 3") + TU(4, 2), 4, 2, 2, 0, 4, 0, 2.5, 7.5, 8, 0, kHead, {2, 4, 6, 8}}}},
        {"Tavro2", 230, records::Tavro2,
         {{U("Вход 1   №005 в 10:20:30 от 01.01.2000") + TU(2, 2), 2, 2, 0, 0, 2, 0.5, 0.001, 0.501, 4, 0, k2000, {3, -4}},
          {U("Отметчик №005 в 10:20:30 от 01.01.2000") + TU(4, 16), 4, 16, 0, 1, 1, 0, 2.5, 0, 10, 0, k2000, {10}}}},
        {"NordaScope2", 220, records::NordaScope2,
         {{U("Замер    №008 в 10:20:30 от 01.01.2000") + TU(512, 16), 512, 16, 0, 0, 3, 0, 0.5, 1.0, 1, 0, k2000, {-1, 0, 1}},
          {U("Замер    №008 в 10:20:30 от 01.01.2000") + TU(4, 2), 4, 2, 0, 0, 1, 0, 2.0, 0, 5, 0, k2000, {5}}}},
        {"LomexPacked", 210, records::LomexPacked,
         {{U("Замер    №012") + TU(2, 1), 2, 1, 0, 0, 5, 0, 0.001, 0.004, 5, 0, {2020, 5, 6, 7, 8, 9}, {0, 0, 0, 0, 5}}}},
        {"LomexSpectrum", 210, records::LomexSpectrum,
         {{U("Замер    №012") + TU(4, 1), 4, 1, 0, 0, 400, 0, 2.5, 997.5, 12.5, 0, {2020, 5, 6, 7, 8, 9}, {12.5, 3.0, 0}}}},
        {"LomexPlain", 210, records::LomexPlain,
         {{U("Замер    №012") + TU(2, 4), 2, 4, 0, 0, 2048, 0, 1.0 / 2047, 1.0, 10, 0, {2020, 5, 6, 7, 8, 9}, {10, -5, 0}}}},
        {"Tavro4Spectra", 240, records::Tavro4Spectra,
         {{U("Замер 31 #1") + TU(4, 4), 4, 4, 0, 0, 2, 0, 2.5, 2.5, 2, 0, {2023, 2, 14, 11, 12, 13}, {1, -2}, 1},
          {U("Замер 31 #2") + TU(4, 2), 4, 2, 0, 0, 2, 0, 2.5, 2.5, 6, 0, {2023, 2, 14, 11, 12, 13}, {4, 6}, 2},
          {U("Замер 31 #3") + TU(4, 1), 4, 1, 0, 0, 2, 0, 2.5, 2.5, 4, 0, {2023, 2, 14, 11, 12, 13}, {-2, 4}, 3}},
         7},
        {"Tavro4Tacho", 243, records::Tavro4Tacho,
         {{U("Замер 31 #1") + TU(2, 4), 2, 4, 2, 0, 2, 0, 0.001, 0.001, 3, 0, {2023, 2, 14, 11, 12, 13}, {3, -3}},
          {U("Замер 7 отметчик") + TU(2, 16), 2, 16, 2, 1, 3, 0, 0.001, 0.002, 1000, 0, {2023, 2, 14, 11, 12, 13}, {0, 1000, 0}}},
         7},
        {"Tavro4OpenEnded", 240, [] { return records::Tavro4OpenEnded(0xFFFFFFFF); },
         {{U("Замер 31 #1") + TU(2, 4), 2, 4, 2, 0, 100, 0, 0.001, 0.099, 99, 0, {2023, 2, 14, 11, 12, 13}, {0, 1, 2}},
          {U("Замер 7 отметчик") + TU(2, 16), 2, 16, 2, 1, 100, 0, 0.001, 0.099, 1000, 0, {2023, 2, 14, 11, 12, 13}, {1000, 1000}},
          {U("Замер 31 #3") + TU(2, 2), 2, 2, 2, 0, 100, 0, 0.001, 0.099, 198, 0, {2023, 2, 14, 11, 12, 13}, {0, 2, 4}}},
         7},
        {"Tavro4OpenEndedOfLength0", 240, [] { return records::Tavro4OpenEnded(0); },
         {{U("Замер 31 #1") + TU(2, 4), 2, 4, 2, 0, 100, 0, 0.001, 0.099, 99, 0, {2023, 2, 14, 11, 12, 13}, {0, 1, 2}},
          {U("Замер 7 отметчик") + TU(2, 16), 2, 16, 2, 1, 100, 0, 0.001, 0.099, 1000, 0, {2023, 2, 14, 11, 12, 13}, {1000, 1000}},
          {U("Замер 31 #3") + TU(2, 2), 2, 2, 2, 0, 100, 0, 0.001, 0.099, 198, 0, {2023, 2, 14, 11, 12, 13}, {0, 2, 4}}},
         7},
    };
}

// GoogleTest finds this through the namespace of its argument, so it has to stay beside TCase;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const TCase &c, std::ostream *os) { *os << c.Name; }

class Families : public ::testing::TestWithParam<TCase> {
protected:
    // The level is not put back afterwards, so the logger stays silent for later tests in the same
    // process unless they set it again.
    void SetUp() override { LinkLog()->set_level(spdlog::level::off); }
};

TEST_P(Families, RecordConvertsToTheExpectedRecords)
{
    const TCase &c = GetParam();
    const records::TRec rec = c.Build();
    TImportZamerList list;
    TConvertSink sink;
    sink.List = &list;
    std::array<std::uint8_t, 64> entry{};
    // The number is stored low byte first: 7 gives 7 and 0, and 0x1234 would give 0x34 and 0x12.
    // The other entry bytes stay 0.
    entry[2] = std::uint8_t(c.EntryNumber);
    entry[3] = std::uint8_t(c.EntryNumber >> 8);
    TConvertInput in{rec.Span(), c.Kind, entry.data()};
    const TConvertResult r = ConvertDeviceRecord(in, sink);
    EXPECT_EQ(r.Answer, 1) << r.Failure.toStdString();
    // This one must stop the test, because the loop uses the index of list to read c.Records.
    ASSERT_EQ(list.size(), c.Records.size()) << r.Failure.toStdString();
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        const TImportZamer &z = *list[i];
        const TExpect &e = c.Records[i];
        EXPECT_EQ(z.Title, e.Title);
        EXPECT_EQ(z.SignalType, e.Type);
        EXPECT_EQ(z.Units, e.Units);
        EXPECT_EQ(z.Flags, e.Flags);
        EXPECT_EQ(z.Tacho, e.Tacho);
        EXPECT_EQ(z.SampleCount, e.Count);
        // Checked against Count, since a row may list just the first few samples: LomexPlain names
        // 3 of its 2048.
        EXPECT_EQ(z.Samples.size(), std::size_t(e.Count));
        EXPECT_NEAR(z.FirstX, e.FirstX, 1e-9);
        EXPECT_NEAR(z.StepX, e.StepX, 1e-9);
        // In a record of 2048 samples, a step wrong by 1e-9 would move a last x computed from it
        // by about 2e-6, so this check can catch what the one on StepX lets through.
        EXPECT_NEAR(z.LastX, e.LastX, 1e-6);
        EXPECT_NEAR(z.Peak, e.Peak, 1e-4);
        EXPECT_NEAR(z.Rms, e.Rms, 1e-4);
        EXPECT_EQ(z.PhaseOffset, 0);
        EXPECT_EQ((std::array<int, 6>{z.Year, z.Month, z.Day, z.Hour, z.Minute, z.Second}), e.Date);
        // A wrong sample count does not stop the test above, so the second bound keeps the loop
        // inside a result that came out too short.
        for (std::size_t j = 0; j < e.Samples.size() && j < z.Samples.size(); ++j)
            EXPECT_NEAR(z.Samples[j], e.Samples[j], 1e-4) << "sample " << j;
        std::int32_t size = 0;
        // The phase table is looked up by its tag among the blocks attached to the record, and
        // size receives its length.
        const std::uint8_t *phase = FindImportZamerBlock(z, kImportZamerPhaseCalibrationTag, size);
        if (e.PhaseMark < 0) {
            EXPECT_EQ(phase, nullptr);
        } else {
            // Stops here on a missing table, because phase[0] is read below.
            ASSERT_NE(phase, nullptr);
            EXPECT_EQ(size, kTavro4PhaseTableSize);
            // The three records of Tavro4Spectra expect 1, 2 and 3, which shows that each got its
            // own table and not a copy of the first.
            EXPECT_EQ(phase[0], e.PhaseMark);
        }
    }
}

// Covers both tests of the fixture, also the one defined below, because GoogleTest expands the
// parameters only when the program runs. The case name becomes the end of the test name, so it
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Converters, Families, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase> &info) { return std::string(info.param.Name); });

// Cutting a record anywhere never reads past it: every record made holds the samples it says,
// and one cut inside the fixed part gives no records at all.
TEST_P(Families, TruncatedRecordsMakeOnlyWholeRecords)
{
    const TCase &c = GetParam();
    const records::TRec rec = c.Build();
    // The uncut record gives this many, so a cut one may give fewer but not more.
    std::size_t fullRecords = c.Records.size();
    // Tries every length from 0 up to one byte short of the whole; the full length is left to the
    // test above. List and sink are made anew for each cut, so records of one cut are not counted
    // in the next.
    for (std::size_t n = 0; n < rec.B.size(); ++n) {
        TImportZamerList list;
        TConvertSink sink;
        sink.List = &list;
        // There are no entry bytes here, unlike in the test above, so a converter that uses the
        // entry number has to accept a null pointer.
        TConvertInput in{rec.Span().first(n), c.Kind, nullptr};
        const TConvertResult r = ConvertDeviceRecord(in, sink);
        ASSERT_LE(list.size(), fullRecords) << "cut at " << n;
        for (const TImportZamerPtr &z : list)
            ASSERT_EQ(z->Samples.size(), std::size_t(z->SampleCount)) << "cut at " << n;
        // The limit is shared by all rows: a cut to 44 bytes is the last that must give nothing,
        // and from 45 on either outcome is accepted. A new family that can yield a record from
        // fewer bytes would fail here.
        if (n < 45)
            EXPECT_TRUE(list.empty()) << "cut at " << n;
        // The rule runs one way: an empty list requires the answer 0, while the answer for a
        // partly converted record is left open.
        if (list.empty())
            EXPECT_EQ(r.Answer, 0) << "cut at " << n << ": a record that gives nothing is refused, so its file is kept";
    }
}
}  // namespace
