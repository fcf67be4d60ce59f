/*
 * Checks the exchange with a Microlog collector from single frames up to measurements saved in an
 * archive. The first tests need no line: they compare built frames, requests and records byte by
 * byte and decode ready-made reading messages. The rest talk over a serial path to a simulator,
 * which must get its faults and routes before Start; its recorded messages are then compared with
 * the expected sequence. The fixtures share the global LinkParams, LinkStopped and ArchiveRoot,
 * and collect the dialog texts in a list by which some tests decide whether a broken exchange is
 * run again.
 */
#include "IMPORT/routes/Microlog/MicrologExchange.h"
#include "IMPORT/routes/Microlog/MicrologLink.h"
#include "IMPORT/routes/Microlog/MicrologRecords.h"
#include "IMPORT/routes/RouteBytes.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/sim/microlog/SimMicrolog.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/rasklad/ImportRasklad.h"
#include "archive/ZamerLevels.h"
#include "platform/TextCodec.h"
#include "signal/PreobrTestSupport.h"
#include "IMPORT/link/LinkParams.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"

#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

using namespace microlog;

namespace {

QByteArray Bytes(std::span<const std::uint8_t> s) { return QByteArray(reinterpret_cast<const char *>(s.data()), qsizetype(s.size())); }
// Little-endian and signed: the bytes FD FF give 0xFFFD, that is -3. The casts to uint8_t stop a
// negative char from spreading its sign over the high byte.
int Word(const QByteArray &b, int at) { return std::int16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8)); }
// Low byte first, so 04 03 02 01 gives 0x01020304. The shifts are done unsigned, as a top byte of
// 0x80 or more would not fit a signed shift.
std::int32_t Int(const QByteArray &b, int at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(b[at + i])) << (8 * i);
    return std::int32_t(v);
}
// The bit pattern is copied with memcpy, since reading an integer through a float pointer is
// undefined and some record fields start at odd offsets, such as 163.
float Float(const QByteArray &b, int at)
{
    const std::uint32_t v = std::uint32_t(Int(b, at));
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// ---- framing without a line ----

TEST(MicrologFrames, MessagesSplitIntoFramesWithTheFurtherFieldsAsTheDeviceExpects)
{
    // In these cases the further field is the whole number of 1024-byte blocks less the frame's
    // position, and 0 in the last frame. 2500 / 1024 is 2, so the fields run 2, 1, 0; 2048 also
    // starts with 2, but its second frame is the last and gets 0. An empty message still takes one
    // frame.
    struct Case { int length; std::vector<std::pair<int, int>> frames; };
    const Case cases[] = {
        {2500, {{1024, 2}, {1024, 1}, {452, 0}}},
        {1024, {{1024, 0}}},
        {2048, {{1024, 2}, {1024, 0}}},  // 2 then 0: kept as the device takes it
        {1025, {{1024, 1}, {1, 0}}},
        {0, {{0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<std::pair<int, int>> got;
        for (const TFramePlan &f : PlanFrames(c.length))
            got.push_back({f.Length, f.Further});
        EXPECT_EQ(got, c.frames);
    }
}

TEST(MicrologFrames, EmptyFrameIsTwelveHeaderCharactersAndTheirSum)
{
    // The header is upper-case hex text: sequence 1F, further 00, type 27, flag 01 and a
    // four-digit length 0000.
    const std::vector<std::uint8_t> f = BuildFrame(0x1F, 0, 0x27, {});
    const std::string header(f.begin(), f.begin() + 12);
    EXPECT_EQ(header, "1F0027010000");
    ASSERT_EQ(f.size(), 13u);
    // The check byte is the sum of the characters cut to 8 bits. For this header the sum is 609,
    // and 609 - 512 leaves 97.
    unsigned sum = 0;
    for (char c : header)
        sum += std::uint8_t(c);
    EXPECT_EQ(f[12], std::uint8_t(sum));

    const std::uint8_t data[] = {0xFF, 0x01, 0x80};
    const auto g = BuildFrame(0xAB, 3, 16, data);
    EXPECT_EQ(std::string(g.begin(), g.begin() + 12), "AB0310010003");
    // With data the sum runs over the 12 header characters and the 3 data bytes, indexes 0 to 14,
    // so the check byte sits at index 15.
    EXPECT_EQ(g[15], std::uint8_t(sum - sum + [&] { unsigned s = 0; for (int i = 0; i < 15; ++i) s += g[std::size_t(i)]; return s; }()));
}

TEST(MicrologFrames, HeaderDigitsOutsideUpperHexCountAsZero)
{
    // A bad digit counts as zero in its own place and the others keep theirs: "0a" gives 0, "04g0"
    // gives 0x0400 = 1024, and " 3ZZ" gives 0x0300 = 768.
    const struct { const char *header; int seq, further, type, flag, length; } cases[] = {
        {"0A0110010400", 10, 1, 16, 1, 1024},
        {"0a01100104g0", 0, 1, 16, 1, 1024},  // lower case and a letter beyond F
        {"FF00FF01 3ZZ", 255, 0, 255, 1, 3 * 256},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        const TFrameHeader h = DecodeHeader(reinterpret_cast<const std::uint8_t *>(c.header));
        EXPECT_EQ(h.Sequence, c.seq);
        EXPECT_EQ(h.Further, c.further);
        EXPECT_EQ(h.Type, c.type);
        EXPECT_EQ(h.Flag, c.flag);
        EXPECT_EQ(h.Length, c.length);
    }
}

TEST(MicrologFrames, SequenceCounterSkipsZero)
{
    // A new counter starts with Next at 1, so 254 steps bring it to 255. The step after that goes
    // back to 1, because 0 is left out as a frame number; Last is 0 only while no number has been
    // used.
    TSequence s;
    for (int i = 1; i < 255; ++i)
        s.Advance();
    EXPECT_EQ(s.Next, 255);
    s.Advance();
    EXPECT_EQ(s.Last, 255);
    EXPECT_EQ(s.Next, 1);
    s.Reset();
    EXPECT_EQ(s.Next, 1);
    EXPECT_EQ(s.Last, 0);
}

TEST(MicrologFrames, RequestsCarryTheirWords)
{
    // Only the first and last key bytes are set. Finding them at offsets 2 and 33 shows that the
    // 32-byte key lies between the leading code word and the trailing word at 34.
    TDirKey key{};
    key[0] = 0x11;
    key[31] = 0x22;
    const auto r = DirRequest(kDirNextAfterKind2, key, 1);
    EXPECT_EQ(r[0] | (r[1] << 8), 333);
    EXPECT_EQ(r[2], 0x11);
    EXPECT_EQ(r[33], 0x22);
    EXPECT_EQ(r[34] | (r[35] << 8), 1);
    const auto s = SelectRouteRequest(0x01020304);
    // The request is the route number, five words and six zero bytes. As mid(14) returns
    // everything to the end, comparing it with six bytes also fixes the total length at 20.
    const QByteArray b = Bytes(s);
    EXPECT_EQ(Int(b, 0), 0x01020304);
    EXPECT_EQ((std::vector<int>{Word(b, 4), Word(b, 6), Word(b, 8), Word(b, 10), Word(b, 12)}), (std::vector<int>{1, -3, -3, 0, 0}));
    EXPECT_EQ(b.mid(14), QByteArray(6, '\0'));
    // Numbers outside 1 to 4 fall back to port 2 instead of failing.
    EXPECT_EQ((std::vector<int>{PortOfNumber(1), PortOfNumber(2), PortOfNumber(3), PortOfNumber(4), PortOfNumber(0), PortOfNumber(7)}),
              (std::vector<int>{1, 2, 3, 4, 2, 2}));
}

// ---- records ----

TRouteItem RouteItem(const QString &name, int kind, int signalType = 4, int units = 2)
{
    // The fixed values reappear in the record test: 400 lines at offset 110, 4 averages at 114,
    // the upper frequency 1000 at 90 and the lower one 10 at 94.
    TRouteItem item;
    item.SetName(name);
    item.SetText(TRouteItem::oObjectName, name + QStringLiteral(" объект"));
    item.SetKind(kind);
    item.SetInt(TRouteItem::oSignalType, signalType);
    item.SetInt(TRouteItem::oUnits, units);
    item.SetInt(TRouteItem::oLines, 400);
    item.SetInt(TRouteItem::oAverages, 4);
    item.SetDouble(TRouteItem::oF0, 10);
    item.SetDouble(TRouteItem::oFN, 1000);
    item.Bytes[TRouteItem::oTachoStart] = 1;
    return item;
}

TEST(MicrologRecords, NamesGoUpperCasedInTheCodePageOfTheModel)
{
    // Seven characters, one of them a blank and one the letter ё, so the padding must begin at
    // offset 7 and fill 13 places up to 20. The closing zero makes 21 bytes.
    const QString name = QString::fromUtf8("Насос ё");
    const QByteArray dos = DeviceText(name, 20, true);
    const QByteArray win = DeviceText(name, 20, false);
    ASSERT_EQ(dos.size(), 21);
    EXPECT_EQ(dos.back(), '\0');
    // Н А С О С in 866 are 0x8D 0x80 0x91 0x8E 0x91; in 1251 0xCD 0xC0 0xD1 0xCE 0xD1.
    EXPECT_EQ(dos.left(5), QByteArray("\x8D\x80\x91\x8E\x91"));
    EXPECT_EQ(win.left(5), QByteArray("\xCD\xC0\xD1\xCE\xD1"));
    EXPECT_EQ(win.mid(7, 13), QByteArray(13, ' '));
    // A name of 30 characters is cut to 20 and still gets its closing zero.
    EXPECT_EQ(DeviceText(QString(30, u'x'), 20, false), QByteArray(20, 'X') + '\0');
    // Reading back stops at the first zero byte, so "zz" is dropped. The length 8 is given because
    // a plain literal would already end at that zero.
    EXPECT_EQ(FromDeviceText(QByteArray("\x8D\x80\x91\x8E\x91\0zz", 8), true), QString::fromUtf8("НАСОС"));
}

TEST(MicrologRecords, PointRecordFields)
{
    const QByteArray spectrum = Bytes(PointRecord(RouteItem("P1", kRouteKindPoint, 4, 1), false));
    // The size is asserted first, because the checks below index up to the word at 187, the last
    // two bytes of the record.
    ASSERT_EQ(spectrum.size(), 189);
    EXPECT_EQ(Int(spectrum, 0), 1);
    EXPECT_EQ(spectrum.mid(4, 3), QByteArray("P1 "));
    EXPECT_FLOAT_EQ(Float(spectrum, 74), 100.0f);
    EXPECT_FLOAT_EQ(Float(spectrum, 78), 30.0f);
    EXPECT_FLOAT_EQ(Float(spectrum, 90), 1000.0f);
    EXPECT_FLOAT_EQ(Float(spectrum, 94), 10.0f);
    EXPECT_EQ(Word(spectrum, 98), 3);
    EXPECT_EQ(Word(spectrum, 106), 1);
    EXPECT_EQ(Word(spectrum, 110), 400);
    EXPECT_EQ(Word(spectrum, 114), 4);
    EXPECT_EQ(Word(spectrum, 138), 1);
    // The length is passed explicitly, as the expected text ends in a zero byte that a plain
    // literal would lose.
    EXPECT_EQ(spectrum.mid(148, 11), QByteArray("    =:O   \0", 11));
    EXPECT_FLOAT_EQ(Float(spectrum, 163), 2.0f);
    EXPECT_EQ(Word(spectrum, 187), 1536);
    // Bytes not listed stay zero.
    EXPECT_EQ(spectrum.mid(58, 16), QByteArray(16, '\0'));
    EXPECT_EQ(spectrum.mid(118, 20), QByteArray(20, '\0'));

    // Compared with the first record only the name and the units change: units 2 instead of 1 turn
    // the word at 98 from 3 to 1 and the word at 106 from 1 to 2.
    const QByteArray velocity = Bytes(PointRecord(RouteItem("P2", kRouteKindPoint, 4, 2), false));
    EXPECT_EQ(Word(velocity, 98), 1);
    EXPECT_EQ(Word(velocity, 106), 2);
    // Signal type 2 puts zero in both words although the units are 1 as in the first record, and
    // the last word becomes 4608 instead of 1536.
    const QByteArray signal = Bytes(PointRecord(RouteItem("P3", kRouteKindPoint, 2, 1), false));
    EXPECT_EQ(Word(signal, 98), 0);
    EXPECT_EQ(Word(signal, 106), 0);
    EXPECT_EQ(Word(signal, 187), 4608);

    const QByteArray params = Bytes(PointParams());
    EXPECT_EQ(Int(params, 0), 1);
    EXPECT_EQ(Int(params, 4), 12345678);
    EXPECT_FLOAT_EQ(Float(params, 8), 1.234f);
}

TEST(MicrologRecords, FontHoldsTheCyrillicLettersWhereTheCodePageHasThem)
{
    const auto dos = DisplayFont(true);
    const auto win = DisplayFont(false);
    // A glyph is 8 bytes, one per row, and starts at code * 8 in the table.
    auto glyph = [](const std::array<std::uint8_t, kFontSize> &f, int code) { return QByteArray(reinterpret_cast<const char *>(f.data()) + code * 8, 8); };
    // The digit and Latin glyphs are the same in both, the letters move.
    EXPECT_EQ(glyph(dos, 'A'), glyph(win, 'A'));
    EXPECT_NE(glyph(dos, 'A'), QByteArray(8, '\0'));
    EXPECT_EQ(glyph(dos, ' '), QByteArray(8, '\0'));
    // The code pages place the letters differently: in 866 the capitals start at 0x80, in 1251 at
    // 0xC0. В is the third letter, hence + 2 in both.
    EXPECT_EQ(glyph(dos, 0x80 + 2), glyph(win, 0xC0 + 2));  // В
    EXPECT_EQ(glyph(dos, 0xE0 + 15), glyph(win, 0xF0 + 15)); // я
    EXPECT_EQ(glyph(dos, 0xF0), glyph(win, 0xA8));           // Ё
    // Every letter of the alphabet has its own glyph in both.
    for (const auto *f : {&dos, &win}) {
        const bool isDos = f == &dos;
        QSet<QByteArray> seen;
        for (int i = 0; i < 64; ++i) {
            // In 866 the first 48 letters run from 0x80 to 0xAF and the other 16 start at 0xE0,
            // while 1251 keeps all 64 together from 0xC0. So i = 48, the letter р, is 0xE0 in one
            // and 0xF0 in the other. Ё and ё lie outside both runs.
            const int code = isDos ? (i < 48 ? 0x80 + i : 0xE0 + i - 48) : 0xC0 + i;
            const QByteArray g = glyph(*f, code);
            EXPECT_NE(g, QByteArray(8, '\0')) << code;
            seen.insert(g);
        }
        // А/В/Е/К/М/Н/О/Р/С/Т/Х share a shape with no other Cyrillic letter here.
        EXPECT_GE(seen.size(), 60) << (isDos ? "866" : "1251");
    }
    // Nothing sits in the leftmost column: the glyphs keep a gap between letters.
    for (std::uint8_t row : win)
        EXPECT_EQ(row & 0x80, 0);
}

TEST(MicrologRecords, ReadingUnitsByCodeA)
{
    // The same code means different units by kind of reading: code 1 gives 2 for a spectrum but 4
    // for a time signal. Codes outside 0 to 5 give 0, which no valid code does.
    const int spectrum[] = {4, 2, 2, 1, 1, 1};
    const int signal[] = {4, 4, 2, 4, 2, 1};
    for (int a = 0; a < 6; ++a) {
        EXPECT_EQ(ReadingUnits(a, true), spectrum[a]) << a;
        EXPECT_EQ(ReadingUnits(a, false), signal[a]) << a;
    }
    EXPECT_EQ(ReadingUnits(6, true), 0);
    EXPECT_EQ(ReadingUnits(-1, false), 0);
}

// Builds a device message with raw values -2, -1, 0 and so on, which covers negative numbers.
// Cases that need a true count pass -1 as countField; a number such as 11 with 10 values makes the
// message claim more than it carries.
QByteArray Reading(int kind, int n, int countField, int notImported = 0, float scale = 0.5f, float offset = 1.0f)
{
    mlsim::TSimReading r;
    r.Kind = std::int16_t(kind);
    r.NotImported = std::int16_t(notImported);
    r.Scale = scale;
    r.Offset = offset;
    r.XStart = 0;
    r.XEnd = 1000;
    // One day in seconds. The device clock counts from 1 January 1980, so the decoded date must be
    // 2 January 1980 at midnight.
    r.Seconds = 86400;
    for (int i = 0; i < n; ++i)
        r.Values.push_back(std::int16_t(i - 2));
    r.CountField = countField;
    return mlsim::ReadingMessage(r);
}

TEST(MicrologRecords, ReadingBecomesARecordWithItsStepScaleAndDate)
{
    // Units code 2 together with kind 0 must come out as signal type 4 with units 2.
    TPointHeader h{true, QStringLiteral("T1"), 2};
    const QByteArray m = Reading(0, 400, -1);
    TReadingRefusal why = rrNone;
    auto z = DecodeReading(std::span(reinterpret_cast<const std::uint8_t *>(m.constData()), std::size_t(m.size())), h, 3.5, why);
    ASSERT_TRUE(z) << ReadingRefusalText(why).toStdString();
    EXPECT_EQ(z->Title, "T1");
    EXPECT_EQ(z->SignalType, 4);
    EXPECT_EQ(z->Units, 2);
    EXPECT_EQ(z->SampleCount, 400);
    // Both ends of the range are samples, so 400 values span 399 steps. Dividing by the count
    // would put the last value short of 1000.
    EXPECT_DOUBLE_EQ(z->StepX, 1000.0 / 399);
    EXPECT_DOUBLE_EQ(z->FirstX, 0);
    EXPECT_DOUBLE_EQ(z->LastX, 1000);
    // The overall value is not worked out from the samples; it is the 3.5 passed to DecodeReading.
    EXPECT_DOUBLE_EQ(z->Rms, 3.5);
    // A sample is raw * scale + offset: the first is -2 * 0.5 + 1 = 0 and the last 397 * 0.5 + 1 =
    // 199.5, which is also the peak.
    EXPECT_DOUBLE_EQ(z->Samples[0], -2 * 0.5 + 1.0);
    EXPECT_DOUBLE_EQ(z->Samples[399], 397 * 0.5 + 1.0);
    EXPECT_DOUBLE_EQ(z->Peak, 397 * 0.5 + 1.0);
    EXPECT_EQ((std::vector<int>{z->Year, z->Month, z->Day, z->Hour, z->Minute, z->Second}), (std::vector<int>{1980, 1, 2, 0, 0, 0}));

    // Acceleration (code A 0) is taken times 9.81; a time signal of code 3 is acceleration too.
    TPointHeader acc{true, QStringLiteral("A"), 0};
    const QByteArray s = Reading(3, 10, -1);
    auto za = DecodeReading(std::span(reinterpret_cast<const std::uint8_t *>(s.constData()), std::size_t(s.size())), acc, 0, why);
    ASSERT_TRUE(za);
    EXPECT_EQ(za->SignalType, 2);
    EXPECT_EQ(za->Units, 4);
    EXPECT_DOUBLE_EQ(za->Samples[0], (-2 * 0.5 + 1.0) * 9.81);
}

TEST(MicrologRecords, ReadingsThatCannotBeImportedAreRefusedWithTheirReason)
{
    TPointHeader h{true, QStringLiteral("T1"), 1};
    // The cases differ from a good reading in one respect apiece, so the reason returned is
    // unambiguous. 57 bytes end inside the head, and 9000 claimed values exceed the 8192 sent. A
    // single value is refused as well: the step divides by count - 1, which would be zero.
    const struct { const char *what; QByteArray message; TPointHeader header; TReadingRefusal why; } cases[] = {
        {"marked by the device", Reading(0, 10, -1, 1), h, rrNotImported},
        {"other kind", Reading(2, 10, -1), h, rrKind},
        {"units code above 5", Reading(0, 10, -1), TPointHeader{true, "x", 6}, rrUnits},
        {"head cut short", Reading(0, 10, -1).left(57), h, rrShort},
        {"count beyond the message", Reading(0, 10, 11), h, rrCountOutOfMessage},
        {"count above the buffer", Reading(0, 8192, 9000), h, rrCountOutOfMessage},
        {"one value", Reading(0, 1, -1), h, rrCountTooSmall},
        {"no value", Reading(0, 0, -1), h, rrCountTooSmall},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for every case, so a reason left by the case before cannot satisfy the check.
        TReadingRefusal why = rrNone;
        auto z = DecodeReading(std::span(reinterpret_cast<const std::uint8_t *>(c.message.constData()), std::size_t(c.message.size())), c.header, 0, why);
        EXPECT_FALSE(z);
        EXPECT_EQ(why, c.why);
        EXPECT_FALSE(ReadingRefusalText(why).isEmpty());
    }
}

// ---- over a line, against the simulated collector ----

class MicrologLine : public ::testing::Test {
protected:
    // Built afresh for each test but not started by SetUp: a test first sets Faults and Routes and
    // then calls Start itself.
    mlsim::SimMicrolog sim;
    // The port table is global, so it is kept here and put back in TearDown for the tests that
    // follow.
    std::array<QString, kLinkComPorts> saved;
    // Message texts the code under test showed, in order. LinkBroke reads them, so they must not
    // be cleared before it is asked.
    QStringList shown;
    void SetUp() override
    {
        ASSERT_TRUE(sim.Ok());
        saved = LinkParams.ComDevices;
        // Index 1 is COM2, the port the tests open with number 2. Index 0 gets a path that does
        // not exist, so opening COM1 must fail.
        LinkParams.ComDevices[1] = sim.SlavePath();
        LinkParams.ComDevices[0] = QStringLiteral("/nonexistent/tty");
        LinkStopped = 0;
        // The script stores the text and answers OK at once, so no dialog waits for a user during
        // the run.
        SetDialogScript([this](TDialogRequest &r) {
            shown << r.Fields.value("Message").toString();
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        // The simulator is stopped before the port table goes back to its old paths.
        sim.Stop();
        LinkParams.ComDevices = saved;
        LinkStopped = 0;
    }
    // The link's timeouts are the collector's own (about 100 ms for an answer byte); on a heavily
    // loaded machine the simulator can miss one and the exchange breaks for that alone. A case whose
    // exchange broke so (the attempt says it did) is run again, at most three times in all; any
    // other outcome is judged at once.
    template <class TAttempt>
    void WithLinkRetries(TAttempt attempt)
    {
        // The attempt returns true to ask for another run. It is told when the third run has come,
        // so that it then goes on to its checks instead of giving up. Clearing the texts first
        // keeps messages of a broken run out of the next one's checks.
        for (int n = 1; n <= 3; ++n) {
            shown.clear();
            if (!attempt(n == 3))
                return;
            std::fprintf(stderr, "the simulated link broke on attempt %d: %s\n", n, qPrintable(shown.join(" | ")));
        }
    }
    bool LinkBroke() const
    {
        // Two forms are looked for: the sentence that opens a message of its own, and the
        // lower-case words inside a longer message, as in a list of routes.
        for (const QString &s : shown)
            if (s.startsWith(QStringLiteral("Связь с прибором прервалась")) || s.contains(QStringLiteral("связь с прибором прервалась")))
                return true;
        return false;
    }
    static std::vector<int> Types(const std::vector<mlsim::TMessage> &m)
    {
        std::vector<int> t;
        for (const auto &x : m)
            t.push_back(x.Type);
        return t;
    }
};

TEST_F(MicrologLine, LongMessageGoesOutInFramesTheDeviceReassembles)
{
    sim.Start();
    TMicrologLink link;
    ASSERT_TRUE(link.Open(2));
    EXPECT_EQ(link.Settings().Baud, 38400);
    QByteArray data(2500, '\0');
    // As 7 is odd, the values run through all 256 bytes, so the data also contains bytes that
    // could be taken for control characters of the line.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    ASSERT_TRUE(link.SendMessage(std::span(reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())), 77));
    // The status answer is read before the frames are looked at. It also moves the shared sequence
    // counter, which the last check relies on.
    ASSERT_TRUE(link.ReceiveStatusOk());
    const auto frames = sim.Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ((std::vector<int>{frames[0].Further, frames[1].Further, frames[2].Further}), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ((std::vector<int>{frames[0].Length, frames[1].Length, frames[2].Length}), (std::vector<int>{1024, 1024, 452}));
    EXPECT_EQ((std::vector<int>{frames[0].Sequence, frames[1].Sequence, frames[2].Sequence}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(frames[0].Flag, 1);
    ASSERT_EQ(sim.Messages().size(), 1u);
    EXPECT_EQ(sim.Messages()[0].Data, data);
    // The status answer took number 4; the next frame goes out with 5.
    EXPECT_EQ(link.Sequence().Next, 5);
}

TEST_F(MicrologLine, FramesRefusedOnceAndFlowRequestsAreRetried)
{
    // Both faults act on the same exchange: the request must still succeed, and its three bytes
    // must arrive unchanged.
    sim.Faults.NakFrames = 2;
    sim.Faults.ExtraEnqAnswer = 3;
    sim.Start();
    TMicrologLink link;
    ASSERT_TRUE(link.Open(2));
    const std::uint8_t d[] = {1, 2, 3};
    EXPECT_TRUE(link.Request(d, 40));
    ASSERT_FALSE(sim.Messages().empty());
    EXPECT_EQ(sim.Messages()[0].Data, QByteArray("\x01\x02\x03"));
}

TEST_F(MicrologLine, SilentDeviceEndsTheFrameAndResetsTheCounter)
{
    sim.Faults.Silent = true;
    sim.Start();
    TMicrologLink link;
    ASSERT_TRUE(link.Open(2));
    // The counter is moved to 2 beforehand, so finding 1 afterwards proves a reset and not merely
    // the starting value.
    link.Sequence().Advance();
    EXPECT_FALSE(link.SendMessage({}, 0));
    EXPECT_EQ(link.Sequence().Next, 1);
    EXPECT_EQ(link.Sequence().Last, 0);
}

TEST_F(MicrologLine, RepeatedFrameIsDeliveredOnce)
{
    mlsim::TSimReading r;
    r.PointName = "T1";
    // 1000 values of two bytes do not fit into one frame of 1024, so the reading arrives in
    // several. A repeated frame taken twice would spoil the count or the values.
    for (int i = 0; i < 1000; ++i)
        r.Values.push_back(std::int16_t(i));
    sim.Routes.push_back({"R1", 7, 0, 0, {r}});
    sim.Faults.RepeatFrame = true;
    sim.Start();
    TMicrologLink link;
    ASSERT_TRUE(link.Open(2));
    TRouteReadings out;
    EXPECT_EQ(ReadRoute(link, 7, false, out, {}), rdDone);
    ASSERT_EQ(out.Records.size(), 1u);
    ASSERT_EQ(out.Records[0]->SampleCount, 1000);
    // The scale travels as a float, so the expected value widens 0.01f. The double 0.01 differs
    // from it by more than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(out.Records[0]->Samples[999], 999 * double(0.01f));
    EXPECT_EQ(out.Texts, QStringList{QStringLiteral("T1 [") + GetTipShortName(4) + ", " + GetEdIzmName(2) + "]"});
}

// A route file of two machines with three points each, in the small test archive.
class MicrologRouteTest : public MicrologLine {
protected:
    fixture::TArchiveFixture fx;
    QString routePath;
    // Points into the tree held by ArchiveRoot and must not be used after FreeArchiveRoot.
    TDBLevel *station = nullptr;
    void SetUp() override
    {
        // The base part comes first, as it sets up the port and the dialog script; the archive is
        // then opened on top of it.
        MicrologLine::SetUp();
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        routePath = fx.root + "/_ST1/R2240101.001";
        station = Child<TDBLevel>(ArchiveRoot.get(), QString::fromUtf8("Станция 1"));
        using namespace routebytes;
        const QString st = QString::fromUtf8("Станция 1"), shop = QString::fromUtf8("Цех 1");
        const QString fan = QString::fromUtf8("Вентилятор"), pump = QString::fromUtf8("Насос 1");
        QByteArray items;
        // The list is flat: a station entry of kind 2, then machines of kind 7, each followed by
        // its points of kind 10. The fan lies in a shop and the pump directly under the station,
        // so both depths are covered. The upload keeps this order.
        items += Item({true, false, st, 2, st, "", "", ""});
        items += Item({true, true, fan, 7, st, shop, "", fan});
        for (const char *p : {"1", "2", "3"})
            items += Item({false, true, QString::fromLatin1(p), 10, st, shop, "", fan});
        items += Item({true, false, pump, 7, st, "", "", pump});
        for (const char *p : {"4", "5", "6"})
            items += Item({false, true, QString::fromLatin1(p), 10, st, "", "", pump});
        Write(routePath, Header("MvR11\0", QString::fromUtf8("Обход")) + items);
    }
    void TearDown() override
    {
        // The line is shut down first and the archive tree is released after it.
        MicrologLine::TearDown();
        FreeArchiveRoot();
    }
};

TEST_F(MicrologRouteTest, UploadSendsTheRouteInItsOrderAfterTheFontAndTheBase)
{
    for (const bool ml40 : {true, false}) {
        SCOPED_TRACE(ml40 ? "Microlog-40" : "Microlog-60");
        // A new device is used for each model instead of the fixture's sim, so its message list
        // starts empty and the indexes below hold in both rounds.
        mlsim::SimMicrolog device;
        ASSERT_TRUE(device.Ok());
        // The number the device is to give the base route. The first machine must carry this 900
        // and the second 901.
        device.BaseEntryId = 900;
        device.Start();
        LinkParams.ComDevices[1] = device.SlavePath();
        TRouteDBLevel route(station, routePath);
        TMicrologLink link;
        std::vector<int> progress;
        TExchangeView view;
        view.SetProgress = [&progress](int p) { progress.push_back(p); };
        EXPECT_EQ(UploadRoute(link, 2, route, ml40, view), urDone);
        device.Stop();
        const auto m = device.Messages();
        // Five opening messages, then eight per machine: 22, three pairs of 4 and 35 for the
        // points, and 23. That makes 5 + 2 * 8 = 21, with the machine messages at indexes 5 and
        // 13.
        EXPECT_EQ(Types(m), (std::vector<int>{0, 33, 39, 29, 32, 22, 4, 35, 4, 35, 4, 35, 23, 22, 4, 35, 4, 35, 4, 35, 23}));
        // Asserted rather than expected, because the checks below index the list and must not run
        // on a shorter one.
        ASSERT_EQ(m.size(), 21u);
        EXPECT_EQ(m[1].Data, QByteArray(4, '\0'));
        EXPECT_EQ(m[2].Data, Bytes(DisplayFont(ml40)));
        EXPECT_EQ(Word(m[3].Data, 0), -3);
        EXPECT_EQ(Word(m[3].Data, 34), 0);
        EXPECT_EQ(Int(m[4].Data, 0), 900);
        EXPECT_EQ(Int(m[5].Data, 0), 900);
        EXPECT_EQ(Int(m[13].Data, 0), 901);
        EXPECT_EQ(m[5].Data.size(), 58);
        // "ВЕНТИЛЯТОР" in the model's code page.
        const QByteArray upper = ml40 ? QByteArray("\x82\x85\x8D\x92\x88\x8B\x9F\x92\x8E\x90") : QByteArray("\xC2\xC5\xCD\xD2\xC8\xCB\xDF\xD2\xCE\xD0");
        EXPECT_EQ(m[5].Data.mid(4, 10), upper);
        // The name starts at offset 4 and takes 20 characters, so its closing zero is at 24.
        EXPECT_EQ(m[5].Data[24], '\0');
        EXPECT_EQ(m[6].Data.size(), 189);
        // Index 12 is the 23 that closes the first machine; it carries no data.
        EXPECT_EQ(m[12].Data, QByteArray());
        EXPECT_EQ(progress.back(), 100);
    }
}

TEST_F(MicrologRouteTest, RefusedStepEndsTheUploadAndIsShown)
{
    // The field after is the number of messages of that type accepted before the refusal, and
    // messages is the total sent, the refused one included. The second 4 is the ninth message,
    // after five opening ones, 22, 4 and 35; the second 23 is the twenty-first.
    const struct { const char *what; int type; int after; int messages; } cases[] = {
        {"base route", 32, 0, 5},
        {"second point", 4, 1, 9},
        {"closing of the last machine", 23, 1, 21},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WithLinkRetries([&](bool last) {
            mlsim::SimMicrolog device;
            device.Faults.RefuseType = c.type;
            device.Faults.RefuseAfter = c.after;
            device.Start();
            LinkParams.ComDevices[1] = device.SlavePath();
            TRouteDBLevel route(station, routePath);
            TMicrologLink link;
            const TUploadResult result = UploadRoute(link, 2, route, false, {});
            device.Stop();
            // A run is repeated only when the line itself broke. Another result falls through to
            // the checks, so a wrong outcome is not hidden by the retries.
            if (result == urLinkFailed && LinkBroke() && !last)
                return true;
            EXPECT_EQ(result, urRefused);
            EXPECT_EQ(int(device.Messages().size()), c.messages);
            EXPECT_EQ(shown.size(), 1);
            // The list is tested for emptiness again because EXPECT_EQ does not stop the run, and
            // ASSERT cannot be used in a lambda that returns a value.
            EXPECT_TRUE(!shown.isEmpty() && shown[0].startsWith(QStringLiteral("Прибор не принял"))) << shown.join(" | ").toStdString();
            return false;
        });
    }
}

// The opening message and the font decide nothing: a device that leaves either unanswered still
// gets the whole route.
TEST_F(MicrologRouteTest, UnansweredOpeningOrFontDoesNotEndTheUpload)
{
    for (const int type : {33, 39}) {
        SCOPED_TRACE(type);
        WithLinkRetries([&](bool last) {
            mlsim::SimMicrolog device;
            device.Faults.SilentType = type;
            device.Start();
            LinkParams.ComDevices[1] = device.SlavePath();
            TRouteDBLevel route(station, routePath);
            TMicrologLink link;
            const TUploadResult result = UploadRoute(link, 2, route, false, {});
            device.Stop();
            if (result == urLinkFailed && LinkBroke() && !last)
                return true;
            EXPECT_EQ(result, urDone) << shown.join(" | ").toStdString();
            // The message left without an answer still appears once in the device's list, and the
            // sequence is the same as for a normal upload.
            EXPECT_EQ(Types(device.Messages()), (std::vector<int>{0, 33, 39, 29, 32, 22, 4, 35, 4, 35, 4, 35, 23, 22, 4, 35, 4, 35, 4, 35, 23}));
            EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
            return false;
        });
    }
}

TEST_F(MicrologRouteTest, SilentDeviceOrWrongPortIsShownAndNothingIsSent)
{
    sim.Faults.Silent = true;
    sim.Start();
    TRouteDBLevel route(station, routePath);
    TMicrologLink link;
    // The port opens but nobody answers, so the upload ends before any message is recorded, and
    // the user is told once.
    EXPECT_EQ(UploadRoute(link, 2, route, false, {}), urNoGreeting);
    EXPECT_EQ(shown, QStringList{NoAnswerText(2)});
    EXPECT_TRUE(sim.Messages().empty());
    shown.clear();
    // Number 1 leads to the path that does not exist. The same link object is used again, and
    // afterwards it must not count as open.
    EXPECT_EQ(UploadRoute(link, 1, route, false, {}), urNoPort);
    EXPECT_EQ(shown, QStringList{LoadResText(8509) + "COM1 !"});
    EXPECT_FALSE(link.IsOpen());
}

// Raw values start at 100 and rise by one, so a first sample is 100 times the scale. Kind 0 gives
// a spectrum and kind 3 a time signal.
mlsim::TSimReading SimReading(const char *point, int codeA, int kind, int n)
{
    mlsim::TSimReading r;
    r.PointName = point;
    r.UnitsCodeA = std::int16_t(codeA);
    r.Kind = std::int16_t(kind);
    for (int i = 0; i < n; ++i)
        r.Values.push_back(std::int16_t(100 + i));
    return r;
}

TEST_F(MicrologRouteTest, DownloadReadsTheMatchingRoutesIntoTheirMachineUnits)
{
    // The device holds a folder entry, the pump's route, a route of no route machine, and the fan.
    mlsim::TSimReading refusedOne = SimReading("2", 2, 0, 1);
    mlsim::TSimReading oversized = SimReading("3", 2, 0, 10);
    // The message claims 9000 values but carries 10, which the decoder refuses as a count beyond
    // the message.
    oversized.CountField = 9000;
    // Names are upper-cased bytes of code page 1251, as sent to this model; the route file has the
    // same machines in mixed case. The device lists the pump before the fan, the reverse of the
    // route file.
    sim.Routes = {
        {"FOLDER", 1, 0, 5, {}},
        {"GROUP", 2, 2, 0, {}},
        {"\xCD\xC0\xD1\xCE\xD1 1", 11, 0, 0, {SimReading("4", 0, 3, 16)}},
        {"OTHER", 12, 0, 0, {SimReading("9", 2, 0, 8)}},
        {"\xC2\xC5\xCD\xD2\xC8\xCB\xDF\xD2\xCE\xD0", 13, 0, 0, {SimReading("1", 2, 0, 400), refusedOne, oversized}},
    };
    sim.Start();
    TRouteDBLevel route(station, routePath);
    TMicrologLink link;
    std::map<QString, std::vector<TImportZamerPtr>> saved;
    QStringList infos;
    TExchangeView view;
    view.SetInfo = [&infos](const QString &s) { infos << s; };
    // The window is given each route as the list is read, before any route's readings.
    view.AddRoute = [&infos](const TDeviceRoute &r) { infos << QStringLiteral("list ") + r.Name; };
    // The records are moved out, so the list handed in keeps empty pointers. Grouping them by the
    // unit's name shows which machine each reading was given to.
    view.SaveReadings = [&saved](TAgregatDBLevel *unit, TImportZamerList &records) {
        for (auto &r : records)
            saved[unit->GetDisplayName()].push_back(std::move(r));
        return true;
    };
    std::vector<TDeviceRoute> listed;
    EXPECT_EQ(DownloadRoute(link, 2, route, false, view, &listed), drDone);
    ASSERT_EQ(listed.size(), 3u);  // the folder (marker not 0) is not a route
    EXPECT_EQ(listed[0].Name, QString::fromUtf8("НАСОС 1"));
    EXPECT_EQ(listed[2].Id, 13);
    // The group entry is of kind 2: it is replaced by the entry after it, asked for with 333.
    const std::vector<int> codes = sim.DirCodes();
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 3), (std::vector<int>{-3, 336, 333}));
    // After the list come the routes actually read, in the order of the route file: the fan first,
    // although the device named the pump first. OTHER is listed but matches no machine, so its
    // readings are not fetched.
    EXPECT_EQ(infos.mid(0, 6), (QStringList{QStringLiteral("Получение списка маршрутов"), QString::fromUtf8("list НАСОС 1"),
                                            QStringLiteral("list OTHER"), QString::fromUtf8("list ВЕНТИЛЯТОР"),
                                            QString::fromUtf8("ВЕНТИЛЯТОР"), QString::fromUtf8("НАСОС 1")}));

    ASSERT_EQ(saved.size(), 2u);
    // A missing name would make operator[] add an empty list, which the size check then reports.
    // The reference stays valid when the pump is looked up, as std::map does not move its entries.
    const auto &fan = saved[QString::fromUtf8("Вентилятор")];
    ASSERT_EQ(fan.size(), 1u);
    EXPECT_EQ(fan[0]->SampleCount, 400);
    EXPECT_DOUBLE_EQ(fan[0]->StepX, 1000.0 / 399);
    EXPECT_DOUBLE_EQ(fan[0]->Rms, 1.5);
    const auto &pump = saved[QString::fromUtf8("Насос 1")];
    ASSERT_EQ(pump.size(), 1u);
    EXPECT_EQ(pump[0]->SignalType, 2);
    EXPECT_EQ(pump[0]->Units, 4);
    // Code 0 is acceleration: raw 100 times the scale 0.01f times 9.81.
    EXPECT_DOUBLE_EQ(pump[0]->Samples[0], 100 * double(0.01f) * 9.81);
    // The one-value and the oversized readings are named to the user.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("2: ") + ReadingRefusalText(rrCountTooSmall))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("3: ") + ReadingRefusalText(rrCountOutOfMessage))) << shown[0].toStdString();
}

TEST_F(MicrologRouteTest, StopDuringAReadingCancelsTheRoute)
{
    sim.Routes = {{"\xC2\xC5\xCD\xD2\xC8\xCB\xDF\xD2\xCE\xD0", 13, 0, 0, {SimReading("1", 2, 0, 40), SimReading("2", 2, 0, 40), SimReading("3", 2, 0, 40)}}};
    sim.Start();
    TMicrologLink link;
    ASSERT_TRUE(link.Open(2));
    TRouteReadings out;
    TExchangeView view;
    // The stop comes from inside the progress callback, that is, in the middle of the transfer and
    // on the same thread of control as the reading.
    view.SetProgress = [](int p) {
        if (p >= 10)
            LinkStop();
    };
    EXPECT_EQ(ReadRoute(link, 13, false, out, view), rdStopped);
    EXPECT_EQ(sim.CancelsSeen(), 1);
    // A stopped route hands over nothing, not even readings that had already arrived, so a partly
    // read route cannot be saved.
    EXPECT_TRUE(out.Records.empty());
}

TEST_F(MicrologRouteTest, ARouteTheLinkLosesDuringTheDownloadIsNamedToTheUser)
{
    sim.Routes = {{"\xC2\xC5\xCD\xD2\xC8\xCB\xDF\xD2\xCE\xD0", 13, 0, 0, {SimReading("1", 2, 0, 40)}}};
    sim.Faults.DropAnswersAfterSelect = true;
    sim.Start();
    TRouteDBLevel route(station, routePath);
    TMicrologLink link;
    TExchangeView view;
    int saves = 0;
    // The counter is raised before the conversion, so the callback reports success if called; the
    // check for 0 shows that it was not.
    view.SaveReadings = [&saves](TAgregatDBLevel *, TImportZamerList &) { return bool(++saves); };
    // Losing one route does not fail the download as a whole: the result is still drDone, and the
    // message is the only sign of the loss.
    EXPECT_EQ(DownloadRoute(link, 2, route, false, view), drDone);
    EXPECT_EQ(saves, 0);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8("ВЕНТИЛЯТОР: маршрут не прочитан"))) << shown[0].toStdString();
}

TEST_F(MicrologRouteTest, DeviceThatFallsSilentMidRouteFailsTheRoute)
{
    sim.Routes = {{"R", 13, 0, 0, {SimReading("1", 2, 0, 40)}}};
    sim.Faults.DropAnswersAfterSelect = true;
    sim.Start();
    TMicrologLink link;
    ASSERT_TRUE(link.Open(2));
    TRouteReadings out;
    // Called directly, ReadRoute reports the failure that DownloadRoute turns into a message. The
    // second call asks for number 99, which the device does not hold.
    EXPECT_EQ(ReadRoute(link, 13, false, out, {}), rdFailed);
    EXPECT_EQ(ReadRoute(link, 99, false, out, {}), rdFailed);
}

}  // namespace

namespace {

// The download end to end: readings written into the pump through the layout import.
TEST_F(MicrologRouteTest, DownloadedReadingBecomesAMeasurementOfTheMachineUnit)
{
    preobrtest::LoadStandardTable();
    auto *pump = Child<TAgregatDBLevel>(station, QString::fromUtf8("Насос 1"));
    ASSERT_NE(pump, nullptr);
    // The reading is named after an existing channel of the pump, since the layout import places a
    // reading by its title.
    const QString channel = pump->GetChannelText(1, 14);
    // The children are loaded first and then filtered by type, because the unit can have children
    // that are no measurements.
    auto countMeasurements = [pump] {
        pump->EnsureChildren();
        int n = 0;
        for (int i = 0; i < pump->Children->Count(); ++i)
            n += dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)) ? 1 : 0;
        return n;
    };
    const int before = countMeasurements();
    mlsim::TSimReading r = SimReading("", 2, 0, 400);
    // Encoded in the ANSI code page and cut to 20 characters, the longest name a record can hold.
    r.PointName = StringToAnsi(channel).left(20);
    std::vector<int> written;
    std::vector<double> steps;
    WithLinkRetries([&](bool last) {
        mlsim::SimMicrolog device;
        device.Routes = {{"\xCD\xC0\xD1\xCE\xD1 1", 11, 0, 0, {r}}};
        device.Start();
        LinkParams.ComDevices[1] = device.SlavePath();
        TRouteDBLevel route(station, routePath);
        TMicrologLink link;
        TExchangeView view;
        view.SaveReadings = [&written, &steps](TAgregatDBLevel *unit, TImportZamerList &records) -> bool {
            TImportRasklad layout;
            for (auto &z : records) {
                steps.push_back(z->StepX);
                // The title is copied before the pointer is moved. Inside one call the order of
                // the arguments is not fixed, so z could already be empty when its title was read.
                const QString title = z->Title;
                layout.AddBlock(title, std::move(z));
            }
            written.push_back(layout.AutoSaveToAgregat(unit));
            return bool(written.back());
        };
        const TDownloadResult result = DownloadRoute(link, 2, route, false, view);
        device.Stop();
        // A run is repeated only if nothing was written. After a save, a second run would add
        // another measurement and upset the count below.
        if (LinkBroke() && written.empty() && !last)
            return true;
        EXPECT_EQ(result, drDone);
        EXPECT_FALSE(LinkBroke()) << shown.join(" | ").toStdString();
        EXPECT_EQ(written, std::vector<int>{1});
        EXPECT_EQ(steps, std::vector<double>{1000.0 / 399});
        EXPECT_EQ(countMeasurements(), before + 1);
        return false;
    });
}

// A route built from the archive goes up and its readings come back: the device gives the names
// back upper-cased as they were sent, and the reading still finds its point of the machine unit,
// whose name has lower-case letters.
TEST_F(MicrologRouteTest, ARouteUploadedThenDownloadedFindsItsPointsWhateverTheirCase)
{
    preobrtest::LoadStandardTable();
    const QString shop = QString::fromUtf8("Цех 1"), fanName = QString::fromUtf8("Вентилятор");
    auto *fan = Child<TAgregatDBLevel>(Child<TDBLevel>(station, shop), fanName);
    ASSERT_NE(fan, nullptr);
    const QString channel = fan->GetChannelText(6, 14);  // "Отм"
    // With a name already in capitals the test would pass without showing that case is ignored, so
    // it stops here.
    ASSERT_NE(UpperCaseShort(channel), channel) << "the point name needs lower-case letters";
    auto countMeasurements = [fan] {
        fan->EnsureChildren();
        int n = 0;
        for (int i = 0; i < fan->Children->Count(); ++i)
            n += dynamic_cast<TZamerDBLevel *>(fan->Children->Objects(i)) ? 1 : 0;
        return n;
    };
    const int before = countMeasurements();
    {
        using namespace routebytes;
        const QString st = QString::fromUtf8("Станция 1");
        QByteArray items;
        items += Item({true, false, st, 2, st, "", "", ""});
        items += Item({true, false, fanName, 7, st, shop, "", fanName});
        items += Item({false, false, channel, 10, st, shop, "", fanName});
        // Replaces the route file from SetUp by one with a single machine and a single point, so
        // each name is captured from exactly one kind of message.
        Write(routePath, Header("MvR11\0", QString::fromUtf8("Обход")) + items);
    }
    QByteArray machineBytes, pointBytes;
    WithLinkRetries([&](bool last) {
        mlsim::SimMicrolog device;
        device.Start();
        LinkParams.ComDevices[1] = device.SlavePath();
        TRouteDBLevel route(station, routePath);
        TMicrologLink link;
        const TUploadResult result = UploadRoute(link, 2, route, false, {});
        device.Stop();
        // An upload leaves the archive as it was, so here a broken line is reason enough for
        // another run.
        if (LinkBroke() && !last)
            return true;
        EXPECT_EQ(result, urDone);
        for (const auto &m : device.Messages()) {
            // Messages 22 and 4 both hold the name at offset 4: 20 characters and the closing
            // zero.
            if (m.Type == 22)
                machineBytes = m.Data.mid(4, 21);
            if (m.Type == 4)
                pointBytes = m.Data.mid(4, 21);
        }
        return false;
    });
    // The text is cut at its closing zero. What remains is upper-cased and padded with blanks to
    // 20 characters, and it must find its machine and point in that form.
    machineBytes.truncate(machineBytes.indexOf('\0'));
    pointBytes.truncate(pointBytes.indexOf('\0'));
    ASSERT_FALSE(pointBytes.isEmpty());

    mlsim::TSimReading r = SimReading("", 2, 0, 400);
    r.PointName = pointBytes;
    std::vector<int> written;
    WithLinkRetries([&](bool last) {
        written.clear();
        mlsim::SimMicrolog device;
        // The device hands back the very bytes it was sent, as the route name and the point name,
        // so both directions have to agree on the code page.
        device.Routes = {{machineBytes, 11, 0, 0, {r}}};
        device.Start();
        LinkParams.ComDevices[1] = device.SlavePath();
        TRouteDBLevel route(station, routePath);
        TMicrologLink link;
        TExchangeView view;
        view.SaveReadings = [&written](TAgregatDBLevel *unit, TImportZamerList &records) -> bool {
            TImportRasklad layout;
            for (auto &z : records) {
                const QString title = z->Title;
                layout.AddBlock(title, std::move(z));
            }
            written.push_back(layout.AutoSaveToAgregat(unit));
            return bool(written.back());
        };
        const TDownloadResult result = DownloadRoute(link, 2, route, false, view);
        device.Stop();
        if (LinkBroke() && written.empty() && !last)
            return true;
        EXPECT_EQ(result, drDone);
        // One call that wrote one measurement. The count of the fan's measurements below confirms
        // it in the archive itself.
        EXPECT_EQ(written, std::vector<int>{1}) << shown.join(" | ").toStdString();
        EXPECT_EQ(countMeasurements(), before + 1);
        return false;
    });
}

}  // namespace
