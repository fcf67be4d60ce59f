/*
 * Supplies the conversions between device data and the text, file names and codes used on the PC
 * side. Record headers become .msm names, packed 8-byte stamps become text or an ordering, and
 * route point limits become small device codes. The functions hold no state of their own; only the
 * full work path reads the shared LinkParams, and only the folder and LINK.INI helpers touch the
 * disk. Values with no device code come back as an empty optional, so a caller must test the
 * result before using it.
 */
#include "IMPORT/runner/LinkVocabulary.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/link/LinkTexts.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>

namespace {
// The number with leading zeros to width digits; a longer number in full.
QString Zeros(std::uint32_t v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }

QString TypePart(std::uint16_t type, bool workForm)
{
    switch (type) {
    case 0: return QStringLiteral("_signal_");
    case 1: return QStringLiteral("_config_");
    case 2: return QStringLiteral("_stat_");
    case 3: return QStringLiteral("_impulse_");
    case 5: return QStringLiteral("_route_");
    case 7: return QStringLiteral("_power_");
    case 9: return QStringLiteral("_dir_");
    // Voltage and current get their own part only in the work form; otherwise the break leads to
    // the same _file_ part as an unlisted type.
    case 26: if (workForm) return QStringLiteral("_voltage_"); break;
    case 27: if (workForm) return QStringLiteral("_current_"); break;
    default: break;
    }
    return QStringLiteral("_file_");
}

QString FileName(const TLinkRecordHeader &h, bool workForm)
{
    // The widths are minimums, so record 1234 keeps all four digits. Two records of equal type
    // part, number and second get the same name.
    return TypePart(h.Type(), workForm) + Zeros(h.Number(), 3) + u'_' + Zeros(h.Year(), 4) + Zeros(h.Month(), 2) +
           Zeros(h.Day(), 2) + u'_' + Zeros(h.Hour(), 2) + Zeros(h.Minute(), 2) + Zeros(h.Second(), 2) +
           QStringLiteral(".msm");
}
}  // namespace

QString LinkRecordFileName(const TLinkRecordHeader &header) { return FileName(header, false); }
QString LinkWorkFileBaseName(const TLinkRecordHeader &header) { return FileName(header, true); }
QString LinkWorkFileName(const TLinkRecordHeader &header)
{
    return QDir(LinkParams.WorkDir).filePath(LinkWorkFileBaseName(header));
}

QString LinkPackedDateText(const std::uint8_t *stamp)
{
    const std::uint8_t *date = stamp + 4;
    return Zeros(date[3], 2) + u'.' + Zeros(date[2], 2) + u'.' + Zeros(LinkGetWord(date), 2);
}

QString LinkPackedTimeText(const std::uint8_t *stamp)
{
    return Zeros(stamp[3], 2) + u':' + Zeros(stamp[2], 2) + u':' + Zeros(stamp[1], 2);
}

std::int32_t CompareLinkPackedTime(const std::uint8_t *a, const std::uint8_t *b)
{
    // Fields are listed from year down to hundredths, so the first difference decides. Comparing
    // the date dwords whole would rank the day, their highest byte, above month and year.
    const std::uint32_t ka[] = {LinkGetWord(a + 4), a[6], a[7], a[3], a[2], a[1], a[0]};
    const std::uint32_t kb[] = {LinkGetWord(b + 4), b[6], b[7], b[3], b[2], b[1], b[0]};
    for (int i = 0; i < 7; ++i)
        if (ka[i] != kb[i])
            return ka[i] < kb[i] ? -1 : 1;
    return 0;
}

QString LinkCharsToText(const char *chars, int maxLength)
{
    int n = 0;
    // The length test comes first, so a field filled to the end without a zero byte is not read
    // past maxLength.
    while (n < maxLength && chars[n] != 0)
        ++n;
    return AnsiToString(QByteArray(chars, n)).trimmed();
}

bool LinkForceDirectories(const QString &path)
{
    QDir dir(path);
    if (dir.exists())
        return true;
    QStringList missing;
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (int level = 0; level < 99 && !QFileInfo(at).isDir(); ++level) {
        // Prepending puts the outermost folder first, as mkdir makes one level at a time: with
        // only /a present, /a/b/c gives /a/b, then /a/b/c.
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        // At the root the parent equals the path itself, so the climb ends there.
        if (up == at)
            break;
        at = up;
    }
    bool ok = false;
    for (const QString &m : missing) {
        ok = QDir().mkdir(m);
        if (!ok)
            break;
    }
    return ok;
}

bool LinkFileExists(const QString &name)
{
    const QFileInfo fi(name);
    return fi.exists() && !fi.isDir();
}

std::uint8_t LinkLowFreqCode(double hz)
{
    if (hz <= 0.1) return 0;
    if (hz <= 3) return 3;
    if (hz <= 5) return 2;
    if (hz <= 10) return 1;
    return 0;
}

std::optional<std::uint8_t> LinkHighFreqCode(double hz)
{
    static constexpr struct { double upTo; std::uint8_t code; } kCodes[] = {
        {100, 9}, {350, 8}, {1000, 7}, {2000, 6}, {2500, 5}, {4000, 4}, {5000, 3}, {7000, 2}, {10000, 1}};
    // The first limit not below the value wins, so the table must stay ascending: 3000 Hz takes
    // the 4000 entry, code 4.
    for (const auto &c : kCodes)
        if (hz <= c.upTo)
            return c.code;
    return std::nullopt;
}

std::optional<std::uint8_t> LinkLinesCode(int lines)
{
    static constexpr struct { int upTo; std::uint8_t code; } kCodes[] = {{200, 1}, {400, 2}, {800, 3}, {1600, 4}, {3200, 5}};
    for (const auto &c : kCodes)
        if (lines <= c.upTo)
            return c.code;
    return std::nullopt;
}

QString LinkHighFreqRefusedText(double hz)
{
    return QStringLiteral("Верхняя граничная частота %1 Гц больше 10000 Гц: прибор такую частоту не поддерживает")
        .arg(hz, 0, 'g', 10);
}

QString LinkLinesRefusedText(int lines)
{
    return QStringLiteral("Число линий спектра %1 больше 3200: прибор такое число линий не поддерживает").arg(lines);
}

std::optional<TLinkRouteSelectBlock> MakeLinkRouteSelectBlock(const QString &routeName)
{
    const QByteArray name = StringToAnsi(routeName);
    // The length is checked in encoded bytes: 11 + 33 leaves byte 44 as the terminating zero. An
    // embedded zero would cut the name short, so it is refused.
    if (name.size() > kLinkRouteNameMax || name.contains('\0'))
        return std::nullopt;
    TLinkRouteSelectBlock block{};
    std::memcpy(block.data() + 11, name.constData(), std::size_t(name.size()));
    return block;
}

std::int32_t LinkSetDeviceTypes(const QString &iniPath, std::uint32_t kind, std::span<const std::int32_t> types)
{
    QString path = iniPath;
    LinkDefaultIniPath(path);
    if (!LinkFileExists(path))
        return lrPathIniFile;
    QString value;
    for (std::int32_t t : types)
        value += u'$' + QStringLiteral("%1").arg(std::uint32_t(t) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    TIniFile ini(path);
    return ini.WriteString(LinkDeviceName(kind), QStringLiteral("Types"), value) ? lrOk : lrIOIniFile;
}

std::int32_t LinkSetDeviceType(const QString &iniPath, std::uint32_t kind, std::int32_t type)
{
    return LinkSetDeviceTypes(iniPath, kind, std::span<const std::int32_t>(&type, 1));
}
