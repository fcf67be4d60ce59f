#pragma once
// A complex value held as amplitude and phase in degrees, each a 6-byte real, with the
// arithmetic that balancing and harmonic work use: addition and subtraction by the law of
// cosines, multiplication and division in polar form. Every result that says so is
// normalised: an amplitude below VectorEps makes the zero vector, the phase goes into
// [0, 360] (360 itself stays 360).
#include "platform/Real48.h"

#include <QByteArray>

struct TPolarVector {
    static constexpr int Size = 12;

    TReal48 Amp;   // amplitude, not negative after normalisation
    TReal48 Faza;  // phase, degrees

    // Amp then Faza, six bytes each, as in the records that hold vectors.
    static TPolarVector FromBytes(const char *bytes);
    QByteArray ToBytes() const;
    bool operator==(const TPolarVector &) const = default;
};

// The amplitude below which a vector counts as zero (1e-10 as a 6-byte real).
extern const TReal48 VectorEps;
extern const TPolarVector ZeroVector;

void MakeVector(TPolarVector &r, double amp, double faza);
// While the phase is above 360 subtract 360, then while it is below 0 add 360.
TReal48 NormFaza(TReal48 &faza);
TReal48 NormFazaValue(TReal48 faza);
double NormFazaD(double faza);
void NormVector(TPolarVector &v);
void NegVector(TPolarVector &v);
// v := the zero vector (all 12 bytes 0) when its amplitude is below the threshold.
void ClearVectorBelow(TPolarVector &v, double threshold);
void AddVectors(TPolarVector &r, const TPolarVector &a, const TPolarVector &b);
void SubVectors(TPolarVector &r, const TPolarVector &a, const TPolarVector &b);
void MulVectors(TPolarVector &r, const TPolarVector &a, const TPolarVector &b);
// False, r unchanged, when b has amplitude 0.
bool DivVectors(TPolarVector &r, const TPolarVector &a, const TPolarVector &b);
// Arc cosine in radians by the arc tangent: 0 gives pi/2, a negative x adds pi.
TReal48 ArcCosReal(TReal48 x);

static_assert(sizeof(TPolarVector) == TPolarVector::Size, "vector arrays are contiguous 12-byte records");
