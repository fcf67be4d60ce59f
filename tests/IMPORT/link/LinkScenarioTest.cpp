// The same exchange with the simulated device over every kind of port: identification, the
// record list, three record downloads, and (where the port can write) a route selection with
// its header and a route deletion. Every port must give the same results.
#include "LinkRigs.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace linktest;

namespace {

class LinkScenario : public ::testing::TestWithParam<RigKind> {};

QByteArray Downloaded(TLink &link, const linksim::Record &r, std::int32_t &result)
{
    QByteArray got;
    int announced = -1;
    result = link.ReadRecord(r.type, r.Address(),
                             [&](std::uint32_t, std::uint32_t d1, std::uint32_t) {
                                 announced = int(d1 >> 16);
                                 return 1;
                             },
                             [&](const std::uint8_t *b, std::int32_t len, std::int32_t) {
                                 got.append(reinterpret_cast<const char *>(b) + 5, len - 7);
                                 return 1;
                             },
                             {});
    EXPECT_EQ(announced, int((r.payload.size() + 511) / 512)) << "blocks announced for record " << r.number;
    return got;
}

TEST_P(LinkScenario, SameResultsOverEveryPort)
{
    auto rig = GetParam().make();
    FillRecords(rig->device);
    Session s(*rig);
    ASSERT_TRUE(s.Ok());

    ASSERT_EQ(s.link().Identify(), lrOk);
    EXPECT_EQ(s.link().DeviceInfo.Kind(), 71u);
    EXPECT_EQ(s.link().DeviceName(), QStringLiteral("Orsel-8"));
    EXPECT_EQ(s.link().SerialText(), QStringLiteral("123456"));
    EXPECT_EQ(s.link().FirmwareText(), QStringLiteral("2.15"));
    EXPECT_EQ(s.link().LinkVersionText(), QStringLiteral("1.07"));
    EXPECT_EQ(s.link().FlashSize(), 4194304u);
    EXPECT_EQ(s.link().EepromSize(), 65536u);

    // The record list, as the link window reads it.
    ASSERT_EQ(s.link().OpenPort(), lrOk);
    s.link().ClearRecordList();
    s.link().RecordCount = 0;
    bool done = false;
    EXPECT_EQ(s.link().ReadRecords(lcReadRecordList, 0, 0, 0, 0, {},
                                   [&](const std::uint8_t *b, std::int32_t len, std::int32_t) {
                                       return s.link().AddRecordEntry(b, len);
                                   },
                                   [&] { done = true; }),
              lrOk);
    EXPECT_TRUE(done);
    EXPECT_EQ(s.link().Completed, 1);
    ASSERT_EQ(s.link().RecordCount, 3);
    const auto &records = rig->device.records;
    for (int i = 0; i < 3; ++i) {
        TLinkRecordHeader h;
        std::copy(s.link().Records[i].begin(), s.link().Records[i].end(), h.Bytes.begin() + kLinkRecordEntryOffset);
        EXPECT_EQ(h.Number(), records[i].number);
        EXPECT_EQ(h.Type(), records[i].type);
        EXPECT_EQ(LinkRecordAddress(h), records[i].Address());
        EXPECT_EQ(h.Year(), 2009);
        EXPECT_EQ(h.Day(), 5);
    }

    for (const linksim::Record &r : records) {
        std::int32_t result = 0;
        const QByteArray got = Downloaded(s.link(), r, result);
        EXPECT_EQ(result, lrOk) << "record " << r.number;
        EXPECT_EQ(got.left(r.payload.size()), r.payload) << "record " << r.number;
        EXPECT_EQ(got.mid(r.payload.size()), QByteArray(got.size() - r.payload.size(), '\0'));
    }

    if (rig->CanWrite()) {
        // Route selection: a 45-byte block with the name from byte 11, then the route's header.
        std::uint8_t select[45] = {};
        std::memcpy(select + 11, "ROUTE-1", 7);
        EXPECT_EQ(s.link().WriteData(lcSelectRoute, 0, {}, {}, {}, select, 45), lrOk);
        TLinkRecordHeader header;
        EXPECT_EQ(s.link().SendCommand(lcSelectRoute, 0, 0, 0, 0, header.Bytes.data(), kLinkRecordHeaderSize), lrOk);
        EXPECT_EQ(header.Number(), 7);
        EXPECT_EQ(header.Type(), 5);
        EXPECT_EQ(rig->device.seen().selectedRoute.left(45), QByteArray(reinterpret_cast<const char *>(select), 45));
        EXPECT_EQ(s.link().DeleteRoute(70000), lrOk);
        EXPECT_EQ(rig->device.seen().deleted, std::vector<std::uint32_t>{70000});
    }
    s.link().ClosePort();
    if (rig->CanWrite())
        EXPECT_EQ(rig->device.seen().badFrames, 0);

    // Every frame went to the link trace.
    FlushLinkLog();
    QFile trace(s.Dir() + QStringLiteral("/link.log"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray log = trace.readAll();
    EXPECT_TRUE(log.contains("send 4D 76 23 01 00 00")) << log.left(400).constData();
    EXPECT_TRUE(log.contains("send 4D 76 23 09"));
    EXPECT_TRUE(log.contains("recv "));
}

INSTANTIATE_TEST_SUITE_P(Ports, LinkScenario, ::testing::ValuesIn(AllRigs()),
                         [](const auto &info) { return std::string(info.param.name); });

// A reply that stops short: each port answers its own failure value, and the link object
// turns every one into -62 after its attempts.
struct ShortCase {
    const char *port;
    std::int32_t portResult;
};
void PrintTo(const ShortCase &c, std::ostream *os) { *os << c.port; }

class ShortReply : public ::testing::TestWithParam<std::pair<RigKind, ShortCase>> {};

TEST_P(ShortReply, PortFailureThenReadError)
{
    auto rig = GetParam().first.make();
    rig->device.faults.shortReplies = 1;
    Session s(*rig);
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(s.link().OpenPort(), lrOk);
    const auto frame = MakeLinkCommandFrame(lcIdentify, 0, 0, 0, 0);
    std::uint8_t reply[kLinkDeviceInfoSize] = {};
    EXPECT_EQ(s.link().Port->Command(frame.data(), reply, kLinkDeviceInfoSize), GetParam().second.portResult);
    s.link().ClosePort();
    rig->device.SetFaults({.shortReplies = 100});
    LinkParams.RepeatCount = 2;
    EXPECT_EQ(s.link().Identify(), lrDataRead);
}

std::vector<std::pair<RigKind, ShortCase>> ShortCases()
{
    // The serial and USB ports read what came and fail the checksum; the parallel and
    // Ethernet ports report a short read.
    const std::int32_t expected[] = {lrCRC, lrInternal, lrCRC, lrInternal};
    std::vector<std::pair<RigKind, ShortCase>> cases;
    const auto rigs = AllRigs();
    for (int i = 0; i < 4; ++i)
        cases.push_back({rigs[std::size_t(i)], {rigs[std::size_t(i)].name, expected[i]}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ports, ShortReply, ::testing::ValuesIn(ShortCases()),
                         [](const auto &info) { return std::string(info.param.second.port); });

}  // namespace
