// ComplexFFT beside FFTW 3 on the same data: complex double, out-of-place plan made with
// FFTW_ESTIMATE once per length (planning is not timed).
#include "signal/FFT.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

namespace {

std::vector<TComplex> Input(int n)
{
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<TComplex> v(static_cast<size_t>(n));
    for (auto &z : v)
        z = {d(gen), d(gen)};
    return v;
}

void BM_ComplexFFT(benchmark::State &state)
{
    const int n = int(state.range(0));
    const std::vector<TComplex> src = Input(n);
    std::vector<TComplex> data = src;
    ComplexFFT(data.data(), n);  // builds the plan of the length outside the timing
    for (auto _ : state) {
        state.PauseTiming();
        data = src;
        state.ResumeTiming();
        ComplexFFT(data.data(), n);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Fftw(benchmark::State &state)
{
    const int n = int(state.range(0));
    const std::vector<TComplex> src = Input(n);
    fftw_complex *in = fftw_alloc_complex(size_t(n));
    fftw_complex *out = fftw_alloc_complex(size_t(n));
    // The positive kernel, as ComplexFFT.
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i) {
            in[i][0] = src[size_t(i)].Re;
            in[i][1] = src[size_t(i)].Im;
        }
        state.ResumeTiming();
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

void Lengths(benchmark::internal::Benchmark *b)
{
    b->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Arg(3 * 3 * 3 * 3 * 5 * 5 * 5 * 7);
}

}  // namespace

BENCHMARK(BM_ComplexFFT)->Apply(Lengths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fftw)->Apply(Lengths)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
