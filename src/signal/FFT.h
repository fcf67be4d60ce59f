#pragma once
// Discrete Fourier transforms of the conversion engine. Both use the positive kernel and leave
// the result unscaled: the caller divides.
#include "signal/Complex.h"

// 2*pi and sin(60 degrees) as the complex transform uses them: every rotation, table and
// butterfly of ComplexFFT is computed from these two constants.
constexpr double kFftTwoPi = 6.283185;
constexpr double kFftSin60 = 0.8660254;

// data[0..n-1] := X(k) = sum over j of data[j] * e^(+2*pi*i*j*k/n), natural order, unscaled.
// Any n >= 1 (n < 1 does nothing); the cost grows with the largest prime factor of n.
void ComplexFFT(TComplex *data, int n);

// The transform of ComplexFFT for a power of two n over split arrays, with every rotation
// taken from the exact pi instead of the constants above: re[k] + i*im[k] := scale * sum over j
// of (window[j]*re[j] + i*im[j]) * e^(sign*2*pi*i*j*k/n), natural order. Progress, when set, is
// called as the work proceeds with the share just done, the shares of one call adding up to 1.
// An n that is no power of two leaves the arrays unchanged.
struct TSplitFft {
    int Sign = 1;
    const double *Window = nullptr;  // n factors for re[] before the transform, or none
    double Scale = 1.0;
    void (*Progress)(void *context, double share) = nullptr;
    void *Context = nullptr;
};
void SplitFFT(double *re, double *im, int n, const TSplitFft &how);

// SplitFFT of a real input re[0..n-1] (im is not read): the same transform of re + i*0 into
// re[k] + i*im[k], k = 0..n-1, the lines above n/2 the conjugates of those below, for about
// half the work: the even and odd samples go as one complex sequence of n/2 points through
// the transform of SplitFFT, whose lines are then separated and joined (for long n within its
// last pass). The results agree with SplitFFT's to rounding, not to the last bit. An n that is
// no power of two leaves the arrays unchanged.
void RealSplitFFT(double *re, double *im, int n, const TSplitFft &how);

// Radix-2 transform in single precision of re[] + i*im[]: kernel e^(sign*2*pi*i*j*k/n),
// natural order, unscaled. n must be a power of two; any other n leaves the arrays unchanged.
void FloatFFT(float *re, float *im, int n, int sign);

// ComplexFFT uses AVX2 and FMA where the processor has them. Switching them off (tests of
// the portable path) or on again; returns whether they are in use now.
bool SetFftSimd(bool enabled);

// With the vector passes on, some of them take four values per register where the processor
// has AVX-512, with the same results to the last bit. Switching that off (tests of the AVX2
// form) or on again; returns whether it is in use now.
bool SetFftWide(bool enabled);
