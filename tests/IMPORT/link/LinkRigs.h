#pragma once
// The simulated device behind each of the five kinds of port, set up for one test: a LINK.INI
// naming the port is written to a temporary folder, LinkInit reads it, and short time-outs
// keep failing cases quick.
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/ports/LinkPort.h"
#include "IMPORT/ports/LptRegisters.h"
#include "IMPORT/sim/SimTransports.h"
#include "platform/IniFile.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

namespace linktest {

inline QString UsbSimLibrary(const char *variant = "MvUSBSim")
{
    return QStringLiteral(KELTOR_USB_SIM_DIR "/lib") + QString::fromLatin1(variant) + QStringLiteral(".so");
}

// One transport with the simulated device behind it.
class Rig {
public:
    virtual ~Rig() = default;
    // Writes what LINK.INI needs for this port into ini; false when the transport could not start.
    virtual bool Prepare(TIniFile &ini, const QString &dir) = 0;
    // Settings LINK.INI does not hold (time-outs), applied after LinkInit.
    virtual void Tune(TLinkParams &) {}
    virtual bool CanWrite() const { return true; }
    linksim::Device device;
};

class PtyRig : public Rig {
public:
    bool Prepare(TIniFile &ini, const QString &) override
    {
        pty_ = std::make_unique<linksim::PtyDevice>(device);
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpCom);
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("ComPort"), 2);
        ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM2"), pty_->SlavePath());
        return pty_->Ok();
    }
    std::unique_ptr<linksim::PtyDevice> pty_;
};

class TcpRig : public Rig {
public:
    bool Prepare(TIniFile &ini, const QString &) override
    {
        tcp_ = std::make_unique<linksim::TcpDevice>(device);
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpEthernet);
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("EthernetPort"), tcp_->Port());
        return tcp_->Port() > 0;
    }
    void Tune(TLinkParams &p) override { p.EthernetTimeOut = 300; }
    std::unique_ptr<linksim::TcpDevice> tcp_;
};

class UsbRig : public Rig {
public:
    explicit UsbRig(const char *variant = "MvUSBSim") : variant_(variant) {}
    bool Prepare(TIniFile &ini, const QString &) override
    {
        usb = std::make_unique<linksim::UsbDevice>(device);
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpUsb);
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("UsbLibrary"), UsbSimLibrary(variant_));
        return usb->Attach(UsbSimLibrary(variant_));
    }
    std::unique_ptr<linksim::UsbDevice> usb;
    const char *variant_;
};

class LptRig : public Rig {
public:
    ~LptRig() override { SetLptRegisterFactory({}); }
    bool Prepare(TIniFile &ini, const QString &) override
    {
        SetLptRegisterFactory([this](int number) -> std::unique_ptr<TLptRegisters> {
            if (number != 1)
                return nullptr;
            auto bus = std::make_unique<linksim::LptBus>(device);
            bus->neverReady = neverReady;
            lastBus = bus.get();
            return bus;
        });
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpLpt);
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("LptPort"), 1);
        return true;
    }
    void Tune(TLinkParams &p) override { p.LptByteTimeOut = 5; }
    bool neverReady = false;
    linksim::LptBus *lastBus = nullptr;
};

class DumpRig : public Rig {
public:
    bool Prepare(TIniFile &ini, const QString &dir) override
    {
        const QString dump = dir + QStringLiteral("/dump");
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpFiles);
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("FlashDir"), dump);
        // The dump is what the device answered before; a copy of it answers, so faults set
        // later on the device do not change the files.
        linksim::Device copy;
        copy.kind = device.kind;
        copy.serial = device.serial;
        copy.firmware = device.firmware;
        copy.linkVersion = device.linkVersion;
        copy.flash = device.flash;
        copy.eeprom = device.eeprom;
        copy.records = device.records;
        copy.blockLength = device.blockLength;
        copy.SetFaults(device.faults);
        return linksim::WriteDump(copy, dump);
    }
    bool CanWrite() const override { return false; }
};

struct RigKind {
    const char *name;
    std::function<std::unique_ptr<Rig>()> make;
};
inline void PrintTo(const RigKind &k, std::ostream *os) { *os << k.name; }

inline std::vector<RigKind> AllRigs()
{
    return {{"Com", [] { return std::make_unique<PtyRig>(); }},
            {"Lpt", [] { return std::make_unique<LptRig>(); }},
            {"Usb", [] { return std::make_unique<UsbRig>(); }},
            {"Ethernet", [] { return std::make_unique<TcpRig>(); }},
            {"Files", [] { return std::make_unique<DumpRig>(); }}};
}

// A link session over a rig: LINK.INI in a temporary folder, LinkInit, the trace in that folder.
class Session {
public:
    explicit Session(Rig &rig) : rig_(rig)
    {
        ini_ = dir_.path() + QStringLiteral("/LINK.INI");
        TIniFile ini(ini_);
        ok_ = rig.Prepare(ini, dir_.path());
        OpenLinkLog(dir_.path() + QStringLiteral("/link.log"));
        LinkStopped = 0;
        result_ = LinkInit(ini_, dir_.path(), {});
        rig.Tune(LinkParams);
    }
    ~Session()
    {
        while (LinkObject)
            LinkDone();
        LinkStopped = 0;
        OpenLinkLog(QDir::tempPath() + QStringLiteral("/keltor-link-tests.log"));
    }
    bool Ok() const { return ok_ && result_ == lrOk; }
    TLink &link() { return *LinkObject; }
    QString Dir() const { return dir_.path(); }
    QString Ini() const { return ini_; }

private:
    Rig &rig_;
    QTemporaryDir dir_;
    QString ini_;
    bool ok_ = false;
    std::int32_t result_ = 0;
};

// Three records: a small one, one that needs several blocks and one addressed with a high word.
inline void FillRecords(linksim::Device &d)
{
    auto payload = [](int size, int seed) {
        QByteArray b(size, '\0');
        for (int i = 0; i < size; ++i)
            b[i] = char((i * 31 + seed) & 0xFF);
        return b;
    };
    linksim::Record a;
    a.number = 1;
    a.type = 0;
    a.addressLow = 17;
    a.payload = payload(10, 1);
    linksim::Record b;
    b.number = 2;
    b.type = 12;
    b.addressLow = 17;
    b.addressHigh = 1;  // address 65553
    b.payload = payload(3000, 2);
    linksim::Record c;
    c.number = 3;
    c.type = 1;
    c.addressLow = 300;
    c.payload = payload(1019, 3);
    d.records = {a, b, c};
}

}  // namespace linktest
