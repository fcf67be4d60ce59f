#pragma once
// Which cable the instruments are reached through, and how: the record LinkParams and its
// file LINK.INI. The link object and the ports read LinkParams; the port settings dialog
// edits a copy of it.
//
// LINK.INI lives in the settings folder (IniDir + "LINK.INI") for every user of it: the
// defaults, the entry points' default path and the link window.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

// Port types (Status).
enum TLinkPortType : std::uint8_t { lpCom = 0, lpLpt = 1, lpUsb = 2, lpEthernet = 3, lpFiles = 4 };

// The import callback registered for a device kind: (received file, device kind, the record's
// 64-byte list entry) -> result code.
using TLinkImportCallback = std::function<std::int32_t(const QString &fileName, std::int32_t kind, const std::uint8_t *entry)>;

constexpr int kLinkDeviceKinds = 256;
constexpr int kLinkComPorts = 4;  // COM1 .. COM4 have a device path of their own

struct TLinkParams {
    std::uint8_t Status = lpUsb;
    QString Types;  // accepted record types of the current device
    std::array<TLinkImportCallback, kLinkDeviceKinds> Import{};
    std::uint32_t TimeOut = 5000;
    std::int32_t RepeatCount = 3;
    std::uint8_t ComPort = 1;
    std::uint8_t Parity = 0;       // none
    std::uint8_t StopBits = 0;     // one stop bit
    std::uint8_t DataBits = 4;     // eight bits
    std::uint8_t FlowControl = 0;  // none
    std::uint8_t BaudRate = 6;     // speed code: 9600
    std::uint8_t LptDosDriver = 0;
    std::uint32_t ReadBufSize = 9216;
    std::uint32_t WriteBufSize = 9216;
    QString IP = QStringLiteral("192.168.0.1");
    std::int32_t EthernetPort = 21173;
    std::uint32_t EthernetTimeOut = 3000;
    std::int32_t LptPort = 1;
    std::uint32_t LptByteTimeOut = 250;
    std::uint32_t LptBase = 888;
    QString FlashDir;  // dump-file folder, ends in "/"
    QString IniPath;
    QString WorkDir;
    // Where this system finds what a Windows machine names: the device behind COM1..COM4
    // ([Ports] "COM1".. of LINK.INI, "/dev/ttyS0".. by default) and the maker's USB transfer
    // library ([Main] "UsbLibrary", "libMvUSB.so" in the program folder by default).
    std::array<QString, kLinkComPorts> ComDevices;
    QString UsbLibrary;
};

extern TLinkParams LinkParams;
// Why the last import converter refused its record, in words for the user; a converter sets it
// when it refuses, the link window clears it before each call and shows it after a refusal.
extern QString LinkImportRefusal;

// The program folder with a trailing "/".
QString LinkProgramDir();
// The link settings file of the settings folder.
QString LinkDefaultIni();
// The folder downloaded files are written to: the program's TEMP folder unless a run (a test
// beside others in one build) has set its own with SetLinkDefaultWorkDir; an empty dir goes back.
QString LinkDefaultWorkDir();
void SetLinkDefaultWorkDir(const QString &dir);
// An empty path becomes LinkDefaultIni().
void LinkDefaultIniPath(QString &path);

void LinkParamsDefaults(TLinkParams &params);
// Missing file or keys keep the defaults; out-of-range values are replaced as the file's rules say.
void ReadLinkIni(const QString &iniPath, TLinkParams &params);
// Writes [Main] and [Parameters]; an empty path writes to params.IniPath. False when it failed.
bool WriteLinkIni(const QString &iniPath, const TLinkParams &params);

// "9600" for speed code 6 and so on; empty for an unknown code.
QString LinkBaudText(int speedCode);
// The port the settings name, as the exchange windows show it: "USB", "Ethernet", "COM2, 115200",
// "LPT1", or the dump files' folder in brackets.
QString LinkPortText(const TLinkParams &params);
// Index 0..4 of the settings file and dialog to the speed code (12, 11, 9, 8, 6); -1 otherwise.
int LinkBaudCode(int index);
// Speed code to index 0..4; -1 for any other code.
int LinkBaudIndex(int speedCode);
// Bits per second of a speed code; 0 for an unknown code.
int LinkBaudBits(int speedCode);

// The device path of a serial port number as the serial port opens it (any number but 2..4 is COM1).
QString LinkComDevicePath(const TLinkParams &params);
// The serial devices of the system, by name, for the port choice: USB adapters (ttyUSB*,
// ttyACM*), the built-in ports that answer as serial ports, and the stable names of
// /dev/serial/by-id. devDir stands in for /dev in tests.
QStringList LinkSerialDevices(const QString &devDir = QStringLiteral("/dev"));
