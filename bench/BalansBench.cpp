// The weight adjustment's recalculation on a change of one correction (ChangeRaschet) at the
// largest calculation: 14 planes, 14 points x 3 directions, 20 harmonics, that is the residual of
// the corrections as they are and then 16 mass and 36 angle trials of every plane, 729 residuals
// of 840 equations x 14 planes (about 8.6 million complex products). Beside it the same
// residuals and colour maps in a plain loop over std::complex arrays read from the model on every
// run; both sides' maps and first residual are compared before timing.
#include "BalansLargest.h"
#include "Paired.h"

#include "Orsel2/BalansCalc.h"
#include "Orsel2/BalansData.h"

#include <algorithm>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

int main()
{
    TBalansData m(nullptr);
    bench::FillLargest(m);
    bench::TPlainResidual plain;
    const std::array<int, 14> sp = StrategyPoints(m);
    const double norm = VibrationNorms[std::size_t(std::clamp<int>(m.Raschet.NormIndex, 0, int(VibrationNorms.size()) - 1))];
    std::uint32_t sink = 0;

    TResidualEngine::TRms rms{};
    const TWeightMaps maps = ChangeRaschet(m, sp, &rms);
    plain.Run(m, sp, norm);
    if (!plain.Agrees(maps, rms[0]))
        return 1;
    std::printf("ChangeRaschet: %d planes, %d points x %d directions, %d harmonics (%d residuals)\n", bench::kPlanes, bench::kPoints, bench::kDirs, bench::kHarm, 1 + bench::kPlanes * 52);
    bench::PrintHeader();
    bench::TPair p;
    p.work = "ChangeRaschet, largest size";
    p.ours = [&] { sink += ChangeRaschet(m, sp).Angle[13][35]; };
    p.reference = [&] { plain.Run(m, sp, norm); };
    p.goal = 1.5;
    p.rounds = 21;
    bench::RunPair(p);
    std::printf("(checksums %u %.3f)\n", sink, plain.sink);
    return 0;
}
