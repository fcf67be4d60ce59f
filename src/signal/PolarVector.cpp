#include "signal/PolarVector.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A value as the 6-byte real a variable of that type would hold.
double R48(double v)
{
    return TReal48(v).ToDouble();
}

// Repeated subtraction keeps the rounding of the 6-byte steps for ordinary phases; far-off
// values are first brought near the range, so a huge phase cannot hang the loop.
double NormRange(double f, bool roundEachStep)
{
    if (!std::isfinite(f))
        return 0;
    if (f > 360.0 * 1e4 || f < -360.0 * 1e4)
        f = std::fmod(f, 360.0);
    while (f > 360)
        f = roundEachStep ? R48(f - 360) : f - 360;
    while (f < 0)
        f = roundEachStep ? R48(f + 360) : f + 360;
    return f;
}

}  // namespace

const TReal48 VectorEps(1e-10);
const TPolarVector ZeroVector{};

TPolarVector TPolarVector::FromBytes(const char *bytes)
{
    TPolarVector v;
    std::memcpy(v.Amp.Bytes.data(), bytes, 6);
    std::memcpy(v.Faza.Bytes.data(), bytes + 6, 6);
    return v;
}

QByteArray TPolarVector::ToBytes() const
{
    QByteArray b(Size, '\0');
    std::memcpy(b.data(), Amp.Bytes.data(), 6);
    std::memcpy(b.data() + 6, Faza.Bytes.data(), 6);
    return b;
}

void MakeVector(TPolarVector &r, double amp, double faza)
{
    r.Amp = TReal48(amp);
    r.Faza = TReal48(faza);
}

TReal48 NormFaza(TReal48 &faza)
{
    faza = TReal48(NormRange(faza.ToDouble(), true));
    return faza;
}

TReal48 NormFazaValue(TReal48 faza)
{
    return NormFaza(faza);
}

double NormFazaD(double faza)
{
    return NormRange(faza, false);
}

void NormVector(TPolarVector &v)
{
    if (v.Amp.ToDouble() < VectorEps.ToDouble())
        v = ZeroVector;
    else
        NormFaza(v.Faza);
}

void NegVector(TPolarVector &v)
{
    v.Faza = TReal48(v.Faza.ToDouble() + 180);
    NormVector(v);
}

void ClearVectorBelow(TPolarVector &v, double threshold)
{
    if (v.Amp.ToDouble() < threshold)
        v = ZeroVector;
}

TReal48 ArcCosReal(TReal48 x)
{
    const double v = x.ToDouble();
    if (v == 0)
        return TReal48(kPi / 2);
    double a = std::atan(std::sqrt(std::fabs(1 - v * v)) / v);
    if (v < 0)
        a += kPi;
    return TReal48(a);
}

namespace {

// The law of cosines shared by the sum and the difference; 'sum' selects the angle
// pi - d of a + b or the angle d of a - b, and the sign rule of each.
void LawOfCosines(TPolarVector &r, const TPolarVector &a, const TPolarVector &b, bool sum)
{
    const double aa = a.Amp.ToDouble(), ba = b.Amp.ToDouble();
    const double af = a.Faza.ToDouble(), bf = b.Faza.ToDouble();
    const double d = R48(std::fabs(af - bf) * kPi / 180);
    const double s2 = R48(aa * aa + ba * ba - 2 * aa * ba * std::cos(sum ? kPi - d : d));
    if (!(s2 > 0)) {
        r = ZeroVector;
        return;
    }
    const double s = std::sqrt(s2);
    double alpha = ArcCosReal(TReal48((s2 + aa * aa - ba * ba) / (2 * s * aa))).ToDouble();
    const bool turned = (d < kPi && af > bf) || (d > kPi && af < bf);
    // The sum turns away from a towards b: negative in the 'turned' case; the difference
    // turns the other way.
    if (turned == sum)
        alpha = -alpha;
    r.Amp = TReal48(s);
    r.Faza = TReal48(af + alpha * 180 / kPi);
    NormVector(r);
}

}  // namespace

void AddVectors(TPolarVector &r, const TPolarVector &a, const TPolarVector &b)
{
    if (a.Amp.ToDouble() == 0) {
        r = b;
        return;
    }
    LawOfCosines(r, a, b, true);
}

void SubVectors(TPolarVector &r, const TPolarVector &a, const TPolarVector &b)
{
    if (a.Amp.ToDouble() == 0) {
        r = b;
        NegVector(r);
        return;
    }
    LawOfCosines(r, a, b, false);
}

void MulVectors(TPolarVector &r, const TPolarVector &a, const TPolarVector &b)
{
    r.Amp = TReal48(a.Amp.ToDouble() * b.Amp.ToDouble());
    r.Faza = TReal48(a.Faza.ToDouble() + b.Faza.ToDouble());
    NormVector(r);
}

bool DivVectors(TPolarVector &r, const TPolarVector &a, const TPolarVector &b)
{
    if (b.Amp.ToDouble() == 0)
        return false;
    r.Amp = TReal48(a.Amp.ToDouble() / b.Amp.ToDouble());
    r.Faza = TReal48(a.Faza.ToDouble() - b.Faza.ToDouble());
    NormVector(r);
    return true;
}
