/*
 * Elementary arithmetic on TComplex values, with complex results written through z.
 */
#include "signal/Complex.h"

#include <cmath>

void MakeComplex(TComplex &z, double re, double im)
{
    z.Re = re;
    z.Im = im;
}

double ComplexAbs(const TComplex &z)
{
    return std::sqrt(z.Re * z.Re + z.Im * z.Im);
}

// z may be a or b, since each part depends only on like parts.
void ComplexAdd(const TComplex &a, const TComplex &b, TComplex &z)
{
    z.Re = a.Re + b.Re;
    z.Im = a.Im + b.Im;
}

void ComplexSub(const TComplex &a, const TComplex &b, TComplex &z)
{
    z.Re = a.Re - b.Re;
    z.Im = a.Im - b.Im;
}
