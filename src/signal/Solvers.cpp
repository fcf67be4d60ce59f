/*
 * Both solvers reduce A to upper triangular form, apply the same row operations to B, then find X
 * from the last unknown back to the first. Callers that still need A or B must keep copies. After
 * a failed division the polar solver returns at once, with A and B possibly changed and X possibly
 * part filled.
 */
#include "signal/Solvers.h"

#include <cmath>
#include <utility>

namespace {

double R48(double v)
{
    return TReal48(v).ToDouble();
}

}  // namespace

bool SolveLinearSystem(TReal48 *A, TReal48 *B, TReal48 *X, int n)
{
    if (n < 1 || n > kMaxLinearSystem || !A || !B || !X)
        return false;
    auto a = [&](int i, int j) -> TReal48 & { return A[(i - 1) * n + (j - 1)]; };
    for (int k = 1; k <= n - 1; ++k) {
        if (a(k, k).ToDouble() == 0) {
            int j = k + 1;
            while (j <= n && a(j, k).ToDouble() == 0)
                ++j;
            // The zero stays on the diagonal, and back substitution then reports the matrix as
            // singular.
            if (j > n)
                continue;  // nothing to eliminate in this column
            // Columns left of k are already eliminated and never read again, so they are not
            // exchanged.
            for (int l = k; l <= n; ++l)
                std::swap(a(k, l), a(j, l));
            std::swap(B[k - 1], B[j - 1]);
        }
        const double pivot = a(k, k).ToDouble();
        for (int i = k + 1; i <= n; ++i) {
            if (a(i, k).ToDouble() == 0)
                continue;
            // For rows (2 1 | 5) and (4 5 | 13) the factor is 2, the second row becomes (0 3 | 3),
            // and back substitution gives X = (2, 1).
            const double f = R48(a(i, k).ToDouble() / pivot);
            for (int l = k; l <= n; ++l)
                a(i, l) = TReal48(a(i, l).ToDouble() - f * a(k, l).ToDouble());
            B[i - 1] = TReal48(B[i - 1].ToDouble() - f * B[k - 1].ToDouble());
        }
    }
    // Back substitution; a zero diagonal means the matrix is singular.
    bool ok = true;
    for (int i = n; i >= 1 && ok; --i) {
        const double diag = a(i, i).ToDouble();
        double s = B[i - 1].ToDouble();
        for (int l = i + 1; l <= n; ++l)
            s -= a(i, l).ToDouble() * X[l - 1].ToDouble();
        const double x = diag != 0 ? s / diag : 0;
        // A value beyond the range of the 6-byte real would be stored saturated: no solution.
        if (diag == 0 || !std::isfinite(x) || std::fabs(x) > 1.7e38)
            ok = false;
        else
            X[i - 1] = TReal48(x);
    }
    if (!ok) {
        // Wipes unknowns already found, so no partial solution remains.
        for (int i = 0; i < n; ++i)
            X[i] = TReal48();
    }
    return ok;
}

bool SolveVectorSystem(TPolarVector *A, TPolarVector *B, TPolarVector *X, int n)
{
    if (n < 1 || n > kMaxVectorSystem || !A || !B || !X)
        return false;
    auto a = [&](int i, int j) -> TPolarVector & { return A[(i - 1) * n + (j - 1)]; };
    TPolarVector f, t;
    for (int i = 1; i <= n - 1; ++i) {
        for (int r = i + 1; r <= n; ++r) {
            // The factor is kept in f because the loop below overwrites a(r, i) first.
            if (!DivVectors(f, a(r, i), a(i, i)))
                return false;
            for (int l = i; l <= n; ++l) {
                MulVectors(t, a(i, l), f);
                // The result is also the first operand, so SubVectors has to work in place.
                SubVectors(a(r, l), a(r, l), t);
            }
            MulVectors(t, B[i - 1], f);
            SubVectors(B[r - 1], B[r - 1], t);
        }
    }
    // For n = 1 this division is the whole solution.
    if (!DivVectors(X[n - 1], B[n - 1], a(n, n)))
        return false;
    for (int p = n - 1; p >= 1; --p) {
        TPolarVector s = B[p - 1];
        for (int l = p + 1; l <= n; ++l) {
            MulVectors(t, a(p, l), X[l - 1]);
            SubVectors(s, s, t);
        }
        if (!DivVectors(X[p - 1], s, a(p, p)))
            return false;
    }
    return true;
}
