// The weight adjustment's recalculation on a spin change at the largest calculation (14 planes,
// 14 points x 3 directions, 20 harmonics) through the adjustment dialog itself: the plane
// panel's mass edit changes, the dialog takes every panel's correction, recomputes the residual
// and the 16 mass and 36 angle trials of every plane and feeds the bars and indicators. Beside it
// the same residuals and colour maps in a plain loop over std::complex arrays read from the model
// on every run; the reference's maps are checked against the recalculation's first.
#include "BalansLargest.h"
#include "Paired.h"

#include "Orsel2/ui/BalansGraphDlg.h"
#include "Orsel2/ui/PlanePanels.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TBalansData m(nullptr);
    bench::FillLargest(m);
    bench::TPlainResidual plain;
    const std::array<int, 14> sp = StrategyPoints(m);
    const double norm = VibrationNorms[std::size_t(std::clamp<int>(m.Raschet.NormIndex, 0, int(VibrationNorms.size()) - 1))];
    TResidualEngine::TRms rms{};
    const TWeightMaps maps = ChangeRaschet(m, sp, &rms);
    plain.Run(m, sp, norm);
    if (!plain.Agrees(maps, rms[0]))
        return 1;
    TGraphAnalDlg dlg(m);
    QDoubleSpinBox *mass = dlg.MassPanels()[6]->MassEdit();
    int step = 0;

    std::printf("Spin change in the weight adjustment: %d planes, %d points x %d directions, %d harmonics\n", bench::kPlanes, bench::kPoints, bench::kDirs, bench::kHarm);
    bench::PrintHeader();
    bench::TPair p;
    p.work = "spin change through the dialog, largest size";
    p.ours = [&] { mass->setValue(mass->value() + ((++step) % 2 ? 0.1 : -0.1)); };
    p.reference = [&] { plain.Run(m, sp, norm); };
    p.goal = 2;
    p.rounds = 21;
    bench::RunPair(p);
    std::printf("(checksum %.3f)\n", plain.sink);
    return 0;
}
