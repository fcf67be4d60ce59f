// What each port does on its own: the USB library's variants and call patterns, the dump
// port's file positions, the parallel port's time-outs and the serial port's open.
#include "LinkRigs.h"

#include "IMPORT/ports/ComLinkPort.h"
#include "IMPORT/ports/FileLinkPort.h"
#include "IMPORT/ports/LptLinkPort.h"
#include "IMPORT/ports/UsbLinkPort.h"
#include "core/Helpers.h"

#include <QFile>
#include <chrono>
#include <gtest/gtest.h>

using namespace linktest;

namespace {

struct UsbVariant {
    const char *library;
    std::int32_t open;
    std::int32_t version;
};
void PrintTo(const UsbVariant &c, std::ostream *os) { *os << c.library; }

class UsbLibrary : public ::testing::TestWithParam<UsbVariant> {};

TEST_P(UsbLibrary, BindsItsEntries)
{
    UsbRig rig(GetParam().library);
    Session s(rig);
    ASSERT_TRUE(s.Ok());
    auto port = std::make_unique<TUsbLinkPort>();
    EXPECT_EQ(port->Open(LinkParams), GetParam().open);
    EXPECT_EQ(port->LibraryVersion(), GetParam().version);
    port->Close();
}

INSTANTIATE_TEST_SUITE_P(Variants, UsbLibrary,
                         ::testing::Values(UsbVariant{"MvUSBSim", lrOk, 546}, UsbVariant{"MvUSBSimNoVersion", lrOk, 256},
                                           UsbVariant{"MvUSBSimUnderscore", lrOk, 546},
                                           UsbVariant{"MvUSBSimInitFails", lrInitDriverUSB, 546}),
                         [](const auto &info) { return std::string(info.param.library); });

TEST(UsbPort, MissingLibraryFailsToOpen)
{
    UsbRig rig;
    Session s(rig);
    LinkParams.UsbLibrary = s.Dir() + QStringLiteral("/libnothing.so");
    TUsbLinkPort port;
    EXPECT_FALSE(port.Bound());
    EXPECT_EQ(port.Open(LinkParams), lrInitDriverUSB);
    EXPECT_EQ(s.link().Identify(), lrInitDriverUSB);
}

// The library calls of one command: its writes and its reads (the purge's 1 ms reads left out).
std::vector<int> Calls(const linksim::UsbDevice &usb, std::size_t from, bool writes)
{
    std::vector<int> lengths;
    for (std::size_t i = from; i < usb.calls.size(); ++i)
        if (usb.calls[i].write == writes && usb.calls[i].timeOutMs == 500)
            lengths.push_back(usb.calls[i].length);
    return lengths;
}

TEST(UsbPort, PacketsByLinkVersion)
{
    UsbRig rig;
    FillRecords(rig.device);
    rig.device.blockLength = 128;
    Session s(rig);
    ASSERT_TRUE(s.Ok());
    TLink &link = s.link();
    ASSERT_EQ(link.OpenPort(), lrOk);
    std::uint8_t reply[kLinkMaxReply];

    // Not identified yet: a 12-byte reply comes in one 64-byte packet; the frame goes as one packet.
    std::size_t from = rig.usb->calls.size();
    ASSERT_EQ(link.SendCommand(lcReadRecord, 12, 1, 17, 0, reply, 12), lrOk);
    EXPECT_EQ(Calls(*rig.usb, from, true), std::vector<int>{64});
    EXPECT_EQ(Calls(*rig.usb, from, false), std::vector<int>{64});

    // Link version 107: a 128-byte reply is one call for 128 bytes and one more packet.
    ASSERT_EQ(link.SendCommand(lcIdentify, 0, 0, 0, 0, link.DeviceInfo.Bytes.data(), 50), lrOk);
    from = rig.usb->calls.size();
    ASSERT_EQ(link.SendCommand(lcReadRecord, 12, 1, 17, 1, reply, 128), lrOk);
    EXPECT_EQ(Calls(*rig.usb, from, false), (std::vector<int>{128, 64}));

    // Link version 201: one call each way.
    rig.device.linkVersion = 201;
    ASSERT_EQ(link.SendCommand(lcIdentify, 0, 0, 0, 0, link.DeviceInfo.Bytes.data(), 50), lrOk);
    from = rig.usb->calls.size();
    ASSERT_EQ(link.SendCommand(lcReadRecord, 12, 1, 17, 1, reply, 128), lrOk);
    EXPECT_EQ(Calls(*rig.usb, from, true), std::vector<int>{14});
    EXPECT_EQ(Calls(*rig.usb, from, false), std::vector<int>{128});
    link.ClosePort();
    EXPECT_EQ(rig.usb->inits, 1);
    EXPECT_EQ(rig.usb->dones, 1);
}

TEST(UsbPort, LeftoverBytesArePurgedBeforeTheNextCommand)
{
    UsbRig rig;
    Session s(rig);
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(s.link().OpenPort(), lrOk);
    // A stray answer waits in the device: a library of version 546 or above reads it away first.
    rig.usb->Write(linksim::Frame(1, 0, 0, 0, 0).constData(), 14);
    std::uint8_t reply[50];
    EXPECT_EQ(s.link().SendCommand(lcIdentify, 0, 0, 0, 0, reply, 50), lrOk);
    EXPECT_EQ(LinkGetDword(reply + 3), 71u);
}

TEST(UsbPort, FailedWriteIsRetriedThenReadError)
{
    UsbRig rig;
    Session s(rig);
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(s.link().OpenPort(), lrOk);
    rig.usb->failWrites = true;
    EXPECT_EQ(s.link().Port->Write(reinterpret_cast<const std::uint8_t *>("Mv#"), 3), lrInternal);
    EXPECT_EQ(s.link().Identify(), lrDataRead);
}

TEST(DumpPort, PositionsWithinAFileAndAcrossOpens)
{
    DumpRig rig;
    FillRecords(rig.device);
    Session s(rig);
    ASSERT_TRUE(s.Ok());
    // info.bin holds a reply with a broken checksum, then a good one: the retry reads on.
    QFile info(s.Dir() + QStringLiteral("/dump/info.bin"));
    ASSERT_TRUE(info.open(QIODevice::ReadWrite));
    QByteArray good = info.readAll();
    QByteArray bad = good;
    bad[3] = char(99);
    info.seek(0);
    info.write(bad + good);
    info.close();
    EXPECT_EQ(s.link().Identify(), lrOk);
    EXPECT_EQ(s.link().DeviceInfo.Kind(), 71u);
    // A new Open starts at byte 0 again: with one attempt the broken reply is what it reads.
    LinkParams.RepeatCount = 1;
    EXPECT_EQ(s.link().Identify(), lrDataRead);

    TFileLinkPort port;
    port.Open(LinkParams);
    port.SelectRecord(lcIdentify, 0);
    EXPECT_TRUE(port.DumpFileName().endsWith(QStringLiteral("/info.bin")));
    port.SelectRecord(lcReadRecord, 65553);
    EXPECT_TRUE(port.DumpFileName().endsWith(QStringLiteral("/65553.bin")));
    port.SelectRecord(lcReadRecordList, 0);
    EXPECT_TRUE(port.DumpFileName().endsWith(QStringLiteral("/0.bin")));
    std::uint8_t reply[12];
    EXPECT_EQ(port.Write(reply, 12), lrOk);  // writes go nowhere
    // A record that is not in the dump: a short read.
    const auto frame = MakeLinkCommandFrame(lcReadRecord, 0, 255, 99, 0);
    EXPECT_EQ(port.Command(frame.data(), reply, 12), lrInternal);
}

TEST(LptPort, DeviceThatNeverAnswersTimesOut)
{
    LptRig rig;
    rig.neverReady = true;
    Session s(rig);
    ASSERT_TRUE(s.Ok());
    LinkParams.RepeatCount = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.link().Identify(), lrDataRead);
    // The first byte may take ten byte time-outs (5 ms each here).
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 45);
    EXPECT_LT(ms, 1500);
    EXPECT_TRUE(rig.device.seen().commands.empty());  // not a byte got through
}

TEST(LptPort, RegistersOnlyWhileOpen)
{
    LptRig rig;
    Session s(rig);
    ASSERT_TRUE(s.Ok());
    TLptLinkPort port;
    EXPECT_EQ(port.LptReadPort(888 + 2), 0);
    ASSERT_EQ(port.Open(LinkParams), lrOk);
    EXPECT_EQ(port.LptBase, 888u);
    port.LptWritePort(888 + 2, 0x04);
    EXPECT_EQ(port.LptReadPort(888 + 2), 0x04);
    LinkStopped = 1;
    EXPECT_EQ(port.LptReadPort(888 + 2), 0);
    LinkStopped = 0;
    port.Close();
    EXPECT_EQ(port.LptReadPort(888 + 2), 0);
    // Without a port the driver cannot start.
    LinkParams.LptPort = 2;
    EXPECT_EQ(port.Open(LinkParams), lrInitDriverLPT);
    LinkParams.LptPort = 3;
    EXPECT_EQ(port.Open(LinkParams), lrInitPort);  // no base address for it
}

TEST(ComPort, MissingDeviceOpensAndFailsLater)
{
    PtyRig rig;
    Session s(rig);
    ASSERT_TRUE(s.Ok());
    LinkParams.ComDevices[1] = s.Dir() + QStringLiteral("/no-tty");
    LinkParams.RepeatCount = 1;
    TComLinkPort port;
    EXPECT_EQ(port.Open(LinkParams), lrOk);
    EXPECT_EQ(port.Opened, 0);
    EXPECT_EQ(s.link().Identify(), lrDataRead);
}

TEST(ComPort, SilentDeviceReadsZerosAndFailsTheChecksum)
{
    PtyRig rig;
    rig.device.faults.silentFromNow = true;
    Session s(rig);
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(s.link().OpenPort(), lrOk);
    const auto frame = MakeLinkCommandFrame(lcIdentify, 0, 0, 0, 0);
    std::uint8_t reply[12];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.link().Port->Command(frame.data(), reply, 12), lrCRC);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 300);  // 3 ms per byte and 300 ms
    EXPECT_EQ(rig.device.seen().commands.size(), 1u);
}

TEST(EthernetPort, NewConnectionPerOperationAndRefusedConnection)
{
    TcpRig rig;
    Session s(rig);
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.link().Identify(), lrOk);
    EXPECT_EQ(s.link().Identify(), lrOk);
    for (int i = 0; i < 100 && rig.tcp_->Connections() < 2; ++i)
        Delay(1);
    EXPECT_EQ(rig.tcp_->Connections(), 2);
    rig.tcp_.reset();  // nobody listens any more
    EXPECT_EQ(s.link().Identify(), lrInitPort);
}

}  // namespace
