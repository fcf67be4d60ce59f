/*
 * Drives a measuring instrument over a serial port: it sends requests headed by four-letter tags
 * as XModem transfers, checks the tag of each answer and turns the point records received into
 * waveform and RMS entries. The calls share one state, S, so their order matters: Sk1100Init makes
 * the transfer engine, Sk1100Connect agrees on the line speed, and Sk1100GetInfo stores the page
 * counts and full scale that Sk1100LoadRoute and Sk1100ReadData work with. Loading a route checks
 * the points first and then sends them; reading collects raw records first and converts them after
 * the last one. Inside, failures travel as exceptions; the public calls that talk to the device
 * catch them, keep the text in S.LastError and answer with a code.
 */
#include "IMPORT/routes/SK1100/Sk1100Driver.h"

#include "IMPORT/link/LinkLog.h"
#include "IMPORT/routes/common/XModem.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace sk1100;

namespace {

// A failure of a driver call: its message and the result the call answers with.
class ESk1100 : public std::runtime_error {
public:
    // The text is kept as UTF-8 bytes in the base class, and Text() decodes it the same way, so
    // Russian messages survive the trip. Code 2 is the default result; throwers that need 1 pass
    // it.
    ESk1100(const QString &text, int code = 2) : std::runtime_error(text.toStdString()), code_(code) {}
    int Code() const { return code_; }
    QString Text() const { return QString::fromUtf8(what()); }

private:
    int code_;
};

// One state for the whole process, so a single device can be served at a time. Sk1100Done drops
// the engine and the callback but leaves port, speed, device info, limits and the options file in
// place for the next run.
struct TDriverState {
    std::unique_ptr<TXModem> Modem;
    TSk1100Callback Callback;
    int Port = 2;
    // The working speed, used after the greeting. Sk1100Connect opens the port at kGreetingBaud
    // first and tells the device this value in its answer.
    int Speed = 115200;
    // Zero pages and no full scale until Sk1100GetInfo has parsed an answer would make route
    // loading and reading pointless, so that call has to come first. Sk1100Connect writes the
    // DateTime field alone.
    TSk1100Info Info;
    QString Base;
    QString LastError;
    // Kept apart from the engine because limits may be set before Sk1100Init has made one; Init
    // then copies them in.
    std::optional<TXModemLimits> Limits;
    // Not owned. Null selects the main settings file, see OptionsFile().
    const TIniFile *OptionsFile = nullptr;
    bool Detail = true;
};
TDriverState S;

// Kinds as sent here: 0 is the line state (2 sending, 1 receiving, 0 idle), 1 the bytes received,
// 2 the bytes sent, 3 a status text, 4 a detail text. Without a callback the event is dropped, so
// the driver also runs with no window.
void Event(int kind, int value, const QString &text = {})
{
    if (S.Callback)
        S.Callback(TSk1100Event{kind, value, text});
}
void Status(const QString &text)
{
    LinkLog()->info("SK-1100: {}", text.toStdString());
    Event(3, 0, text);
}
// With S.Detail off, neither the log nor the callback gets the text.
void Detail(const QString &text)
{
    if (!S.Detail)
        return;
    LinkLog()->debug("SK-1100:  --- {}", text.toStdString());
    Event(4, 0, QStringLiteral(" --- ") + text);
}

// Single way to the engine for the helpers: a call made before Sk1100Init or after Sk1100Done ends
// in an exception with code 1 instead of a null dereference.
TXModem &Modem()
{
    if (!S.Modem)
        throw ESk1100(QStringLiteral("Не инициализирован COM порт"), 1);
    return *S.Modem;
}

// The engine's failure as an exception with its text.
[[noreturn]] void ThrowModemStatus()
{
    // The engine keeps the reason of its failure until it is asked; when it has no text, a general
    // communication error stands in so that LastError is not left empty.
    std::uint8_t state = 0;
    QString text;
    Modem().TakeStatus(state, text);
    if (text.isEmpty())
        text = QStringLiteral("Ошибка связи");
    throw ESk1100(text);
}

// Low byte first whatever the host's byte order: 115200 is 0x0001C200 and goes out as 00 C2 01 00.
void PutU32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t *p)
{
    // Each byte is widened to 32 unsigned bits before the shift; shifting a promoted int by 24
    // could run into the sign bit for bytes of 0x80 and up.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::int32_t GetI32(const std::uint8_t *p) { return std::int32_t(GetU32(p)); }
void PutTag(std::uint8_t *p, const char *tag) { std::memcpy(p, tag, 4); }
// The size test comes first, so an empty or short answer simply does not match and callers need no
// length check of their own.
bool HasTag(const std::vector<std::uint8_t> &b, const char *tag) { return b.size() >= 4 && std::memcmp(b.data(), tag, 4) == 0; }
QString TagText(const std::vector<std::uint8_t> &b)
{
    return b.size() >= 4 ? QString::fromLatin1(reinterpret_cast<const char *>(b.data()), 4) : QStringLiteral("(нет)");
}

// A zero-terminated text of a fixed field (all of it when it holds no zero).
QString FieldText(const std::uint8_t *p, int size)
{
    // The scan stops at the field's size, so a field filled to its last byte does not run into the
    // next one.
    int n = 0;
    while (n < size && p[n] != 0)
        ++n;
    return AnsiToString(QByteArray(reinterpret_cast<const char *>(p), n));
}

// Sends one request as a complete transfer; the answer is a separate ReceiveAnswer call. The sent
// event carries 128 whatever the length is.
void SendRequest(const std::uint8_t *data, int length)
{
    Event(0, 2);
    if (!Modem().SendData(data, length, true))
        ThrowModemStatus();
    Event(2, 128);
}
void SendRequest(const std::vector<std::uint8_t> &b) { SendRequest(b.data(), int(b.size())); }
void SendTag(const char *tag)
{
    std::uint8_t b[4];
    PutTag(b, tag);
    SendRequest(b, 4);
}

// Takes the rest of a transfer that ran past its buffer, so the line is in order again; the bytes
// are dropped. Bounded by the largest record the device can send.
void DrainTransfer(TXModem &x)
{
    std::uint8_t scratch[xmodem::BlockSize];
    int total = 0;
    // Ends when the engine leaves the unfinished state or when the byte limit is reached, so a
    // device that keeps sending cannot hold the program here forever. Samples are packed at 1.5
    // bytes, so two bytes for each of kMaxSamples leaves a margin.
    while (x.State == TXModem::xsReceiveUnfinished && total < kMaxSamples * 2) {
        int got = 0;
        if (x.ReceiveData(scratch, sizeof scratch, got) == TXModem::xsError)
            ThrowModemStatus();
        total += got;
    }
    // The limit was hit with the transfer still running. The engine's status is taken and
    // discarded, because the text reported is the one given here.
    if (x.State == TXModem::xsReceiveUnfinished) {
        std::uint8_t state = 0;
        QString text;
        x.TakeStatus(state, text);
        throw ESk1100(QStringLiteral("Ответ прибора длиннее допустимого"));
    }
    LinkLog()->warn("SK-1100: {} bytes of an answer longer than expected dropped", total);
}

// One answer into a buffer of the given room. unfinished tells that the transfer goes on
// (the caller takes the rest); without it a longer answer is drained and cut to the room.
std::vector<std::uint8_t> ReceiveAnswer(int capacity, bool *unfinished = nullptr)
{
    // The buffer starts at full capacity and is cut to the bytes received, so callers can judge an
    // answer by its size.
    TXModem &x = Modem();
    std::vector<std::uint8_t> b(std::size_t(capacity), 0);
    Event(0, 1);
    int got = 0;
    const std::uint8_t state = x.ReceiveData(b.data(), capacity, got);
    if (state == TXModem::xsError)
        ThrowModemStatus();
    Event(0, 0);
    Event(1, got);
    b.resize(std::size_t(got));
    // A caller that passes the flag must read on or drain the rest itself; otherwise leftover
    // blocks would be taken for the answer to the next request.
    if (unfinished)
        *unfinished = state == TXModem::xsReceiveUnfinished;
    else if (state == TXModem::xsReceiveUnfinished)
        DrainTransfer(x);
    return b;
}

// Sk1100Connect uses this twice, for the greeting speed and then for the agreed one, both without
// parity on the port chosen in Sk1100SetupCom.
void OpenAt(int baud)
{
    TXModem &x = Modem();
    if (!x.Open(baud, S.Port, 'N'))
        ThrowModemStatus();
}

// Common end of the public calls: the text becomes LastError and the exception's own code becomes
// the result.
int Fail(const ESk1100 &e)
{
    S.LastError = e.Text();
    LinkLog()->warn("SK-1100: {}", S.LastError.toStdString());
    return e.Code();
}
// For exceptions that carry no code; the caller chooses it.
int Fail(const std::exception &e, int code)
{
    S.LastError = QString::fromUtf8(e.what());
    LinkLog()->warn("SK-1100: {}", S.LastError.toStdString());
    return code;
}

const TIniFile *OptionsFile() { return S.OptionsFile ? S.OptionsFile : MainIni.get(); }

// The point check: corrects what it may, refuses what the device cannot take. Every correction
// and refusal goes out as a detail text.
bool CheckPoint(TSk1100Point &p, const TSk1100DeviceDescription &device, int &freePages, int pageSize)
{
    // Refusals return at once and leave freePages untouched, but corrections made before a refusal
    // stay in the point.
    if (p.Channel != 1) {
        Detail(QStringLiteral("Недопустимое число каналов"));
        return false;
    }
    if (p.Kind != 3) {
        Detail(QStringLiteral("Прибор измеряет только сигнал в форме волны."));
        return false;
    }
    // A sensor assigned to the point wins; otherwise the first sensor of the device is taken.
    // PointRecord picks the sensitivity by the same rule, and the two must stay in step or a point
    // would be checked against one sensor and sent with another.
    QChar dim;
    if (p.SensorMarker > 0)
        dim = p.SensorDimension;
    else if (!device.Sensors.empty())
        dim = device.Sensors.front().Dimension;
    if (dim.isNull()) {
        Detail(QStringLiteral("Не определен датчик измерения"));
        return false;
    }
    if (dim != QLatin1Char('N')) {
        Detail(QStringLiteral("Недопустимая размерность датчика измерения"));
        return false;
    }
    TSk1100Settings &s = p.Settings;
    if (s.TimeUnit != QLatin1Char('S')) {
        Detail(QStringLiteral("Недопустимая размерность времени"));
        return false;
    }
    // Both -1 and 0 count as no extra processing and are left alone; other values are reset to 0.
    if (s.ExtraProcessing != -1 && s.ExtraProcessing != 0) {
        s.ExtraProcessing = 0;
        Detail(QStringLiteral("Удалена недопустимая дополнительная обработка"));
    }
    if (s.Window != 1 && s.Window != 2) {
        s.Window = 1;
        Detail(QStringLiteral("Исправлена весовая функция окна"));
    }
    if (p.DisplayDimension != kDisplayDimension) {
        p.DisplayDimension = kDisplayDimension;
        Detail(QStringLiteral("Исправлена размерность отображения"));
    }
    if (s.AveragingLaw != -1) {
        s.AveragingLaw = -1;
        Detail(QStringLiteral("Удален закон усреднения"));
    }
    // Rounded before the memory check, because the pages needed and the measuring time both depend
    // on the final count.
    const int samples = RoundSamples(s.Samples);
    if (samples != s.Samples) {
        Detail(QStringLiteral("Уточнено число отсчетов %1 -> %2").arg(s.Samples).arg(samples));
        s.Samples = samples;
    }
    const int pages = PagesNeeded(samples, pageSize);
    Detail(QStringLiteral("Необходимо памяти %1, %2 -> %3").arg(samples).arg(pageSize).arg(pages));
    if (pages < 0 || pages > freePages) {
        // A page size below 1 from the device would divide by zero: no point fits then.
        Detail(QStringLiteral("Недостаточно свободной памяти для загрузки данной точки"));
        return false;
    }
    if (s.StartTime != 0) {
        Detail(QStringLiteral("Уточнено начало времени измерения %1 -> %2").arg(s.StartTime, 7, 'f', 5).arg(0.0, 3, 'f', 1));
        s.StartTime = 0;
    }
    // An exact comparison works here: a corrected end time is the very constant MeasuringTime
    // returns, so a second check of the same point finds nothing to change.
    const double end = MeasuringTime(samples);
    if (s.EndTime != end) {
        Detail(QStringLiteral("Уточнено окончание времени измерения %1 -> %2").arg(s.EndTime, 7, 'f', 5).arg(end, 5, 'f', 2));
        s.EndTime = end;
    }
    if (s.SyncType != -1) {
        s.SyncType = -1;
        Detail(QStringLiteral("Исправлен тип синхронизации"));
    }
    if (s.Averages != 1) {
        Detail(QStringLiteral("Уточнено число усреднений %1 -> %2").arg(s.Averages).arg(1));
        s.Averages = 1;
    }
    // Memory is booked only once the point has passed every check, so refused points cost nothing
    // and the next point sees what is really left.
    freePages -= pages;
    return true;
}

// Builds the point request at fixed offsets in a zeroed buffer, so unset bytes go out as zero. The
// point must have been through CheckPoint, since its sample count is written as it stands.
// Sk1100MakeEntries reads label, sensitivity, sample count, duration, filter limits and thresholds
// from the same offsets of a measured record; change both together.
std::vector<std::uint8_t> PointRecord(const TSk1100Point &p, const TSk1100DeviceDescription &device, const TSk1100Options &o)
{
    std::vector<std::uint8_t> r(kPointRecordSize, 0);
    std::uint8_t *b = r.data();
    PutTag(b, "nPN?");
    PutU32(b + 4, std::uint32_t(p.Machine));
    PutU32(b + 8, 1);
    // Two names of at most 14 characters and the 3 of the separator make 31. The cut to 31 bytes
    // after encoding leaves at least one zero at the end of the 32-byte field that stops at offset
    // 44.
    const QByteArray label = StringToAnsi(p.MachineName.left(14) + QStringLiteral(" > ") + p.PointName.left(14)).left(31);
    std::memcpy(b + 12, label.constData(), std::size_t(label.size()));
    double sens = 0;
    if (p.SensorMarker > 0)
        sens = p.Sensitivity;
    else if (!device.Sensors.empty())
        sens = device.Sensors.front().Sensitivity;
    else
        throw ESk1100(QStringLiteral("Не определена чувствительность датчика"));
    PutU32(b + 44, ToFixed(sens));
    const int samples = p.Settings.Samples;
    PutU32(b + 48, std::uint32_t(samples));
    // Duration in seconds as a fixed-point number with 16 fractional bits: 0.64 s becomes 0.64 *
    // 65536, rounded to 41943.
    PutU32(b + 52, std::uint32_t(std::lround(samples / kSampleRate * 65536.0)));
    PutTag(b + 56, "RMSv");
    PutU32(b + 60, ToFixed(o.MinFilterFreq));
    PutU32(b + 64, ToFixed(o.MaxFilterFreq));
    PutU32(b + 68, ToFixed(o.W));
    PutU32(b + 72, ToFixed(o.F));
    PutU32(b + 76, ToFixed(o.D));
    PutTag(b + 80, "ULPv");
    return r;
}

// Tells an explicit refusal by the device, which gets the caller's text, from an unexpected tag,
// which is reported as a communication error. A null refused tag leaves just the second case.
void Expect(const std::vector<std::uint8_t> &answer, const char *good, const char *refused, const QString &refusedText)
{
    if (HasTag(answer, good))
        return;
    LinkLog()->warn("SK-1100: answer {} where {} was expected", TagText(answer).toStdString(), good);
    if (refused && HasTag(answer, refused))
        throw ESk1100(refusedText);
    throw ESk1100(QStringLiteral("Ошибка связи"));
}

}  // namespace

namespace sk1100 {

// Picks the nearest of the four record lengths, with a tie going up. 12000 is 3808 above 8192 and
// 4384 below 16384, so it becomes 8192; 12288 is 4096 from both and becomes 16384.
int RoundSamples(int samples)
{
    if (samples <= 8192)
        return 8192;
    if (samples > 65535)
        return 65536;
    static const int steps[] = {8192, 16384, 32768, 65536};
    // Finds the first step not below the count. Counts from 8193 to 65535 remain at this point, so
    // one of the three intervals matches and the return after the loop is just a formal end.
    for (int i = 0; i < 3; ++i)
        if (samples <= steps[i + 1]) {
            const int lo = steps[i], hi = steps[i + 1];
            return samples - lo < hi - samples ? lo : hi;
        }
    return 65536;
}

double MeasuringTime(int samples)
{
    switch (samples) {
    case 8192: return 0.64;
    case 32768: return 2.56;
    case 65536: return 5.12;
    default: return 1.28;
    }
}

int PagesNeeded(int samples, int pageSize)
{
    // The negative result marks an unusable page size; CheckPoint treats it as not enough memory.
    if (pageSize < 1)
        return -1;
    // Two 12-bit samples share three bytes, plus 64 bytes per point, rounded up to pages with one
    // more added. 8192 samples need 12352 bytes; with 512-byte pages that is 24.125, so 25 + 1 =
    // 26 pages.
    const double bytes = samples * 1.5 + 64;
    return int(std::ceil(bytes / pageSize)) + 1;
}

// Expands pairs of 12-bit samples packed in three bytes; the high half of the middle byte belongs
// to the first sample, the low half to the second. Bytes 12 34 56 (hex) give 0x312 and 0x456. The
// output has count elements, with zeros where the packed data ends early, and is empty for a
// negative count.
void UnpackSamples(std::span<const std::uint8_t> packed, int count, std::vector<std::uint16_t> &out)
{
    out.assign(std::size_t(std::max(count, 0)), 0);
    auto byte = [&](std::size_t at) -> std::uint8_t { return at < packed.size() ? packed[at] : 0; };
    for (int k = 0; k < count; k += 2) {
        const std::size_t at = std::size_t(k / 2) * 3;
        if (at >= packed.size())
            break;
        const std::uint8_t b0 = byte(at), b1 = byte(at + 1), b2 = byte(at + 2);
        out[std::size_t(k)] = std::uint16_t(b0 + (b1 & 0xF0) * 16);
        // With an odd count the last triple yields one sample; writing the second would pass the
        // end of the output.
        if (k + 1 < count)
            out[std::size_t(k + 1)] = std::uint16_t((b1 & 0x0F) * 256 + b2);
    }
}

}  // namespace sk1100

// Gives other units access to the internal check. The point is corrected in place and freePages is
// lowered when it is accepted.
bool Sk1100CheckPoint(TSk1100Point &point, const TSk1100DeviceDescription &device, int &freePages, int pageSize)
{
    return CheckPoint(point, device, freePages, pageSize);
}

// An empty base gives "CK-1100\Options"; otherwise the base and a backslash go in front.
QString Sk1100OptionsSection(const QString &base)
{
    const QString key = QStringLiteral("CK-1100\\Options");
    return base.isEmpty() ? key : base + QLatin1Char('\\') + key;
}

// Starts from the struct's defaults and replaces what the file holds in usable form. A missing or
// blank value keeps the default silently, an unreadable one keeps it with a warning, and a null
// file returns the defaults.
TSk1100Options ReadSk1100Options(const TIniFile *ini, const QString &base)
{
    TSk1100Options o;
    if (!ini)
        return o;
    const QString section = Sk1100OptionsSection(base);
    auto real = [&](const QString &name, double &v) {
        bool ok = false;
        const QString t = ini->ReadString(section, name, QString()).trimmed();
        // A decimal comma is accepted as well as a point, so "4,5" reads as 4.5. Infinities and
        // NaN parse as numbers and are turned away by the isfinite test, since they cannot be put
        // into a fixed-point field.
        const double d = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (ok && std::isfinite(d))
            v = d;
        else if (!t.isEmpty())
            LinkLog()->warn("SK-1100: option {} \"{}\" is no number, {} kept", name.toStdString(), t.toStdString(), v);
    };
    auto whole = [&](const QString &name, int &v) {
        const QString t = ini->ReadString(section, name, QString()).trimmed();
        int i = 0;
        if (TIniFile::ParseInt(t, i))
            v = i;
        else if (!t.isEmpty())
            LinkLog()->warn("SK-1100: option {} \"{}\" is no whole number, {} kept", name.toStdString(), t.toStdString(), v);
    };
    real(QStringLiteral("W_vibr"), o.W);
    real(QStringLiteral("F_vibr"), o.F);
    real(QStringLiteral("D_vibr"), o.D);
    whole(QStringLiteral("MinFilterFreq"), o.MinFilterFreq);
    whole(QStringLiteral("MaxFilterFreq"), o.MaxFilterFreq);
    // Set by exactly "1" after trimming; a missing key or another text clears it, whatever the
    // default was.
    o.SaveAlarm = ini->ReadString(section, QStringLiteral("SaveAlarm"), QString()).trimmed() == QLatin1String("1");
    return o;
}

// Checks length and tag before touching info, so on false the caller's old values are intact. On
// true every field has been reset and refilled from its fixed offset.
bool ParseSk1100Info(std::span<const std::uint8_t> b, TSk1100Info &info)
{
    if (b.size() < std::size_t(kInfoSize) || std::memcmp(b.data(), "HLLO", 4) != 0)
        return false;
    info = TSk1100Info{};
    info.Model = FieldText(b.data() + 4, 32).trimmed();
    info.Version = GetI32(b.data() + 36);
    info.Serial = FieldText(b.data() + 40, 32);
    info.Pages = GetI32(b.data() + 72);
    info.PageSize = GetI32(b.data() + 76);
    info.RoutePresent = GetI32(b.data() + 80) != 0;
    info.RoutePoints = GetI32(b.data() + 84);
    info.FullScale = GetU32(b.data() + 88);
    info.DateTime = FieldText(b.data() + 92, 20);
    return true;
}

// Returns an empty string for a usable record, else the reason. The header length is tested first
// because the sample count is read from inside the header.
QString Sk1100CheckRecord(std::span<const std::uint8_t> r)
{
    if (r.size() < std::size_t(kReadingHeaderSize))
        return QStringLiteral("Из прибора не переданы данные измерений");
    const std::int32_t samples = GetI32(r.data() + 48);
    if (samples < 1 || samples > kMaxSamples)
        return QStringLiteral("Недопустимое число отсчетов в данных точки: %1").arg(samples);
    // The range check above keeps this product small. An odd count rounds up to a whole byte: 5
    // samples take 7.5 bytes, so 8 are required, which is what UnpackSamples reads for them.
    const std::size_t need = std::size_t(kReadingHeaderSize) + std::size_t(std::lround(samples * 1.5));
    if (r.size() < need)
        return QStringLiteral("Из прибора переданы неполные данные точки: %1 байт из %2").arg(r.size()).arg(need);
    return {};
}

// Makes two entries of each usable record, the waveform and then its RMS value. A saturated record
// is skipped and the rest go on, but a malformed record or date throws and the whole result is
// lost.
std::vector<TSk1100Entry> Sk1100MakeEntries(const std::vector<std::vector<std::uint8_t>> &records, std::uint32_t fullScale,
                                            bool saveAlarm, int defaultMachine, const TSk1100Callback &detail)
{
    std::vector<TSk1100Entry> entries;
    for (const auto &rec : records) {
        const QString fault = Sk1100CheckRecord(rec);
        if (!fault.isEmpty())
            throw std::runtime_error(fault.toStdString());
        const std::uint8_t *r = rec.data();
        const std::int32_t recMachine = GetI32(r + 84), recPoint = GetI32(r + 88);
        if (std::memcmp(r + 116, "GOOD", 4) != 0) {
            if (detail) {
                detail(TSk1100Event{4, 0, QStringLiteral(" --- Агрегат %1 точка %2").arg(recMachine).arg(recPoint)});
                detail(TSk1100Event{4, 0, QStringLiteral(" --- Проигнорированы данные с насыщением при сборе.")});
            }
            LinkLog()->info("SK-1100: machine {} point {}: saturated, ignored", recMachine, recPoint);
            continue;
        }
        // A record without a positive machine number does not belong to a route point; it is
        // assigned to the caller's machine as point 1.
        const int machine = recMachine > 0 ? recMachine : defaultMachine;
        const int point = recMachine > 0 ? recPoint : 1;
        const QString label = FieldText(r + 12, 32).left(31);
        const QString endText = QString::fromLatin1(reinterpret_cast<const char *>(r + 92), 19);
        const QDate endDate = QDate::fromString(endText.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime endTime = QTime::fromString(endText.mid(11), QStringLiteral("hh:mm:ss"));
        // The date and time parts are parsed around position 10, so the separator there needs its
        // own test. The text is cut to 19 characters, which makes the index valid.
        if (!endDate.isValid() || !endTime.isValid() || endText[10] != QLatin1Char(' '))
            throw std::runtime_error("Ошибка в формате GMT");
        // Treated as UTC so that the subtraction below is plain arithmetic, with no daylight
        // saving jump; the digits are not converted.
        const QDateTime end(endDate, endTime, QTimeZone::utc());
        const double T = FromFixed(GetU32(r + 52));
        // The device gives the end of the measurement, while the entry carries its start. An end
        // of 10:00:02 with 2.56 s of data gives 09:59:59.440, written with "-440000000" as the
        // nine-digit fraction.
        const QDateTime start = end.addMSecs(-std::llround(T * 1000.0));
        const QString stamp = start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char('-')
            + QStringLiteral("%1").arg(start.time().msec(), 3, 10, QLatin1Char('0')) + QStringLiteral("000000");
        const int samples = GetI32(r + 48);

        TSk1100Entry w;
        w.Machine = machine;
        w.Point = point;
        w.DateTime = stamp;
        w.Label = label;
        w.Kind = skWaveform;
        w.Unit = QLatin1Char('S');
        w.SampleCount = samples;
        // The division is defined because Sk1100CheckRecord has refused sample counts below 1.
        w.Start = -(T / samples);
        w.End = T;
        // A 12-bit code has 4096 steps, so this is the value of one step: device full scale times
        // the sensor factor, divided by 4096.
        const double scale = FromFixed(fullScale) * FromFixed(GetU32(r + 44)) / 4096.0;
        std::vector<std::uint16_t> raw;
        UnpackSamples(std::span<const std::uint8_t>(rec).subspan(kReadingHeaderSize), samples, raw);
        w.Samples.resize(raw.size());
        double sum = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            w.Samples[i] = raw[i] * scale;
            sum += w.Samples[i];
        }
        // The codes are unsigned and ride on a constant offset; subtracting the mean centres the
        // waveform on zero.
        const double mean = raw.empty() ? 0 : sum / double(raw.size());
        LinkLog()->debug("SK-1100: Среднее равно {}", mean);
        for (double &v : w.Samples)
            v -= mean;

        // The second entry shares machine, point, stamp and label with the waveform. Its Start and
        // End hold the filter limits instead of times.
        TSk1100Entry m;
        m.Machine = machine;
        m.Point = point;
        m.DateTime = stamp;
        m.Label = label;
        m.Kind = skRms;
        m.Unit = QLatin1Char('F');
        m.Start = FromFixed(GetU32(r + 60));
        m.End = FromFixed(GetU32(r + 64));
        m.Rms = FromFixed(GetU32(r + 112));
        m.Window = 1;
        const double l1 = FromFixed(GetU32(r + 68)), l2 = FromFixed(GetU32(r + 72)), l3 = FromFixed(GetU32(r + 76));
        // Zero means a threshold is not set, and reaching one exactly counts. With 2.8, 4.5 and
        // 7.1, an RMS of 5.0 passes the second but not the third and gives 6; 2.8 gives 1 and 7.1
        // gives 11. Without the first threshold no alarm is made, and without the second the
        // result stays at 1 however high the value is.
        if (saveAlarm && l1 != 0 && !(l1 > m.Rms)) {
            if (l2 == 0 || l2 > m.Rms)
                m.Alarms.push_back(1);
            else if (l3 == 0 || l3 > m.Rms)
                m.Alarms.push_back(6);
            else
                m.Alarms.push_back(11);
        }
        entries.push_back(std::move(w));
        entries.push_back(std::move(m));
    }
    return entries;
}

// Replaces the engine with a new one. A null callback keeps the one already set, which can exist
// only when Sk1100Done has not run since. The port is not opened here.
int Sk1100Init(TSk1100Callback callback, const QString &base)
{
    try {
        if (callback)
            S.Callback = std::move(callback);
        S.Base = base;
        S.Modem = std::make_unique<TXModem>();
        if (S.Limits)
            S.Modem->Limits = *S.Limits;
        S.Modem->ProcessMessages = true;
        S.Modem->OnLog = [](const QString &t) { LinkLog()->debug("SK-1100 XModem: {}", t.toStdString()); };
        S.LastError.clear();
        return 0;
    } catch (const std::exception &e) {
        S.LastError = QStringLiteral("Ошибка инициализации библиотеки");
        LinkLog()->warn("SK-1100: init failed: {}", e.what());
        return 2;
    }
}

int Sk1100Done()
{
    S.Modem.reset();
    // The callback belongs to the window of this run; a later run without one must not call it.
    S.Callback = nullptr;
    return 0;
}

// Port and speed are stored before the attempt, since Sk1100Connect reopens the port with them.
// Answers 1 when there is no engine or the port cannot be opened, 2 for other exceptions.
int Sk1100SetupCom(int port, int speed)
{
    try {
        S.Port = port;
        S.Speed = speed;
        TXModem &x = Modem();
        if (!x.Open(speed, port, 'N')) {
            std::uint8_t state = 0;
            x.TakeStatus(state, S.LastError);
            LinkLog()->warn("SK-1100: {}", S.LastError.toStdString());
            return 1;
        }
        S.LastError.clear();
        return 0;
    } catch (const ESk1100 &e) {
        return Fail(e);
    } catch (const std::exception &e) {
        S.LastError = QStringLiteral("Ошибка настройки Com%1. %2").arg(port).arg(QString::fromUtf8(e.what()));
        LinkLog()->warn("SK-1100: {}", S.LastError.toStdString());
        return 2;
    }
}

// The device speaks first: wait for its greeting at the fixed speed, check model and version,
// answer with the working speed and the clock, then reopen the port at that speed.
int Sk1100Connect(const QString &model, int version)
{
    try {
        if (model.trimmed().toUpper() != kModel)
            throw ESk1100(QStringLiteral("Модель прибора не CK-1100"));
        OpenAt(kGreetingBaud);
        Status(QStringLiteral("Запрос на соединение"));
        std::vector<std::uint8_t> hello;
        // A receive failure is logged and turned into an empty greeting, so silence and a garbled
        // line both end in the same message about the missing Hello.
        try {
            hello = ReceiveAnswer(kAnswerBufferSize);
        } catch (const ESk1100 &e) {
            LinkLog()->warn("SK-1100: greeting: {}", e.what());
            hello.clear();
        }
        // Tag 4, model 32 and version 4 bytes make 40, the least that the reads below need.
        if (hello.size() < 40 || !HasTag(hello, "HLLO"))
            throw ESk1100(QStringLiteral("Не получена команда Hello"));
        const QString got = FieldText(hello.data() + 4, 32).trimmed().toUpper();
        const std::int32_t gotVersion = GetI32(hello.data() + 36);
        QString wrong;
        if (got != model.trimmed().toUpper())
            wrong = QStringLiteral("Не соответствующая модель прибора");
        else if (gotVersion != version)
            wrong = QStringLiteral("Не соответствующий номер версии прибора");
        // The device is told of the refusal before the exception leaves, so it gets an answer to
        // its greeting in this case too.
        if (!wrong.isEmpty()) {
            LinkLog()->warn("SK-1100: device says model \"{}\" version {}", got.toStdString(), gotVersion);
            Status(QStringLiteral("Ответ - сообщение об ошибке - на команду Hello"));
            SendTag("????");
            throw ESk1100(wrong);
        }
        // Tag, speed and 19 characters of time fill bytes 0 to 26; byte 27 stays zero and ends the
        // text.
        std::vector<std::uint8_t> hi(28, 0);
        PutTag(hi.data(), "HI!!");
        PutU32(hi.data() + 4, std::uint32_t(S.Speed));
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const QByteArray nowBytes = now.toLatin1();
        std::memcpy(hi.data() + 8, nowBytes.constData(), std::size_t(std::min<qsizetype>(nowBytes.size(), 19)));
        Status(QStringLiteral("Ответ на команду Hello"));
        SendRequest(hi);
        // Kept as a fallback date for Sk1100GetInfo, in case the device's answer holds none.
        S.Info.DateTime = now;
        // Must follow the answer: that one still has to go out at the greeting speed, and it is
        // what tells the device the new one.
        OpenAt(S.Speed);
        S.LastError.clear();
        return 0;
    } catch (const ESk1100 &e) {
        return Fail(e);
    } catch (const std::exception &e) {
        return Fail(e, 2);
    }
}

// Ends the session with the device but keeps the engine; Sk1100Done releases it.
int Sk1100Disconnect()
{
    try {
        Status(QStringLiteral("Запрос на прерывание связи"));
        SendTag("BYE?");
        const auto answer = ReceiveAnswer(kAnswerBufferSize);
        if (!HasTag(answer, "BYE!"))
            throw ESk1100(QStringLiteral("Не получен ответ на запрос прерывания связи"));
        S.LastError.clear();
        return 0;
    } catch (const ESk1100 &e) {
        return Fail(e);
    } catch (const std::exception &e) {
        return Fail(e, 2);
    }
}

// Refreshes S.Info as well as building the text, so it is needed before loading or reading even if
// the text is not shown.
int Sk1100GetInfo(QString &text)
{
    try {
        Status(QStringLiteral("Запрос общей информации"));
        SendTag("ECHO");
        const auto answer = ReceiveAnswer(kAnswerBufferSize);
        // Saved now because the whole info struct is replaced below.
        const QString greetingDate = S.Info.DateTime;
        TSk1100Info info;
        if (!ParseSk1100Info(answer, info))
            throw ESk1100(QStringLiteral("Не получена ответ на запрос общей информации"));
        S.Info = info;
        if (S.Info.DateTime.isEmpty())
            S.Info.DateTime = greetingDate;
        // The serial number up to its zero; all 32 bytes when it is empty or has none.
        QString serial = info.Serial;
        // The parse has confirmed the full answer length, so the 32 bytes from offset 40 are there
        // to search.
        const std::uint8_t *sb = answer.data() + 40;
        if (serial.isEmpty() || std::memchr(sb, 0, 32) == nullptr)
            serial = AnsiToString(QByteArray(reinterpret_cast<const char *>(sb), 32));
        // Multiplied as doubles, so large page counts cannot overflow an int. 4096 pages of 512
        // bytes show as 2048.
        const double kb = double(info.Pages) * double(info.PageSize) / 1024.0;
        text = QStringLiteral("Модель - CK-1100 (%1)\r\n").arg(info.Version) + QStringLiteral("Серийный номер - ") + serial
            + QStringLiteral("\r\n") + QStringLiteral("Дата и время - ") + info.DateTime + QStringLiteral("\r\n")
            + QStringLiteral("Память - ") + QLocale(QLocale::Russian).toString(kb, 'f', 0) + QStringLiteral(" Кб\r\n")
            + QStringLiteral("Порт - COM%1, %2").arg(S.Port).arg(S.Speed);
        S.LastError.clear();
        return 0;
    } catch (const ESk1100 &e) {
        return Fail(e);
    } catch (const std::exception &e) {
        return Fail(e, 2);
    }
}

// Runs over the points twice, because the request for a new route must state the numbers of
// machines and points before the first of them is sent. Both passes must accept the same points,
// so a change to the rules of one belongs in the other.
int Sk1100LoadRoute(TSk1100RouteDescription &route, const TSk1100DeviceDescription &device)
{
    try {
        // Relies on the flag from the last Sk1100GetInfo. When the user declines, nothing is sent
        // and the result is 0, the same as for a finished load.
        if (S.Info.RoutePresent
            && ShowMsgDlg(QStringLiteral("Все настройки и данные измерений\rстарого маршрута будут удалены\rПродолжить?"),
                          mtConfirmation, mbYes | mbNo) != mrYes) {
            LinkLog()->info("SK-1100: the user kept the route the device holds");
            return 0;
        }
        const TSk1100Options o = ReadSk1100Options(OptionsFile(), S.Base);
        // Check pass: what the device will take, on copies of the points.
        int freePages = S.Info.Pages;
        int machines = 0, points = 0;
        {
            QString lastMachine;
            bool any = false;
            // Copied by value: corrections of this trial pass must not reach the caller's route.
            for (TSk1100Point p : route.Points) {
                if (p.Channel != 1)
                    continue;
                Detail(QStringLiteral("Проверяется точка %1").arg(p.Index));
                if (!CheckPoint(p, device, freePages, S.Info.PageSize))
                    continue;
                // A machine is counted at each change of name between accepted neighbours, so
                // points of A, A, B, A make three. The any flag opens a machine for the first
                // point even when its name is empty and equals the initial lastMachine.
                if (!any || p.MachineName != lastMachine) {
                    if (machines == kMaxMachines) {
                        Detail(QStringLiteral("Превышено допустимое для прибора число агрегатов"));
                        break;
                    }
                    ++machines;
                }
                any = true;
                lastMachine = p.MachineName;
                ++points;
            }
        }
        // Checked before anything is sent, so the route in the device is not replaced by an empty
        // one.
        if (points == 0)
            throw ESk1100(QStringLiteral("Маршрут не содержит ни одной допустимой для данной версии прибора точки"), 1);
        std::vector<std::uint8_t> nrt(12, 0);
        PutTag(nrt.data(), "nRT?");
        PutU32(nrt.data() + 4, std::uint32_t(machines));
        PutU32(nrt.data() + 8, std::uint32_t(points));
        Status(QStringLiteral("%1 допустимых точек").arg(points));
        SendRequest(nrt);
        if (!HasTag(ReceiveAnswer(kAnswerBufferSize), "nRT!"))
            throw ESk1100(QStringLiteral("Не получен ответ на запрос\rсоздания нового маршрута"));
        // Load pass.
        freePages = S.Info.Pages - freePages;
        // freePages now holds what the check pass spent: with 1000 pages and 948 left over it is
        // 52. Accepted points fit again, and one refused for lack of memory is refused here too,
        // which keeps the load in line with the announced counts.
        QString lastMachine;
        bool any = false;
        int made = 0;
        for (std::size_t i = 0; i < route.Points.size(); ++i) {
            // A reference this time, so the corrections stay in the caller's route and match what
            // the device received.
            TSk1100Point &p = route.Points[i];
            Detail(QStringLiteral("Проверяется точка %1").arg(p.Index));
            if (p.Channel != 1) {
                Detail(QStringLiteral("Недопустимый номер канала"));
                continue;
            }
            if (!CheckPoint(p, device, freePages, S.Info.PageSize))
                continue;
            if (!any || p.MachineName != lastMachine) {
                if (made == kMaxMachines) {
                    Detail(QStringLiteral("Превышено допустимое для прибора число агрегатов"));
                    break;
                }
                // The machine must exist before its points are sent; points that follow with the
                // same name go into it without another request.
                SendTag("nAG?");
                const auto a = ReceiveAnswer(kAnswerBufferSize);
                Expect(a, "nAG!", "nAG#", QStringLiteral("Ошибка создания нового агрегата"));
                ++made;
            }
            any = true;
            lastMachine = p.MachineName;
            // The number is the position in the route, counting skipped points, not how many were
            // loaded.
            Status(QStringLiteral("Загружается %1 точка").arg(i + 1));
            SendRequest(PointRecord(p, device, o));
            const auto a = ReceiveAnswer(kAnswerBufferSize);
            Expect(a, "nPN!", "nPN#", QStringLiteral("Ошибка создания новой точки"));
        }
        LinkLog()->info("SK-1100: Загружен новый маршрут");
        S.LastError.clear();
        return 0;
    } catch (const ESk1100 &e) {
        return Fail(e);
    } catch (const std::exception &e) {
        return Fail(e, 2);
    }
}

// Sends nothing: the single route record is made from the device info, so it is as fresh as the
// last Sk1100GetInfo.
int Sk1100GetRoutes(int &count, std::vector<TSk1100RouteRecord> &routes)
{
    routes.clear();
    TSk1100RouteRecord r;
    r.Name = QStringLiteral("Маршрут CK-1100");
    r.Present = S.Info.RoutePresent;
    r.PointCount = S.Info.RoutePoints;
    routes.push_back(r);
    count = 1;
    Status(QStringLiteral("Число маршрутов в приборе - %1").arg(count));
    S.LastError.clear();
    return 0;
}

// Asks for records one by one, the first with "FRST" and the others with "NEXT", until the device
// answers "GET#". Conversion waits until all are in, so a failure on the way yields no entries.
// The machine argument is used for records that name no machine.
int Sk1100ReadData(int machine, const TSk1100RouteRecord &route, int &count, std::vector<TSk1100Entry> &entries)
{
    count = 0;
    entries.clear();
    try {
        std::vector<std::vector<std::uint8_t>> records;
        TXModem &x = Modem();
        for (bool first = true;; first = false) {
            std::vector<std::uint8_t> get(12, 0);
            PutTag(get.data(), "GET?");
            PutTag(get.data() + 4, first ? "FRST" : "NEXT");
            PutTag(get.data() + 8, "GOOD");
            SendRequest(get);
            bool unfinished = false;
            std::vector<std::uint8_t> head;
            // A failed receive is treated like an empty answer, which gives the user one message
            // for silence and for a refusal.
            try {
                head = ReceiveAnswer(kAnswerBufferSize, &unfinished);
            } catch (const ESk1100 &e) {
                LinkLog()->warn("SK-1100: reading: {}", e.what());
                head.clear();
            }
            if (head.empty() || HasTag(head, "????")) {
                if (unfinished)
                    DrainTransfer(x);
                throw ESk1100(QStringLiteral("Не получен ответ на запрос\rчтения данных точки измерения"), 1);
            }
            // The normal end of the data. It may come at once, in which case the call succeeds
            // with a count of 0.
            if (HasTag(head, "GET#")) {
                if (unfinished)
                    DrainTransfer(x);
                break;
            }
            // A record is longer than the first buffer, so a transfer that already ended holds no
            // measurement.
            if (!unfinished)
                throw ESk1100(QStringLiteral("Из прибора не переданы данные измерений"), 1);
            const std::int32_t samples = GetI32(head.data() + 48);
            // Tested before the buffer is sized from it, so a damaged count cannot ask for a huge
            // or negative amount of memory.
            if (samples < 1 || samples > kMaxSamples) {
                DrainTransfer(x);
                throw ESk1100(QStringLiteral("Недопустимое число отсчетов в данных точки: %1").arg(samples), 1);
            }
            // Room for the record as its sample count states it, with a block to spare, to whole
            // blocks; a transfer that runs past it is refused.
            const int room = ((int(std::lround(samples * 1.5)) + kAnswerBufferSize + xmodem::BlockSize - 1) / xmodem::BlockSize) * xmodem::BlockSize;
            std::vector<std::uint8_t> rec(std::size_t(room), 0);
            // The head has left the engine already; the loop below delivers just what follows it,
            // so it is placed in front and filled starts behind it.
            std::memcpy(rec.data(), head.data(), head.size());
            int filled = int(head.size());
            while (x.State == TXModem::xsReceiveUnfinished) {
                // A full buffer is reported unfinished even when the end of the transfer comes
                // next: one more block is asked for into a spare one, and must not come.
                const bool full = room - filled < xmodem::BlockSize;
                std::uint8_t spare[xmodem::BlockSize];
                int got = 0;
                Event(0, 1);
                if (x.ReceiveData(full ? spare : rec.data() + filled, xmodem::BlockSize, got) == TXModem::xsError)
                    ThrowModemStatus();
                Event(1, got);
                if (full && got > 0) {
                    DrainTransfer(x);
                    throw ESk1100(QStringLiteral("Из прибора передано больше данных, чем указано в записи точки (%1 отсчетов)").arg(samples), 1);
                }
                filled += got;
            }
            Event(0, 0);
            // Cut to what arrived, so the check below sees the true length and not the zeros of
            // the spare room.
            rec.resize(std::size_t(filled));
            const QString fault = Sk1100CheckRecord(rec);
            if (!fault.isEmpty())
                throw ESk1100(fault, 1);
            records.push_back(std::move(rec));
            Status(QStringLiteral("Считано %1 точек из %2").arg(records.size()).arg(route.PointCount));
        }
        // Read at the end of the transfer from the same section that Sk1100LoadRoute uses, so a
        // change of the setting counts without reloading the route.
        const bool saveAlarm = ReadSk1100Options(OptionsFile(), S.Base).SaveAlarm;
        Status(QStringLiteral("Обрабатываются принятые данные"));
        entries = Sk1100MakeEntries(records, S.Info.FullScale, saveAlarm, machine, S.Callback);
        count = int(entries.size());
        Status(QStringLiteral("Данные маршрута приняты"));
        S.LastError.clear();
        return 0;
    } catch (const std::exception &e) {
        // A failure in conversion could leave results of an earlier step; the caller gets an empty
        // list and 0. Every failure answers 1 here, whatever code the exception holds.
        entries.clear();
        count = 0;
        return Fail(e, 1);
    }
}

int Sk1100FreeData(std::vector<TSk1100Entry> &entries)
{
    entries.clear();
    // clear() keeps the vector's storage; this asks for it back, which matters because the entries
    // hold whole waveforms.
    entries.shrink_to_fit();
    return 0;
}

int Sk1100FreeData(std::vector<TSk1100RouteRecord> &routes)
{
    routes.clear();
    return 0;
}

QString Sk1100LastError() { return S.LastError; }
// A reference to the shared state, not a snapshot: the next connect or info request changes what
// it shows.
const TSk1100Info &Sk1100Info() { return S.Info; }

// Applies to a running engine at once and is remembered for those made by later Sk1100Init calls.
void Sk1100SetLimits(const TXModemLimits &limits)
{
    S.Limits = limits;
    if (S.Modem)
        S.Modem->Limits = limits;
}
// Stores the pointer alone, so the file must outlive its use here; null goes back to the main
// settings.
void Sk1100SetOptionsFile(const TIniFile *ini) { S.OptionsFile = ini; }
// Reports the settings of the engine's port, 0 when there is no engine.
int Sk1100PortBaud() { return S.Modem ? S.Modem->Port.Settings().Baud : 0; }
char Sk1100PortParity() { return S.Modem ? S.Modem->Port.Settings().Parity : 0; }
