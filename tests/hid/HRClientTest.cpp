// The HID access library over the simulated interfaces: the device list, opening, the framing of
// reads and writes, their time-outs and the flushes, and the two exports.
#include "hid/HidBackend.h"
#include "hid/Trivok.h"
#include "hid/sim/FakeHid.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using hidsim::TFakeHidBackend;
using hidsim::TFakeInterface;
using hidsim::TReport;

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops the fraction: 2990.9 ms counts as 2990. The steady clock keeps a change of the
// system time from upsetting the limits checked with it.
long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The defaults give 8 payload bytes, which make reports of 9 bytes once the ID byte is counted.
// Tests change single fields of the result, so each odd interface differs from a listed one in
// just the point under test.
TFakeInterface Halden(const std::string &path, const std::u16string &serial = u"S1", int inBytes = 8, int outBytes = 8, int reportId = 0)
{
    TFakeInterface iface;
    iface.Path = path;
    iface.Product = u"Halden";
    iface.Serial = serial;
    iface.Descriptor = hidsim::VendorDescriptor(inBytes, outBytes, reportId);
    return iface;
}

// Differs from a matching interface in the product name alone, so it fills a position without
// being listed under the other name. The serial stays S1.
TFakeInterface Other(const std::string &path)
{
    TFakeInterface iface = Halden(path);
    iface.Product = u"Other";
    return iface;
}

// The strings are copies, so a result can still be compared after the next enumeration has rebuilt
// the client's list.
struct TListed {
    int Index;
    std::string Serial;
    std::string Path;
    bool operator==(const TListed &) const = default;
};

// GoogleTest prints the entries of a failed comparison through this; without it they would show as
// raw bytes.
std::ostream &operator<<(std::ostream &os, const TListed &e)
{
    return os << "{" << e.Index << ", " << e.Serial << ", " << e.Path << "}";
}

// The list as the caller walks it, checking the links both ways and the count.
std::vector<TListed> Listed(const HRClientClass *client)
{
    std::vector<TListed> out;
    const HRDeviceEntry *prev = nullptr;
    for (const HRDeviceEntry *e = client->First; e; e = e->Next) {
        EXPECT_EQ(e->Prev, prev);
        out.push_back({e->Index, e->SerialNumber, e->DevicePath});
        prev = e;
    }
    // In an empty list prev is still null here, so Last has to be null too and Count 0.
    EXPECT_EQ(client->Last, prev);
    EXPECT_EQ(client->Count, out.size());
    return out;
}

// Consecutive values show a lost, doubled or shifted byte, and distinct first values tell reports
// apart. Values wrap after 255, so a long payload repeats every 256 bytes, that is every 32
// reports of 8.
TReport Payload(unsigned char first, std::size_t n)
{
    TReport bytes(n);
    for (std::size_t k = 0; k < n; ++k)
        bytes[k] = static_cast<unsigned char>(first + k);
    return bytes;
}

// An input report as hidraw hands it over: with its ID byte only for a device with report IDs.
TReport InputReport(const TReport &payload, int reportId = 0)
{
    TReport report = payload;
    if (reportId != 0)
        report.insert(report.begin(), static_cast<unsigned char>(reportId));
    return report;
}

// Each test gets a fresh fake backend and one client. Fake is a bare pointer to an object handed
// over to the library, good only while that backend is installed, whereas State is shared and can
// be read however long the backend lives.
class HidAccess : public ::testing::Test {
protected:
    TFakeHidBackend *Fake = nullptr;
    std::shared_ptr<hidsim::TFakeState> State;
    HRClientClass *Client = nullptr;

    void SetUp() override
    {
        // Both the pointer and the state have to be taken before the move, which leaves the local
        // pointer null.
        auto fake = std::make_unique<TFakeHidBackend>();
        Fake = fake.get();
        State = fake->State;
        trivok::SetHidBackend(std::move(fake));
        ASSERT_EQ(CreateHRInterface(&Client), 1);
    }
    void TearDown() override
    {
        DestroyHRInterface(&Client);
        trivok::SetHidBackend(nullptr);
    }
    // One matching device at position 0, enumerated and opened.
    void OpenOne(TFakeInterface iface)
    {
        // Position 0 is listed as index 1, hence Open(1). The interface must carry the product
        // name asked for here. A failed ASSERT leaves only this helper, and the calling test goes
        // on.
        Fake->Interfaces = {std::move(iface)};
        ASSERT_TRUE(Client->Enumerate("Halden"));
        ASSERT_EQ(Client->Count, 1);
        ASSERT_TRUE(Client->Open(1));
    }
};

// An index is the position among all interfaces plus one, so the skipped ones use up numbers as
// well: the first match stands at position 3, behind another product, a lower-case maker and an
// empty path, and gets index 4.
TEST_F(HidAccess, ListsTheMakersDevicesOfTheProductByTheirPositionAmongAllInterfaces)
{
    TFakeInterface lowerCase = Halden("/dev/hidraw1");
    lowerCase.Manufacturer = u"wyr";
    TFakeInterface queryOnly = Halden("/dev/hidraw4", u"S4");
    // Only opening for reports is refused. The device still has to be listed with its serial, so
    // enumeration must be able to read the strings through a query-only open.
    queryOnly.ReadWriteRefused = true;
    TFakeInterface gone = Halden("/dev/hidraw5");
    gone.Gone = true;
    // U+0148 keeps 0x48 ('H') as its low byte.
    TFakeInterface wide = Halden("/dev/hidraw6", u"S\u0436");
    // The wide product still matches by its low bytes, and the serial is narrowed the same way:
    // U+0436 keeps 0x36, the digit 6, so S6 is expected.
    wide.Product = u"\u0148alden";
    TFakeInterface noSerial = Halden("/dev/hidraw7");
    noSerial.NoSerial = true;
    TFakeInterface noManufacturer = Halden("/dev/hidraw8");
    noManufacturer.NoManufacturer = true;
    TFakeInterface longer = Halden("/dev/hidraw9");
    // The name has to match as a whole; one that merely begins with it is not listed.
    longer.Product = u"Halden2";
    TFakeInterface pathless = Halden("");
    Fake->Interfaces = {Other("/dev/hidraw0"), lowerCase, pathless, Halden("/dev/hidraw3", u"S3"), queryOnly, gone,
                        wide, noSerial, noManufacturer, longer};

    ASSERT_TRUE(Client->Enumerate("Halden"));
    const std::vector<TListed> expected = {
        {4, "S3", "/dev/hidraw3"}, {5, "S4", "/dev/hidraw4"}, {7, "S6", "/dev/hidraw6"}, {8, "", "/dev/hidraw7"}};
    EXPECT_EQ(Listed(Client), expected);
    // Every interface the test opened is closed again.
    EXPECT_EQ(State->Alive, 0);

    // The list is rebuilt by the next enumeration, not added to.
    ASSERT_TRUE(Client->Enumerate("Other"));
    EXPECT_EQ(Listed(Client), (std::vector<TListed>{{1, "S1", "/dev/hidraw0"}}));
    ASSERT_TRUE(Client->Enumerate("Nothing"));
    EXPECT_TRUE(Listed(Client).empty());
    EXPECT_FALSE(Client->Enumerate(nullptr));
}

// Positions 253 to 256 would get indexes 254 to 257. The last two do not fit in 8 bits, where they
// would turn into 0 and 1, so only 254 and 255 may appear.
TEST_F(HidAccess, AnIndexBeyondEightBitsIsNotListedInsteadOfWrapping)
{
    for (int k = 0; k < 300; ++k)
        Fake->Interfaces.push_back(Other("/dev/hidraw" + std::to_string(k)));
    for (int position : {253, 254, 255, 256})
        Fake->Interfaces[position].Product = u"Halden";

    ASSERT_TRUE(Client->Enumerate("Halden"));
    std::vector<int> indexes;
    for (const TListed &e : Listed(Client))
        indexes.push_back(e.Index);
    EXPECT_EQ(indexes, (std::vector<int>{254, 255}));
    EXPECT_FALSE(Client->Open(1));  // position 256 would have wrapped onto index 1
    EXPECT_TRUE(Client->Open(255));
}

// The two failures differ in what happens to the old list. A backend that does not start is
// noticed before the list is touched, so the one entry stays; a failed listing comes after the old
// entries were dropped, so none remain.
TEST_F(HidAccess, MissingServicesLeaveTheListAndAFailedSetEmptiesIt)
{
    Fake->Interfaces = {Halden("/dev/hidraw0")};
    ASSERT_TRUE(Client->Enumerate("Halden"));
    Fake->StartFails = true;
    EXPECT_FALSE(Client->Enumerate("Halden"));
    EXPECT_EQ(Listed(Client).size(), 1u);
    Fake->StartFails = false;
    Fake->ListFails = true;
    EXPECT_FALSE(Client->Enumerate("Halden"));
    EXPECT_TRUE(Listed(Client).empty());
}

// Open takes the index stored in the entry, not its rank in the list: the only entry has index 5,
// so Open(1) fails although that entry is the first.
TEST_F(HidAccess, OpensOnlyAListedIndex)
{
    Fake->Interfaces = {Other("/dev/hidraw0"), Other("/dev/hidraw1"), Other("/dev/hidraw2"), Other("/dev/hidraw3"),
                        Halden("/dev/hidraw4")};
    EXPECT_FALSE(Client->Open(5));  // nothing listed yet
    ASSERT_TRUE(Client->Enumerate("Halden"));
    ASSERT_EQ(Listed(Client), (std::vector<TListed>{{5, "S1", "/dev/hidraw4"}}));
    EXPECT_FALSE(Client->Open(0));
    EXPECT_FALSE(Client->Open(1));
    EXPECT_EQ(State->Alive, 0);
    EXPECT_TRUE(Client->Open(5));
    EXPECT_EQ(State->Alive, 1);
    // Opening again without a Close replaces the open device instead of losing it.
    EXPECT_TRUE(Client->Open(5));
    EXPECT_EQ(State->Alive, 1);
    EXPECT_TRUE(Client->Close());
    EXPECT_EQ(State->Alive, 0);
}

// Open reports failure when the descriptor can't be read, yet the device object lives on, as the
// count of 1 shows. The caller therefore has to call Close after such a failure too.
TEST_F(HidAccess, ADeviceWithoutReportLengthsStaysOpenUntilClose)
{
    TFakeInterface broken = Halden("/dev/hidraw0");
    broken.NoDescriptor = true;
    Fake->Interfaces = {broken};
    ASSERT_TRUE(Client->Enumerate("Halden"));
    EXPECT_FALSE(Client->Open(1));
    EXPECT_EQ(State->Alive, 1);
    // Starts at a value the call can't produce, so the 0 checked below proves that a failing read
    // writes the count.
    std::uint32_t got = 7;
    unsigned char buffer[8];
    EXPECT_FALSE(Client->Read(buffer, 8, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(Client->Close());
    EXPECT_EQ(State->Alive, 0);
}

// The open device belongs to the library and not to the object that opened it: the second object
// reads from it without having opened anything. Only Close looks at the object's own list, and
// refuses when that is empty.
TEST_F(HidAccess, CloseNeedsAListEvenWithADeviceOpen)
{
    HRClientClass *other = nullptr;
    ASSERT_EQ(CreateHRInterface(&other), 1);
    EXPECT_FALSE(other->Close());
    OpenOne(Halden("/dev/hidraw0"));
    // The other object has an empty list: it neither closes the device nor stops it serving.
    EXPECT_FALSE(other->Close());
    EXPECT_EQ(State->Alive, 1);
    ASSERT_TRUE(Fake->SendInput(InputReport(Payload(1, 8))));
    unsigned char buffer[8] = {};
    std::uint32_t got = 0;
    EXPECT_TRUE(other->Read(buffer, 8, &got));
    EXPECT_EQ(TReport(buffer, buffer + got), Payload(1, 8));
    EXPECT_EQ(DestroyHRInterface(&other), 1);
    // Destroying an object leaves the library's open device open.
    EXPECT_EQ(State->Alive, 1);
}

// With L = 9 a transfer of 20 bytes takes two full reports and 4 bytes of a third, on devices
// with and without report IDs.
TEST_F(HidAccess, TwentyBytesMoveInThreeReportsOfNine)
{
    // The second pass repeats everything with numbered reports, whose input carries an ID byte in
    // front. The caller's bytes must come out the same, so the ID may not leak into the buffer.
    for (int reportId : {0, 1}) {
        SCOPED_TRACE(reportId);
        OpenOne(Halden("/dev/hidraw0", u"S1", 8, 8, reportId));
        for (unsigned char first : {10, 20, 30, 40})
            ASSERT_TRUE(Fake->SendInput(InputReport(Payload(first, 8), reportId)));
        unsigned char buffer[24];
        // The marker value fills the 4 bytes beyond the 20 asked for, so a third report copied
        // whole would show.
        std::memset(buffer, 0xEE, sizeof buffer);
        std::uint32_t got = 0;
        ASSERT_TRUE(Client->Read(buffer, 20, &got));
        EXPECT_EQ(got, 20u);
        // Expected are 10 to 17, 20 to 27 and 30 to 33. The rest of the third report, 34 to 37, is
        // thrown away and not kept for the next read, which starts at 40.
        TReport expected = Payload(10, 8);
        for (unsigned char first : {20, 30}) {
            const TReport part = Payload(first, 8);
            expected.insert(expected.end(), part.begin(), part.begin() + (first == 30 ? 4 : 8));
        }
        EXPECT_EQ(TReport(buffer, buffer + 20), expected);
        EXPECT_EQ(buffer[20], 0xEE);  // nothing written past the count
        // Only three reports were taken: the fourth is the next read's.
        ASSERT_TRUE(Client->Read(buffer, 8, &got));
        EXPECT_EQ(TReport(buffer, buffer + 8), Payload(40, 8));

        const TReport data = Payload(100, 20);
        ASSERT_TRUE(Client->Write(data.data(), 20, &got));
        EXPECT_EQ(got, 20u);
        // The braces make a vector of one zero byte, the ID byte in front of each report. It is
        // expected to be 0 in both passes.
        TReport r1 = {0}, r2 = {0}, r3 = {0};
        r1.insert(r1.end(), data.begin(), data.begin() + 8);
        r2.insert(r2.end(), data.begin() + 8, data.begin() + 16);
        r3.insert(r3.end(), data.begin() + 16, data.end());
        // The last 4 data bytes and the ID byte make 5, and zeros fill the report up to its full 9
        // bytes.
        r3.resize(9, 0);
        EXPECT_EQ(Fake->TakeOutput(), (std::vector<TReport>{r1, r2, r3}));
        ASSERT_TRUE(Client->Close());
    }
}

TEST_F(HidAccess, NothingMovesForZeroBytesOrWithoutABufferOrALongEnoughReport)
{
    OpenOne(Halden("/dev/hidraw0"));
    ASSERT_TRUE(Fake->SendInput(InputReport(Payload(1, 8))));
    unsigned char buffer[8] = {};
    // The count is preset before the calls so that a 0 afterwards must have been written by them.
    std::uint32_t got = 5;
    EXPECT_TRUE(Client->Read(buffer, 0, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(Client->Write(buffer, 0, &got));
    EXPECT_TRUE(Fake->TakeOutput().empty());
    got = 5;
    EXPECT_FALSE(Client->Read(nullptr, 8, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(Client->Write(nullptr, 8, &got));
    // Without a place for the count the read is refused before it takes a report, or the read that
    // follows would find none.
    EXPECT_FALSE(Client->Read(buffer, 8, nullptr));
    ASSERT_TRUE(Client->Read(buffer, 8, &got));  // the report is still there
    EXPECT_EQ(TReport(buffer, buffer + 8), Payload(1, 8));

    // Reports of 7 bytes with the ID: the device opens, but moves nothing and is not flushed.
    ASSERT_TRUE(Client->Close());
    // Six payload bytes and the ID byte make 7, one group below which no transfer is attempted;
    // opening does not check this.
    OpenOne(Halden("/dev/hidraw0", u"S1", 6, 6));
    ASSERT_TRUE(Fake->SendInput(InputReport(Payload(1, 6))));
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_FALSE(Client->Read(buffer, 6, &got));
    EXPECT_EQ(TReport(buffer, buffer + 6), TReport(6, 0));  // zeroed all the same
    EXPECT_FALSE(Client->Write(buffer, 6, &got));
    // A flush that ran would take the queued report and then wait its 333 ms out.
    const auto start = Clock::now();
    Client->FlushInput();
    Client->FlushOutput();
    EXPECT_LT(MsSince(start), 200);
    EXPECT_TRUE(Fake->TakeOutput().empty());
    ASSERT_TRUE(Client->Close());

    // No device open at all.
    EXPECT_FALSE(Client->Read(buffer, 8, &got));
    EXPECT_FALSE(Client->Write(buffer, 8, &got));
}

// Asks for three reports when two are queued. The read fails after about three seconds but still
// counts the 16 bytes it got, so a caller has to look at the count even after a failure.
TEST_F(HidAccess, AReadCutShortByTheTimeOutLeavesTheNextReportWhole)
{
    OpenOne(Halden("/dev/hidraw0"));
    ASSERT_TRUE(Fake->SendInput(InputReport(Payload(1, 8))));
    ASSERT_TRUE(Fake->SendInput(InputReport(Payload(11, 8))));
    unsigned char buffer[24];
    std::uint32_t got = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(Client->Read(buffer, 24, &got));
    EXPECT_GE(MsSince(start), 2990);
    EXPECT_LT(MsSince(start), 6000);
    EXPECT_EQ(got, 16u);
    // The device stays open; a report sent while the next read waits is taken whole.
    std::thread device([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Fake->SendInput(InputReport(Payload(21, 8)));
    });
    EXPECT_TRUE(Client->Read(buffer, 8, &got));
    // The thread must be joined before it goes out of scope, or the program is terminated. That is
    // why the read above is an EXPECT: a failing ASSERT would return before this line.
    device.join();
    EXPECT_EQ(TReport(buffer, buffer + 8), Payload(21, 8));
}

TEST_F(HidAccess, AWriteTheDeviceDoesNotTakeEndsAfterTheTimeOutWithWhatWasSent)
{
    OpenOne(Halden("/dev/hidraw0"));
    // That is 200 reports, more than the fake's send buffer is meant to hold, and nothing empties
    // it during the write.
    const TReport data = Payload(0, 8 * 200);
    std::uint32_t got = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(Client->Write(data.data(), static_cast<std::uint32_t>(data.size()), &got));
    EXPECT_GE(MsSince(start), 2990);
    const std::vector<TReport> sent = Fake->TakeOutput();
    ASSERT_FALSE(sent.empty());
    // The count covers payload only: ten reports sent would give 80, not 90. Reports that got
    // through before the time-out stay sent.
    EXPECT_EQ(got, sent.size() * 8);
    for (std::size_t k = 0; k < sent.size(); ++k) {
        TReport expected = {0};
        expected.insert(expected.end(), data.begin() + 8 * k, data.begin() + 8 * (k + 1));
        EXPECT_EQ(sent[k], expected);
    }
}

// The flush has to end on its own once the device is quiet, so it takes at least one waiting
// period. Reading 99 afterwards shows that none of the five older reports was left and that later
// input is untouched.
TEST_F(HidAccess, FlushesDrainWhatIsQueuedAndStopWhenTheDeviceIsQuiet)
{
    OpenOne(Halden("/dev/hidraw0"));
    for (unsigned char first : {1, 2, 3, 4, 5})
        ASSERT_TRUE(Fake->SendInput(InputReport(Payload(first, 8))));
    auto start = Clock::now();
    Client->FlushInput();
    EXPECT_GE(MsSince(start), 330);
    EXPECT_LT(MsSince(start), 2000);
    ASSERT_TRUE(Fake->SendInput(InputReport(Payload(99, 8))));
    unsigned char buffer[8];
    std::uint32_t got = 0;
    ASSERT_TRUE(Client->Read(buffer, 8, &got));
    EXPECT_EQ(TReport(buffer, buffer + 8), Payload(99, 8));

    // A device that takes no output: zero reports until one is not taken within 10 ms.
    start = Clock::now();
    Client->FlushOutput();
    EXPECT_LT(MsSince(start), 2000);
    const std::vector<TReport> sent = Fake->TakeOutput();
    EXPECT_FALSE(sent.empty());
    for (const TReport &report : sent)
        EXPECT_EQ(report, TReport(9, 0));
}

TEST_F(HidAccess, ADeviceThatGoesAwayFailsAtOnce)
{
    OpenOne(Halden("/dev/hidraw0"));
    Fake->Unplug();
    unsigned char buffer[8];
    std::uint32_t got = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(Client->Read(buffer, 8, &got));
    EXPECT_FALSE(Client->Write(buffer, 8, &got));
    Client->FlushInput();
    Client->FlushOutput();
    // Four calls share this limit. One read that waited out its time-out would take about three
    // seconds, so each has to notice the closed end instead of waiting.
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_TRUE(Client->Close());
    EXPECT_EQ(State->Alive, 0);
}

// Open falls back to a query-only open when reading and writing are refused, and still reports
// success. A caller learns only from the first transfer that no reports can be moved.
TEST_F(HidAccess, AQueryOnlyDeviceIsListedAndOpensButMovesNoReports)
{
    TFakeInterface iface = Halden("/dev/hidraw0");
    iface.ReadWriteRefused = true;
    OpenOne(iface);
    EXPECT_EQ(State->ReadWriteOpens, 0);
    unsigned char buffer[8];
    std::uint32_t got = 0;
    EXPECT_FALSE(Client->Read(buffer, 8, &got));
    EXPECT_FALSE(Client->Write(buffer, 8, &got));
}

// Needs no backend set up by the fixture, as the exports only make and free the object. Both a
// null argument and a pointer that holds null give 0.
TEST(HidExports, CreateAndDestroyResults)
{
    EXPECT_EQ(CreateHRInterface(nullptr), 0);
    EXPECT_EQ(DestroyHRInterface(nullptr), 0);
    HRClientClass *client = nullptr;
    EXPECT_EQ(DestroyHRInterface(&client), 0);
    ASSERT_EQ(CreateHRInterface(&client), 1);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Count, 0);
    EXPECT_EQ(client->First, nullptr);
    EXPECT_EQ(client->Last, nullptr);
    // Destroying does not null the caller's pointer, so it dangles afterwards and must be neither
    // used nor destroyed again.
    HRClientClass *const held = client;
    EXPECT_EQ(DestroyHRInterface(&client), 1);
    EXPECT_EQ(client, held);  // the caller's pointer is left as it was
}

}  // namespace
