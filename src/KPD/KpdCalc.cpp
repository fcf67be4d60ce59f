/*
 * Turns pump test readings into motor power and efficiency, and into the parabolas drawn over the
 * flow. There are two separate paths. CalcKpdRows parses the cell texts of each row into a point,
 * lets CalcKpdPoint work on it and writes the results back into the same row. FitKpdTest starts
 * from finished points, gathers the usable pairs and has FitParabola solve the normal equations.
 * KpdHead serves both paths, and nothing is kept between calls.
 */
#include "KPD/KpdCalc.h"

#include "signal/NumberText.h"
#include "signal/Solvers.h"

#include <QSet>
#include <cmath>

double KpdHead(const TKpdPoint &p)
{
    const double p1 = p.Value(kpdP1), p2 = p.Value(kpdP2);
    // The absolute difference below is never negative, so -1 stays free as the mark for a missing
    // head.
    if (TKpdPoint::Missing(p1) || TKpdPoint::Missing(p2))
        return -1;
    return std::fabs(p1 - p2);
}

bool CalcKpdPoint(const TKpdPoint &point, double &power, bool &computed, double &efficiency)
{
    const double u = point.Value(kpdU), i = point.Value(kpdI), c = point.Value(kpdCos);
    computed = !TKpdPoint::Missing(u) && !TKpdPoint::Missing(i) && !TKpdPoint::Missing(c);
    // With all three readings given, an entered power is ignored: 220 V, 10 A and cos 0.8 give 3 *
    // 220 * 10 * 0.8 / 1000 = 5.28 kW.
    power = computed ? 3 * u * i * c / 1000 : point.Value(kpdN);
    const double p1 = point.Value(kpdP1), p2 = point.Value(kpdP2), q = point.Value(kpdQ);
    if (TKpdPoint::Missing(power) || TKpdPoint::Missing(p1) || TKpdPoint::Missing(p2) || TKpdPoint::Missing(q) || power <= 0)
        return false;
    // The sign of p2 - p1 is kept, unlike in KpdHead, so an outlet below the inlet gives a
    // negative efficiency that CalcKpdRows turns down. With pressures 10 and 60, flow 20 and an
    // entered power of 5: 50 * 1000 * 20 / (373320 * 5) = 0.536.
    efficiency = (p2 - p1) * 1000 * q / ((computed ? 367200.0 : 373320.0) * power);
    return true;
}

namespace {
QString BadValue(int quantity) { return QString::fromUtf8("Некорректное значение ") + KpdQuantityName(quantity) + QStringLiteral(")."); }
}  // namespace

TKpdCalcResult CalcKpdRows(std::vector<QStringList> &rows)
{
    TKpdCalcResult r;
    for (QStringList &row : rows) {
        // The cells are indexed up to the efficiency below, so a short row is filled up first; the
        // added cells stay in the caller's row.
        while (row.size() < kKpdQuantities)
            row << QString();
        TKpdPoint point;
        // The efficiency cell is the calculation's own output: what an earlier run wrote there
        // (0 included) is not read as an entry.
        for (int j = 1; j < kpdEta; ++j) {
            const QString cell = row[j - 1].trimmed();
            if (cell.isEmpty())
                continue;
            // Besides 0 and below, no reading is above the limit a test file may hold, and no
            // cos φ above 1.
            const auto v = ParseKpdValue(cell);
            if (!v || *v <= 0 || !KpdValueInRange(j, *v)) {
                r.Error = BadValue(j);
                return r;
            }
            point.Values[std::size_t(j - 1)] = *v;
        }
        double power = 0, eta = 0;
        bool computed = false;
        const bool done = CalcKpdPoint(point, power, computed, eta);
        // An entered power went through the range check in the loop above; a computed one is first
        // checked here, since readings that are each in range can still multiply past the limit.
        if (computed && !KpdValueInRange(kpdN, power)) {
            r.Error = BadValue(kpdN);
            return r;
        }
        // Written before the check for missing data, so a row that lacks only its flow still shows
        // its computed power although the run ends there. Rows finished earlier keep their results
        // too.
        if (computed)
            row[kpdN - 1] = DoubleToStrWD(power, 9, 2);
        if (!done) {
            r.Error = QString::fromUtf8("Не хватает данных для расчета.");
            return r;
        }
        // An efficiency outside 0 .. 1 (an outlet pressure below the inlet, a flow or pressures no
        // pump gives for its power) is no result: the row's cell is left empty.
        if (!KpdValueInRange(kpdEta, eta)) {
            row[kpdEta - 1].clear();
            r.Error = BadValue(kpdEta);
            return r;
        }
        row[kpdEta - 1] = DoubleToStrWD(eta, 9, 3);
        ++r.RowsDone;
        r.MaxQ = std::max(r.MaxQ, 1.3 * point.Value(kpdQ));
        r.MaxH = std::max(r.MaxH, 1.3 * KpdHead(point));
        r.MaxEta = std::max(r.MaxEta, 1.3 * eta);
    }
    // The maxima start at 0, so an empty table fails here, and so does one in which each row has
    // equal pressures: such rows pass singly with efficiency 0 but leave no axis to draw on.
    if (r.MaxQ != 0 && r.MaxH != 0 && r.MaxEta != 0)
        r.Ok = true;
    else
        r.Error = QString::fromUtf8("Некорректные данные");
    return r;
}

bool FitParabola(const std::vector<double> &q, const std::vector<double> &y, TParabola &out)
{
    if (q.size() != y.size())
        return false;
    // Three coefficients need three different flows; a repeated flow adds weight but no new
    // abscissa.
    QSet<double> distinct;
    for (double v : q)
        distinct.insert(v);
    if (distinct.size() < 3)
        return false;
    // s[e] collects the sum of Q to the power e, t[e] the same weighted with y. Flows 1, 2, 3 give
    // s = 3, 6, 14, 36, 98.
    double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
    for (std::size_t k = 0; k < q.size(); ++k) {
        double pw = 1;
        for (int e = 0; e < 5; ++e) {
            s[e] += pw;
            if (e < 3)
                t[e] += pw * y[k];
            pw *= q[k];
        }
    }
    // Rows (ΣQ⁴ ΣQ³ ΣQ² | ΣQ²y), (ΣQ³ ΣQ² ΣQ | ΣQy), (ΣQ² ΣQ n | Σy).
    TReal48 A[9] = {TReal48(s[4]), TReal48(s[3]), TReal48(s[2]), TReal48(s[3]), TReal48(s[2]), TReal48(s[1]), TReal48(s[2]), TReal48(s[1]), TReal48(s[0])};
    TReal48 B[3] = {TReal48(t[2]), TReal48(t[1]), TReal48(t[0])};
    TReal48 X[3];
    if (!SolveLinearSystem(A, B, X, 3))
        return false;
    // The unknowns come in the column order of the matrix, highest power first. The result is
    // stored before the finiteness check, so out must not be used when false is returned.
    out = TParabola{X[0].ToDouble(), X[1].ToDouble(), X[2].ToDouble()};
    return std::isfinite(out.A) && std::isfinite(out.B) && std::isfinite(out.C);
}

bool FitKpdTest(const std::vector<TKpdPoint> &points, TKpdFit &fit)
{
    // The two curves have separate lists because a point may lack only its head or only its
    // efficiency. With the origin added, two different non-zero flows are enough for the
    // efficiency, while the head needs three flows.
    std::vector<double> qh, h, qe, e;
    // The origin is one more point of the efficiency.
    qe.push_back(0);
    e.push_back(0);
    for (const TKpdPoint &p : points) {
        const double q = p.Value(kpdQ), head = KpdHead(p), eta = p.Value(kpdEta);
        if (TKpdPoint::Missing(q))
            continue;
        fit.MaxQ = std::max(fit.MaxQ, 1.3 * q);
        if (!TKpdPoint::Missing(head)) {
            qh.push_back(q);
            h.push_back(head);
            fit.MaxH = std::max(fit.MaxH, 1.3 * head);
        }
        if (!TKpdPoint::Missing(eta)) {
            qe.push_back(q);
            e.push_back(eta);
            fit.MaxEta = std::max(fit.MaxEta, 1.3 * eta);
        }
    }
    if (fit.MaxQ <= 0 || fit.MaxH <= 0 || fit.MaxEta <= 0)
        return false;
    // A failed fit can leave one parabola and the maxima filled in, so only a true result makes
    // the whole fit usable.
    return FitParabola(qh, h, fit.Head) && FitParabola(qe, e, fit.Eta);
}
