#pragma once
// The simulated device behind each kind of port: a pseudo-terminal pair, a TCP listener on
// the loopback address, the test USB transfer library, a parallel-port register bus and a
// folder of dump files.
#include "IMPORT/sim/SimDevice.h"
#include "IMPORT/ports/LptRegisters.h"

#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace linksim {

// What a simulated peer answers to the bytes it has just been sent (empty: nothing yet).
using FeedFn = std::function<QByteArray(const QByteArray &)>;

// Serves a peer on its own thread over the master side of a pseudo-terminal; the workstation
// opens SlavePath() as its serial port. The transport only: each peer brings its own protocol.
class PtyLine {
public:
    explicit PtyLine(FeedFn feed);
    ~PtyLine();
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;
    QString SlavePath() const { return slavePath_; }
    bool Ok() const { return master_ >= 0 && !slavePath_.isEmpty(); }

private:
    void Run();
    FeedFn feed_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the master never sees a hang-up between sessions
    int wake_[2] = {-1, -1};
    QString slavePath_;
    std::thread thread_;
};

// Serves a peer on its own thread to every connection made to 127.0.0.1:Port(), one at a time;
// onConnect runs for each new connection before its first bytes.
class LoopbackListener {
public:
    explicit LoopbackListener(FeedFn feed, std::function<void()> onConnect = {});
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;
    int Port() const { return port_; }
    int Connections() const { return connections_; }

private:
    void Run();
    FeedFn feed_;
    std::function<void()> onConnect_;
    int listen_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// The simulated instrument on a pseudo-terminal.
class PtyDevice : public PtyLine {
public:
    explicit PtyDevice(Device &device) : PtyLine([&device](const QByteArray &b) { return device.Feed(b); }) {}
};

// The simulated instrument on the loopback address; each connection starts a fresh session.
class TcpDevice : public LoopbackListener {
public:
    explicit TcpDevice(Device &device)
        : LoopbackListener([&device](const QByteArray &b) { return device.Feed(b); }, [&device] { device.Reset(); })
    {
    }
};

// The USB side of the device: replies leave in 64-byte packets, a reply of a whole number of
// packets ends with an empty packet. Attach() hands it to the test library at path.
class UsbDevice {
public:
    explicit UsbDevice(Device &device);
    ~UsbDevice();
    // Loads the test library at path and attaches this device to it; false when it cannot.
    bool Attach(const QString &libraryPath);

    struct Call {
        bool write;
        int length;
        int timeOutMs;
    };
    std::vector<Call> calls;  // every write and read call, in order
    int inits = 0, dones = 0;
    bool failWrites = false;

    std::int32_t Write(const void *buffer, int length);
    std::int32_t Read(void *buffer, int length);

private:
    Device &device_;
    QByteArray pending_;
    bool emptyPacketDue_ = false;
    void *library_ = nullptr;
};

// The parallel port's registers as a device drives them: it takes a byte at each strobe while
// not busy, and offers its answer byte by byte while the workstation requests.
class LptBus : public TLptRegisters {
public:
    explicit LptBus(Device &device) : device_(device) {}
    std::uint8_t ReadRegister(int offset) override;
    void WriteRegister(int offset, std::uint8_t value) override;

    bool neverReady = false;  // status stays busy and no byte is ever offered
    int strobes = 0;

private:
    Device &device_;
    std::uint8_t data_ = 0, control_ = 0;
    std::deque<std::uint8_t> out_;
    bool offering_ = false;
    std::uint8_t inByte_ = 0;
};

// Writes the folder a dump of the device holds: info.bin for the identification, 0.bin for the
// record list and <address>.bin for each record, each the exact reply stream of a session.
bool WriteDump(Device &device, const QString &dir);

}  // namespace linksim
