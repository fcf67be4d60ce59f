// LINK.INI with its checks and defaults, the baud texts, the link.lng texts and the link
// object's use count.
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkTexts.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The Russian literals are UTF-8 in the source, so they go through fromUtf8; fromLatin1 would turn
// each Cyrillic letter into two characters.
QString U(const char *s) { return QString::fromUtf8(s); }

// The file is opened without the Text flag, so \r\n and code page bytes reach the disk unchanged.
// A failed ASSERT returns from this helper alone; the calling test goes on and fails at its own
// checks.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The content is appended to a "[Main]" line, so a case lists its keys directly and can open a
// further section itself, as EthernetAndRepeat does with [Parameters].
struct IniCase {
    const char *name;
    const char *content;  // [Main] lines
    std::function<void(const TLinkParams &)> check;
};
// GoogleTest finds this overload through the argument's type and prints the case name; without it
// a failing parameter would be shown as raw bytes.
void PrintTo(const IniCase &c, std::ostream *os) { *os << c.name; }

class LinkIni : public ::testing::TestWithParam<IniCase> {};

TEST_P(LinkIni, Reads)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/LINK.INI");
    WriteFile(path, QByteArray("[Main]\r\n") + GetParam().content);
    TLinkParams p;
    ReadLinkIni(path, p);
    EXPECT_EQ(p.IniPath, path);
    GetParam().check(p);
}

// BaudRate in the file is an index, while the field holds a code. Index 2 becomes code 9 (38400),
// index 4 becomes code 6 (9600), and -1, which is no index, falls back to code 12 (115200). The
// closing lambda turns the case names into test names, so they must be unique and free of blanks
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkIni,
    ::testing::Values(
        IniCase{"StatusOutOfRangeIsUsb", "Status=7\r\n", [](auto &p) { EXPECT_EQ(p.Status, lpUsb); }},
        IniCase{"StatusZeroIsCom", "Status=0\r\n", [](auto &p) { EXPECT_EQ(p.Status, lpCom); }},
        IniCase{"StatusFourIsFiles", "Status=4\r\n", [](auto &p) { EXPECT_EQ(p.Status, lpFiles); }},
        IniCase{"ComPortZeroIsThree", "ComPort=0\r\n", [](auto &p) { EXPECT_EQ(p.ComPort, 3); }},
        IniCase{"ComPortNineIsThree", "ComPort=9\r\n", [](auto &p) { EXPECT_EQ(p.ComPort, 3); }},
        IniCase{"ComPortFiveStaysAndOpensComOne", "ComPort=5\r\n",
                [](auto &p) {
                    // The number is kept as read, and the fallback to the first serial device
                    // happens when the path is looked up. ComPort 9 is different: the reading
                    // itself replaces it with 3.
                    EXPECT_EQ(p.ComPort, 5);
                    EXPECT_EQ(LinkComDevicePath(p), QStringLiteral("/dev/ttyS0"));
                }},
        IniCase{"BaudIndexTwoIs38400", "BaudRate=2\r\n", [](auto &p) { EXPECT_EQ(p.BaudRate, 9); }},
        IniCase{"BaudIndexMinusOneIs115200", "BaudRate=-1\r\n", [](auto &p) { EXPECT_EQ(p.BaudRate, 12); }},
        IniCase{"BaudIndexFourIs9600", "BaudRate=4\r\n", [](auto &p) { EXPECT_EQ(p.BaudRate, 6); }},
        IniCase{"LptPortOutOfRangeIsOne", "LptPort=5\r\n", [](auto &p) { EXPECT_EQ(p.LptPort, 1); }},
        IniCase{"DosDriverNeverOnHere", "LptDosDriver=1\r\n", [](auto &p) { EXPECT_EQ(p.LptDosDriver, 0); }},
        IniCase{"FlashDirGetsItsSeparator", "FlashDir=C:\\DUMP\r\n", [](auto &p) { EXPECT_EQ(p.FlashDir, QStringLiteral("C:/DUMP/")); }},
        IniCase{"EthernetAndRepeat", "IP=10.0.0.7\r\nEthernetPort=4000\r\n[Parameters]\r\nRepeatCount=7\r\n",
                [](auto &p) {
                    // IP and EthernetPort are read from [Main], RepeatCount from [Parameters];
                    // under the wrong section name the count would stay at its default of 3.
                    EXPECT_EQ(p.IP, QStringLiteral("10.0.0.7"));
                    EXPECT_EQ(p.EthernetPort, 4000);
                    EXPECT_EQ(p.RepeatCount, 7);
                }},
        IniCase{"ComDevicePaths", "ComPort=3\r\n[Ports]\r\nCOM3=/dev/pts/9\r\n",
                [](auto &p) { EXPECT_EQ(LinkComDevicePath(p), QStringLiteral("/dev/pts/9")); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LinkIniFile, MissingFileGivesTheDefaults)
{
    QTemporaryDir dir;
    TLinkParams p;
    // Status and RepeatCount start away from the expected lpUsb and 3, so the checks show that
    // reading a missing file overwrites old values instead of leaving them.
    p.Status = lpCom;
    p.RepeatCount = 9;
    ReadLinkIni(dir.path() + QStringLiteral("/none.ini"), p);
    EXPECT_EQ(p.Status, lpUsb);
    EXPECT_EQ(p.BaudRate, 12);  // 115200, as from a file without the key
    EXPECT_EQ(p.WorkDir, LinkDefaultWorkDir());  // downloads by kind land in TEMP, not the current folder
    EXPECT_FALSE(p.WorkDir.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/none.ini")));  // reading makes no file
    EXPECT_EQ(p.RepeatCount, 3);
    EXPECT_EQ(p.EthernetPort, 21173);
    EXPECT_EQ(p.IP, QStringLiteral("192.168.0.1"));
    EXPECT_EQ(p.TimeOut, 5000u);
    EXPECT_EQ(p.EthernetTimeOut, 3000u);
    EXPECT_EQ(p.LptByteTimeOut, 250u);
    EXPECT_TRUE(p.FlashDir.endsWith(u'/'));
}

TEST(LinkIniFile, FileWithoutKeysGives115200)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/LINK.INI");
    WriteFile(path, "[Main]\r\n");
    TLinkParams p;
    ReadLinkIni(path, p);
    EXPECT_EQ(p.Status, lpUsb);
    EXPECT_EQ(p.BaudRate, 12);
    EXPECT_EQ(p.RepeatCount, 3);
    // TEMP is joined without a slash, so LinkProgramDir() has to end with a separator.
    EXPECT_EQ(p.WorkDir, LinkProgramDir() + QStringLiteral("TEMP"));
}

TEST(LinkIniFile, WriteThenReadKeepsTheSettings)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/LINK.INI");
    // The comment line and the key Other belong to no setting. They are here to show that writing
    // changes the existing file in place rather than building a new one.
    WriteFile(path, "; kept\r\n[Main]\r\nOther=1\r\n");
    TLinkParams p;
    // The defaults fill the fields this test does not set, so WriteLinkIni gets a complete
    // structure.
    LinkParamsDefaults(p);
    p.Status = lpEthernet;
    p.ComPort = 4;
    p.BaudRate = 9;
    p.LptPort = 2;
    p.IP = QStringLiteral("10.1.2.3");
    p.EthernetPort = 5000;
    p.FlashDir = QStringLiteral("/tmp/dump/");
    p.RepeatCount = 5;
    ASSERT_TRUE(WriteLinkIni(path, p));
    const TIniFile ini(path);
    // Code 9 must be stored as its index 2 from the list 12, 11, 9, 8, 6. The fallback -9 is
    // neither, so a missing key cannot pass for a right value.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("BaudRate"), -9), 2);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Other"), 0), 1);
    // A second, fresh structure is read, so the values compared below can come from the file alone
    // and not from p.
    TLinkParams q;
    ReadLinkIni(path, q);
    EXPECT_EQ(q.Status, lpEthernet);
    EXPECT_EQ(q.ComPort, 4);
    EXPECT_EQ(q.BaudRate, 9);
    EXPECT_EQ(q.LptPort, 2);
    EXPECT_EQ(q.IP, p.IP);
    EXPECT_EQ(q.EthernetPort, 5000);
    EXPECT_EQ(q.FlashDir, p.FlashDir);
    EXPECT_EQ(q.RepeatCount, 5);
    // The raw bytes are looked at because a comment line is no key and cannot be asked for through
    // ReadInteger.
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().startsWith("; kept\r\n"));
}

// Two numberings meet here. A code from 0 to 14 is the position in the table of fifteen texts; an
// index from 0 to 4 is the position in the short list stored in LINK.INI. 115200 is code 12 but
// index 0.
TEST(LinkBaud, TextsAndIndexes)
{
    const char *texts[] = {"110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                           "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
    for (int code = 0; code < 15; ++code)
        EXPECT_EQ(LinkBaudText(code), QString::fromLatin1(texts[code]));
    // QString() compares equal to an empty text, so the two checks cover the codes just outside 0
    // to 14 without telling null from empty.
    EXPECT_EQ(LinkBaudText(15), QString());
    EXPECT_EQ(LinkBaudText(-1), QString());
    const int codes[] = {12, 11, 9, 8, 6};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(LinkBaudCode(i), codes[i]);
        EXPECT_EQ(LinkBaudIndex(codes[i]), i);
    }
    // Index 5 is one past the short list, and code 7 (14400) is a valid code without an index;
    // both lookups answer -1.
    EXPECT_EQ(LinkBaudCode(5), -1);
    EXPECT_EQ(LinkBaudIndex(7), -1);
}

TEST(LinkTexts, LanguageFileReplacesTexts)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/link.lng");
    const QString content = U("[MainForm]\r\nMainCaption=Link\r\nAtStr=\r\n[LinkUtil]\r\nErrorDataReadStr=Чтение не удалось\r\n"
                              "prOrsel8Rev1Str=O-8\r\nErrorUnknownStr=???\r\n");
    // The loader is given ANSI bytes, not the UTF-8 of this source, so the Russian value also
    // tests the decoding.
    WriteFile(path, StringToAnsi(content));
    LoadLinkTexts(path);
    EXPECT_EQ(LinkText(QStringLiteral("MainForm"), QStringLiteral("MainCaption")), QStringLiteral("Link"));
    EXPECT_EQ(LinkText(QStringLiteral("MainForm"), QStringLiteral("AtStr")), QString());  // an empty value replaces too
    // InStr is not in the file, so its built-in text must survive the loading of other keys in the
    // same section.
    EXPECT_EQ(LinkText(QStringLiteral("MainForm"), QStringLiteral("InStr")), U("в"));
    EXPECT_EQ(LinkErrorText(-62), U("Чтение не удалось"));
    EXPECT_EQ(LinkErrorText(-64), U("Ошибка при расчете контрольной суммы"));
    // 103 has no text of its own and takes ErrorUnknownStr, so replacing that one key changes the
    // answer for unlisted codes.
    EXPECT_EQ(LinkErrorText(103), QStringLiteral("???"));
    EXPECT_EQ(LinkDeviceName(71), QStringLiteral("O-8"));
    // The texts are shared by the whole process. Without the reset the replacements would still be
    // in force in tests that run later and expect the built-in ones.
    ResetLinkTexts();
    EXPECT_EQ(LinkErrorText(-62), U("Ошибка при чтении данных"));
}

TEST(LinkTexts, BuiltInTexts)
{
    // A path that cannot be opened must leave the built-in texts usable.
    LoadLinkTexts(QStringLiteral("/nonexistent/link.lng"));
    struct Case {
        std::int32_t code;
        const char *text;
    };
    const Case results[] = {{1, "Операция выполнена успешно"}, {0, "Внутренняя ошибка программы"},
                            {-40, "Ошибка при загрузке заголовка маршрута"}, {-69, "Операция остановлена пользователем"},
                            {-71, "Прибор не отвечает"}, {-203, "Неопределена функция для трансляции маршрута"},
                            {101, "Неизвестная ошибка"}, {-77, "Неизвестная ошибка"}};
    for (const Case &c : results)
        EXPECT_EQ(LinkErrorText(c.code), U(c.text)) << c.code;
    EXPECT_EQ(LinkDeviceName(12), U("Orsel-2М"));
    EXPECT_EQ(LinkDeviceName(243), QStringLiteral("Grelm-3D"));
    EXPECT_EQ(LinkDeviceName(5), U("Неизвестный прибор"));
    EXPECT_EQ(LinkText(QStringLiteral("MainForm"), QStringLiteral("ErrorVersionUp")),
              U("Версия протокола обмена %s не поддерживается данной программы.\n\rПожалуйста обновите программу"));
    EXPECT_EQ(LinkText(QStringLiteral("LoadDlg"), QStringLiteral("LoadDlgCaptionLoading")), U("Загрузка (%d/%d)"));
    // An unknown key gives an empty text, the same answer as a key whose value was replaced by
    // nothing, so a caller cannot tell the two apart.
    EXPECT_EQ(LinkText(QStringLiteral("MainForm"), QStringLiteral("NoSuchKey")), QString());
}

TEST(LinkObject, InitAndDoneShareOneObject)
{
    QTemporaryDir dir;
    OpenLinkLog(dir.path() + QStringLiteral("/link.log"));
    const QString ini = dir.path() + QStringLiteral("/LINK.INI");
    WriteFile(ini, "[Main]\r\nStatus=3\r\n");
    // The callback counts its calls through a reference; the zero checked at the end shows that
    // opening and closing the link runs no import.
    int called = 0;
    TLinkImportCallback cb = [&](const QString &, std::int32_t, const std::uint8_t *) { return ++called; };
    // Keys -1, 256 and 300 stand beside the ordinary 71, and the call must still succeed. The
    // result is the use count, here 1.
    EXPECT_EQ(LinkInit(ini, {}, {{71, cb}, {-1, cb}, {256, cb}, {300, cb}}), 1);
    ASSERT_NE(LinkObject, nullptr);
    EXPECT_EQ(LinkParams.Status, lpEthernet);
    EXPECT_TRUE(LinkParams.Import[71]);
    EXPECT_EQ(LinkParams.WorkDir, LinkProgramDir() + QStringLiteral("TEMP"));
    TLinkClass *first = LinkObject;
    // A nested user reuses the object, reads the file again and replaces the whole table.
    EXPECT_EQ(LinkInit(ini, dir.path(), {{5, cb}}), 2);
    EXPECT_EQ(LinkObject, first);
    EXPECT_EQ(LinkObject->UseCount, 2);
    EXPECT_FALSE(LinkParams.Import[71]);
    EXPECT_TRUE(LinkParams.Import[5]);
    EXPECT_EQ(LinkParams.WorkDir, dir.path());
    // Two LinkInit calls need two LinkDone calls: the first takes the count from 2 to 1 and keeps
    // the object, the second takes it to 0 and leaves a null pointer.
    LinkDone();
    EXPECT_EQ(LinkObject, first);
    LinkDone();
    EXPECT_EQ(LinkObject, nullptr);
    LinkDone();  // one too many is harmless
    EXPECT_EQ(called, 0);
}

TEST(LinkObject, FreshObjectHoldsNothing)
{
    TLink link;
    EXPECT_EQ(link.DeviceInfo.Kind(), 0u);
    EXPECT_EQ(link.RecordCount, 0);
    EXPECT_EQ(link.Records.size(), std::size_t(kLinkMaxRecords));
    EXPECT_EQ(link.BlockBuffer.size(), std::size_t(kLinkBlockBufferSize));
    EXPECT_EQ(link.SendCommand(lcIdentify, 0, 0, 0, 0, link.DeviceInfo.Bytes.data(), 50), lrInternal);  // no port
    // Entries 0 and 8192 are marked to test both ends of the clearing. Touching 8192 needs
    // kLinkMaxRecords to be at least 8193.
    link.Records[0].fill(1);
    link.Records[8192].fill(1);
    link.ClearRecordList();
    EXPECT_EQ(link.Records[0][0], 1);  // entry 0 is kept
    EXPECT_EQ(link.Records[8192][0], 0);
}

TEST(LinkObject, AcceptedTypesFromTheDevicesSection)
{
    QTemporaryDir dir;
    const QString ini = dir.path() + QStringLiteral("/LINK.INI");
    WriteFile(ini, "[Orsel-8]\r\nTypes=$00$0C\r\n");
    // This fills the global LinkParams, IniPath included, because the TLink below is given no path
    // of its own.
    ReadLinkIni(ini, LinkParams);
    TLink link;
    // Type 71 is looked up under its device name, Orsel-8, as the section. Type 220 has no such
    // section in this file and gets a single character with code 255.
    EXPECT_EQ(link.ReadAcceptedTypes(71), QStringLiteral("$00$0C"));
    EXPECT_EQ(link.ReadAcceptedTypes(220), QString(QChar(255)));
}

}  // namespace
