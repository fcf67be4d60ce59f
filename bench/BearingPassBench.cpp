// The bearing diagnosis's main pass over two signals of 262144 samples beside ten complex
// transforms of the same length by FFTW (the pass's own transform count; forward and backward in
// turn on one buffer, so no copy is timed), and one bearing transform beside one FFTW complex
// transform of the same samples. Rounds interleaved and repeated; ours / reference printed with its
// min and median. The envelope dialog is answered by a script, the defect search is left out (it is
// not installed here). Build with -DKELTOR_BUILD_BENCH=ON (and FFTW 3), run bin/bench_bearing.
#include "Paired.h"
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/BearingPass.h"
#include "Sabrel/DiagVars.h"
#include "platform/DialogSeam.h"
#include "signal/Ogib.h"

#include <fftw3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr int kN = 262144;

std::vector<double> Signal(unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 50);
    std::vector<double> x(kN);
    for (int i = 0; i < kN; ++i)
        x[size_t(i)] = 1000 * std::sin(2 * std::numbers::pi * 49.5 * i / 25600.0) + noise(rng);
    return x;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    TSabrelVars::SetSabrelBaseDir(tmp.path());
    DiagVars = std::make_unique<TACPVars>();
    SetDialogScript([](TDialogRequest &r) {
        if (r.Name != "OgibDlg")
            return int(mrOk);
        r.Fields["cbPolosa"] = 2;
        r.Fields["cbMinFrec"] = "2245";
        r.Fields["cbSposob"] = 3;
        r.Fields["meMaxFrecOgib"] = 500;
        r.Fields["chbAuto"] = true;
        return int(mrOk);
    });
    TWorkBlock work;
    work.AllX = kN;
    work.dX = 1 / 25600.0;
    work.SigR = std::make_shared<TSampleBlock>(Signal(1));
    work.SigO = std::make_shared<TSampleBlock>(Signal(2));

    fftw_complex *buffer = fftw_alloc_complex(kN);
    const fftw_plan forward = fftw_plan_dft_1d(kN, buffer, buffer, FFTW_FORWARD, FFTW_MEASURE);
    const fftw_plan backward = fftw_plan_dft_1d(kN, buffer, buffer, FFTW_BACKWARD, FFTW_MEASURE);
    auto fillBuffer = [&] {
        for (int i = 0; i < kN; ++i) {
            buffer[i][0] = (*work.SigR)[size_t(i)];
            buffer[i][1] = 0;
        }
    };
    fillBuffer();
    std::vector<double> re(kN), im(kN);

    bench::PrintHeader();
    bench::TPair pass;
    pass.work = "main pass, 2 x 262144 / 10 FFTW 262144";
    pass.ours = [&] {
        std::array<TBearingDiagResult, 2> r{};
        if (!RunBearingDiagPass(work, r))
            std::fprintf(stderr, "pass failed\n");
    };
    pass.prepareReference = fillBuffer;
    pass.reference = [&] {
        for (int k = 0; k < 5; ++k) {
            fftw_execute(forward);
            fftw_execute(backward);
        }
    };
    pass.goal = 2.0;
    pass.rounds = 7;
    bench::RunPair(pass);

    bench::TPair fft;
    fft.work = "BearingFft 262144 / FFTW 262144";
    fft.prepareOurs = [&] {
        std::copy(work.SigR->begin(), work.SigR->end(), re.begin());
        std::fill(im.begin(), im.end(), 0.0);
    };
    fft.ours = [&] { BearingFft(re.data(), im.data(), kN, 10); };
    fft.prepareReference = fillBuffer;
    fft.reference = [&] { fftw_execute(forward); };
    fft.goal = 1.5;
    fft.rounds = 15;
    bench::RunPair(fft);
    DiagVars.reset();
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
    fftw_free(buffer);
    return 0;
}
