/*
 * Keeps the link settings in TLinkParams and moves them between memory and LINK.INI. ReadLinkIni
 * first fills the record through LinkParamsDefaults, then lays the file's values over it and
 * replaces numbers out of range; WriteLinkIni stores the record back. The baud rate has two forms,
 * an index 0..4 in the file and a speed code in memory, with LinkBaudCode and LinkBaudIndex
 * converting between them. Paths are built by plain joining onto LinkProgramDir, so its trailing
 * slash matters.
 */
#include "IMPORT/link/LinkParams.h"

#include "core/Settings.h"
#include "platform/IniFile.h"
#include "platform/PathNoCase.h"
#include "IMPORT/link/LinkLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The functions below work on the record they are given and leave this shared one alone unless it
// is passed in.
TLinkParams LinkParams;
QString LinkImportRefusal;

namespace {

const QString kMain = QStringLiteral("Main");
const QString kParameters = QStringLiteral("Parameters");
const QString kPorts = QStringLiteral("Ports");

QString WithSlash(QString dir)
{
    dir = FromStoredPath(dir);
    // An empty folder stays empty, since a slash added to it would make it the root directory.
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

// COM numbers start at 1 and ttyS numbers at 0, so COM1 becomes /dev/ttyS0.
QString DefaultComDevice(int number) { return QStringLiteral("/dev/ttyS%1").arg(number - 1); }

}  // namespace

QString LinkProgramDir()
{
    // Qt knows the program folder only once the application object exists; before that, paths are
    // relative to the current folder.
    if (QCoreApplication::instance())
        return WithSlash(QCoreApplication::applicationDirPath());
    return QStringLiteral("./");
}

namespace {
QString &WorkDirOverride()
{
    // Being local to the function, the string is built on first use, so callers do not depend on
    // the order in which globals are initialized.
    static QString dir;
    return dir;
}
}  // namespace

QString LinkDefaultWorkDir() { return WorkDirOverride().isEmpty() ? LinkProgramDir() + QStringLiteral("TEMP") : WorkDirOverride(); }
void SetLinkDefaultWorkDir(const QString &dir) { WorkDirOverride() = dir; }

QString LinkDefaultIni()
{
    const QString dir = IniDir.isEmpty() ? MakeIniDir(LinkProgramDir()) : IniDir;
    // The name is joined without a separator, so the settings folder must already end in a slash.
    return dir + QStringLiteral("LINK.INI");
}

void LinkDefaultIniPath(QString &path)
{
    if (path.isEmpty())
        path = LinkDefaultIni();
}

void LinkParamsDefaults(TLinkParams &params)
{
    // The whole record is replaced, which also clears Types and the Import callbacks; set those
    // after this call or after ReadLinkIni, not before.
    params = TLinkParams{};
    params.IniPath = LinkDefaultIni();
    params.FlashDir = LinkProgramDir();
    for (int i = 0; i < kLinkComPorts; ++i)
        params.ComDevices[i] = DefaultComDevice(i + 1);
    params.UsbLibrary = LinkProgramDir() + QStringLiteral("libMvUSB.so");
}

void ReadLinkIni(const QString &iniPath, TLinkParams &params)
{
    LinkParamsDefaults(params);
    const QString path = iniPath.isEmpty() ? params.IniPath : iniPath;
    params.IniPath = path;
    // No file reads as a file without keys: every key's default holds, the COM speed 115200
    // and the work folder TEMP beside the program among them.
    if (!QFileInfo::exists(path))
        LinkLog()->info("LINK.INI {} not found: the defaults apply", path.toStdString());
    const TIniFile ini(path);

    // A missing key gives COM1, while a number out of range gives COM3, so 7 becomes 3. The value
    // 5 is kept, but it has no device path of its own and LinkComDevicePath treats it as COM1.
    const int com = ini.ReadInteger(kMain, QStringLiteral("ComPort"), 1);
    params.ComPort = (com >= 1 && com <= 5) ? std::uint8_t(com) : 3;
    // The file holds an index, not a speed: 0 gives code 12 (115200) and 4 gives code 6 (9600). A
    // missing or out-of-range index counts as 0.
    const int baud = ini.ReadInteger(kMain, QStringLiteral("BaudRate"), 0);
    params.BaudRate = std::uint8_t(LinkBaudCode(baud >= 0 && baud <= 4 ? baud : 0));
    const int lpt = ini.ReadInteger(kMain, QStringLiteral("LptPort"), 1);
    params.LptPort = (lpt >= 1 && lpt <= 4) ? lpt : 1;
    // The resident port-I/O service of old Windows systems never exists here, so the key
    // cannot switch it on.
    params.LptDosDriver = 0;
    const int status = ini.ReadInteger(kMain, QStringLiteral("Status"), lpUsb);
    params.Status = (status >= lpCom && status <= lpFiles) ? std::uint8_t(status) : std::uint8_t(lpUsb);
    params.RepeatCount = ini.ReadInteger(kParameters, QStringLiteral("RepeatCount"), 3);
    params.TimeOut = 5000;
    params.IP = ini.ReadString(kMain, QStringLiteral("IP"), QStringLiteral("192.168.0.1"));
    params.EthernetPort = ini.ReadInteger(kMain, QStringLiteral("EthernetPort"), 21173);
    params.WorkDir = LinkDefaultWorkDir();
    params.FlashDir = WithSlash(ini.ReadString(kMain, QStringLiteral("FlashDir"), LinkProgramDir()));

    for (int i = 0; i < kLinkComPorts; ++i)
        params.ComDevices[i] = FromStoredPath(
            ini.ReadString(kPorts, QStringLiteral("COM%1").arg(i + 1), DefaultComDevice(i + 1)));
    QString usb = FromStoredPath(ini.ReadString(kMain, QStringLiteral("UsbLibrary"), params.UsbLibrary));
    // A relative library name is taken from the program folder, not from the current one.
    if (QFileInfo(usb).isRelative())
        usb = LinkProgramDir() + usb;
    params.UsbLibrary = usb;
}

QStringList LinkSerialDevices(const QString &devDir)
{
    QStringList found;
    const QDir dev(devDir);
    const QStringList patterns{QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyAMA*"),
                               QStringLiteral("rfcomm*")};
    // Device nodes are not regular files, so without QDir::System they would be left out of the
    // listing.
    for (const QString &name : dev.entryList(patterns, QDir::System | QDir::Files | QDir::Readable | QDir::Writable, QDir::Name))
        found << dev.filePath(name);
    // The built-in ports under their usual names (opening one to see whether a port answers
    // can take seconds, so they are offered as they are).
    for (int i = 0; i < 4; ++i) {
        const QString path = dev.filePath(QStringLiteral("ttyS%1").arg(i));
        if (QFileInfo::exists(path))
            found << path;
    }
    // These names are links to devices, so one adapter can appear here and again under its ttyUSB
    // name above.
    const QDir byId(dev.filePath(QStringLiteral("serial/by-id")));
    for (const QString &name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        found << byId.filePath(name);
    return found;
}

bool WriteLinkIni(const QString &iniPath, const TLinkParams &params)
{
    const QString path = iniPath.isEmpty() ? params.IniPath : iniPath;
    TIniFile ini(path);
    TIniBatch batch(ini);
    // In the lines that follow the write stands before "&& ok", so one failure does not keep the
    // later keys from being written.
    bool ok = ini.WriteInteger(kMain, QStringLiteral("Status"), params.Status);
    ok = ini.WriteInteger(kMain, QStringLiteral("ComPort"), params.ComPort) && ok;
    // Converted back to the file's index: speed code 9 (38400) is stored as 2.
    ok = ini.WriteInteger(kMain, QStringLiteral("BaudRate"), LinkBaudIndex(params.BaudRate)) && ok;
    ok = ini.WriteInteger(kMain, QStringLiteral("LptPort"), params.LptPort) && ok;
    ok = ini.WriteBool(kMain, QStringLiteral("LptDosDriver"), params.LptDosDriver != 0) && ok;
    ok = ini.WriteString(kMain, QStringLiteral("IP"), params.IP) && ok;
    ok = ini.WriteInteger(kMain, QStringLiteral("EthernetPort"), params.EthernetPort) && ok;
    ok = ini.WriteString(kMain, QStringLiteral("FlashDir"), params.FlashDir) && ok;
    ok = ini.WriteInteger(kParameters, QStringLiteral("RepeatCount"), params.RepeatCount) && ok;
    // The device behind each COM number, as the user chose it.
    for (int i = 0; i < kLinkComPorts; ++i)
        if (!params.ComDevices[std::size_t(i)].isEmpty())
            ok = ini.WriteString(kPorts, QStringLiteral("COM%1").arg(i + 1), params.ComDevices[std::size_t(i)]) && ok;
    ok = batch.Commit() && ok;
    if (!ok)
        LinkLog()->warn("LINK.INI {} could not be written", path.toStdString());
    return ok;
}

namespace {
// The position in this table is the speed code, so entries must not be reordered.
constexpr const char *kBaudTexts[] = {"110",  "300",   "600",   "1200",  "2400",   "4800",   "9600",  "14400",
                                      "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
// The position here is the index used in LINK.INI; the two conversions below count on exactly five
// entries.
constexpr int kIndexCodes[] = {12, 11, 9, 8, 6};
}  // namespace

QString LinkPortText(const TLinkParams &p)
{
    switch (p.Status) {
    case lpUsb: return QStringLiteral("USB");
    case lpEthernet: return QStringLiteral("Ethernet");
    case lpCom: return QStringLiteral("COM%1, %2").arg(p.ComPort).arg(LinkBaudText(p.BaudRate));
    case lpLpt: return QStringLiteral("LPT%1").arg(p.LptPort);
    default: return QStringLiteral("(%1)").arg(p.FlashDir);
    }
}

QString LinkBaudText(int speedCode)
{
    if (speedCode < 0 || speedCode >= int(std::size(kBaudTexts)))
        return {};
    return QString::fromLatin1(kBaudTexts[speedCode]);
}

int LinkBaudCode(int index) { return (index >= 0 && index < 5) ? kIndexCodes[index] : -1; }

int LinkBaudIndex(int speedCode)
{
    for (int i = 0; i < 5; ++i)
        if (kIndexCodes[i] == speedCode)
            return i;
    return -1;
}

// An unknown code gives an empty text, which toInt turns into 0.
int LinkBaudBits(int speedCode) { return LinkBaudText(speedCode).toInt(); }

QString LinkComDevicePath(const TLinkParams &params)
{
    // Any number outside 2..4 becomes 1, which keeps the array index within 0..3.
    const int number = (params.ComPort >= 2 && params.ComPort <= 4) ? params.ComPort : 1;
    return params.ComDevices[number - 1];
}

