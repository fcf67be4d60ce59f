// The serial port and XModem in both roles against a peer on a pseudo-terminal pair.
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/common/XModem.h"
#include "IMPORT/xmodem/XModemPeer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cerrno>
#include <atomic>
#include <numeric>

using xpeer::Line;

namespace {

// Each byte is taken modulo 256. The odd factor 31 makes the 256 values of one run all different,
// and i / 256 shifts each run by one: with seed 7, v[0] is 7, v[1] is 38, v[128] is 135 and v[256]
// is 8. Neighbouring blocks of 128 therefore differ, so a lost, doubled or swapped block shows up
// when the data are compared.
std::vector<std::uint8_t> Pattern(int n, int seed = 7)
{
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = std::uint8_t(i * 31 + seed + i / 256);
    return v;
}

// Joins one TXModem to one scripted peer. The test body drives x on its own thread while the
// script given to line.Run answers on the other, so a test calls Run before the transfer and Join
// before it reads what the script has stored.
class XModemLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(line.Ok());
        // LinkParams is global, and some tests also point further ports elsewhere, so the whole
        // array is kept and put back in TearDown.
        saved_ = LinkParams.ComDevices;
        // Ports are numbered from 1 and the array from 0: entry 1 is the device of port 2, the one
        // opened below.
        LinkParams.ComDevices[1] = line.SlavePath();
        // A stop flag left at 1 would end the next transfer while it is still waiting.
        LinkStopped = 0;
        // Short limits keep the silent-line cases quick; the protocol's own are the defaults.
        x.Limits.CrcRequestMs = 600;
        x.Limits.StartWaitMs = 600;
        x.Limits.AckWaitMs = 400;
        x.Limits.EotWaitMs = 600;
        // The first number is the pause between bytes that ends a read, the third the total limit
        // of a read, both in milliseconds. A torn packet is thus given up after a short pause.
        x.Limits.Port = TComTimeouts{50, 0, 200, 0, 1000};
        x.OnLog = [this](const QString &t) { trace << t; };
        ASSERT_TRUE(x.Open(115200, 2, 'n'));
    }
    void TearDown() override
    {
        // Waits for the script's thread before the shared settings change; after a test that has
        // already joined, this does nothing.
        line.Join();
        LinkParams.ComDevices = saved_;
        LinkStopped = 0;
    }
    // Declared before x, so it is destroyed after it: the port goes away while its pseudo-terminal
    // still exists.
    Line line;
    TXModem x;
    QStringList trace;
    std::array<QString, kLinkComPorts> saved_;
};

}  // namespace

// Crc16Block takes the message as it stands, so two zero bytes must follow before the register
// holds the usual CRC. xpeer::Crc puts each byte in at the top of the register and needs no such
// zeros, which is why the two are given different input below.
TEST(XModemCrc, CheckValueTableAndTrace)
{
    const char *text = "123456789";
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text);
    std::uint16_t crc = Crc16Block(bytes, 9);
    // The two zeros push the last 16 bits of the message through; 0x31C3 is the well-known XModem
    // check value for "123456789".
    crc = Crc16Update(Crc16Update(crc, 0), 0);
    EXPECT_EQ(crc, 0x31C3);
    const std::uint8_t withCrc[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x31, 0xC3};
    // With the CRC itself in place of the zeros, high byte first, the register ends at 0. This is
    // how a sound packet can be told without comparing the two values.
    EXPECT_EQ(Crc16Block(withCrc, 11), 0);
    EXPECT_EQ(Crc16Block(bytes, 0), 0);
    // A negative length counts as an empty block and must not read from the pointer.
    EXPECT_EQ(Crc16Block(bytes, -3), 0);
    // Every table entry, through a block of one byte and two zeros, against the bitwise CRC.
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t block[] = {std::uint8_t(i), 0, 0};
        const std::uint8_t one[] = {std::uint8_t(i)};
        ASSERT_EQ(Crc16Block(block, 3), xpeer::Crc(one, 1)) << i;
    }
    // Control bytes are written as # and their decimal value, so 0x1F becomes #31 and 0x18 becomes
    // #24, while the space, carriage return and line feed stay as they are.
    const struct {
        std::vector<std::uint8_t> bytes;
        QString text;
    } traces[] = {
        {{0x06}, QStringLiteral("#6")},
        {{'O', 'K', '\r', '\n'}, QStringLiteral("OK\r\n")},
        {{0x00, ' ', 0x1F, 0x18}, QStringLiteral("#0 #31#24")},
    };
    for (const auto &t : traces)
        EXPECT_EQ(ByteTrace(t.bytes.data(), int(t.bytes.size())), t.text);
}

TEST(ComPort, RecordsTheLineSettingsAndRefusesWhatItCannotOpen)
{
    Line line;
    ASSERT_TRUE(line.Ok());
    TLinkParams params;
    LinkParamsDefaults(params);
    params.ComDevices[2] = line.SlavePath();
    const TComTimeouts to{100, 0, 1000, 0, 1000};
    const struct {
        int baud;
        char parity;
    } good[] = {{9600, 'n'}, {115200, 'e'}, {57600, 'o'}, {19200, 'm'}, {38400, 's'}};
    // The same pseudo-terminal is opened anew for each setting, so Close must really let go of it.
    // Baud and parity are compared with the port's own record; only the data and stop bits are
    // read back from the system.
    for (const auto &g : good) {
        TComPort port;
        ASSERT_TRUE(port.Open(g.baud, 3, to, g.parity, params)) << g.baud;
        EXPECT_EQ(port.Settings().DevicePath, line.SlavePath());
        EXPECT_EQ(port.Settings().Baud, g.baud);
        EXPECT_EQ(port.Settings().Parity, g.parity);
        EXPECT_EQ(port.Settings().DataBits, 8);
        EXPECT_EQ(port.Settings().StopBits, 1);
        EXPECT_FALSE(port.Settings().CtsFlow);
        EXPECT_EQ(port.Settings().Timeouts.ReadTotalConstant, 1000);
        termios t{};
        ASSERT_EQ(::tcgetattr(port.Handle(), &t), 0);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(t.c_cflag & CSTOPB, tcflag_t(0));
        port.Close();
        // The handle goes back to -1, so a closed port can't reach a descriptor that the system
        // has since given to something else.
        EXPECT_EQ(port.Handle(), -1);
    }
    TComPort port;
    EXPECT_FALSE(port.Open(9600, 3, to, 'x', params));  // no such parity
    // A refused Open must leave nothing half open; the calls on a closed port further down rely on
    // this same object.
    EXPECT_FALSE(port.IsOpen());
    params.ComDevices[0] = QStringLiteral("/nonexistent/tty");
    EXPECT_FALSE(port.Open(9600, 1, to, 'n', params));
    // Port 0 lies below the first valid number, as entry 0 of the array belongs to port 1.
    EXPECT_FALSE(port.Open(9600, 0, to, 'n', params));
    // This test sets no path for port 6. The system counts its serial devices from 0, so the name
    // carries the number less one.
    EXPECT_EQ(ComPortDevicePath(6, params), QStringLiteral("/dev/ttyS5"));

    std::uint8_t b = 0;
    // Every Open on this port has failed, so each of the three calls must throw EComPort. A call
    // that returns normally reaches ADD_FAILURE.
    for (const auto &call : std::vector<std::function<void()>>{[&] { port.Read(&b, 1); }, [&] { port.Write(&b, 1); },
                                                               [&] { port.PurgeInput(); }}) {
        try {
            call();
            ADD_FAILURE() << "a closed port took the call";
        } catch (const EComPort &e) {
            EXPECT_EQ(e.Text(), QStringLiteral("Не открыта запись в Com порт"));
        }
    }
}

TEST(ComPort, ReadEndsAtTheTotalOrTheIntervalTimeOut)
{
    Line line;
    TLinkParams params;
    params.ComDevices[0] = line.SlavePath();
    TComPort port;
    ASSERT_TRUE(port.Open(9600, 1, TComTimeouts{80, 0, 300, 0, 1000}, 'n', params));
    std::uint8_t buffer[16] = {};
    QElapsedTimer clock;
    clock.start();
    // On a silent line the 80 ms interval does not end the read, since no byte has started it;
    // only the total of 300 ms does. The lower bound of 280 leaves some room for timer rounding.
    EXPECT_EQ(port.Read(buffer, 4), 0);
    EXPECT_GE(clock.elapsed(), 280);
    EXPECT_LT(clock.elapsed(), 1000);

    line.Put(std::vector<std::uint8_t>{1, 2, 3});
    clock.restart();
    // Three of the ten bytes are already waiting, so the read ends about 80 ms after the last of
    // them, and the short count is returned rather than an error.
    EXPECT_EQ(port.Read(buffer, 10), 3);  // the interval ends it, not the total
    EXPECT_LT(clock.elapsed(), 250);
    EXPECT_EQ(buffer[2], 3);

    line.Put(std::vector<std::uint8_t>{9, 9, 9});
    ::usleep(50000);
    // The pause before this lets the three bytes reach the port's side; bytes that arrived after
    // the purge would be read as new ones.
    port.PurgeInput();
    EXPECT_EQ(port.Read(buffer, 1), 0);

    const std::uint8_t out[] = {'a', 'b'};
    EXPECT_EQ(port.Write(out, 2), 2);
    std::uint8_t seen[2] = {};
    EXPECT_EQ(line.Read(seen, 2), 2);
    EXPECT_EQ(seen[1], 'b');
}

// 130 bytes make two packets: the first holds 128, the second the last 2 and 126 zeros.
TEST_F(XModemLine, SendsInPaddedNumberedPacketsAndClosesWithEot)
{
    const auto data = Pattern(130);
    std::vector<std::vector<std::uint8_t>> packets;
    bool eot = false;
    // Keeps each packet whole and acknowledges it unchecked, so that the checks can be made
    // afterwards on the test's own thread. Any byte other than SOH or EOT ends the script.
    line.Run([&](Line &l) {
        l.Put('C');
        for (;;) {
            const int c = l.Get();
            if (c == xpeer::EOT) {
                eot = true;
                l.Put(xpeer::ACK);
                return;
            }
            if (c != xpeer::SOH)
                return;
            std::vector<std::uint8_t> p(133, 0);
            p[0] = xpeer::SOH;
            l.Read(p.data() + 1, 132);
            packets.push_back(p);
            l.Put(xpeer::ACK);
        }
    });
    EXPECT_TRUE(x.SendData(data.data(), int(data.size()), true));
    // The script writes packets and eot without a lock, so they may be read only after its thread
    // has ended.
    line.Join();
    EXPECT_EQ(x.State, TXModem::xsIdle);
    EXPECT_TRUE(x.StatusText.isEmpty());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_TRUE(eot);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto &p = packets[i];
        EXPECT_EQ(p[1], i + 1);
        // The inverted number equals 255 minus the number, so packet 1 carries 254.
        EXPECT_EQ(p[2], std::uint8_t(~p[1]));
        EXPECT_EQ(xpeer::Crc(p.data() + 3, 128), std::uint16_t(p[131] << 8 | p[132]));
    }
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 128, packets[0].begin() + 3));
    EXPECT_EQ(packets[1][3], data[128]);
    EXPECT_EQ(packets[1][4], data[129]);
    // The data field covers bytes 3 to 130 and the two data bytes take 3 and 4, which leaves 5 to
    // 130 for the zeros. The CRC in 131 and 132 is left out.
    EXPECT_TRUE(std::all_of(packets[1].begin() + 5, packets[1].begin() + 131, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(XModemLine, EmptyFinalSendStillWaitsForCAndExchangesEot)
{
    int packetsSeen = 0, eots = 0;
    line.Run([&](Line &l) {
        l.Put('C');
        // Ends at EOT or after 800 ms of silence, so a sender that never closes fails the counts
        // instead of hanging the test.
        for (int c; (c = l.Get(800)) >= 0;) {
            packetsSeen += c == xpeer::SOH;
            if (c == xpeer::EOT) {
                ++eots;
                l.Put(xpeer::ACK);
                return;
            }
        }
    });
    EXPECT_TRUE(x.SendData(nullptr, 0, true));
    line.Join();
    EXPECT_EQ(packetsSeen, 0);
    EXPECT_EQ(eots, 1);
    EXPECT_EQ(x.State, TXModem::xsIdle);
}

// 680 bytes go out in two calls, 384 and then 296, which makes three packets each, the last with
// 40 bytes of data and 88 zeros.
TEST_F(XModemLine, SendWithoutEotIsContinuedByTheNextCall)
{
    const auto data = Pattern(5 * 128 + 40);
    std::vector<std::uint8_t> got;
    bool ok = false;
    // One receiver serves both calls. It sends "C" once and keeps only the packet that follows the
    // last one, so the second call must go on with packet 4 without a new "C"; numbering from 1
    // again would leave got too short.
    line.Run([&](Line &l) { ok = l.Receive(got); });
    ASSERT_TRUE(x.SendData(data.data(), 3 * 128, false));
    EXPECT_EQ(x.State, TXModem::xsSendUnfinished);
    EXPECT_EQ(x.StatusText, QStringLiteral("Не завершена операция передачи данных"));
    std::vector<std::uint8_t> none(128);
    int n = 0;
    // The refusal returns the state of the unfinished send and leaves it as it was, so the next
    // SendData can still go on.
    EXPECT_EQ(x.ReceiveData(none.data(), 128, n), TXModem::xsSendUnfinished);  // a send is going on
    ASSERT_TRUE(x.SendData(data.data() + 3 * 128, int(data.size()) - 3 * 128, true));
    line.Join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(x.State, TXModem::xsIdle);
    ASSERT_EQ(got.size(), 6u * 128);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
}

// The first call fills its 256 bytes with blocks 1 and 2, and three more calls take one block
// each. The EOT is still unread after block 5, so a sixth call is needed to finish the transfer,
// and it brings no data.
TEST_F(XModemLine, FiveBlocksIntoA256ByteBufferComeInOverSeveralCalls)
{
    const auto data = Pattern(5 * 128);
    bool sent = false;
    line.Run([&](Line &l) { sent = l.Send(data); });
    std::vector<std::uint8_t> all(256);
    int n = -1;
    EXPECT_EQ(x.ReceiveData(all.data(), 256, n), TXModem::xsReceiveUnfinished);
    EXPECT_EQ(n, 256);
    EXPECT_EQ(x.StatusText, QStringLiteral("Не завершена операция приема данных"));
    std::uint8_t room[128];
    for (int block = 3; block <= 5; ++block) {
        EXPECT_EQ(x.ReceiveData(room, 128, n), TXModem::xsReceiveUnfinished) << block;
        EXPECT_EQ(n, 128);
        all.insert(all.end(), room, room + 128);
    }
    // The refused send must not disturb the reception, which the next call completes.
    EXPECT_FALSE(x.SendData(room, 10, true));  // a reception is going on
    EXPECT_EQ(x.ReceiveData(room, 128, n), TXModem::xsIdle);
    EXPECT_EQ(n, 0);
    line.Join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(all, data);
    EXPECT_TRUE(trace.contains(QStringLiteral("Передано подтверждение на конец файла#6")));
    EXPECT_TRUE(trace.contains(QStringLiteral("Блок принят успешно")));
}

TEST_F(XModemLine, BlockNumbersWrapFrom255To0BothWays)
{
    // 32901 bytes make 258 packets, the last with 5 bytes of data, so the number passes 255 and
    // goes through 0, 1 and 2 again.
    const auto data = Pattern(257 * 128 + 5, 3);
    std::vector<std::uint8_t> got;
    line.Run([&](Line &l) { l.Receive(got); });
    ASSERT_TRUE(x.SendData(data.data(), int(data.size()), true));
    line.Join();
    EXPECT_EQ(TXModem::LastSent, 2);  // 1..255, 0, 1, 2
    ASSERT_EQ(got.size(), 258u * 128);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));

    // Whole blocks are stored, padding included: 33024 bytes arrive for 32901 of data, so the
    // buffer needs room beyond the data's own size.
    std::vector<std::uint8_t> back(data.size() + 1024);
    line.Run([&](Line &l) { l.Send(data); });
    int n = 0;
    EXPECT_EQ(x.ReceiveData(back.data(), int(back.size()), n), TXModem::xsIdle);
    line.Join();
    EXPECT_EQ(n, 258 * 128);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
}

// The receiver's answer to each kind of fault the sender can put on the line.
TEST_F(XModemLine, ReceiverFaults)
{
    const auto block = Pattern(128);
    const auto good1 = xpeer::Packet(1, block.data(), 128);
    auto badComplement = good1;
    // The inverted number becomes 255 instead of 254 and no longer fits packet number 1; the CRC
    // covers only the data and stays right.
    badComplement[2] ^= 0x01;
    auto badCrc = good1;
    badCrc[132] ^= 0x40;
    // Sound in itself, but it comes where 2 is expected. Number 1 would not do here, because a
    // repeat of the last block is acknowledged, not refused.
    const auto outOfSequence = xpeer::Packet(3, block.data(), 128);
    // 60 of the 133 bytes, so the receiver can find the end of this packet only by its time limit.
    const std::vector<std::uint8_t> torn(good1.begin(), good1.begin() + 60);
    const QString retries = QStringLiteral("Ошибка связи: достигнуто\rмаксимальное число повторов");
    // State 2 is xsError and 0 is xsIdle; stored is the number of data bytes that must be in the
    // buffer, also after a failure. The scripts ignore what Expect returns, so an answer that
    // doesn't come once the receiver has given up only costs its waiting time.
    const struct {
        const char *name;
        std::function<void(Line &)> script;
        std::uint8_t state;
        QString text;
        int stored;
    } cases[] = {
        {"bad complement six times", [&](Line &l) { l.Expect('C'); for (int i = 0; i < 6; ++i) { l.Put(badComplement); l.Expect(xpeer::NAK); } }, 2, retries, 0},
        {"bad CRC six times", [&](Line &l) { l.Expect('C'); for (int i = 0; i < 6; ++i) { l.Put(badCrc); l.Expect(xpeer::NAK); } }, 2, retries, 0},
        {"torn packets", [&](Line &l) { l.Expect('C'); for (int i = 0; i < 6; ++i) { l.Put(torn); l.Expect(xpeer::NAK); } }, 2, retries, 0},
        {"block out of sequence", [&](Line &l) { l.Expect('C'); l.Put(good1); l.Expect(xpeer::ACK); for (int i = 0; i < 6; ++i) { l.Put(outOfSequence); l.Expect(xpeer::NAK); } }, 2, retries, 128},
        {"double CAN", [&](Line &l) { l.Expect('C'); l.Put(good1); l.Expect(xpeer::ACK); l.Put(xpeer::CAN); l.Expect(xpeer::ACK); l.Put(xpeer::CAN); l.Expect(xpeer::ACK); }, 2, QStringLiteral("Связь прервана"), 128},
        {"one CAN then the transfer goes on", [&](Line &l) { l.Expect('C'); l.Put(xpeer::CAN); l.Expect(xpeer::ACK); l.Put('x'); l.Expect(xpeer::NAK); l.Put(good1); l.Expect(xpeer::ACK); l.Put(xpeer::EOT); l.Expect(xpeer::ACK); }, 0, QString(), 128},
        {"repeated block stored once", [&](Line &l) { l.Expect('C'); l.Put(good1); l.Expect(xpeer::ACK); l.Put(good1); l.Expect(xpeer::ACK); l.Put(xpeer::EOT); l.Expect(xpeer::ACK); }, 0, QString(), 128},
        {"four bad blocks then a good one", [&](Line &l) { l.Expect('C'); for (int i = 0; i < 4; ++i) { l.Put(badCrc); l.Expect(xpeer::NAK); } l.Put(good1); l.Expect(xpeer::ACK); l.Put(xpeer::EOT); l.Expect(xpeer::ACK); }, 0, QString(), 128},
        // The fifth NAK uses the last retry: what comes next is not looked at.
        {"five bad blocks then a good one", [&](Line &l) { l.Expect('C'); for (int i = 0; i < 5; ++i) { l.Put(badCrc); l.Expect(xpeer::NAK); } l.Put(good1); }, 2, retries, 0},
        {"silent line", [&](Line &) {}, 2, QStringLiteral("Нет ответа"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t state = 0;
        QString text;
        // Clears the error left by the case before; while it stands, x refuses every transfer.
        x.TakeStatus(state, text);
        // Drops answers left over from the last case, so that an old "C" or NAK isn't taken for
        // the answer to this script.
        line.Drain();
        line.Run(c.script);
        // The filler differs from the first byte of the block, which is 7, so even a bad block
        // stored at the very start would be noticed.
        std::vector<std::uint8_t> buffer(1024, 0xEE);
        int n = -1;
        EXPECT_EQ(x.ReceiveData(buffer.data(), int(buffer.size()), n), c.state);
        line.Join();
        EXPECT_EQ(x.State, c.state);
        EXPECT_EQ(x.StatusText, c.text);
        // The count is compared only for transfers that finish; after an error the buffer checks
        // below show what was kept.
        if (c.state == 0)
            EXPECT_EQ(n, c.stored);
        if (c.stored > 0)
            EXPECT_TRUE(std::equal(block.begin(), block.end(), buffer.begin()));
        EXPECT_EQ(buffer[std::size_t(c.stored)], 0xEE);  // nothing stored beyond the sound blocks
    }
}

// The sender's answer to each kind of fault the receiver can put on the line.
TEST_F(XModemLine, SenderFaults)
{
    // 300 bytes make three packets, so a fault at the first one still leaves others to follow.
    const auto data = Pattern(300);
    const struct {
        const char *name;
        // The scripts drain after SOH to drop the other 132 bytes of the packet before they
        // answer; otherwise a data byte could later be taken for SOH or EOT. In the case of the
        // repeated "C", it is Receive that sends the second one.
        std::function<void(Line &)> script;
        bool result;
        QString text;
    } cases[] = {
        {"NAK six times", [](Line &l) { l.Put('C'); for (int i = 0; i < 6; ++i) { if (!l.Expect(xpeer::SOH)) return; l.Drain(); l.Put(xpeer::NAK); } }, false, QStringLiteral("Ошибка связи: достигнуто\rмаксимальное число повторов")},
        {"double CAN", [](Line &l) { l.Put('C'); l.Expect(xpeer::SOH); l.Drain(); l.Put(std::vector<std::uint8_t>{xpeer::CAN, xpeer::CAN}); }, false, QStringLiteral("Связь прервана")},
        {"no C", [](Line &) {}, false, QStringLiteral("Нет ответа")},
        {"NAK instead of C", [](Line &l) { l.Put(xpeer::NAK); }, false, QStringLiteral("Неверные данные")},
        {"a repeated C asks for the first packet again", [](Line &l) { l.Put('C'); l.Expect(xpeer::SOH); l.Drain(); std::vector<std::uint8_t> d; l.Receive(d); }, true, QString()},
        {"one CAN then ACKs", [](Line &l) { l.Put('C'); l.Expect(xpeer::SOH); l.Drain(); l.Put(std::vector<std::uint8_t>{xpeer::CAN, 'z'}); l.Expect(xpeer::SOH); std::vector<std::uint8_t> d; l.Drain(); l.Put(xpeer::ACK); for (int c; (c = l.Get(800)) >= 0;) { if (c == xpeer::EOT) { l.Put(xpeer::ACK); return; } if (c == xpeer::SOH) { l.Drain(); l.Put(xpeer::ACK); } } }, true, QString()},
        {"no ACK to EOT is no error", [](Line &l) { l.Put('C'); for (int c; (c = l.Get(800)) >= 0;) if (c == xpeer::SOH) { l.Drain(); l.Put(xpeer::ACK); } }, true, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t state = 0;
        QString text;
        x.TakeStatus(state, text);
        line.Drain();
        line.Run(c.script);
        EXPECT_EQ(x.SendData(data.data(), int(data.size()), true), c.result);
        line.Join();
        EXPECT_EQ(x.State, c.result ? TXModem::xsIdle : TXModem::xsError);
        EXPECT_EQ(x.StatusText, c.text);
    }
}

// A sender with nothing to send answers the first "C" with EOT: that is acknowledged at once and
// the transfer ends empty, without asking again for CRC mode.
TEST_F(XModemLine, AnEotInAnswerToCIsAnEmptyTransfer)
{
    // The start value -2 means the script never got this far, as opposed to -1, which Get returns
    // when no byte comes.
    std::atomic<int> answer{-2};
    std::atomic<int> after{-2};
    line.Run([&](Line &l) {
        if (!l.Expect('C'))
            return;
        l.Put(xpeer::EOT);
        answer = l.Get(1000);
        after = l.Get(300);
    });
    std::vector<std::uint8_t> room(256, 0xEE);
    int n = -1;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(x.ReceiveData(room.data(), int(room.size()), n), TXModem::xsIdle);
    // Less than the 600 ms set for the CRC request, so waiting out one more round would fail here.
    EXPECT_LT(clock.elapsed(), 400);
    line.Join();
    EXPECT_EQ(n, 0);
    EXPECT_EQ(answer, xpeer::ACK);
    EXPECT_EQ(after, -1);  // no further "C"
    EXPECT_TRUE(x.StatusText.isEmpty());
    EXPECT_EQ(room[0], 0xEE);
}

// A line whose other end is gone fails its reads: that is told as a reception error with the
// system's code, not as a device that does not answer.
TEST_F(XModemLine, AFailedReadIsAReceptionErrorNotSilence)
{
    const QString text = QStringLiteral("Ошибка приема данных: %1").arg(EIO);
    {
        SCOPED_TRACE("receiving");
        // The port is already open and waiting when the master closes, so the failure hits a read
        // in progress. This line can't be used again, and the second half makes its own.
        line.Run([](Line &l) {
            if (l.Expect('C'))
                l.HangUp();
        });
        std::uint8_t room[256];
        int n = 0;
        EXPECT_EQ(x.ReceiveData(room, 256, n), TXModem::xsError);
        line.Join();
        EXPECT_EQ(x.StatusText, text);
    }
    {
        SCOPED_TRACE("sending");
        // Declared before sender, so the port is destroyed before its line.
        Line other;
        ASSERT_TRUE(other.Ok());
        LinkParams.ComDevices[2] = other.SlavePath();
        TXModem sender;
        sender.Limits = x.Limits;
        ASSERT_TRUE(sender.Open(115200, 3, 'n'));
        // Only after Open has succeeded, so that the failure shows up in the transfer and not in
        // opening the port.
        other.HangUp();
        const std::uint8_t data[3] = {1, 2, 3};
        EXPECT_FALSE(sender.SendData(data, 3, true));
        EXPECT_EQ(sender.StatusText, text);
    }
}

// An error stays until TakeStatus collects it: Open, SendData and ReceiveData all fail meanwhile,
// and the first text is kept.
TEST_F(XModemLine, ErrorStateHoldsUntilTakeStatus)
{
    std::uint8_t small[64];
    int n = 0;
    // A buffer of 64 bytes can't hold even one block, so the call is refused before the line is
    // used.
    EXPECT_EQ(x.ReceiveData(small, 64, n), TXModem::xsError);
    EXPECT_EQ(x.StatusText, QStringLiteral("Размер буфера приема меньше 128"));
    EXPECT_FALSE(x.Open(9600, 2, 'n'));
    EXPECT_FALSE(x.SendData(small, 10, true));
    EXPECT_EQ(x.ReceiveData(small, 64, n), TXModem::xsError);
    std::uint8_t state = 0;
    QString text;
    // Hands over the state and text and sets x back to idle with an empty text, after which Open
    // works again.
    x.TakeStatus(state, text);
    EXPECT_EQ(state, TXModem::xsError);
    EXPECT_EQ(text, QStringLiteral("Размер буфера приема меньше 128"));
    EXPECT_EQ(x.State, TXModem::xsIdle);
    EXPECT_TRUE(x.StatusText.isEmpty());
    EXPECT_TRUE(x.Open(9600, 2, 'e'));
    EXPECT_EQ(x.Port.Settings().Parity, 'e');

    TXModem fresh;
    EXPECT_EQ(fresh.State, TXModem::xsNotInitialised);
    EXPECT_EQ(fresh.StatusText, QStringLiteral("Не инициализирован COM порт"));
    EXPECT_EQ(fresh.ReceiveData(small, 128, n), TXModem::xsError);  // no port yet
    EXPECT_EQ(fresh.StatusText, QStringLiteral("Не открыта запись в Com порт"));
    // The failed reception left an error behind, which would make the following Open fail for the
    // wrong reason.
    fresh.TakeStatus(state, text);
    LinkParams.ComDevices[3] = QStringLiteral("/nonexistent/tty");
    EXPECT_FALSE(fresh.Open(9600, 4, 'n'));
    EXPECT_EQ(fresh.State, TXModem::xsError);
    EXPECT_EQ(fresh.StatusText, QStringLiteral("Не удалось инициализировать порт COM4"));
}

TEST_F(XModemLine, TheUserStopEndsAWaitingTransfer)
{
    // Waits only 300 ms for a "C", so the Join below stays short even when the stopped receiver
    // sends nothing.
    line.Run([](Line &l) { l.Expect('C', 300); });
    // Set before the call, so the receiver must notice it during its first wait; the limit of 300
    // ms is half the time set for the CRC request.
    LinkStopped = 1;
    std::uint8_t room[128];
    int n = 0;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(x.ReceiveData(room, 128, n), TXModem::xsError);
    EXPECT_LT(clock.elapsed(), 300);
    EXPECT_FALSE(x.StatusText.isEmpty());
    LinkStopped = 0;
    line.Join();
}
