/*
 * Tests two solvers of linear equations, one for real numbers and one for polar vectors with
 * amplitude and phase. Most checks choose a solution, build the right side from it and see whether
 * the solver finds it again; the others pass singular systems or sizes that must be refused with
 * false. Matrices are stored row by row in one flat array, element (i, j) at i * n + j.
 */
#include "signal/Solvers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

// Converting rounds each value to TReal48, so a test that needs consistent equations must read the
// rounded values back.
std::vector<TReal48> Reals(const std::vector<double> &v)
{
    std::vector<TReal48> r;
    for (double d : v)
        r.emplace_back(d);
    return r;
}

// In the third case the first elimination turns row 2 into (0 0 1), leaving a zero on the
// diagonal. The system is still solvable, but only after row 3 has been moved up.
TEST(SolveLinearSystem, ZeroPivotExchangesRows)
{
    struct Case {
        const char *name;
        int n;
        std::vector<double> a, b, x;
    };
    const Case cases[] = {
        {"swap", 2, {0, 1, 1, 0}, {2, 3}, {3, 2}},
        {"one", 1, {4}, {2}, {0.5}},
        {"zero pivot later", 3, {1, 1, 1, 1, 1, 2, 0, 3, 1}, {3, 4, 4}, {1, 1, 1}},
        {"diagonal", 3, {2, 0, 0, 0, 4, 0, 0, 0, -8}, {2, 2, 2}, {1, 0.5, -0.25}},
    };
    for (const Case &c : cases) {
        auto a = Reals(c.a), b = Reals(c.b);
        std::vector<TReal48> x(static_cast<size_t>(c.n));
        ASSERT_TRUE(SolveLinearSystem(a.data(), b.data(), x.data(), c.n)) << c.name;
        for (int i = 0; i < c.n; ++i)
            EXPECT_NEAR(x[size_t(i)].ToDouble(), c.x[size_t(i)], 1e-11) << c.name << " x" << i + 1;
    }
}

TEST(SolveLinearSystem, RecoversRandomWellConditionedSystems)
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> d(-1, 1);
    for (int n : {2, 5, 10, 30}) {
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<double> a(static_cast<size_t>(n * n)), xs(static_cast<size_t>(n)), b(static_cast<size_t>(n), 0.0);
            // Adding n puts each diagonal element at n - 1 or more, while the other n - 1 elements
            // of the row are at most 1 in size. This keeps the systems far from singular and the
            // error small.
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j)
                    a[size_t(i * n + j)] = d(gen) + (i == j ? n : 0);  // diagonally dominant
                xs[size_t(i)] = d(gen) * 10;
            }
            // The right side is computed from the rounded matrix, not from the original doubles.
            // Otherwise xs would solve a slightly different system from the one passed in.
            auto ar = Reals(a);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    b[size_t(i)] += ar[size_t(i * n + j)].ToDouble() * xs[size_t(j)];
            auto br = Reals(b);
            std::vector<TReal48> x(static_cast<size_t>(n));
            ASSERT_TRUE(SolveLinearSystem(ar.data(), br.data(), x.data(), n));
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(x[size_t(i)].ToDouble(), xs[size_t(i)], 1e-9) << "n " << n << " x" << i + 1;
        }
    }
}

// The last case has row 3 equal to row 1 plus row 2, and its right side fits too (1 + 2 = 3). It
// has endless solutions and must be reported just like a contradiction.
TEST(SolveLinearSystem, SingularSystemIsReported)
{
    struct Case {
        const char *name;
        int n;
        std::vector<double> a, b;
    };
    const Case cases[] = {
        {"zero matrix", 2, {0, 0, 0, 0}, {1, 1}},
        {"equal rows", 2, {1, 2, 1, 2}, {3, 4}},
        {"zero column", 3, {0, 1, 2, 0, 3, 4, 0, 5, 7}, {1, 2, 3}},
        {"dependent third row", 3, {1, 2, 3, 4, 5, 6, 5, 7, 9}, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        auto a = Reals(c.a), b = Reals(c.b);
        // The start value 7 shows that a failed call sets the unknowns to zero and does not leave
        // them as they were.
        std::vector<TReal48> x(static_cast<size_t>(c.n), TReal48(7.0));
        EXPECT_FALSE(SolveLinearSystem(a.data(), b.data(), x.data(), c.n)) << c.name;
        for (const TReal48 &v : x)
            EXPECT_EQ(v.ToDouble(), 0) << c.name;
    }
    std::vector<TReal48> one(1, TReal48(1.0)), x(1);
    EXPECT_FALSE(SolveLinearSystem(one.data(), one.data(), x.data(), 0));
    // The arrays have the full size for 105 unknowns, so the refusal concerns the count and not
    // the storage.
    std::vector<TReal48> big(static_cast<size_t>(105 * 105)), bb(105), bx(105);
    EXPECT_FALSE(SolveLinearSystem(big.data(), bb.data(), bx.data(), 105));
}

// Faza is in degrees and std::polar expects radians: amplitude 2 at 90 degrees becomes 2i.
std::complex<double> C(const TPolarVector &v)
{
    return std::polar(v.Amp.ToDouble(), v.Faza.ToDouble() * M_PI / 180);
}

// The inverse of C. std::arg gives -180 to 180 degrees and negative angles are moved up by a full
// turn, so -i has phase 270, not -90.
TPolarVector P(std::complex<double> z)
{
    TPolarVector v;
    double f = std::arg(z) * 180 / M_PI;
    if (f < 0)
        f += 360;
    MakeVector(v, std::abs(z), f);
    return v;
}

TEST(SolveVectorSystem, RecoversRandomComplexSystems)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> d(-1, 1);
    for (int n : {1, 2, 4, 8}) {
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<TPolarVector> a(static_cast<size_t>(n * n)), b(static_cast<size_t>(n)), x(static_cast<size_t>(n));
            std::vector<std::complex<double>> xs(static_cast<size_t>(n));
            // The diagonal has a real part of at least 2n - 1, and the other elements of a row
            // together stay below that, since each is at most about 1.42 in size. No pivot comes
            // near zero.
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j)
                    a[size_t(i * n + j)] = P({d(gen) + (i == j ? 2.0 * n : 0.0), d(gen)});
                xs[size_t(i)] = {d(gen) * 5, d(gen) * 5};
            }
            // The matrix is read back from its polar form here, so that xs solves the system as
            // stored.
            for (int i = 0; i < n; ++i) {
                std::complex<double> s = 0;
                for (int j = 0; j < n; ++j)
                    s += C(a[size_t(i * n + j)]) * xs[size_t(j)];
                b[size_t(i)] = P(s);
            }
            ASSERT_TRUE(SolveVectorSystem(a.data(), b.data(), x.data(), n));
            // Polar subtraction goes through an arc cosine, good to about six digits.
            for (int i = 0; i < n; ++i)
                EXPECT_LT(std::abs(C(x[size_t(i)]) - xs[size_t(i)]), 1e-5 * (1 + std::abs(xs[size_t(i)])))
                    << "n " << n << " x" << i + 1;
        }
    }
}

// Unlike the real solver, this one does not exchange rows. The first matrix, (0 1 / 1 1), has a
// solution but is refused because its first pivot is zero.
TEST(SolveVectorSystem, ZeroPivotIsReported)
{
    auto v = [](double amp, double faza) {
        TPolarVector r;
        MakeVector(r, amp, faza);
        return r;
    };
    struct Case {
        const char *name;
        int n;
        std::vector<TPolarVector> a;
    };
    // In the second case elimination subtracts twice 2 at 30 degrees from 4 at 30 degrees, which
    // leaves nothing on the last diagonal element.
    const Case cases[] = {
        {"first pivot zero", 2, {v(0, 0), v(1, 0), v(1, 0), v(1, 0)}},
        {"last diagonal cancels", 2, {v(1, 0), v(2, 30), v(2, 0), v(4, 30)}},
        {"single zero", 1, {v(0, 0)}},
    };
    for (const Case &c : cases) {
        auto a = c.a;
        std::vector<TPolarVector> b(static_cast<size_t>(c.n), v(1, 0)), x(static_cast<size_t>(c.n));
        EXPECT_FALSE(SolveVectorSystem(a.data(), b.data(), x.data(), c.n)) << c.name;
    }
    std::vector<TPolarVector> big(static_cast<size_t>(74 * 74)), bb(74), bx(74);
    EXPECT_FALSE(SolveVectorSystem(big.data(), bb.data(), bx.data(), 74));
}

}  // namespace
