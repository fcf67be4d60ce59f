// The retry and fault cases of the link object against the simulated device (over the USB
// library, which answers at once), with the result codes each case must give.
#include "LinkRigs.h"

#include <gtest/gtest.h>

using namespace linktest;

namespace {

enum class Op { Identify, ReadRecord, WriteRoute };

struct FaultCase {
    const char *name;
    Op op;
    linksim::Faults faults;
    std::int32_t repeatCount;
    std::int32_t expected;
    // This and doneCalled are compared for ReadRecord and WriteRoute only, so their values in the
    // Identify rows have no effect.
    std::uint8_t completed;
    bool doneCalled;
};
// GoogleTest finds this by argument lookup and prints the case name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class LinkFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LinkFaults, ResultCode)
{
    const FaultCase &c = GetParam();
    UsbRig rig;
    FillRecords(rig.device);
    rig.device.linkVersion = 107;
    Session s(rig);
    ASSERT_TRUE(s.Ok());
    // The first identification runs without faults and with three attempts. The faults and the
    // case's own repeat count are set only after it, so they act on the tested operation alone.
    LinkParams.RepeatCount = 3;
    ASSERT_EQ(s.link().Identify(), lrOk);
    rig.device.SetFaults(c.faults);
    LinkParams.RepeatCount = c.repeatCount;
    // The calls below do not open the port themselves; without a matching open port they would
    // give lrInternal instead of the result under test.
    ASSERT_EQ(s.link().OpenPort(), lrOk);
    bool done = false;
    std::int32_t r = 0;
    switch (c.op) {
    case Op::Identify:
        r = s.link().SendCommand(lcIdentify, 0, 0, 0, 0, s.link().DeviceInfo.Bytes.data(), kLinkDeviceInfoSize);
        break;
    case Op::ReadRecord:
        r = s.link().ReadRecord(12, 65553, {}, {}, [&] { done = true; });
        break;
    case Op::WriteRoute: {
        const QByteArray data(1000, 'r');
        r = s.link().WriteData(lcWriteRoute, 0, {}, {}, [&] { done = true; },
                               reinterpret_cast<const std::uint8_t *>(data.constData()), int(data.size()));
        break;
    }
    }
    EXPECT_EQ(r, c.expected);
    if (c.op != Op::Identify) {
        // The two differ when the device ends a write with an error status: the transfer is
        // completed, but the done callback is not called.
        EXPECT_EQ(s.link().Completed, c.completed);
        EXPECT_EQ(done, c.doneCalled);
    }
    // Whatever the device does wrong, the frames the link sends, repeats included, must stay well
    // formed.
    EXPECT_EQ(rig.device.seen().badFrames, 0);
}

// Starts from default faults and lets the lambda change one field, so a table row names only what
// differs.
linksim::Faults F(std::function<void(linksim::Faults &)> set)
{
    linksim::Faults f;
    set(f);
    return f;
}

// The repeat count is the total number of attempts: with 3, two bad replies still succeed and a
// third fails, and 0 still makes one attempt. A finish status of 3 comes back as 100 + 3 = 103. A
// write block size of 512 is accepted, while 0 and 513 are refused.
const FaultCase kCases[] = {
    {"AnswerAtOnce", Op::Identify, {}, 3, lrOk, 0, false},
    {"SilenceOnceIsRetried", Op::Identify, F([](auto &f) { f.silentReplies = 1; }), 3, lrOk, 0, false},
    {"SilenceAlwaysIsReadError", Op::Identify, F([](auto &f) { f.silentFromNow = true; }), 3, lrDataRead, 0, false},
    {"BadChecksumTwiceIsRetried", Op::Identify, F([](auto &f) { f.badChecksumReplies = 2; }), 3, lrOk, 0, false},
    {"BadChecksumThreeTimesIsReadError", Op::Identify, F([](auto &f) { f.badChecksumReplies = 3; }), 3, lrDataRead, 0, false},
    {"OneAttemptWithRepeatCountOne", Op::Identify, F([](auto &f) { f.badChecksumReplies = 1; }), 1, lrDataRead, 0, false},
    {"OneAttemptWithRepeatCountZero", Op::Identify, F([](auto &f) { f.badChecksumReplies = 1; }), 0, lrDataRead, 0, false},
    {"ShortReplyIsRetried", Op::Identify, F([](auto &f) { f.shortReplies = 1; }), 3, lrOk, 0, false},
    {"RecordRead", Op::ReadRecord, {}, 3, lrOk, 1, true},
    {"RecordBlockLostIsReadError", Op::ReadRecord, F([](auto &f) { f.silentFromNow = true; }), 2, lrDataRead, 0, false},
    {"BlockLengthBelowSevenRefused", Op::ReadRecord, F([](auto &f) { f.readBlockLength = 5; }), 3, lrDataRead, 0, false},
    {"BlockLengthBeyondChecksumLimitRefused", Op::ReadRecord, F([](auto &f) { f.readBlockLength = 65100; }), 3, lrDataRead, 0, false},
    {"RouteWrite", Op::WriteRoute, {}, 3, lrOk, 1, true},
    {"DataFrameUnansweredOnceIsRepeated", Op::WriteRoute, F([](auto &f) { f.silentDataFrames = 1; }), 3, lrOk, 1, true},
    {"DataFrameNeverAnsweredIsNotResponding", Op::WriteRoute, F([](auto &f) { f.silentDataFrames = 100; }), 3, lrNotResponding, 0, false},
    {"DeviceStatusThree", Op::WriteRoute, F([](auto &f) { f.finishStatus = 3; }), 3, 103, 1, false},
    {"WriteBlockSizeZeroRefused", Op::WriteRoute, F([](auto &f) { f.writeBlockSize = 0; }), 3, lrDataRead, 0, false},
    {"WriteBlockSizeAbove512Refused", Op::WriteRoute, F([](auto &f) { f.writeBlockSize = 513; }), 3, lrDataRead, 0, false},
    {"WriteBlockSize512", Op::WriteRoute, F([](auto &f) { f.writeBlockSize = 512; }), 3, lrOk, 1, true},
};

// The case names become test names, so they have to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LinkFaults, ::testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

// Gives each case an identified device and an open port. A case that changes linkVersion
// afterwards has to identify and open again, so that the link works by the new version.
class LinkTransfers : public ::testing::Test {
protected:
    void SetUp() override
    {
        FillRecords(rig.device);
        session = std::make_unique<Session>(rig);
        ASSERT_TRUE(session->Ok());
        ASSERT_EQ(link().Identify(), lrOk);
        ASSERT_EQ(link().OpenPort(), lrOk);
    }
    TLink &link() { return session->link(); }
    UsbRig rig;
    // Declared after rig, so it is destroyed first, while the rig it was built on still exists.
    std::unique_ptr<Session> session;
};

TEST_F(LinkTransfers, WriteSendsFullBlocksPaddedWithZeros)
{
    rig.device.linkVersion = 201;  // one library call per frame: the frames arrive as sent
    ASSERT_EQ(link().Identify(), lrOk);
    ASSERT_EQ(link().OpenPort(), lrOk);
    QByteArray data(1000, '\0');
    // The values run from 1 to 251, so no data byte is zero and the padding can be told apart. As
    // 251 is not the block size, the blocks differ from each other too.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i % 251 + 1);
    std::vector<int> blocks;
    // The block callback gets the full size of 1000 each time and a block number that counts from
    // 1; returning 1 continues the transfer.
    EXPECT_EQ(link().WriteData(lcWriteRoute, 0x10005, {}, [&](const std::uint8_t *, std::int32_t size, std::int32_t b) {
        EXPECT_EQ(size, 1000);
        blocks.push_back(b);
        return 1;
    }, {}, reinterpret_cast<const std::uint8_t *>(data.constData()), int(data.size())), lrOk);
    EXPECT_EQ(blocks, (std::vector<int>{1, 2, 3, 4}));
    const auto seen = rig.device.seen();
    ASSERT_EQ(seen.dataFrames.size(), 4u);
    // Every frame carries 256 data bytes from offset 6 and 8 bytes around them, 264 in all, even
    // when less data is left.
    for (const QByteArray &f : seen.dataFrames)
        EXPECT_EQ(f.size(), 264);
    // Three blocks take 768 bytes, so the fourth has 1000 - 768 = 232 left and 24 zeros after
    // them.
    EXPECT_EQ(seen.dataFrames[3].mid(6, 232), data.mid(768));
    EXPECT_EQ(seen.dataFrames[3].mid(6 + 232, 24), QByteArray(24, '\0'));
    // The device also stores the padding, so only the first 1000 bytes are compared.
    EXPECT_EQ(seen.written.left(1000), data);
    // The start, announcements and finish carry the parameter's low word in P3; the finish of
    // the newer rules is sub-command 2.
    for (const QByteArray &c : seen.commands)
        if (std::uint8_t(c[3]) == lcWriteRoute)
            EXPECT_EQ(LinkGetWord(reinterpret_cast<const std::uint8_t *>(c.constData()) + 8), 5);
    EXPECT_EQ(LinkGetWord(reinterpret_cast<const std::uint8_t *>(seen.commands.back().constData()) + 4), 2);
}

TEST_F(LinkTransfers, OlderDevicesFinishWithSubCommandZeroAndP2One)
{
    rig.device.linkVersion = 106;
    ASSERT_EQ(link().Identify(), lrOk);
    ASSERT_EQ(link().OpenPort(), lrOk);
    const std::uint8_t data[10] = {1, 2, 3};
    EXPECT_EQ(link().WriteData(lcWriteRoute, 0, {}, {}, {}, data, 10), lrOk);
    const QByteArray last = rig.device.seen().commands.back();
    const auto *f = reinterpret_cast<const std::uint8_t *>(last.constData());
    EXPECT_EQ(LinkGetWord(f + 4), 0);
    EXPECT_EQ(LinkGetWord(f + 6), 1);
}

// A declined start is the caller's choice: a read answers 2 (nothing read), a write 1 with
// nothing sent and the transfer not completed.
TEST_F(LinkTransfers, DeclinedStartsAnswerTwoForAReadAndOneForAWrite)
{
    auto decline = [](std::uint32_t, std::uint32_t, std::uint32_t) { return 0; };
    bool block = false;
    // The comma expression sets the flag and then returns 1, so a block that arrived in spite of
    // the refusal would be noticed.
    EXPECT_EQ(link().ReadRecord(12, 65553, decline, [&](auto...) { return block = true, 1; }, {}), 2);
    EXPECT_FALSE(block);
    const std::uint8_t data[10] = {};
    EXPECT_EQ(link().WriteData(lcWriteRoute, 0, decline, {}, {}, data, 10), lrOk);
    EXPECT_TRUE(rig.device.seen().dataFrames.empty());
    EXPECT_EQ(link().Completed, 0);
}

TEST_F(LinkTransfers, StartCallbackGetsTheReplyAsThreeDwords)
{
    std::uint32_t d[3] = {};
    EXPECT_EQ(link().ReadRecord(12, 65553, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        d[0] = a, d[1] = b, d[2] = c;
        return 1;
    }, {}, {}), lrOk);
    EXPECT_EQ(d[0], 0u);
    // The number of blocks is in the upper half of the second dword: 3000 / 512 is 5.86, rounded
    // up to 6.
    EXPECT_EQ(d[1], 6u << 16);  // 3000 bytes in blocks of 512
    // A block on the line is 512 data bytes plus 7 others, which is also why a length below 7 is
    // refused in the table above.
    EXPECT_EQ(d[2] & 0xFFFF, 519u);
}

TEST_F(LinkTransfers, UserStopEndsTheTransferAndEveryLaterOne)
{
    int blocks = 0;
    EXPECT_EQ(link().ReadRecord(12, 65553, {}, [&](auto...) {
        // The callback still returns 1, so it is the stop flag and not the callback's answer that
        // ends the transfer after block 2.
        if (++blocks == 2)
            LinkStop();
        return 1;
    }, {}), lrStopped);
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(link().Completed, 0);
    // The flag stays set until someone clears it, so a new command ends as stopped as well.
    EXPECT_EQ(link().Identify(), lrStopped);
    LinkStopped = 0;
    EXPECT_EQ(link().Identify(), lrOk);
}

TEST_F(LinkTransfers, RecordListStopsAtItsCapacity)
{
    // A list longer than the record table: the entries beyond it are refused, nothing is overrun.
    rig.device.SetFaults({.listCount = kLinkMaxRecords + 5});
    // AddRecordEntry appends at this count, so it starts from 0 for the five surplus entries to be
    // the ones refused.
    link().RecordCount = 0;
    int refused = 0;
    EXPECT_EQ(link().ReadRecords(lcReadRecordList, 0, 0, 0, 0, {}, [&](const std::uint8_t *b, std::int32_t len, std::int32_t) {
        const std::int32_t r = link().AddRecordEntry(b, len);
        // The comparison is evaluated first, so this adds 1 for a refused entry and 0 otherwise.
        // The refusal is returned to ReadRecords, which still ends with lrOk.
        refused += r == lrDownloadLinkList;
        return r;
    }, {}), lrOk);
    EXPECT_EQ(link().RecordCount, kLinkMaxRecords);
    EXPECT_EQ(refused, 5);
    // A list block of another length than 71 bytes is refused as well.
    link().RecordCount = 0;
    const std::uint8_t longBlock[80] = {};
    EXPECT_EQ(link().AddRecordEntry(longBlock, 80), lrDownloadLinkList);
    EXPECT_EQ(link().RecordCount, 0);
}

TEST_F(LinkTransfers, DeleteRouteChecksTheEcho)
{
    EXPECT_EQ(link().DeleteRoute(70000), lrOk);
    const QByteArray f = rig.device.seen().commands.back();
    const auto *b = reinterpret_cast<const std::uint8_t *>(f.constData());
    EXPECT_EQ(b[3], lcDeleteRoute);
    // The route number is split into words: 70000 - 65536 = 4464 is the low word, and the high
    // word is 1.
    EXPECT_EQ(LinkGetWord(b + 4), 4464);
    EXPECT_EQ(LinkGetWord(b + 6), 1);
}

TEST_F(LinkTransfers, PortIsChangedWhenTheStatusChanges)
{
    EXPECT_TRUE(link().PortMatches());
    // Changing the status does not touch the open port; it only stops matching, and a transfer
    // then gives lrInternal until OpenPort is called again.
    LinkParams.Status = lpFiles;
    EXPECT_FALSE(link().PortMatches());
    EXPECT_EQ(link().ReadRecord(12, 65553, {}, {}, {}), lrInternal);
    // A status that stands for no port kind makes opening fail, rather than keeping the old port
    // in use.
    LinkParams.Status = 9;
    EXPECT_EQ(link().OpenPort(), lrInitPort);
    LinkParams.Status = lpUsb;
    link().ReleasePort();
    EXPECT_EQ(link().Port, nullptr);
    EXPECT_EQ(link().SendCommand(lcIdentify, 0, 0, 0, 0, link().DeviceInfo.Bytes.data(), 50), lrInternal);
}

}  // namespace
