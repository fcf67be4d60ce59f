#pragma once
// The complex number of the FFT and the conversion engine: two doubles, Re then Im.
struct TComplex {
    double Re = 0;
    double Im = 0;
};
static_assert(sizeof(TComplex) == 16, "arrays of TComplex are contiguous pairs of doubles");

void MakeComplex(TComplex &z, double re, double im);
double ComplexAbs(const TComplex &z);
void ComplexAdd(const TComplex &a, const TComplex &b, TComplex &z);
void ComplexSub(const TComplex &a, const TComplex &b, TComplex &z);
