// The weight adjustment's recalculation on a change of one correction (ChangeRaschet) at the
// largest calculation: 14 planes, 14 points x 3 directions, 20 harmonics, that is the residual of
// the corrections as they are and then 16 mass and 36 angle trials of every plane, 729 residuals
// of 840 equations x 14 planes (about 8.6 million complex products). Beside it the same
// residuals in a plain loop over std::complex arrays.
#include "BalansLargest.h"
#include "Paired.h"

#include "Orsel2/BalansCalc.h"
#include "Orsel2/BalansData.h"

#include <complex>
#include <cstdio>
#include <random>
#include <vector>

int main()
{
    TBalansData m(nullptr);
    bench::TPlainResidual plain;
    bench::FillLargest(m, plain);
    const std::array<int, 14> sp = StrategyPoints(m);
    std::uint32_t sink = 0;

    std::printf("ChangeRaschet: %d planes, %d points x %d directions, %d harmonics (%d residuals)\n", bench::kPlanes, bench::kPoints, bench::kDirs, bench::kHarm, 1 + bench::kPlanes * 52);
    bench::PrintHeader();
    bench::TPair p;
    p.work = "ChangeRaschet, largest size";
    p.ours = [&] { sink += ChangeRaschet(m, sp).Angle[13][35]; };
    p.reference = [&] { plain.Run(); };
    p.goal = 1.5;
    p.rounds = 21;
    bench::RunPair(p);
    std::printf("(checksums %u %.3f)\n", sink, plain.sink);
    return 0;
}
