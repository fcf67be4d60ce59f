#include "IMPORT/routes/Kvarz/KvarzRecords.h"

#include "IMPORT/routes/Kvarz/KvarzLink.h"
#include "IMPORT/routes/RouteFile.h"
#include "core/ShortNumbers.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kvarz {

namespace {

void PutText(QByteArray &b, int at, const QByteArray &text, int width)
{
    for (int i = 0; i < width && i < text.size(); ++i)
        b[at + i] = text[i];
}
void PutWord(QByteArray &b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
void PutInt(QByteArray &b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
void PutFloat(QByteArray &b, int at, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    PutInt(b, at, v);
}
QByteArray Keyed(int size, std::uint16_t key)
{
    QByteArray b(size, '\0');
    b[0] = char(0xFF);
    PutWord(b, 2, key);
    return b;
}
unsigned ByteSum(const QByteArray &b)
{
    unsigned s = 0;
    for (char c : b)
        s += std::uint8_t(c);
    return s;
}
float FloatAt(std::span<const std::uint8_t> p, std::size_t at)
{
    if (at + 4 > p.size())
        return 0;
    std::uint32_t v = std::uint32_t(p[at]) | (std::uint32_t(p[at + 1]) << 8) | (std::uint32_t(p[at + 2]) << 16) | (std::uint32_t(p[at + 3]) << 24);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
std::uint8_t ByteAt(std::span<const std::uint8_t> p, std::size_t at) { return at < p.size() ? p[at] : 0; }

}  // namespace

QByteArray DosBytes(const QString &text)
{
    QByteArray b = StringToAnsi(text);
    for (char &c : b) {
        const std::uint8_t x = std::uint8_t(c);
        if (x >= 0xC0 && x <= 0xEF)
            c = char(x - 0x40);
        else if (x >= 0xF0)
            c = char(x - 0x10);
    }
    return b;
}

QString ShortName(const QString &name) { return name.left(kShortName); }

QString MachineShortName(const QString &name)
{
    const qsizetype blank = name.indexOf(u' ');
    if (name.size() > kShortName && blank >= 0)
        return ShortName(TrimBlanks(name.mid(blank + 1)));
    return ShortName(name);
}

std::uint16_t RouteKey(const QString &routeName) { return std::uint16_t(ByteSum(StringToAnsi(routeName)) % 65535); }

std::uint16_t ParentKey(std::uint16_t routeKey, const QString &parentName)
{
    return std::uint16_t(((unsigned(routeKey) + ByteSum(DosBytes(parentName))) * 5) % 65535);
}

std::uint16_t MachineKey(std::uint16_t parentKey, int n) { return std::uint16_t((unsigned(parentKey) + unsigned(n) - 1) % 65535); }
std::uint16_t PointKey(std::uint16_t machineKey, int k) { return std::uint16_t((unsigned(machineKey) + 2 * unsigned(k) - 1) % 65535); }
std::uint16_t MeasurementKey(std::uint16_t pointKey) { return std::uint16_t((unsigned(pointKey) + 1) % 65535); }

QByteArray Identification(const QString &routeName)
{
    QByteArray b(kIdentificationSize, '\0');
    PutText(b, 0, DosBytes(routeName), kIdentificationSize);
    const QByteArray s = DosBytes(ShortName(routeName));
    for (int i = 0; i < kShortName; ++i)
        b[8 + i] = i < s.size() ? s[i] : '\0';
    return b;
}

QByteArray TextRecord(const QString &routeName, int machineCount)
{
    QByteArray b(kTextRecordSize, '\0');
    const QString text = QStringLiteral("Маршрут замеров ") + TrimBlanks(routeName) + QStringLiteral(" Количество агрегатов в маршруте ") +
                         QStringLiteral("%1").arg(machineCount, 3, 10, QLatin1Char('0'));
    PutText(b, 0, DosBytes(text), kTextRecordSize);
    return b;
}

QByteArray SettingsRecord(const QByteArray &stored)
{
    QByteArray b(kSettingsSize, '\0');
    PutText(b, 0, stored, kSettingsSize);
    b[12] = char(0xFF);
    return b;
}

QByteArray RouteRecord(std::uint16_t key, const QString &routeName, const TViewModes &m)
{
    QByteArray b = Keyed(kRouteRecordSize, key);
    PutText(b, 4, DosBytes(ShortName(routeName)), kShortName);
    PutText(b, 12, DosBytes(routeName), 44);
    const std::pair<std::uint8_t, float> pairs[] = {{m.A, 1.0e-6f}, {m.V, 1.0e-5f}, {m.S, 1.0e-6f}, {m.S, 1.0e-9f}, {2, 1.0e-6f}, {0, 1.0f}};
    for (int i = 0; i < 6; ++i) {
        b[56 + 6 * i] = char(pairs[i].first);
        PutFloat(b, 58 + 6 * i, pairs[i].second);
    }
    return b;
}

QByteArray ParentRecord(std::uint16_t key, const QString &parentName)
{
    QByteArray b = Keyed(kParentRecordSize, key);
    PutText(b, 4, DosBytes(ShortName(parentName)), kShortName);
    PutText(b, 12, DosBytes(parentName), 46);
    return b;
}

QByteArray MachineRecord(std::uint16_t key, const TRouteItem &machine, double rpm)
{
    QByteArray b = Keyed(kMachineRecordSize, key);
    PutText(b, 4, DosBytes(MachineShortName(machine.Name())), kShortName);
    PutText(b, 12, DosBytes(machine.ObjectName()), 44);
    b[56] = '1';
    b[57] = 0;
    PutFloat(b, 102, 1.0f);
    PutFloat(b, 106, float(rpm));
    return b;
}

QByteArray PointRecord(std::uint16_t key, const TRouteItem &point)
{
    QByteArray b = Keyed(kPointRecordSize, key);
    PutText(b, 4, DosBytes(ShortName(point.Name())), kShortName);
    PutText(b, 12, DosBytes(point.ObjectName()), 40);
    b[57] = 2;
    return b;
}

int LinesCode(int lines)
{
    switch (lines) {
    case 100: return 0;
    case 200: return 1;
    case 400: return 2;
    case 800: return 3;
    default: return 4;
    }
}

QByteArray SetupRecord(std::uint16_t key, const TRouteItem &point, double f)
{
    QByteArray b = Keyed(kSetupRecordSize, key);
    const QByteArray title = DosBytes(QStringLiteral("Замер 1"));
    PutText(b, 4, title, kShortName);
    PutText(b, 12, title, kShortName);
    const int type = point.Int(TRouteItem::oSignalType);
    const int units = point.Int(TRouteItem::oUnits);
    const int lines = point.Int(TRouteItem::oLines);
    const bool tacho = point.Bytes[TRouteItem::oTachoStart] != 0;
    double f0 = point.Double(TRouteItem::oF0), fn = point.Double(TRouteItem::oFN);
    double length = 0;
    if (!tacho) {
        length = fn > 0 ? std::round(lines / fn * 1000) : 0;
    } else if (f > 0) {
        length = fn > 0 ? std::round(lines / fn * f) * 100 : 0;
        f0 = f0 / f * 100;
        fn = fn / f * 100;
    }
    b[62] = char(type == 4 ? 5 : 6);
    b[64] = char(units == 1 ? 3 : units == 2 ? 2 : units == 4 ? 1 : 0);
    b[65] = char(tacho ? 2 : 1);
    b[66] = char(LinesCode(lines));
    b[68] = 1;
    b[69] = 1;
    PutFloat(b, 70, float(f0));
    PutFloat(b, 74, float(fn));
    PutFloat(b, 78, float(length));
    PutWord(b, 82, point.Int(TRouteItem::oAverages));
    b[84] = char(tacho ? 1 : 0);
    b[93] = 2;
    b[94] = 0;
    b[95] = char(0xFE);
    PutFloat(b, 96, std::numeric_limits<float>::infinity());
    PutFloat(b, 100, -std::numeric_limits<float>::infinity());
    PutInt(b, 126, 0x32936585u);
    PutFloat(b, 130, 16.9f);
    return b;
}

TMeasurementHeader DecodeHeader(std::span<const std::uint8_t> p)
{
    TMeasurementHeader h;
    h.Time = std::uint32_t(ByteAt(p, 5)) | (std::uint32_t(ByteAt(p, 6)) << 8) | (std::uint32_t(ByteAt(p, 7)) << 16) | (std::uint32_t(ByteAt(p, 8)) << 24);
    h.VelocityScale = FloatAt(p, 9);
    h.SampleFactor = FloatAt(p, 21);
    h.Count = std::uint16_t(ByteAt(p, 25) | (ByteAt(p, 26) << 8));
    h.Rpm = FloatAt(p, 29);
    h.Kind = ByteAt(p, 91);
    h.Units = ByteAt(p, 93);
    h.OrderFlag = ByteAt(p, 121);
    h.AmplitudeMode = ByteAt(p, 133);
    h.Span = FloatAt(p, 135);
    return h;
}

QString RefusalText(TRefusal why)
{
    switch (why) {
    case rfNone: return {};
    case rfKind: return QStringLiteral("не спектр и не сигнал");
    case rfUnits: return QStringLiteral("неизвестные единицы измерения");
    case rfCount: return QStringLiteral("меньше двух отсчётов, шаг по оси не определён");
    }
    return {};
}

TReading StartReading(const TMeasurementHeader &h, TRefusal &why)
{
    why = rfNone;
    TReading r;
    if (h.Kind != 5 && h.Kind != 6) {
        why = rfKind;
        return r;
    }
    if (h.Units < 1 || h.Units > 4) {
        why = rfUnits;
        return r;
    }
    if (h.Count < 2) {
        why = rfCount;
        return r;
    }
    r.Spectrum = h.Kind == 5;
    static const int kUnits[] = {0, 4, 2, 1, 1};
    r.Factor = h.Units == 4 ? 1000 : 1;
    if (r.Spectrum && h.AmplitudeMode == 0)
        r.Factor *= 1.4142;
    if (r.Spectrum && h.AmplitudeMode == 2)
        r.Factor *= 0.5;
    TImportZamerPtr z = NewImportZamer();
    z->SampleCount = h.Count;
    z->SignalType = r.Spectrum ? 4 : 2;
    z->Units = kUnits[h.Units];
    const TPackedTime t = UnpackTime(h.Time);
    z->Day = std::uint16_t(t.Day);
    z->Month = std::uint16_t(t.Month);
    z->Year = std::uint16_t(t.Year > 99 ? 2000 + t.Year % 100 : t.Year);
    z->Hour = std::uint16_t(t.Hour);
    z->Minute = std::uint16_t(t.Minute);
    z->Second = std::uint16_t(t.Second);
    z->Flags = h.OrderFlag == 1 ? kImportZamerFlagTacho : 0;
    z->Rms = h.AmplitudeMode != 0 ? 0 : (h.Units == 2 ? double(h.VelocityScale) : 0);
    z->Peak = 0;
    double span = h.Span, step = 0;
    if (r.Spectrum) {
        step = span / (h.Count - 1);
        if (h.OrderFlag == 1) {
            span *= h.Rpm / 60.0 * 2;
            step *= h.Rpm / 60.0 * 2;
        }
    } else {
        span = h.Span / 1000.0;
        step = span / h.Count;
    }
    z->FirstX = 0;
    z->LastX = span;
    z->StepX = step;
    AllocImportZamerSamples(*z);
    r.Record = std::move(z);
    return r;
}

int AddBlock(TReading &r, const TMeasurementHeader &h, std::span<const std::uint8_t> p)
{
    if (!r.Record || p.size() <= 2)
        return 0;
    const int values = int((p.size() - 1) / 2);
    int dropped = 0;
    for (int i = 0; i < values; ++i) {
        if (r.Taken >= r.Record->SampleCount) {
            dropped = values - i;
            break;
        }
        const std::int16_t raw = std::int16_t(p[std::size_t(1 + 2 * i)] | (p[std::size_t(2 + 2 * i)] << 8));
        double v = raw * double(h.SampleFactor) * r.Factor;
        if (r.Spectrum && v < 0)
            v = 0;
        r.Record->Samples[std::size_t(r.Taken++)] = v;
        r.Record->Peak = std::max(r.Record->Peak, std::fabs(v));
    }
    return dropped;
}

}  // namespace kvarz
