// The Kmx-24 recorder link against the simulated recorder, over loopback TCP and over a
// pseudo-terminal: the record lists, the block-wise download, the faults a line or a recorder can
// produce, and the records read back from the machine unit's new measurement files.
#include "IMPORT/kmx24/Kmx24Link.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/sim/kmx24/SimKmx24.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DateTime.h"

#include "core/Helpers.h"

#include <QDate>
#include <QElapsedTimer>
#include <QDir>
#include <gtest/gtest.h>

namespace {

// 1 March 2025 10:20:30 in the recorder's seconds (from 31 December 1999).
constexpr std::uint32_t kTime = (9192u * 86400u) + 10 * 3600 + 20 * 60 + 30;

// Gives a sawtooth from -1000 up to at most 999, which fits 16 bits with room to spare. With step
// 37 sample 54 is 998 and sample 55 wraps to -965. Neighbouring samples differ, so a shifted or
// lost sample shows in a comparison.
std::vector<std::int16_t> Ramp(int n, int step = 37)
{
    std::vector<std::int16_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = std::int16_t((i * step) % 2000 - 1000);
    return v;
}

// Builds a record whose channels 1 and 3 differ in length, 128 and 60 samples. 128 is the most a
// stored block may state, since a later test expects 129 to lose the record. Alarm 1 and value
// 1480.5 come back as state 3 and technical parameter 70.
kmxsim::StoredRecord Stored(std::uint32_t kind, std::uint32_t time)
{
    kmxsim::StoredRecord r;
    r.kind = kind;
    r.time = time;
    r.alarm = 1;
    r.value = 1480.5f;
    r.channels.push_back({1, 2, 2, 0.5f, 0.01f, 1.25f, Ramp(128), 0xFFFFFFFF});
    r.channels.push_back({3, 4, 1, 2.0f, 0.5f, 7.5f, Ramp(60, 11), 0xFFFFFFFF});
    return r;
}

// Builds the current record with 2048 samples in its first channel, the most its table may state;
// 2049 is one of the faults tested below.
kmxsim::CurrentRecord Current(std::uint32_t time)
{
    kmxsim::CurrentRecord r;
    r.time = time;
    r.value = 2950;
    r.channels.push_back({2, 2, 2, 3.25f, 0.25f, 0.001f, Ramp(2048, 13), 0xFFFFFFFF});
    r.channels.push_back({5, 1, 1, 9.0f, 0.5f, 0.002f, Ramp(800, 7), 0xFFFFFFFF});
    return r;
}

// Shared ground for the link tests: an archive on disk, the simulated recorder's content and the
// link under test. The pump pointer does not own its level; it points into the global archive tree
// and is invalid once TearDown has freed that tree. Each test starts its own server for the
// recorder and attaches the link to it.
class Kmx24Test : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    TAgregatDBLevel *pump = nullptr;
    kmxsim::Recorder recorder;
    TKmxLink link;
    QStringList notices;

    void SetUp() override
    {
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        pump = Child<TAgregatDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), QString::fromUtf8("Станция 1")), QString::fromUtf8("Насос 1"));
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // pointer without checking it.
        ASSERT_NE(pump, nullptr);
        recorder.current = Current(kTime + 500);
        // The four records have four different moments, current one included. FileAt relies on
        // this, because it identifies a measurement by its time alone.
        recorder.stored = {Stored(5, kTime), Stored(5, kTime + 60), Stored(6, kTime + 3600)};
        // Short times keep the fault tests quick. The first number is the tries per request; four
        // outlast the one or two bad replies that the curable faults inject.
        link.Timing = {4, 10, 3, 9};
        link.Notice = [this](const QString &t) { notices << t; };
    }
    void TearDown() override
    {
        link.Detach();
        FreeArchiveRoot();
    }
    bool AttachTcp(int port)
    {
        auto tcp = std::make_unique<TTcpIp>();
        tcp->Host = QStringLiteral("127.0.0.1");
        tcp->Port = port;
        if (!tcp->Connect())
            return false;
        // The link takes ownership of the connected port. The 1 is the recorder address, which
        // replies must carry to be accepted.
        link.Attach(std::move(tcp), 1);
        return true;
    }
    bool AttachSerial(const QString &device)
    {
        TLinkParams params;
        // Port numbers count from 1 while the device table counts from 0, so the entry at index 1
        // is opened as port 2.
        params.ComDevices[1] = device;
        auto serial = std::make_unique<TKmxSerialPort>();
        if (!serial->Open(2, params))
            return false;
        // The speed has to be checked before the port is moved into the link, as the local pointer
        // is empty afterwards.
        EXPECT_EQ(serial->Port().Settings().Baud, 115200);
        link.Attach(std::move(serial), 1);
        return true;
    }
    // The current record (7) is asked for first, then kinds 6 and 5, all into one list. With the
    // default recorder, entry 0 is the current record, 1 the kind 6 record, and 2 and 3 the kind 5
    // records in order of time. Tests pick entries by these positions. A failed read is not
    // reported here; it only leaves entries out.
    std::vector<TKmxListEntry> ListAll()
    {
        std::vector<TKmxListEntry> list;
        for (std::uint32_t c : {7u, 6u, 5u})
            link.ReadList(c, list);
        return list;
    }
    QStringList Files() { return QDir(pump->DiskPath()).entryList({"M*.*"}, QDir::Files); }
    // Reads every listed record and writes it; the names of the new files.
    QStringList DownloadAll(const std::vector<TKmxListEntry> &list, int *written = nullptr)
    {
        // The fixture's archive may already hold measurements, so the new files are found as the
        // difference between the listings before and after.
        const QStringList before = Files();
        int n = 0;
        for (const TKmxListEntry &e : list) {
            TKmxRecord r;
            // The conditions stop at the first that fails, so a record is only written after a
            // complete read that brought a measurement. One without a measurement is read without
            // error but not counted.
            if (link.ReadRecord(e, r) && r.HasMeasurement && WriteKmxRecord(pump, r) == TKmxWrite::Written)
                ++n;
        }
        if (written)
            *written = n;
        QStringList added;
        for (const QString &f : Files())
            if (!before.contains(f))
                added << pump->DiskPath() + "/" + f;
        return added;
    }
    // The measurement file of the record's moment among the files.
    static QString FileAt(const QStringList &files, std::uint32_t time)
    {
        const TDateTime want = KmxSecondsToDateTime(time);
        for (const QString &f : files) {
            TZamerFile z(f);
            const TZamerTitle t = z.GetTitle();
            // Both times are fractions of a day in floating point, where a second is about
            // 0.0000116. Rounding to whole seconds keeps differences in the last digits from
            // hiding a match.
            if (std::llround(ZamerDateTime(t.Date, t.Time) * 86400) == std::llround(want * 86400))
                return f;
        }
        return QString();
    }
};

// Checks a stored record's measurement against what the simulator sent.
void ExpectStoredMeasurement(const QString &file, const kmxsim::StoredRecord &r, int channels)
{
    // An empty name means FileAt found nothing for the moment. The assertion leaves only this
    // helper; the calling test goes on.
    ASSERT_FALSE(file.isEmpty());
    TZamerFile z(file);
    // The file has a place for every channel of the machine unit, not just for the two the record
    // filled.
    EXPECT_EQ(z.ChannelCount(), channels);
    EXPECT_EQ(z.GetInfo().State, 3);  // alarm class 1
    double v = 0;
    ASSERT_TRUE(z.GetTechParam(70, v));
    EXPECT_NEAR(v, 1480.5, 1e-3);
    const TZamerParams p = z.GetParams();
    EXPECT_EQ(p.FMax, 200u);
    EXPECT_EQ(p.DFMax, 2000u);
    // This is the longer of the two channels, 128 against 60 samples; the shorter length is
    // checked per channel through XLast and the count read.
    EXPECT_EQ(p.Samples, 128u);
    EXPECT_EQ(p.Volume, 100);
    for (const kmxsim::StoredChannel &c : r.channels) {
        TZamerChannelHeader h;
        z.GetChannelHeader(c.number, h);
        EXPECT_EQ(h.SignalType, std::int16_t(c.signalType)) << c.number;
        EXPECT_EQ(h.Units, std::int32_t(c.units)) << c.number;
        // The recorder states the step in milliseconds and the archive keeps seconds. The last
        // abscissa is one step less than the count: 128 samples span 127 steps.
        EXPECT_NEAR(h.DX, c.stepMs / 1000.0, 1e-9) << c.number;
        EXPECT_NEAR(h.XLast, (c.samples.size() - 1) * c.stepMs / 1000.0, 1e-9) << c.number;
        EXPECT_NEAR(h.Skz, c.rms, 1e-6) << c.number;
        // Four spare places let a file with too many samples show up in the returned count. The
        // buffer size is passed in bytes, but the result counts samples.
        std::vector<double> s(c.samples.size() + 4);
        ASSERT_EQ(z.ReadSamples(c.number, s.data(), std::int32_t(s.size() * sizeof(double))), std::int32_t(c.samples.size()));
        double peak = 0;
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            // Samples travel as 16-bit integers and are archived multiplied by the channel's
            // scale.
            EXPECT_NEAR(s[i], c.samples[i] * double(c.scale), 1e-3) << c.number << " " << i;
            peak = std::max(peak, std::fabs(c.samples[i] * double(c.scale)));
        }
        EXPECT_NEAR(h.Peak, peak, 1e-3);
    }
}

}  // namespace

TEST(Kmx24Frames, RecorderSecondsAndHostTexts)
{
    struct Moment {
        std::uint32_t seconds;
        QDate date;
        int hour, minute, second;
    };
    // The moments cover both sides of the first midnight and the largest 32-bit value: 0xFFFFFFFF
    // seconds are 49710 days and 23295 seconds, or 6:28:15. Treating the count as signed would put
    // that one before 1999.
    for (const Moment &m : {Moment{0, {1999, 12, 31}, 0, 0, 0}, Moment{86400, {2000, 1, 1}, 0, 0, 0},
                            Moment{86399, {1999, 12, 31}, 23, 59, 59}, Moment{kTime, {2025, 3, 1}, 10, 20, 30},
                            Moment{0xFFFFFFFFu, {2136, 2, 6}, 6, 28, 15}}) {
        const TDateTime t = KmxSecondsToDateTime(m.seconds);
        TZamerDate d;
        TZamerTime tm;
        DateToZamerDate(d, t);
        TimeToZamerTime(tm, t);
        EXPECT_EQ(QDate(d.Year, d.Month, d.Day), m.date) << m.seconds;
        EXPECT_EQ((TZamerTime{std::uint8_t(m.hour), std::uint8_t(m.minute), std::uint8_t(m.second)}), tm) << m.seconds;
    }
    struct Host {
        const char *text;
        bool ok;
    };
    // The check looks at form, not range: 256 passes as a group, and so does an address of two
    // groups. A fifth group, an empty group or a letter makes the text invalid, so host names are
    // refused.
    for (const Host &h : {Host{"127.0.0.1", true}, Host{"192.168.0.256", true}, Host{"10.1", true}, Host{"192.168.a.1", false},
                          Host{"1.2.3.4.5", false}, Host{"", false}, Host{"1..2", false}, Host{"recorder.local", false}})
        EXPECT_EQ(KmxHostTextValid(QString::fromLatin1(h.text)), h.ok) << h.text;
}

TEST(Kmx24Frames, RepliesAreCheckedFieldByField)
{
    TKmxHeader h;
    h.Command = 5;
    h.Time = 1234;
    h.Block = 3;
    h.DataLength = 1024;
    h.BlockCount = 7;
    // Address 9 goes into byte 6 of the frame, and the header starts at byte 10 with the device
    // text. Comparing 7 bytes includes the terminating zero of that text.
    const auto request = MakeKmxRequest(9, h);
    EXPECT_EQ(request[5], 0x34);
    EXPECT_EQ(request[6], 9);
    EXPECT_EQ(request[7], 0x48);
    EXPECT_EQ(request[8], 0x30);
    EXPECT_EQ(std::memcmp(request.data() + 10, "KMX100", 7), 0);
    EXPECT_EQ(request[10 + 40], 0);  // a request announces no data
    struct Case {
        int at;
        std::uint8_t value;
        TKmxReplyCheck check;
    };
    // Each case changes one byte of a good reply, and -1 changes none. Byte 16 is the terminator
    // of the device text, so a longer text is refused too. Byte 34 holds the block number, where 3
    // is expected, and byte 46 the state, where 2 means refused and 3 is accepted.
    for (const Case &c : {Case{-1, 0, TKmxReplyCheck::Ok}, Case{6, 2, TKmxReplyCheck::WrongAddress}, Case{7, 'h', TKmxReplyCheck::WrongMark},
                          Case{13, '2', TKmxReplyCheck::WrongMark}, Case{16, 'x', TKmxReplyCheck::WrongMark},
                          Case{46, 2, TKmxReplyCheck::Refused}, Case{34, 4, TKmxReplyCheck::WrongBlock},
                          Case{50, 1, TKmxReplyCheck::DataTooLong}, Case{46, 3, TKmxReplyCheck::Ok}}) {
        // Starts from a fresh copy, so no change carries over. The request has address 9 and no
        // data length; both are set here to what a reply from recorder 1 would hold. Length bytes
        // 0 and 4 give 1024, and the case that puts 1 into the lower byte makes it 1025.
        auto reply = request;
        reply[6] = 1;
        reply[10 + 40] = 0;
        reply[10 + 41] = 4;  // 1024 data bytes: the most a reply holds
        if (c.at >= 0)
            reply[std::size_t(c.at)] = c.value;
        TKmxHeader got;
        EXPECT_EQ(CheckKmxReply(reply.data(), 1, 3, got), c.check) << c.at;
    }
}

TEST_F(Kmx24Test, ListAndDownloadOverTcpWriteEachRecordAsAMeasurement)
{
    kmxsim::TcpServer server(recorder);
    ASSERT_GT(server.Port(), 0);
    ASSERT_TRUE(AttachTcp(server.Port()));
    const std::vector<TKmxListEntry> list = ListAll();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].Kind(), 7u);
    EXPECT_TRUE(list[0].Text.endsWith(" (800 lines)"));
    EXPECT_EQ(list[1].Kind(), 6u);
    EXPECT_EQ(list[2].Header.Time, kTime);
    EXPECT_EQ(list[3].Header.Time, kTime + 60);
    EXPECT_EQ(list[2].Text, DateToStrShort(KmxSecondsToDateTime(kTime)) + " 10:20:30");
    int written = 0;
    const QStringList files = DownloadAll(list, &written);
    ASSERT_EQ(written, 4);
    ASSERT_EQ(files.size(), 4);
    EXPECT_TRUE(notices.isEmpty()) << notices.join("; ").toStdString();
    const int channels = pump->GetChannelCount();
    // Only the moment links a file to its record, as the names of the new files are not tied to
    // the download order.
    ExpectStoredMeasurement(FileAt(files, kTime), recorder.stored[0], channels);
    ExpectStoredMeasurement(FileAt(files, kTime + 3600), recorder.stored[2], channels);
    // The current record: 2048 and 800 samples of time signals, the largest alarm class.
    TZamerFile z(FileAt(files, kTime + 500));
    EXPECT_EQ(z.GetInfo().State, 6);
    EXPECT_EQ(z.GetParams().Samples, 2048u);
    EXPECT_EQ(z.GetParams().FMax, 1000u);
    double v = 0;
    ASSERT_TRUE(z.GetTechParam(70, v));
    EXPECT_NEAR(v, 2950, 1e-3);
    for (const kmxsim::CurrentChannel &c : recorder.current->channels) {
        TZamerChannelHeader h;
        z.GetChannelHeader(c.number, h);
        EXPECT_EQ(h.SignalType, 2);
        EXPECT_NEAR(h.Skz, c.units == 2 ? c.rms : 0.0, 1e-6) << c.number;  // taken for units code 2 only
        std::vector<double> s(c.samples.size());
        ASSERT_EQ(z.ReadSamples(c.number, s.data(), std::int32_t(s.size() * sizeof(double))), std::int32_t(s.size()));
        EXPECT_NEAR(s.back(), c.samples.back() * double(c.scale), 1e-4);
        // 2048 samples cannot fit into one reply of at most 1024 data bytes. Checking a sample
        // near the start and the last one shows whether the blocks were joined in the right place.
        EXPECT_NEAR(s[100], c.samples[100] * double(c.scale), 1e-4);
    }
    // The tree holds them, and a record of the same moment now counts as already archived.
    EXPECT_TRUE(KmxArchiveHasMoment(pump, list[2].When()));
    // One second later counts as a different moment, so records taken close together are not
    // mistaken for each other.
    EXPECT_FALSE(KmxArchiveHasMoment(pump, KmxSecondsToDateTime(kTime + 1)));
}

TEST_F(Kmx24Test, ListAndDownloadOverAPseudoTerminal)
{
    kmxsim::PtyServer line(recorder);
    ASSERT_TRUE(line.Ok());
    // Smaller blocks mean more transactions per record. The size is set before the link is
    // attached, so no request can be under way.
    recorder.blockSize = 512;
    ASSERT_TRUE(AttachSerial(line.SlavePath()));
    const std::vector<TKmxListEntry> list = ListAll();
    ASSERT_EQ(list.size(), 4u);
    int written = 0;
    const QStringList files = DownloadAll(list, &written);
    EXPECT_EQ(written, 4);
    ExpectStoredMeasurement(FileAt(files, kTime + 60), recorder.stored[1], pump->GetChannelCount());
}

// Faults of the line and the recorder: the ones a retry cures still give every measurement; the
// others leave the record out, and a recorder that announces too much data or too many records is
// told to the user.
TEST_F(Kmx24Test, FaultsAreRetriedOrEndTheRecord)
{
    struct Case {
        const char *name;
        void (*inject)(kmxsim::Recorder &);
        int listed, written;
        bool notice;
    };
    // Each recorder offers one current and three stored records, hence 4 listed. Faults that hit a
    // single reply are used up while listing and cost nothing. Damage inside one record costs that
    // record only, so 3 are written. A recorder that refuses everything gives an empty list and no
    // notice.
    const Case cases[] = {
        {"reply from address 2 once", [](kmxsim::Recorder &r) { r.faults.wrongAddressNext = 1; }, 4, 4, false},
        {"refused once", [](kmxsim::Recorder &r) { r.faults.refuseNext = 1; }, 4, 4, false},
        {"silent twice", [](kmxsim::Recorder &r) { r.faults.silentNext = 2; }, 4, 4, false},
        {"wrong block twice", [](kmxsim::Recorder &r) { r.faults.wrongBlockNext = 2; }, 4, 4, false},
        {"always refused", [](kmxsim::Recorder &r) { r.faults.refuseAll = true; }, 0, 0, false},
        {"stored checksum wrong", [](kmxsim::Recorder &r) { r.stored[1].badChecksum = true; }, 4, 3, true},
        {"no measurement in a record", [](kmxsim::Recorder &r) { r.stored[0].measured = false; }, 4, 3, false},
        {"129 samples in a stored block", [](kmxsim::Recorder &r) { r.stored[2].channels[0].statedCount = 129; }, 4, 3, true},
        {"2049 samples in the current table", [](kmxsim::Recorder &r) { r.current->channels[1].statedCount = 2049; }, 4, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own recorder and server, because the injected faults change the
        // records themselves and must not reach the next case.
        kmxsim::Recorder rec;
        rec.current = Current(kTime + 500);
        rec.stored = {Stored(5, kTime), Stored(5, kTime + 60), Stored(6, kTime + 3600)};
        kmxsim::TcpServer server(rec);
        ASSERT_TRUE(AttachTcp(server.Port()));
        notices.clear();
        {
            // The server answers from the recorder while the test runs, so the faults are changed
            // under its mutex.
            std::lock_guard<std::mutex> lock(rec.mutex);
            c.inject(rec);
        }
        const std::vector<TKmxListEntry> list = ListAll();
        EXPECT_EQ(int(list.size()), c.listed);
        for (const QString &f : Files())
            QFile::remove(pump->DiskPath() + "/" + f);
        // The cases download the same moments again, so the earlier measurements have to go from
        // the tree as well as from the disk.
        pump->FreeChildren();
        int written = 0;
        DownloadAll(list, &written);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(!notices.isEmpty(), c.notice) << notices.join("; ").toStdString();
        // The link must let go before the server and the recorder, both local to this pass of the
        // loop, are destroyed.
        link.Detach();
    }
}

TEST_F(Kmx24Test, TruncatedRepliesAreRetriedAndAPersistentOneLosesOnlyItsRecord)
{
    kmxsim::TcpServer server(recorder);
    ASSERT_TRUE(AttachTcp(server.Port()));
    // A cut reply is only recognised by waiting for bytes that do not come, so a small allowance
    // per byte keeps these tries short.
    link.Timing.ReceivedMsPerByte = 1;
    const std::vector<TKmxListEntry> list = ListAll();
    ASSERT_EQ(list.size(), 4u);
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        // Two cut replies are fewer than the four tries allowed, so the record still arrives.
        recorder.faults.truncateNext = 2;
    }
    int written = 0;
    DownloadAll({list[2]}, &written);
    EXPECT_EQ(written, 1);
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.faults.truncateAll = true;
    }
    DownloadAll({list[3]}, &written);
    EXPECT_EQ(written, 0);
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.faults.truncateAll = false;
    }
    // After the lasting fault ends, another record is read over the same connection without
    // attaching again, so remains of cut replies must not disturb later ones.
    DownloadAll({list[1]}, &written);
    EXPECT_EQ(written, 1);
}

TEST_F(Kmx24Test, AnnouncedLengthsBeyondTheBuffersEndTheRecordWithANotice)
{
    kmxsim::TcpServer server(recorder);
    ASSERT_TRUE(AttachTcp(server.Port()));
    const std::vector<TKmxListEntry> list = ListAll();
    ASSERT_EQ(list.size(), 4u);
    struct Case {
        const char *name;
        std::uint32_t length, blocks;
        int blockSize;
    };
    // 1025 is one byte over what a reply may hold. 0xFFFFFFFF would pass as -1 in a signed
    // comparison. In the cases a 0 leaves the announced value unchanged, and the last one differs
    // only in its block size.
    for (const Case &c : {Case{"1025 data bytes", 1025, 0, 1000}, Case{"4 GB of data", 0xFFFFFFFFu, 0, 1000},
                          Case{"more blocks than the record holds", 0, 100000, 1000}, Case{"blocks beyond the record", 0, 0, 1}}) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            recorder.faults.announceLength = c.length;
            recorder.faults.announceBlocks = c.blocks;
            recorder.blockSize = c.blockSize;
        }
        notices.clear();
        TKmxRecord r;
        if (c.blockSize == 1) {
            // The list announced 7 blocks of 1000 bytes; blocks of 1 byte never reach the end.
            QByteArray data;
            EXPECT_EQ(link.ReadRecordData(list[2], 0, data, 10), TKmxRead::Bad);
        } else {
            EXPECT_FALSE(link.ReadRecord(list[2], r));
        }
        // Exactly one notice per record: the fault is told once and not again for each try.
        EXPECT_EQ(notices.size(), 1) << notices.join("; ").toStdString();
    }
}

TEST_F(Kmx24Test, AnEndlessListStopsAtItsLimit)
{
    kmxsim::TcpServer server(recorder);
    ASSERT_TRUE(AttachTcp(server.Port()));
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.faults.endlessList = true;
    }
    std::vector<TKmxListEntry> list;
    // Reaching the limit counts as a failed read, yet the entries gathered so far stay in the
    // list.
    EXPECT_FALSE(link.ReadList(5, list));
    EXPECT_EQ(list.size(), std::size_t(kKmxMaxList));
    ASSERT_EQ(notices.size(), 1);
    // A list that is already full takes nothing more.
    EXPECT_FALSE(link.ReadList(6, list));
    EXPECT_EQ(list.size(), std::size_t(kKmxMaxList));
}

TEST_F(Kmx24Test, StopEndsEveryWaitAndNoPortMeansNoTransaction)
{
    TKmxHeader h;
    h.Command = 5;
    EXPECT_EQ(link.Transact(h), TKmxLink::TResult::Failed);  // nothing attached
    kmxsim::TcpServer server(recorder);
    ASSERT_TRUE(AttachTcp(server.Port()));
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        // Far more silent replies than the twenty tries set below, so the read cannot end through
        // an answer and only the stop can cut it short.
        recorder.faults.silentNext = 1000;
    }
    link.Timing = {20, 100, 3, 9};
    // The stop comes from inside the link's own progress call, in the middle of a read, and must
    // take effect there.
    link.Progress = [this](int) { link.Stop(); };
    std::vector<TKmxListEntry> list;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(link.ReadList(5, list));
    EXPECT_LT(t.elapsed(), 3000);  // twenty silent tries would take over 10 s
    // Stopping also has to end the retries: at most the first request may have reached the
    // recorder.
    EXPECT_LE(recorder.Requests(), 1);
}
