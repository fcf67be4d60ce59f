// Damaged records: a count, size or offset that states more than the record holds, a zero
// rate or count that a step would be divided by, a failed checksum. The record is refused with
// a reason and makes nothing, or, where the damage is one channel's, that channel is left out.
#include "Records.h"
#include "IMPORT/convert/Dispatch.h"
#include "IMPORT/convert/MultiItem.h"
#include "IMPORT/convert/NineChannel.h"
#include "IMPORT/convert/ThreeChannel.h"
#include "IMPORT/link/LinkLog.h"

#include <QRegularExpression>
#include <QString>
#include <functional>
#include <gtest/gtest.h>

namespace {
using records::TRec;

// Runs damaged device records through the converters and then checks the channel readers and less
// common formats directly. Each TDamage row holds a recipe for one broken record; the
// parameterised test builds it, passes it to ConvertDeviceRecord with a sink that points at a
// local list, and compares the answer, the reason and the number of records made. The plain tests
// below start from the same record builders, change a few fields and inspect the records that come
// out. Where a changed field lies in a checksummed block, the sum is written again after the
// change, unless the wrong sum is the damage itself.
struct TDamage {
    const char *Name;
    int Kind;
    // A recipe and not a finished record: the bytes are built when the test body calls it, so
    // cases share no buffer and listing them at registration builds no record.
    std::function<TRec()> Build;
    int RecordsLeft;  // 0: the whole record is refused
};

// GoogleTest finds this overload through the namespace of TDamage and prints the row's name in
// failure messages; without it the parameter would be dumped as raw bytes.
void PrintTo(const TDamage &d, std::ostream *os) { *os << d.Name; }

// Takes the record by value, so the change works on a private copy and the result can be returned
// from a one-line lambda. The change may also lengthen the record, since the TRec writers grow the
// buffer when an offset lies past its end.
TRec With(TRec r, const std::function<void(TRec &)> &change)
{
    change(r);
    return r;
}

// To add a case, give it a unique name, the device kind that selects the converter, the recipe and
// the number of records that survive. The local using directive lets the lambdas name the record
// builders without a prefix.
std::vector<TDamage> Damages()
{
    using namespace records;
    // The last number of a row follows from where the damage lies. Cutting the two-channel header
    // to 286 bytes leaves 0 records, while keeping 287 + 1000 = 1287 bytes of Orsel2Spectrum loses
    // only the second channel and leaves 1. NordaDataWrongSum flips one bit with an exclusive-or,
    // so the last byte differs whatever it held.
    return {
        {"MultiItemNoItems", 12, [] { return With(MultiItem(), [](TRec &r) { r.I32(16, 0); }); }, 0},
        {"MultiItemNegativeItems", 12, [] { return With(MultiItem(), [](TRec &r) { r.I32(16, -3); }); }, 0},
        {"MultiItemMoreItemsThanBytes", 71, [] { return With(MultiItem(), [](TRec &r) { r.I32(16, 1 << 30); }); }, 0},
        {"MultiItemFirstItemOutside", 140, [] { return With(MultiItem(), [](TRec &r) { r.U32(20, 0xFFFFFFF0u); }); }, 0},
        {"MultiItemChainLoopsBack", 12, [] { return With(MultiItem(), [](TRec &r) { r.I32(16, 10).U32(36, 28); }); }, 1},
        {"MultiItemCountBeyondItsData", 12, [] { return With(MultiItem(), [](TRec &r) { r.I32(100 + 4, 5); }); }, 2},
        {"MultiItemNegativeCount", 12, [] { return With(MultiItem(), [](TRec &r) { r.I32(292 + 4, -1); }); }, 2},
        {"MultiItemSamplesOutside", 12, [] { return With(MultiItem(), [](TRec &r) { r.U32(484 + 156, 0xFFFFFFFEu); }); }, 2},
        {"TwoChannelShortHeader", 10, [] { TRec r = TwoChannelHeader(3, 2, 1); r.B.resize(286); return r; }, 0},
        {"TwoChannelSpectrumOfNoLines", 10, [] { return With(Orsel2Spectrum(), [](TRec &r) { r.U16(58, 0); }); }, 0},
        {"TwoChannelTimeOfNoSamples", 10, [] { return With(Orsel2TimeChannel2(), [](TRec &r) { r.U16(56, 0); }); }, 0},
        {"TwoChannelMoreSamplesThanData", 10, [] { return With(Orsel2TimeChannel2(), [](TRec &r) { r.U16(56, 60000); }); }, 0},
        {"TwoChannelSecondChannelCut", 10, [] { TRec r = Orsel2Spectrum(); r.B.resize(287 + 1000); return r; }, 1},
        {"PowerRecordOfNoSamples", 50, [] { return With(NivraPower(), [](TRec &r) { r.U16(56, 0); }); }, 0},
        {"PowerRecordMarksPastTheEnd", 50, [] { return With(NivraPower(), [](TRec &r) { r.U16(58, 500); }); }, 1},
        {"CheckedHeaderWrongSum", 60, [] { return With(VikAntes(), [](TRec &r) { r.U16(43, 0x1234); }); }, 0},
        {"CheckedHeaderNotAMeasurement", 60, [] { return With(VikAntes(), [](TRec &r) { r.U8(0, 3).Sum(43, 0, 43); }); }, 0},
        {"CheckedHeaderOfNoSamples", 60, [] { return With(VikAntes(), [](TRec &r) { r.U16(56, 0).Sum(43, 0, 43); }); }, 0},
        {"TwoChannelWithoutChannels", 10, [] { return With(Orsel2Spectrum(), [](TRec &r) { r.U8(45, 4); }); }, 0},
        {"ThreeChannelWithoutChannels", 61, [] { return With(Rev1(), [](TRec &r) { r.U8(45, 0); }); }, 0},
        {"WideBlockWithoutChannels", 120, [] { return With(OrselS(), [](TRec &r) { r.U8(45, 0x08); }); }, 0},
        {"NineChannelWithoutChannels", 70,
         [] {
             return With(Orsel8(), [](TRec &r) {
                 // Clears the 32-bit field at the same place in three 116-byte entries: for 0, 1
                 // and 3 the offsets are 133, 249 and 481. Entry 2 is left as the builder made it.
                 for (int c : {0, 1, 3})
                     r.I32(61 + 72 + 116 * std::size_t(c), 0);
                 // The sum covers the 1228 bytes from 61 and is stored at 61 + 1224 = 1285. It has
                 // to come after the loop; with a stale sum the record would be refused as in
                 // NineChannelTableWrongSum, and the case would not reach the missing channels.
                 r.BlockSum(61, 1228, 1224);
             });
         },
         0},
        {"ThreeChannelShortBlock", 11, [] { TRec r = Rev1(); r.B.resize(45 + 241); return r; }, 0},
        {"ThreeChannelOfNoSamples", 11, [] { return With(Rev1(), [](TRec &r) { r.U16(45 + 11, 0); }); }, 0},
        {"ThreeChannelMoreSamplesThanData", 61, [] { return With(Rev1(), [](TRec &r) { r.U16(45 + 11, 0xFFFF); }); }, 0},
        {"WideBlockNegativeCount", 120, [] { return With(OrselS(), [](TRec &r) { r.I32(45 + 11, -4); }); }, 0},
        {"WideBlockHugeCount", 120, [] { return With(OrselS(), [](TRec &r) { r.I32(45 + 11, 0x7FFFFFFF); }); }, 0},
        {"NineChannelHeadWrongSum", 70, [] { return With(Orsel8(), [](TRec &r) { r.U16(43, 1); }); }, 0},
        {"NineChannelTableWrongSum", 70, [] { return With(Orsel8(), [](TRec &r) { r.U8(61 + 500, 1); }); }, 0},
        {"NineChannelSpectrumDivisor0", 70, [] { return Orsel8(0); }, 2},
        {"NineChannelSizePastTheEnd", 70,
         [] { return With(Orsel8(), [](TRec &r) { r.I32(61 + 72 + 116 * 3 + 96, 1 << 20).BlockSum(61, 1228, 1224); }); }, 2},
        {"NineChannelCountBeyondSize", 70,
         [] { return With(Orsel8(), [](TRec &r) { r.I32(61 + 72 + 116 + 36, 5).BlockSum(61, 1228, 1224); }); }, 2},
        {"Tavro2EmptyBlock", 230, [] { return With(Tavro2(), [](TRec &r) { r.U16(100, 0).BlockSum(100, 1920, 1918); }); }, 0},
        {"Tavro2WrongSum", 230, [] { return With(Tavro2(), [](TRec &r) { r.U8(100 + 1000, 7); }); }, 0},
        {"Tavro2ShortConfiguration", 230, [] { return With(Tavro2(), [](TRec &r) { r.I32(44, 1000); }); }, 0},
        {"Tavro2ConfigurationPastTheEnd", 230, [] { return With(Tavro2(), [](TRec &r) { r.I32(44, 1 << 30); }); }, 0},
        {"Tavro2NegativeDataSize", 230, [] { return With(Tavro2(), [](TRec &r) { r.I32(48, -1); }); }, 0},
        {"Tavro2CountPastTheData", 230,
         [] { return With(Tavro2(), [](TRec &r) { r.I32(100 + 400 + 88 + 16, 1 << 28).BlockSum(100, 1920, 1918); }); }, 1},
        {"NordaDataWrongSum", 220, [] { TRec r = NordaScope2(); r.B.back() ^= 1; return r; }, 0},
        {"NordaBlockWrongSum", 220, [] { return With(NordaScope2(), [](TRec &r) { r.U8(100 + 200, 1); }); }, 0},
        {"NordaCountPastTheData", 220,
         [] { return With(NordaScope2(), [](TRec &r) { r.I32(100 + 128 + 32, 100).BlockSum(100, 348, 346); }); }, 1},
        {"LomexShort", 210, [] { TRec r = LomexPacked(); r.B.resize(26 + 4967); return r; }, 0},
        {"LomexNoContent", 210, [] { return With(LomexPacked(), [](TRec &r) { r.U8(26 + 4, 0); }); }, 0},
        {"LomexTimeWrongSum", 210, [] { return With(LomexPlain(), [](TRec &r) { r.U16(26 + 68, 31); }); }, 0},
        {"LomexSpectrumWrongSum", 210, [] { return With(LomexSpectrum(), [](TRec &r) { r.U16(26 + 4164, 1); }); }, 0},
        {"LomexPackedRate0", 210, [] { return With(LomexPacked(), [](TRec &r) { r.U32(26 + 20, 0); }); }, 0},
        {"LomexPlainOfOneWord", 210, [] { return With(LomexPlain(), [](TRec &r) { r.U16(26 + 16, 1); }); }, 0},
        {"LomexMoreWordsThanTheBlock", 210, [] { return With(LomexPlain(), [](TRec &r) { r.U16(26 + 16, 3000); }); }, 0},
        {"LomexMoreLinesThanTheBlock", 210, [] { return With(LomexSpectrum(), [](TRec &r) { r.U16(26 + 18, 401); }); }, 0},
        {"Tavro4NoContainer", 240, [] { return With(Tavro4Spectra(), [](TRec &r) { r.U32(9, 0); }); }, 0},
        {"Tavro4NoTimeItem", 240,
         [] { return Image({{1, 0, Tavro4Config({{0, 0, 0, 1.0f, 2, 4}}, 0, 1)}, {8, 1, Tavro4Date()}, {2, 2, Words({1, 2})}}); }, 0},
        {"Tavro4ConfigurationTooLong", 240,
         [] { return Image({{1, 0, TRec(3209)}, {8, 1, Tavro4Date()}, {7, 2, Tavro4Time()}}); }, 0},
        {"Tavro4CountBeyondItsItem", 243,
         [] { return With(Tavro4Spectra(), [](TRec &r) { r.I32(9 + 16 + 28 + 696 + 44 + 12, 3); }); }, 2},
    };
}

class Damaged : public ::testing::TestWithParam<TDamage> {
protected:
    // Every case provokes a refusal or a lost channel, so the shared log is silenced to keep
    // expected messages out of the test output.
    void SetUp() override { LinkLog()->set_level(spdlog::level::off); }
};

TEST_P(Damaged, RecordIsRefusedOrLosesOnlyTheDamagedChannel)
{
    const TDamage &d = GetParam();
    // The span given to the converter is a view of this record's bytes, so the record is kept in a
    // local for the whole test and not built inside the call.
    const TRec rec = d.Build();
    TImportZamerList list;
    TConvertSink sink;
    sink.List = &list;
    const TConvertResult r = ConvertDeviceRecord({rec.Span(), d.Kind, nullptr}, sink);
    // Applies to partly converted records too: with RecordsLeft 1 or 2 the answer is 1, yet the
    // reason for the dropped channel must still be reported.
    EXPECT_FALSE(r.Failure.isEmpty()) << "a refusal says why";
    // The user reads what kind of damage it is in Russian; the converter's words stay in the trace.
    const QString told = ConvertFailureForUser(r.Failure);
    // A converter reason with no user text of its own would fall back to the unknown message. This
    // check makes a newly worded reason fail here until it is given a translation.
    EXPECT_NE(told, ConvertFailureUnknown()) << r.Failure.toStdString();
    // One Latin letter is enough to fail, which catches converter wording that leaks into the
    // Russian text.
    EXPECT_FALSE(told.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << told.toStdString();
    // Counts what reached the list, so a refused record that had already added a channel before
    // the damage was found fails here as well.
    EXPECT_EQ(list.size(), std::size_t(d.RecordsLeft)) << r.Failure.toStdString();
    EXPECT_EQ(r.Answer, d.RecordsLeft > 0 ? 1 : 0);
    for (const TImportZamerPtr &z : list) {
        // Surviving channels must be consistent in themselves: code that walks SampleCount entries
        // of Samples would otherwise run past the end or miss data.
        EXPECT_EQ(z->Samples.size(), std::size_t(z->SampleCount));
        // A division by a zero rate or count would show up here as infinity or not-a-number.
        EXPECT_TRUE(std::isfinite(z->StepX) && std::isfinite(z->LastX));
    }
}

// The generator turns the row's Name into the test name, so names must be unique and hold only
// letters, digits and underscores; GoogleTest does not accept other characters or duplicates.
INSTANTIATE_TEST_SUITE_P(Converters, Damaged, ::testing::ValuesIn(Damages()),
                         [](const ::testing::TestParamInfo<TDamage> &info) { return std::string(info.param.Name); });

// The channel operations the route download calls read from where the cursor stands.
TEST(ChannelOperations, ReadFromTheCursorAndRefuseWhatIsNotThere)
{
    LinkLog()->set_level(spdlog::level::off);
    const TRec rec = records::Rev1();
    const auto head = rec.Span().first(45), block = rec.Span().subspan(45, 242);
    // The cursor starts at 45 + 242 = 287, just past the head and the block, where the samples
    // begin. The same cursor serves all the calls below, so their order matters.
    TRecordCursor cur(rec.Span(), 45 + 242);
    EXPECT_EQ(ImportOrsel2MRev1Channel(cur, head, block, 1), nullptr) << "channel 2 is not present";
    TImportZamerPtr first = ImportOrsel2MRev1Channel(cur, head, block, 0);
    ASSERT_NE(first, nullptr);
    // The position is 287 + 8 = 295 after two calls, so the refused request for channel 2 must not
    // have consumed anything.
    EXPECT_EQ(cur.Pos(), std::size_t(45 + 242 + 8));
    // Index 2 reads on from 295, where the first channel stopped, and yields the record flagged as
    // tacho.
    TImportZamerPtr mark = ImportOrsel2MRev1Channel(cur, head, block, 2);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->Tacho, 1);
    QString why;
    // The same index 0 succeeded earlier; now the cursor has no samples left, so the result is
    // null and the reason goes to the optional last argument.
    EXPECT_EQ(ImportOrsel2MRev1Channel(cur, head, block, 0, &why), nullptr) << "no samples left";
    EXPECT_FALSE(why.isEmpty());

    const TRec s = records::OrselS();
    // The size is a product, here 2 * 4 * 2 = 16 bytes. Setting all bits of the byte at 45 raises
    // the last factor from 2 to 8, giving 64.
    EXPECT_EQ(OrselSRecordDataSize(s.Span().subspan(45, 246)), 2 * 4 * 2);
    TRec wide = s;
    wide.U8(45, 0xFF);
    EXPECT_EQ(OrselSRecordDataSize(wide.Span().subspan(45, 246)), 2 * 4 * 8);
    // A negative count must give size 0; a negative product turned into an unsigned length would
    // become huge.
    wide.I32(45 + 11, -5);
    EXPECT_EQ(OrselSRecordDataSize(wide.Span().subspan(45, 246)), 0);

    const TRec nine = records::Orsel8();
    const auto table = nine.Span().subspan(61, 1228);
    // The head takes 45 bytes, the next part 16 and the table 1228, so samples start at 1289.
    // Index 9 is refused without moving the cursor, and index 0 then ends at 1297.
    TRecordCursor at(nine.Span(), 61 + 1228);
    EXPECT_EQ(ImportOrsel8Channel(at, nine.Span().first(45), nine.Span().subspan(45, 16), 9, table), nullptr);
    TImportZamerPtr tacho = ImportOrsel8Channel(at, nine.Span().first(45), nine.Span().subspan(45, 16), 0, table);
    ASSERT_NE(tacho, nullptr);
    EXPECT_EQ(tacho->Units, 16);
    EXPECT_EQ(at.Pos(), std::size_t(61 + 1228 + 8));

    const TRec multi = records::MultiItem();
    // This reader takes the whole record and a 16-byte item at 44 instead of a cursor, so calls to
    // it do not depend on each other.
    TImportZamerPtr ch = ImportOrsel2MChannel(multi.Span(), multi.Span().subspan(44, 16));
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->SampleCount, 4);
    EXPECT_EQ(ch->Title, QString()) << "the caller titles it";
    TRec info = multi;
    // Changing the item's first 16-bit field to 1 makes the reader return null for an otherwise
    // intact record.
    info.U16(44, 1);
    EXPECT_EQ(ImportOrsel2MChannel(info.Span(), info.Span().subspan(44, 16)), nullptr);
}

// A mode that is neither time signal nor spectrum gives records of no samples, and the two
// scope families decode their other formats.
TEST(Formats, ModesWithoutSignalAndLogarithmicAndShiftedData)
{
    LinkLog()->set_level(spdlog::level::off);
    TImportZamerList list;
    TConvertSink sink;
    sink.List = &list;
    TRec rec = records::Rev1();
    rec.U8(45 + 1, 0);
    // An answer of 1 with no samples is intended: both channels are still listed, with signal type
    // 0 and an empty sample vector.
    ASSERT_EQ(ConvertDeviceRecord({rec.Span(), 51, nullptr}, sink).Answer, 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->SignalType, 0);
    EXPECT_EQ(list[0]->SampleCount, 0);
    EXPECT_TRUE(list[0]->Samples.empty());

    // Tavro-2: the first channel disabled leaves the position at 0 for the second; a
    // logarithmic value 2 with scale 1 is 100.
    list.clear();
    TRec t = records::Tavro2();
    const std::size_t cfg = 100;
    t.I32(cfg + 120, 0);
    const std::size_t e = cfg + 400 + 512;  // channel 2, entry 0
    t.I32(e + 8, 0).I32(e + 12, 2).I32(e + 16, 1).F32(e + 40, 1.0f).U8(e + 54, 128).I32(e + 56, 4);
    // Must follow every change to the 1920-byte block. The value written next at 100 + 1920 = 2020
    // lies just behind that block, so it leaves the sum valid.
    t.BlockSum(cfg, 1920, 1918);
    t.F32(100 + 1920, 2.0f);
    ASSERT_EQ(ConvertDeviceRecord({t.Span(), 230, nullptr}, sink).Answer, 1);
    ASSERT_GE(list.size(), 1u);
    EXPECT_NEAR(list[0]->Samples[0], 100.0, 1e-9);
    EXPECT_EQ(list[0]->Units, 1);
    EXPECT_TRUE(list[0]->Title.startsWith(QString::fromUtf8("Вход 2 ")));

    // Tavro-2 channel 3 with input mode 1 = 10 gets the units code 6 and no tacho flag;
    // input mode 2 = 4 gives voltage without the tacho flag.
    for (auto [mode1, mode2, units, tacho] : {std::tuple{10, 0, 6, 0}, std::tuple{0, 4, 16, 0}, std::tuple{9, 0, 16, 0}}) {
        list.clear();
        // Rebuilt on each pass so that the modes of the previous case do not carry over.
        TRec m = records::Tavro2();
        m.I32(cfg + 20, mode1).I32(cfg + 24, mode2).BlockSum(cfg, 1920, 1918);
        ASSERT_EQ(ConvertDeviceRecord({m.Span(), 230, nullptr}, sink).Answer, 1);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1]->Units, units);
        EXPECT_EQ(list[1]->Tacho, tacho);
    }
}

// A synchronous item of group 512 makes two records, the second its companion signal marked
// as the tacho channel; the walk ends after the group.
TEST(Formats, SynchronousGroupOfThreeItems)
{
    LinkLog()->set_level(spdlog::level::off);
    TRec r = records::MultiItemMarks();
    // Turns the item at 400 into a synchronous one. No sum is rewritten after these edits, unlike
    // in the Tavro-2 records above.
    r.U16(400, 512);
    // The mark item becomes the second signal, the type-2 item the raw values.
    r.U16(602, 2).I32(604, 2).F64(616, 4.0).F64(736, 3.0).U32(756, 1008).U32(760, 4);
    TImportZamerList list;
    TConvertSink sink;
    sink.List = &list;
    ASSERT_EQ(ConvertDeviceRecord({r.Span(), 12, nullptr}, sink).Answer, 1);
    // Three items give two records, so the raw-value item must not appear as a record of its own.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Tacho, 0);
    EXPECT_EQ(list[0]->SampleCount, 4);
    EXPECT_EQ(list[1]->Tacho, 1);
    EXPECT_EQ(list[1]->Units, 2);
    EXPECT_EQ(list[1]->SampleCount, 2);
    EXPECT_NEAR(list[1]->StepX, 0.004, 1e-12);
    EXPECT_NEAR(list[1]->Samples[0], 6.0, 1e-12);
    EXPECT_NEAR(list[1]->Samples[1], 27.0, 1e-12);
}
}  // namespace
