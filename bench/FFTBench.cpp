// ComplexFFT beside FFTW 3 (FFTW_MEASURE plans, out of place, made before timing) on the same
// data, for lengths of two, a mixed odd length and a prime. The copy of the input before each
// call is not timed.
#include "Paired.h"
#include "signal/FFT.h"

#include <fftw3.h>

#include <cstring>
#include <random>
#include <string>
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

struct TLength {
    int n;
    const char *name;
    double goal;
};

}  // namespace

int main()
{
    const TLength lengths[] = {{1 << 8, "2^8", 0},
                               {1 << 10, "2^10", 1.2},
                               {1 << 11, "2^11", 0},
                               {1 << 16, "2^16", 1.2},
                               {1 << 20, "2^20", 1.2},
                               {3 * 3 * 3 * 3 * 5 * 5 * 5 * 7, "3^4*5^3*7", 1.5},
                               {10007, "10007 (prime)", 4}};
    bench::PrintHeader();
    for (const TLength &L : lengths) {
        const int n = L.n;
        const std::vector<TComplex> src = Input(n);
        std::vector<TComplex> data = src;
        fftw_complex *in = fftw_alloc_complex(size_t(n));
        fftw_complex *out = fftw_alloc_complex(size_t(n));
        // The positive kernel, as ComplexFFT.
        fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_MEASURE);
        bench::TPair p;
        p.work = std::string("ComplexFFT N = ") + L.name;
        p.prepareOurs = [&] { std::memcpy(data.data(), src.data(), sizeof(TComplex) * size_t(n)); };
        p.ours = [&] { ComplexFFT(data.data(), n); };
        p.prepareReference = [&] { std::memcpy(in, src.data(), sizeof(TComplex) * size_t(n)); };
        p.reference = [&] { fftw_execute(plan); };
        p.goal = L.goal;
        p.rounds = 21;
        p.repeat = n <= 4096 ? 200 : n <= 100000 ? 10 : 2;
        bench::RunPair(p);
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
    return 0;
}
