#pragma once
// Linear systems A*X = B by Gaussian elimination, matrices row by row: element (i, j) of an
// n x n matrix (1-based) at position (i-1)*n + j - 1 of the array.
#include "platform/Real48.h"
#include "signal/PolarVector.h"

// The largest systems the callers' arrays hold: 10922 reals (n <= 104), 5461 vectors (n <= 73).
constexpr int kMaxLinearSystem = 104;
constexpr int kMaxVectorSystem = 73;

// Real system in 6-byte reals; A and B are overwritten by the elimination. A row exchange
// happens only for a zero pivot. Returns false, with X all 0, for a singular matrix (a zero
// diagonal element left for the back substitution or a result that is no finite number),
// and for n outside 1..kMaxLinearSystem.
bool SolveLinearSystem(TReal48 *A, TReal48 *B, TReal48 *X, int n);

// The same elimination in polar arithmetic, without row exchanges. False when a pivot or the
// last diagonal element has amplitude 0, and for n outside 1..kMaxVectorSystem.
bool SolveVectorSystem(TPolarVector *A, TPolarVector *B, TPolarVector *X, int n);
