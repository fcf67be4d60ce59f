/*
 * Turns a machine's passport items and the diagnoses of its selected measurements into the two
 * series of an evolution view. LoadPassport fills the per-point tables and needs PointCount
 * beforehand; CollectZamers sizes the per-measurement arrays through Allocate and stores one
 * diagnosed record each. BuildPointSeries and BuildTrendSeries then read those records through Row
 * and the Rel readers and write through SetPoint and SetTrend, which also track the maxima. A
 * changed choice or a RerunMarked shows up in a series after its next build. The list-line
 * functions share one fixed column layout, so corrected speeds can be read back from the text.
 */
#include "KestDiag/EvolData.h"

#include "archive/AgregatLevel.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "diagnosis/DiagRun.h"
#include "platform/Real48.h"
#include "platform/TextCodec.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <spdlog/logger.h>

namespace {

// Start value of the searches for a minimum, which compare with a strict "less than"; a value this
// large or larger is never picked.
constexpr double kBound = 2147483647.0;
constexpr double kModulus = 1.58;
// Differences below this, negative ones included, are stored as exactly 0, so a later test against
// 0 can tell whether a point has a contribution.
constexpr double kTiny = 0.00001;

// Row returns a reference, so its answer for an absent row must outlive the call.
const TDiagRow kNoRow{};

// The flag values a coupling sub-choice stands for.
bool CouplingFlagMatches(int dopPrich, int flag)
{
    // Flag 27 belongs to sub-choices 2 and 3 alike, so one row can appear under both. Any other
    // sub-choice matches nothing and leaves the series at 0.
    switch (dopPrich) {
    case 1: return flag == 4;
    case 2: return flag == 7 || flag == 27;
    case 3: return flag == 20 || flag == 27;
    case 4: return flag == 1;
    default: return false;
    }
}

// The bearing code of a bearing sub-choice, 0 outside 1..5.
int BearingCode(int dopPrich)
{
    // Indexed by sub-choice minus one, and not in ascending order: 3 gives 182 and 4 gives 177.
    static constexpr int codes[] = {171, 172, 182, 177, 181};
    return dopPrich >= 1 && dopPrich <= 5 ? codes[dopPrich - 1] : 0;
}

// Zero-fills an item to 258 bytes so that a field at a fixed offset can be read from a short one;
// a longer item is kept whole.
QByteArray Padded(QByteArray bytes)
{
    if (bytes.size() < 258)
        bytes.append(QByteArray(258 - bytes.size(), '\0'));
    return bytes;
}

// Reads the six bytes from `offset` without a length check: the caller pads the array or limits
// the offset to its size.
double RealAt(const QByteArray &padded, int offset)
{
    return Real48ToDouble(reinterpret_cast<const std::uint8_t *>(padded.constData()) + offset);
}

}  // namespace

// ---------------------------------------------------------------- list lines

QString EvolFixed(double value, int width, int decimals)
{
    QString s = QString::number(value, 'f', decimals);
    if (s.size() < width)
        s.prepend(QString(width - s.size(), u' '));
    return s;
}

// Every date and time field is zero-filled to two digits, so each part is exactly 8 characters, as
// in 05.03.24. The list columns and the trend report's date cutting depend on these widths.
QString EvolZamerTitle(const QString &number, TDateTime when)
{
    const QDate d = DateOfDateTime(when);
    const QTime t = TimeOfDateTime(when);
    const QString date = QStringLiteral("%1.%2.%3").arg(d.day(), 2, 10, QChar(u'0')).arg(d.month(), 2, 10, QChar(u'0')).arg(d.year() % 100, 2, 10, QChar(u'0'));
    const QString time = QStringLiteral("%1:%2:%3").arg(t.hour(), 2, 10, QChar(u'0')).arg(t.minute(), 2, 10, QChar(u'0')).arg(t.second(), 2, 10, QChar(u'0'));
    return LoadResText(12029) + number + LoadResText(12030) + date + LoadResText(12031) + time;
}

QString EvolListLine(const QString &title, const std::array<double, 3> &speedsHz, int shaftCount)
{
    // The first of the two blanks is the column of the change mark. The speed fields start at
    // index 34 when the title has 31 characters: 2 blanks, the title, then the separating blank at
    // index 33. A speed of 25 Hz is written as " 1500.0".
    QString line = QStringLiteral("  ") + title;
    for (int s = 0; s < std::min(shaftCount, 3); ++s)
        line += u' ' + EvolFixed(speedsHz[std::size_t(s)] * 60, 7, 1);
    return line;
}

QString EvolCorrectedLine(const QString &line, const std::array<double, 3> &rpm, int shaftCount)
{
    // Drops the old mark and keeps the next 32 characters, so the accent plus the kept text fill
    // indexes 0 to 32 and the new fields land where EvolLineSpeedsRpm looks. The accent is what
    // RerunMarked searches for.
    QString out = QStringLiteral("`") + line.mid(1, 32);
    for (int s = 0; s < std::min(shaftCount, 3); ++s)
        out += u' ' + EvolFixed(rpm[std::size_t(s)], 7, 1);
    return out;
}

std::array<double, 3> EvolLineSpeedsRpm(const QString &line)
{
    // The step of 8 is one blank plus a 7-character field, giving indexes 34, 42 and 50. All three
    // are read whatever the shaft count; past the end of the line mid gives an empty text.
    std::array<double, 3> rpm{};
    for (int s = 0; s < 3; ++s)
        rpm[std::size_t(s)] = TextToFloat(RemoveBlanks(line.mid(34 + 8 * s, 7)));
    return rpm;
}

std::array<double, 3> EvolLineSpeedsHz(const QString &line)
{
    const std::array<double, 3> rpm = EvolLineSpeedsRpm(line);
    return {rpm[0] / 60, rpm[1] / 60, rpm[2] / 60};
}

// ---------------------------------------------------------------- loading

void TEvolData::LoadPassport(const std::function<QByteArray(int)> &readParam)
{
    // Everything is reset first, because the loops below write just the entries they find and
    // would leave the previous passport's values in the others.
    PointNorm.fill(0);
    StandHeight.fill(0);
    PointTehParam.fill(0);
    PointCoupling.fill(0);
    TehParamDecimals.fill(0);
    TehParamNames.clear();
    TehParamCount = 0;
    const int points = std::min(PointCount, kEvolPoints);
    for (int p = 1; p <= points; ++p) {
        const QByteArray item = readParam(200 + p);
        // The norm is the real at offset 12 of the point's item. Without the item it stays 0,
        // which makes all relative values of the point 0.
        if (!item.isEmpty())
            PointNorm[std::size_t(p)] = RealAt(Padded(item), 12);
    }
    // Six bytes per point without a header; dividing the size by 6 drops a cut-off last entry, so
    // 20 bytes give three heights and no padding is needed.
    const QByteArray heights = readParam(55);
    for (int p = 1; p <= std::min<int>(int(heights.size()) / 6, kEvolPoints); ++p)
        StandHeight[std::size_t(p)] = RealAt(heights, (p - 1) * 6);
    // Pairs of point and parameter item. An odd last byte is ignored, and a later pair for the
    // same point replaces the earlier one.
    const QByteArray temps = readParam(92);
    for (int i = 0; i + 1 < temps.size(); i += 2) {
        // The bytes are made unsigned before the range tests, since a plain char of 128 or more
        // may be negative.
        const int p = std::uint8_t(temps[i]), k = std::uint8_t(temps[i + 1]);
        if (p >= 1 && p <= kEvolPoints && k >= kEvolFirstParam && k <= kEvolLastParam)
            PointTehParam[std::size_t(p)] = std::uint8_t(k);
    }
    // Groups of three bytes, of which the first two name the points on either side. The coupling
    // number is the position of the group, counted even when its points are out of range: 2 3 x 4
    // 5 x puts points 2 and 3 on coupling 1, and 4 and 5 on coupling 2. Numbers end at 255 because
    // they are stored in a byte.
    const QByteArray couplings = readParam(65);
    for (int i = 0, k = 1; i + 2 < couplings.size() && k <= 255; i += 3, ++k)
        for (int side = 0; side < 2; ++side) {
            const int p = std::uint8_t(couplings[i + side]);
            if (p >= 1 && p <= kEvolPoints)
                PointCoupling[std::size_t(p)] = std::uint8_t(k);
        }
    // Stops at the first absent item, so name k in the list stays the name of item 70 + k, without
    // gaps.
    for (int k = 0; k < kEvolParams; ++k) {
        const QByteArray item = readParam(kEvolFirstParam + k);
        if (item.isEmpty())
            break;
        // The first byte is the text length; it is limited to the bytes that really follow it.
        const int n = std::min<int>(std::uint8_t(item[0]), int(item.size()) - 1);
        const QString text = OemToString(item.mid(1, n));
        TehParamNames << TrimBlanks(text.left(16));
        // The six characters from index 19 are a number pattern, and the decimals are what remains
        // after its point: a point at index 3 gives 6 - 4 = 2. Without a point there are none.
        const int dot = int(text.mid(19, 6).indexOf(u'.'));
        TehParamDecimals[std::size_t(k)] = std::uint8_t(dot >= 0 ? 6 - (dot + 1) : 0);
        ++TehParamCount;
    }
}

void TEvolData::Allocate(int count)
{
    ZamerCount = std::clamp(count, 0, kEvolMaxZamers);
    for (auto &v : TehParamValues)
        v.assign(std::size_t(ZamerCount), 0.0);
    for (auto &v : TrendValues)
        v.assign(std::size_t(ZamerCount), 0.0);
    // Cleared before the resize, since resizing alone would keep the old records in their slots.
    // Pointers obtained from Rec earlier are invalid from here on.
    ZamerRecs.clear();
    ZamerRecs.resize(std::size_t(ZamerCount));
}

void TEvolData::CollectZamers(const TRecordAdded &added)
{
    if (!Agregat)
        return;
    const std::uint16_t filter = Agregat->SetFilter(1);  // measurements only
    // A marked machine means all its measurements; otherwise each child's own mark decides, both
    // in this count and in the walk below.
    const bool all = Agregat->Marked;
    Allocate(CountChildLevels(Agregat, all));
    if (ZamerCount == 0) {
        Agregat->SetFilter(filter);
        return;
    }
    // The children are taken first: the diagnosis runs and the events pumped between them must
    // not move the machine's iterator.
    std::vector<TDBLevel *> children;
    for (Agregat->First(); !Agregat->Eof(); Agregat->MoveBy(1))
        children.push_back(Agregat->Current());
    // The filter goes back before the long diagnosis runs start, as the collected list no longer
    // needs it.
    Agregat->SetFilter(filter);
    int n = 0;
    int shafts = ListShaftCount;
    for (std::size_t i = 0; i < children.size() && n < ZamerCount; ++i) {
        auto *child = dynamic_cast<TZamerDBLevel *>(children[i]);
        if (!child || !(all || child->Marked))
            continue;
        ++n;
        auto rec = std::make_unique<TEvolZamerRec>();
        rec->Name = child->GetFileName();
        // The number is the position among all measurements, not among the selected ones: with the
        // second and fifth marked, records 1 and 2 carry "  2" and "  5".
        rec->Number = QString::number(i + 1).rightJustified(3, u' ');
        std::array<double, 3> speeds{};
        rec->Matrix = RunZamerDiag(child, rec->PointCount, speeds, shafts);
        rec->DateTime = child->GetDateTime();
        rec->Level = child;
        TTechParamValues values;
        child->ReadTechParams(values);
        for (int k = 0; k < kEvolParams; ++k)
            TehParamValues[std::size_t(k)][std::size_t(n - 1)] = values.Values[std::size_t(k)];
        const QString title = EvolZamerTitle(rec->Number, rec->DateTime);
        const QString line = EvolListLine(title, speeds, shafts);
        ZamerRecs[std::size_t(n - 1)] = std::move(rec);
        // Set before the callback, so a receiver that looks at ListShaftCount finds the count its
        // line was built with.
        ListShaftCount = shafts;
        if (added)
            added(n, title, line);
    }
    if (n < ZamerCount) {
        // The children changed between the count and the walk: only the records made count.
        ProgramLog().warn("evolution: {} of {} selected measurements found", n, ZamerCount);
        // Records, parameter values and trends are cut together, because the series loops run to
        // ZamerCount and expect each array to have that size.
        ZamerRecs.resize(std::size_t(n));
        ZamerCount = n;
        for (auto &v : TehParamValues)
            v.resize(std::size_t(n));
        for (auto &v : TrendValues)
            v.resize(std::size_t(n));
    }
}

void TEvolData::RerunMarked(QStringList &lines, const std::function<void(int)> &progress)
{
    // Line i belongs to record i, so the list must still be in the order in which CollectZamers
    // reported it.
    for (int i = 1; i <= int(lines.size()); ++i) {
        QString &line = lines[i - 1];
        TEvolZamerRec *rec = Rec(i);
        if (line.startsWith(u'`') && rec) {
            std::array<double, 3> speeds = EvolLineSpeedsHz(line);
            // The old matrix goes before the new run. If that run gives no result, the record
            // stays without one and Row answers with the empty row.
            rec->Matrix.reset();
            // A local copy: a re-run leaves ListShaftCount as it was. The speed fields of the line
            // stay too, and just the mark is removed.
            int shafts = ListShaftCount;
            rec->Matrix = RunZamerDiag(rec->Level, rec->PointCount, speeds, shafts);
            line[0] = u' ';
        }
        // Reported for unmarked lines as well, so the progress reaches the last line.
        if (progress)
            progress(i);
    }
}

// ---------------------------------------------------------------- readers

TEvolZamerRec *TEvolData::Rec(int w) const
{
    // Null for 0 and beyond the last record, and also for a slot that Allocate made but the walk
    // has not filled yet.
    return w >= 1 && w <= int(ZamerRecs.size()) ? ZamerRecs[std::size_t(w - 1)].get() : nullptr;
}

const TDiagRow &TEvolData::Row(int w, int p, int code) const
{
    // The point is checked against the point count of that measurement's own run, which need not
    // equal the passport's.
    const TEvolZamerRec *rec = Rec(w);
    if (!rec || !rec->Matrix || p < 1 || p > rec->PointCount || !rec->Matrix->Has(p, code))
        return kNoRow;
    return rec->Matrix->Row(p, code);
}

// A point without a norm has no relative values.
double TEvolData::RelV(int w, int p, int code) const { return Norm(p) != 0 ? Row(w, p, code).V / 10.0 / Norm(p) : 0; }
// Row values are divided by ten before they are related to the norm: P = 20 at a norm of 4 gives 2
// / 4 = 0.5.
double TEvolData::RelP(int w, int p, int code) const { return Norm(p) != 0 ? Row(w, p, code).P / 10.0 / Norm(p) : 0; }
double TEvolData::RelO(int w, int p, int code) const { return Norm(p) != 0 ? Row(w, p, code).O / 10.0 / Norm(p) : 0; }

double TEvolData::RelM(int w, int p, int code) const
{
    if (Norm(p) == 0)
        return 0;
    // The modulus is taken over all three directions and then scaled by kModulus times the norm. V
    // = 30, P = 40, O = 0 at a norm of 5 give 5 / (1.58 * 5), about 0.63.
    const TDiagRow &r = Row(w, p, code);
    const double v = r.V / 10.0, pp = r.P / 10.0, o = r.O / 10.0;
    return std::sqrt(v * v + pp * pp + o * o) / (kModulus * Norm(p));
}

double TEvolData::Param(int item, int w) const
{
    // Callers pass item 0 for a point without a temperature parameter and 68 for an unset
    // abscissa; both read 0 here.
    if (item < kEvolFirstParam || item > kEvolLastParam)
        return 0;
    const std::vector<double> &v = TehParamValues[std::size_t(item - kEvolFirstParam)];
    return w >= 1 && w <= int(v.size()) ? v[std::size_t(w - 1)] : 0;
}

double TEvolData::Point(int s, int p) const
{
    return s >= 1 && s <= 4 && p >= 1 && p <= kEvolPoints ? PointValues[std::size_t(s)][std::size_t(p)] : 0;
}

double TEvolData::Trend(int s, int w) const
{
    if (s < 1 || s > 4)
        return 0;
    const std::vector<double> &v = TrendValues[std::size_t(s)];
    return w >= 1 && w <= int(v.size()) ? v[std::size_t(w - 1)] : 0;
}

int TEvolData::Decimals(int item) const
{
    return item >= kEvolFirstParam && item <= kEvolLastParam ? TehParamDecimals[std::size_t(item - kEvolFirstParam)] : 0;
}

int TEvolData::CouplingCount() const
{
    int n = 0;
    // Counts a point just when it carries the next expected number: 0 1 1 2 2 gives 2, whereas 2 1
    // 1 gives 1, because the 2 came before the 1.
    for (int p = 1; p <= std::min(PointCount, kEvolPoints); ++p)
        if (Coupling(p) == n + 1)
            ++n;
    return n;
}

// ---------------------------------------------------------------- the series

void TEvolData::SetPoint(int s, int p, double v)
{
    if (s < 1 || s > 4 || p < 1 || p > kEvolPoints)
        return;
    PointValues[std::size_t(s)][std::size_t(p)] = v;
    // The maximum only rises: overwriting a point with a smaller value does not lower it. A build
    // that writes its points twice must therefore reset PointMax in between.
    if (v > PointMax)
        PointMax = v;
}

void TEvolData::SetTrend(int s, int w, double v)
{
    // The upper limit is the size given by Allocate, so before that call nothing is stored.
    if (s < 1 || s > 4 || w < 1 || w > int(TrendValues[std::size_t(s)].size()))
        return;
    TrendValues[std::size_t(s)][std::size_t(w - 1)] = v;
    if (v > TrendMax)
        TrendMax = v;
}

void TEvolData::AddPointDefect(int p, int code)
{
    const int m = SelZamer1;
    // A row whose flag is 0 is no finding of the diagnosis; the point keeps the 0 it got when the
    // series was cleared.
    if (Row(m, p, code).Flag == 0)
        return;
    SetPoint(1, p, RelV(m, p, code));
    SetPoint(2, p, RelP(m, p, code));
    SetPoint(3, p, RelO(m, p, code));
    SetPoint(4, p, RelM(m, p, code));
}

void TEvolData::AddTrendDefect(int w, int code)
{
    const int p = SelPoint;
    if (Row(w, p, code).Flag == 0)
        return;
    SetTrend(1, w, RelV(w, p, code));
    SetTrend(2, w, RelP(w, p, code));
    SetTrend(3, w, RelO(w, p, code));
    SetTrend(4, w, RelM(w, p, code));
}

void TEvolData::BuildPointSeries()
{
    // Cleared as a whole, because most tasks write just the points or directions they find.
    for (auto &s : PointValues)
        s.fill(0);
    PointMax = 0;
    const int m = SelZamer1;
    const int points = std::min(PointCount, kEvolPoints);
    auto clampTiny = [](double v) { return v < kTiny ? 0.0 : v; };
    switch (Prich) {
    case 1:
        for (int p = 1; p <= points; ++p)
            AddPointDefect(p, 111);
        break;
    case 2:
        // The first code from 113 to 118 whose flag fits the sub-choice supplies the point; later
        // ones are not added to it.
        for (int p = 1; p <= points; ++p)
            for (int c = 113; c <= 118; ++c)
                if (CouplingFlagMatches(DopPrich, Row(m, p, c).Flag)) {
                    AddPointDefect(p, c);
                    break;
                }
        break;
    case 3:
    case 4: {
        // Both tasks take their values whatever the row's flag, unlike the tasks that go through
        // AddPointDefect.
        const int c = Prich == 3 ? 141 : 151;
        for (int p = 1; p <= points; ++p) {
            SetPoint(1, p, RelV(m, p, c));
            SetPoint(2, p, RelP(m, p, c));
            SetPoint(3, p, RelO(m, p, c));
            SetPoint(4, p, RelM(m, p, c));
        }
        // Any sub-choice but 1 shows the full values. Sub-choice 1 goes on to subtract those of a
        // base measurement.
        if (DopPrich != 1)
            break;
        // The full values have already raised the maximum, and the smaller differences could not
        // bring it down.
        PointMax = 0;
        for (int p = 1; p <= points; ++p) {
            // The base is, for each point separately, the measurement with the smallest modulus;
            // the earliest wins a tie.
            int b = 0;
            double best = kBound;
            for (int w = 1; w <= ZamerCount; ++w)
                if (RelM(w, p, c) < best) {
                    best = RelM(w, p, c);
                    b = w;
                }
            double d[4];
            d[1] = Point(1, p) - RelV(b, p, c);
            d[2] = Point(2, p) - RelP(b, p, c);
            d[3] = Point(3, p) - RelO(b, p, c);
            for (int s = 1; s <= 3; ++s) {
                // A single direction can be lower now than in the base, since the base was chosen
                // by the modulus. Task 3 cuts such a difference to 0, task 4 keeps its sign.
                if (Prich == 3 && d[s] < 0)
                    d[s] = 0;
                SetPoint(s, p, d[s]);
            }
            const double n = Norm(p);
            // The modulus of the differences, scaled as in RelM. Differences of 0.3, 0.4 and 0
            // give 0.5 / 1.58, about 0.32; the test for 0 avoids dividing by a missing norm.
            SetPoint(4, p, n != 0 ? std::sqrt(std::pow(d[1] * n, 2) + std::pow(d[2] * n, 2) + std::pow(d[3] * n, 2)) / (kModulus * n) : 0);
        }
        break;
    }
    case 5: {
        const int code = BearingCode(DopPrich);
        if (code == 0)
            break;
        for (int p = 1; p <= points; ++p)
            AddPointDefect(p, code);
        break;
    }
    case 6: {
        // The base for all points is the measurement in which the selected point's temperature
        // parameter was lowest: readings of 40, 25 and 60 make it the second. Without a parameter
        // nothing is subtracted. Directions 3 and 4 stay 0 in this task.
        const int t = TehParamOf(SelPoint);
        int b = 0;
        if (t != 0) {
            double best = kBound;
            for (int w = 1; w <= ZamerCount; ++w)
                if (Param(t, w) < best) {
                    best = Param(t, w);
                    b = w;
                }
        }
        for (int p = 1; p <= points; ++p) {
            const double bV = t != 0 ? RelV(b, p, 111) : 0, bP = t != 0 ? RelP(b, p, 111) : 0;
            SetPoint(1, p, clampTiny(RelV(m, p, 111) - bV));
            SetPoint(2, p, clampTiny(RelP(m, p, 111) - bP));
        }
        break;
    }
    case 7: {
        // Length of V and P together, not divided by the norm, so the two sides of a coupling add
        // up in the same unit.
        auto radial = [this](int w, int p) {
            const TDiagRow &r = Row(w, p, 111);
            return std::hypot(r.V / 10.0, r.P / 10.0);
        };
        int p = 1;
        while (p < points) {
            // Two neighbouring points with the same number form a coupling. They share one base,
            // the measurement with the smallest sum of both lengths: sums of 9, 4 and 6 choose the
            // second.
            if (Coupling(p) != 0 && Coupling(p + 1) == Coupling(p)) {
                int b = 1;
                double best = kBound;
                for (int w = 1; w <= ZamerCount; ++w) {
                    const double s = radial(w, p) + radial(w, p + 1);
                    if (s < best) {
                        best = s;
                        b = w;
                    }
                }
                for (int q = p; q <= p + 1; ++q) {
                    SetPoint(1, q, clampTiny(RelV(m, q, 111) - RelV(b, q, 111)));
                    SetPoint(2, q, clampTiny(RelP(m, q, 111) - RelP(b, q, 111)));
                }
                // Steps over the partner, so that it is not paired again with the point after it.
                p += 2;
            } else {
                ++p;
            }
        }
        break;
    }
    default: break;
    }
}

void TEvolData::BuildTrendSeries()
{
    TrendMax = 0;
    // Filled rather than resized, which keeps the length from Allocate that SetTrend checks
    // against.
    for (auto &v : TrendValues)
        std::fill(v.begin(), v.end(), 0.0);
    const int p = SelPoint;
    auto clampTiny = [](double v) { return v < kTiny ? 0.0 : v; };
    switch (Prich) {
    case 1:
        for (int w = 1; w <= ZamerCount; ++w)
            AddTrendDefect(w, 111);
        break;
    case 2:
        for (int w = 1; w <= ZamerCount; ++w)
            for (int c = 113; c <= 118; ++c)
                if (CouplingFlagMatches(DopPrich, Row(w, p, c).Flag)) {
                    AddTrendDefect(w, c);
                    break;
                }
        break;
    case 3:
    case 4: {
        const int c = Prich == 3 ? 141 : 151;
        // Each direction has its own minimum here, possibly from different measurements, while the
        // point series subtracts one base measurement. V of 0.5 and 0.2 with P of 0.1 and 0.4 give
        // minima of 0.2 and 0.1, and no difference is negative.
        double minV = kBound, minP = kBound, minO = kBound;
        for (int w = 1; w <= ZamerCount; ++w) {
            SetTrend(1, w, RelV(w, p, c));
            SetTrend(2, w, RelP(w, p, c));
            SetTrend(3, w, RelO(w, p, c));
            SetTrend(4, w, RelM(w, p, c));
            minV = std::min(minV, Trend(1, w));
            minP = std::min(minP, Trend(2, w));
            minO = std::min(minO, Trend(3, w));
        }
        if (DopPrich != 1)
            break;
        TrendMax = 0;
        const double n = Norm(p);
        for (int w = 1; w <= ZamerCount; ++w) {
            const double v = Trend(1, w) - minV, pp = Trend(2, w) - minP, o = Trend(3, w) - minO;
            SetTrend(1, w, v);
            SetTrend(2, w, pp);
            SetTrend(3, w, o);
            SetTrend(4, w, n != 0 ? std::sqrt(std::pow(v * n, 2) + std::pow(pp * n, 2) + std::pow(o * n, 2)) / (kModulus * n) : 0);
        }
        break;
    }
    case 5: {
        const int code = BearingCode(DopPrich);
        if (code == 0)
            break;
        for (int w = 1; w <= ZamerCount; ++w)
            AddTrendDefect(w, code);
        break;
    }
    case 6: {
        const int t = TehParamOf(p);
        int b = 0;
        if (t != 0) {
            double best = kBound, bestSum = 0;
            for (int w = 1; w <= ZamerCount; ++w) {
                const double x = Param(t, w), sum = RelV(w, p, 111) + RelP(w, p, 111);
                if (x < best) {
                    best = x;
                    b = w;
                    bestSum = sum;
                } else if (b != 0 && x == best && sum < bestSum) {
                    b = w;
                    bestSum = sum;
                }
            }
        }
        const double bV = t != 0 ? RelV(b, p, 111) : 0, bP = t != 0 ? RelP(b, p, 111) : 0;
        for (int w = 1; w <= ZamerCount; ++w) {
            SetTrend(1, w, clampTiny(RelV(w, p, 111) - bV));
            SetTrend(2, w, clampTiny(RelP(w, p, 111) - bP));
        }
        break;
    }
    case 7: {
        if (Coupling(p) == 0)
            break;
        // The partner is the neighbour with the same coupling number, the previous point being
        // preferred if both have it. Without one the point is paired with itself, which doubles
        // each sum and leaves the choice unchanged.
        int q = p;
        if (p < kEvolPoints && Coupling(p + 1) == Coupling(p))
            q = p + 1;
        if (p > 1 && Coupling(p - 1) == Coupling(p))
            q = p - 1;
        auto radial = [this](int w, int pt) {
            const TDiagRow &r = Row(w, pt, 111);
            return std::hypot(r.V / 10.0, r.P / 10.0);
        };
        int b = 0;
        double best = kBound;
        for (int w = 1; w <= ZamerCount; ++w) {
            const double s = radial(w, p) + radial(w, q);
            if (s < best) {
                best = s;
                b = w;
            }
        }
        // This rise over the best-running measurement is what ComputeNeededColdMisal reads
        // afterwards for SelPoint.
        const double bV = RelV(b, p, 111), bP = RelP(b, p, 111);
        for (int w = 1; w <= ZamerCount; ++w) {
            SetTrend(1, w, clampTiny(RelV(w, p, 111) - bV));
            SetTrend(2, w, clampTiny(RelP(w, p, 111) - bP));
        }
        break;
    }
    default: break;
    }
    // The range starts inverted and stays so for the time abscissa or when there are no
    // measurements.
    TrendXMin = kBound;
    TrendXMax = -kBound;
    if (SelTehParam != 1) {
        // Choice 2 is item 70. A choice of 0 gives item 68, for which Param reads 0, so the range
        // becomes 0 to 0.
        const int item = 68 + SelTehParam;
        for (int w = 1; w <= ZamerCount; ++w) {
            const double x = Param(item, w);
            if (x > TrendXMax)
                TrendXMax = x;
            if (x < TrendXMin)
                TrendXMin = x;
        }
    }
}
