// ComplexFFT beside FFTW 3 on the same data: complex double, out-of-place plan made with
// FFTW_ESTIMATE once per length (planning is not timed). Only the transform call is timed;
// the copy of the input before each call is not. Run: build with -DKELTOR_BUILD_BENCH=ON and
// start bin/bench_fft.
#include "signal/FFT.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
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
        data = src;
        const auto t0 = std::chrono::steady_clock::now();
        ComplexFFT(data.data(), n);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(data.data());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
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
        for (int i = 0; i < n; ++i) {
            in[i][0] = src[size_t(i)].Re;
            in[i][1] = src[size_t(i)].Im;
        }
        const auto t0 = std::chrono::steady_clock::now();
        fftw_execute(plan);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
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

BENCHMARK(BM_ComplexFFT)->Apply(Lengths)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fftw)->Apply(Lengths)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
