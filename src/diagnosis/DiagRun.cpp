/*
 * Turns a measurement into a packed integer matrix. RunZamerDiag lets a TAgregatDiag load and
 * evaluate it, and BuildDiagMatrix then scales the levels and percentage shares to tenths. The
 * caller's shaft count is set only after the matrix has been built, and a failure on the way gives
 * a null pointer.
 */
#include "diagnosis/DiagRun.h"

#include "archive/DBLevel.h"
#include "archive/ZamerLevels.h"
#include "core/Log.h"
#include "diagnosis/AgregatDiag.h"

#include <cmath>
#include <limits>
#include <spdlog/logger.h>
#include <stdexcept>

namespace {

std::int32_t ToInt(double x)
{
    const double r = std::nearbyint(x);
    // Negating the range test also rejects NaN, which fails both comparisons; the cast below needs
    // a value that fits.
    if (!(r >= 0 && r <= double(std::numeric_limits<std::int32_t>::max())))
        throw std::range_error("diagnosis matrix: a value that is no non-negative 32-bit integer");
    return std::int32_t(r);
}

}  // namespace

std::unique_ptr<TDiagMatrix> BuildDiagMatrix(const TAgregatDiag &diag)
{
    auto matrix = std::make_unique<TDiagMatrix>(diag.PointCount);
    for (int p = 1; p <= diag.PointCount; ++p) {
        matrix->Row(p, 107).V = ToInt(diag.PointCount);
        // A shaft at 25 Hz gives 25 * 60 * 10 = 15000, which stands for 1500.0 rpm.
        if (p <= diag.ShaftCount)
            matrix->Row(p, 108).V = ToInt(diag.ShaftFreq[p] * 60 * 10);
        const double v = diag.DirRms(p, 1), t = diag.DirRms(p, 2), a = diag.DirRms(p, 3);
        TDiagRow &rms = matrix->Row(p, 110);
        rms.V = ToInt(v * 10);
        rms.P = ToInt(t * 10);
        rms.O = ToInt(a * 10);
        // The RMS values are finite here (row 110 took them), so a share of 0 % is 0 without the
        // rounding, which most of the codes of a point are.
        auto part = [](double level, std::uint8_t percent) { return percent == 0 ? 0 : ToInt(level * percent / 100 * 10); };
        for (int code = kDiagFirstRuleCode; code <= kDiagLastCode; ++code) {
            const TDiagCell cell = diag.Results(p, code);
            TDiagRow &row = matrix->Row(p, code);
            // A level of 4.0 mm/s and a share of 30 % give 4.0 * 30 / 100 * 10 = 12, or 1.2 mm/s.
            row.V = part(v, cell.V);
            row.P = part(t, cell.P);
            row.O = part(a, cell.O);
            row.Flag = diag.Flags(p, code);
        }
    }
    return matrix;
}

std::unique_ptr<TDiagMatrix> RunZamerDiag(TZamerDBLevel *zamer, int &pointCount, std::array<double, 3> &speeds, int &shaftCount)
{
    pointCount = 0;
    try {
        TAgregatDiag diag;
        if (!diag.Init(zamer, speeds))
            return nullptr;
        // Set before the evaluation, so the caller has the point count even when that fails.
        pointCount = diag.PointCount;
        if (!diag.Evaluate()) {
            ProgramLog().warn("diagnosis: the passport {} did not open again for the evaluation", diag.PspFileName.toStdString());
            return nullptr;
        }
        std::unique_ptr<TDiagMatrix> matrix = BuildDiagMatrix(diag);
        // Checked before the loop below, which would write past the three elements of speeds at a
        // fourth shaft.
        if (diag.ShaftCount > kDiagSpeedShafts)
            throw std::range_error("diagnosis: the speeds of more than 3 shafts");
        shaftCount = diag.ShaftCount;
        for (int s = 1; s <= diag.ShaftCount; ++s)
            speeds[std::size_t(s - 1)] = diag.ShaftFreq[s];
        return matrix;
    } catch (...) {
        LogCaught("RunZamerDiag");
        return nullptr;
    }
}

int CountChildLevels(TDBLevel *level, bool all)
{
    if (!level)
        return 0;
    int count = 0;
    // This moves the level's own iterator and leaves it at the end.
    for (level->First(); !level->Eof(); level->MoveBy(1))
        if (all || level->Current()->Marked)
            ++count;
    return count;
}
