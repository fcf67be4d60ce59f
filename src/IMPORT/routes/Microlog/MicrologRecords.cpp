/*
 * Builds the fixed-size byte records that a route upload sends and decodes the messages a download
 * returns, with multi-byte values stored low byte first. Names are padded, upper-cased and
 * terminated on the way out, and cut at the terminator and trimmed on the way in. For a reading
 * the caller decodes the point header and the overall value first and passes both to
 * DecodeReading, which checks the message before it creates a measurement. Nothing is kept between
 * calls, so the caller has to carry the header and the overall value from message to message.
 */
#include "IMPORT/routes/Microlog/MicrologRecords.h"

#include "IMPORT/routes/RouteFile.h"
#include "core/Helpers.h"
#include "platform/TextCodec.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace microlog {

namespace {

void PutInt(std::uint8_t *p, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(std::uint32_t(v) >> (8 * i));
}
void PutWord(std::uint8_t *p, std::int32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void PutFloat(std::uint8_t *p, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    PutInt(p, std::int32_t(v));
}
// The cast makes the word signed: bytes FF FF give -1 here and 65535 in UWord.
std::int16_t Word(const std::uint8_t *p) { return std::int16_t(p[0] | (p[1] << 8)); }
std::uint16_t UWord(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
// The top byte is shifted as unsigned, because a value of 0x80 or more shifted by 24 would not fit
// a signed int.
std::int32_t Int(const std::uint8_t *p) { return std::int32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24)); }
float Float(const std::uint8_t *p)
{
    const std::uint32_t v = std::uint32_t(Int(p));
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Copies the whole text without a bound, so the caller must have the room. DeviceText gives at
// most width + 1 bytes: a name at 4 ends before 25, a description at 25 ends before 58.
void PutText(std::uint8_t *p, const QByteArray &text) { std::memcpy(p, text.constData(), std::size_t(text.size())); }

}  // namespace

QByteArray AnsiToDosBytes(QByteArray bytes)
{
    for (char &c : bytes) {
        const std::uint8_t b = std::uint8_t(c);
        if (b >= 0xC0 && b <= 0xEF)
            c = char(b - 0x40);
        else if (b >= 0xF0)
            c = char(b - 0x10);
    }
    return bytes;
}

QByteArray DosToAnsiBytes(QByteArray bytes)
{
    for (char &c : bytes) {
        const std::uint8_t b = std::uint8_t(c);
        if (b >= 0x80 && b <= 0xAF)
            c = char(b + 0x40);
        else if (b >= 0xE0 && b <= 0xEF)
            c = char(b + 0x10);
    }
    return bytes;
}

QByteArray DeviceText(const QString &text, int width, bool microlog40)
{
    QByteArray b = StringToAnsi(UpperCaseShort(PadRight(text, width)));
    // The cut comes after the encoding, so width limits bytes and the record slots cannot
    // overflow.
    b = b.left(width);
    if (microlog40)
        b = AnsiToDosBytes(b);
    b.append('\0');
    return b;
}

QString FromDeviceText(const QByteArray &bytes, bool microlog40)
{
    QByteArray b = bytes;
    const int nul = int(b.indexOf('\0'));
    // What follows the terminator is leftover of the buffer and is dropped; bytes without a
    // terminator are taken whole.
    if (nul >= 0)
        b.truncate(nul);
    if (microlog40)
        b = DosToAnsiBytes(b);
    return AnsiToString(b);
}

std::array<std::uint8_t, kMachineRecordSize> MachineRecord(std::int32_t id, const TRouteItem &machine, bool microlog40)
{
    std::array<std::uint8_t, kMachineRecordSize> r{};
    PutInt(&r[0], id);
    PutText(&r[4], DeviceText(machine.Name(), kNameWidth, microlog40));
    PutText(&r[25], DeviceText(machine.ObjectName(), kDescriptionWidth, microlog40));
    return r;
}

std::array<std::uint8_t, kPointRecordSize> PointRecord(const TRouteItem &point, bool microlog40)
{
    // The record starts as zeros, so each byte not written below goes out as 0.
    std::array<std::uint8_t, kPointRecordSize> r{};
    const int signalType = point.Int(TRouteItem::oSignalType);
    const int units = point.Int(TRouteItem::oUnits);
    // The codes written here are those ReadingUnits turns back for a spectrum: units 1 go out as 3
    // and 3 reads as 1, units 2 go out as 1 and 1 reads as 2. Other units leave code 0, which
    // reads as 4. A change here needs the same change there.
    const bool spectrum = signalType == 4;
    int codeA = 0, codeB = 0;
    if (spectrum && units == 1) {
        codeA = 3;
        codeB = 1;
    } else if (spectrum && units == 2) {
        codeA = 1;
        codeB = 2;
    }
    PutInt(&r[0], 1);
    PutText(&r[4], DeviceText(point.Name(), kNameWidth, microlog40));
    PutText(&r[25], DeviceText(point.ObjectName(), kDescriptionWidth, microlog40));
    PutFloat(&r[74], 100.0f);
    PutFloat(&r[78], 30.0f);
    PutFloat(&r[90], float(point.Double(TRouteItem::oFN)));
    PutFloat(&r[94], float(point.Double(TRouteItem::oF0)));
    PutWord(&r[98], codeA);
    PutWord(&r[100], 1);
    PutWord(&r[106], codeB);
    PutWord(&r[108], 2);
    PutWord(&r[110], point.Int(TRouteItem::oLines));
    PutWord(&r[112], 1);
    PutWord(&r[114], point.Int(TRouteItem::oAverages));
    PutWord(&r[116], 1);
    PutWord(&r[138], point.Bytes[TRouteItem::oTachoStart] != 0 ? 1 : 0);
    PutFloat(&r[140], 1.0f);
    // The 11 bytes are the ten characters and the literal's terminating NUL.
    std::memcpy(&r[148], "    =:O   ", 11);
    PutFloat(&r[163], 2.0f);
    PutWord(&r[187], spectrum ? 1536 : 4608);
    return r;
}

std::array<std::uint8_t, kPointParamsSize> PointParams()
{
    std::array<std::uint8_t, kPointParamsSize> r{};
    PutInt(&r[0], 1);
    PutInt(&r[4], 12345678);
    PutFloat(&r[8], 1.234f);
    return r;
}

TPointHeader DecodePointHeader(std::span<const std::uint8_t> m, bool microlog40)
{
    TPointHeader h;
    h.Present = true;
    // The name may be cut short by the end of the message, so the copy takes at most 21 bytes and
    // never more than arrived.
    if (m.size() > 4) {
        const std::size_t n = std::min<std::size_t>(m.size() - 4, kNameWidth + 1);
        h.Name = TrimBlanks(FromDeviceText(QByteArray(reinterpret_cast<const char *>(m.data() + 4), qsizetype(n)), microlog40));
    }
    // A shorter message leaves the code at 0, which ReadingUnits takes as units 4, not as unknown.
    if (m.size() >= 100)
        h.UnitsCodeA = Word(&m[98]);
    return h;
}

bool DecodeOverall(std::span<const std::uint8_t> m, double &overall)
{
    // On a short message overall keeps the caller's value.
    if (m.size() < 12)
        return false;
    overall = Float(&m[8]);
    return true;
}

int ReadingUnits(int a, bool spectrum)
{
    static const int kSpectrum[] = {4, 2, 2, 1, 1, 1};
    static const int kSignal[] = {4, 4, 2, 4, 2, 1};
    // The range check guards the table index; the answer 0 makes DecodeReading refuse the reading.
    if (a < 0 || a > 5)
        return 0;
    return spectrum ? kSpectrum[a] : kSignal[a];
}

void SecondsSince1980(std::int64_t seconds, TImportZamer &z)
{
    // The sum is done in UTC so that no daylight-saving shift of the computer enters the time:
    // 86400 gives 2 January 1980, 00:00:00.
    const QDateTime t = QDateTime(QDate(1980, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(seconds);
    z.Day = std::uint16_t(t.date().day());
    z.Month = std::uint16_t(t.date().month());
    z.Year = std::uint16_t(t.date().year());
    z.Hour = std::uint16_t(t.time().hour());
    z.Minute = std::uint16_t(t.time().minute());
    z.Second = std::uint16_t(t.time().second());
}

QString ReadingRefusalText(TReadingRefusal why)
{
    switch (why) {
    case rrNone: return {};
    case rrNotImported: return QStringLiteral("отмечен прибором как не подлежащий загрузке");
    case rrKind: return QStringLiteral("не спектр и не сигнал");
    case rrUnits: return QStringLiteral("неизвестные единицы измерения точки");
    case rrShort: return QStringLiteral("короткая запись замера");
    case rrCountOutOfMessage: return QStringLiteral("число отсчётов больше, чем передано прибором");
    case rrCountTooSmall: return QStringLiteral("меньше двух отсчётов, шаг по оси не определён");
    }
    return {};
}

TImportZamerPtr DecodeReading(std::span<const std::uint8_t> m, const TPointHeader &header, double overall, TReadingRefusal &why)
{
    why = rrNone;
    // This check must stay first: the fields read below reach up to byte 43 and are not checked
    // one by one.
    if (m.size() < std::size_t(kReadingHeadSize)) {
        why = rrShort;
        return {};
    }
    const int n = UWord(&m[10]);
    const int kind = Word(&m[12]);
    if (Word(&m[42]) > 0) {
        why = rrNotImported;
        return {};
    }
    if (kind != 0 && kind != 3) {
        why = rrKind;
        return {};
    }
    const bool spectrum = kind == 0;
    const int units = ReadingUnits(header.UnitsCodeA, spectrum);
    if (units == 0) {
        why = rrUnits;
        return {};
    }
    // The count comes from the device and is checked before the samples are read: 1024 values need
    // 58 + 2048 = 2106 bytes.
    if (std::size_t(kReadingHeadSize) + 2 * std::size_t(n) > m.size()) {
        why = rrCountOutOfMessage;
        return {};
    }
    if (n < 2) {
        why = rrCountTooSmall;
        return {};
    }
    TImportZamerPtr z = NewImportZamer();
    z->SetTitle(header.Name);
    z->SignalType = spectrum ? 4 : 2;
    z->Units = units;
    z->Rms = overall;
    SecondsSince1980(Int(&m[6]), *z);
    z->SampleCount = n;
    z->LastX = Float(&m[30]);
    z->FirstX = Float(&m[34]);
    // n values span n - 1 steps, so 401 values from 0 to 1000 are 2.5 apart; the refusal of n
    // below 2 keeps the divisor above zero.
    z->StepX = (z->LastX - z->FirstX) / (n - 1);
    const double scale = Float(&m[22]);
    const double offset = Float(&m[26]);
    const double g = units == 4 ? 9.81 : 1.0;
    // The allocation receives only the record, so SampleCount has to be set by now.
    AllocImportZamerSamples(*z);
    double peak = 0;
    for (int i = 0; i < n; ++i) {
        // Scale and offset apply before the factor: with scale 0.01, offset 0 and units 4 a stored
        // 100 becomes 1 and then 9.81. The peak is taken from the finished values, by magnitude.
        const double v = (Word(&m[std::size_t(kReadingHeadSize + 2 * i)]) * scale + offset) * g;
        z->Samples[std::size_t(i)] = v;
        peak = std::max(peak, std::fabs(v));
    }
    z->Peak = peak;
    return z;
}

}  // namespace microlog
