/*
 * Helpers shared by the record converters: collecting refusal reasons, a cursor that hands out
 * bounded pieces of a record, little-endian field readers, title texts, and the date words of a
 * record. The field readers check no length themselves, so a converter takes or measures the bytes
 * first and reads fields after. Title texts and dates go through the link texts, the resources and
 * Qt, and nothing here keeps state except the cursor's position.
 */
#include "IMPORT/convert/Converter.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/link/LinkTexts.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"

#include <QDateTime>
#include <bit>
#include <cmath>

void TConvertResult::Note(const QString &why)
{
    if (why.isEmpty())
        return;
    // The separator goes in only between two reasons: "a", "" and "b" end as "a; b".
    if (!Failure.isEmpty())
        Failure += QStringLiteral("; ");
    Failure += why;
}

bool ImportRunning(const TConvertSink &sink, TConvertResult &result)
{
    if (sink.List)
        return true;
    // Only the reason is set; Answer keeps its initial 0, which already means refused.
    result.Failure = QStringLiteral("no import running");
    return false;
}

bool TRecordCursor::Seek(std::size_t pos)
{
    // The position just past the last byte is allowed: Take(0) succeeds there and Take(1) gives
    // nothing.
    if (pos > bytes_.size())
        return false;
    pos_ = pos;
    return true;
}

std::optional<std::span<const std::uint8_t>> TRecordCursor::Take(std::size_t n)
{
    // Comparing with Left() instead of testing pos_ + n keeps a huge count read from a record from
    // wrapping round and passing. The piece returned is a view, valid only while the record's
    // buffer lives.
    if (n > Left())
        return std::nullopt;
    const auto part = bytes_.subspan(pos_, n);
    pos_ += n;
    return part;
}

std::int16_t RecI16(const std::uint8_t *p) { return std::int16_t(LinkGetWord(p)); }
std::int32_t RecI32(const std::uint8_t *p) { return std::int32_t(LinkGetDword(p)); }
float RecF32(const std::uint8_t *p) { return std::bit_cast<float>(LinkGetDword(p)); }
double RecF64(const std::uint8_t *p)
{
    // The low half comes first. The high half is widened before the shift, because shifting a
    // 32-bit value by 32 bits is undefined.
    const std::uint64_t v = std::uint64_t(LinkGetDword(p)) | (std::uint64_t(LinkGetDword(p + 4)) << 32);
    return std::bit_cast<double>(v);
}

QString TypeUnitsText(int signalType, int units)
{
    return QStringLiteral(" [") + GetTipShortName(signalType) + QStringLiteral(", ") + GetEdIzmName(units) + u']';
}

QString MarkerText() { return LinkText(QStringLiteral("LinkProtokol"), QStringLiteral("LinkProtokolMarker")); }
QString ZamerText() { return LoadResText(8517); }
QString ChannelText() { return LoadResText(8518); }

namespace {
QDateTime RecordMoment(const TImportZamer &r)
{
    const QDate d(r.Year, r.Month, r.Day);
    const QTime t(r.Hour, r.Minute, r.Second);
    // One bad half drops both: 31 February with a good 10:15:00 gives the current date and time,
    // not a mixture.
    if (!d.isValid() || !t.isValid())
        return QDateTime::currentDateTime();
    return QDateTime(d, t);
}
}  // namespace

QString RecordTimeText(const TImportZamer &r) { return RecordMoment(r).time().toString(QStringLiteral("hh:mm:ss")); }
QString RecordDateText(const TImportZamer &r) { return RecordMoment(r).date().toString(QStringLiteral("dd.MM.yyyy")); }

void SetRecordMoment(TImportZamer &r, const QDateTime &moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    r.Year = std::uint16_t(d.year());
    r.Month = std::uint16_t(d.month());
    r.Day = std::uint16_t(d.day());
    r.Hour = std::uint16_t(t.hour());
    r.Minute = std::uint16_t(t.minute());
    r.Second = std::uint16_t(t.second());
}

void SetRecordDeviceTime(TImportZamer &r, std::uint32_t deviceSeconds)
{
    const TLinkDeviceTime t = LinkSecondsToDate(deviceSeconds);
    r.Year = t.Year;
    r.Month = t.Month;
    r.Day = t.Day;
    r.Hour = t.Hour;
    r.Minute = t.Minute;
    r.Second = t.Second;
}

double PeakOf(const std::vector<double> &samples, double floor)
{
    double peak = floor;
    // A NaN sample leaves the peak as it was, since the comparison in std::max is then false; no
    // samples at all give the floor.
    for (double v : samples)
        peak = std::max(peak, std::abs(v));
    return peak;
}
