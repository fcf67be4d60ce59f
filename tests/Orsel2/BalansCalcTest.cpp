// The balancing arithmetic on a synthetic linear rotor (vibration = influence coefficients x
// unbalance): the coefficients found again from the runs, the corrections that cancel the
// unbalance, a complex least-squares fit where there are more equations than planes, the
// singular systems and zero trial masses refused, the statistics of a control run, the residual
// and its efficiency, the weight adjustment's maps and the split of a weight onto two angles.
#include "BalansTestData.h"
#include "Orsel2/BalansCalc.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/WeightSplit.h"
#include "platform/DialogSeam.h"

#include <gtest/gtest.h>
#include <random>

using namespace baltest;

namespace {

using C = std::complex<double>;

// A rotor of P planes measured at points 1..N in the given directions over H harmonics.
struct TLinearRotor {
    // The counts must fit the fixed strides below: at most 14 points and 20 harmonics, with
    // directions numbered 1 to 3.
    int P, N, H;
    std::vector<int> dirs;
    std::vector<C> K;  // [p][pt][h][d]
    std::vector<C> U;  // unbalance per plane
    std::mt19937 gen;

    // The coefficients are drawn first and the unbalances after them from the same generator, so a
    // change in the number of draws changes the unbalance too. Tests compare with the rotor's own
    // values, not with fixed numbers.
    TLinearRotor(int planes, int points, int harmonics, std::vector<int> directions, unsigned seed)
        : P(planes), N(points), H(harmonics), dirs(std::move(directions)), gen(seed)
    {
        // The lower bounds keep the draws off zero: a coefficient is at least 0.2 and an unbalance
        // at least 5, so the relative tolerances used later have something to be relative to.
        std::uniform_real_distribution<double> a(0.2, 3), f(0, 2 * M_PI), u(5, 50);
        // Each plane gets 14 x 20 x 3 = 840 slots whatever N and H are, which lets one index
        // formula serve all shapes.
        K.resize(std::size_t(P * 14 * 20 * 3));
        for (C &k : K)
            k = std::polar(a(gen), f(gen));
        for (int p = 0; p < P; ++p)
            U.push_back(std::polar(u(gen), f(gen)));
    }
    // All four indices count from 1. For example k(1, 2, 3, 1) is slot (1 x 20 + 2) x 3 = 66, and
    // k(2, 1, 1, 1) is slot 840, the first one of plane 2.
    C &k(int p, int pt, int h, int d) { return K[std::size_t((((p - 1) * 14 + pt - 1) * 20 + h - 1) * 3 + d - 1)]; }
    // The vibration with the unbalance and the masses given (by plane) installed.
    C Vibration(int pt, int h, int d, const std::vector<C> &masses)
    {
        // The sum is linear in the masses, so masses equal to -U give zero vibration at every
        // point. That is the answer the calculation is expected to find.
        C v = 0;
        for (int p = 1; p <= P; ++p)
            v += k(p, pt, h, d) * (U[std::size_t(p - 1)] + masses[std::size_t(p - 1)]);
        return v;
    }
};

// Storing a value in the record rounds it, which is why the tests compare with small tolerances
// instead of exactly.
TPolarVector V(C c) { return ToPolar(c); }

// Every test gets a new model and an empty message list. Dialogs are answered by a script, so a
// refusal can be checked by its text without a user.
class BalansCalc : public ::testing::Test {
protected:
    std::unique_ptr<TBalansData> m = std::make_unique<TBalansData>(nullptr);
    QStringList messages;

    void SetUp() override
    {
        // The script captures this fixture, so it must not outlive it; TearDown puts an empty
        // script in its place.
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
    }
    void TearDown() override { SetDialogScript({}); }

    // The model of a protocol of the rotor's shape, its runs measured: zero run, then trial run p
    // with trial mass trial[p] in plane p and the earlier trial masses still in place.
    void Measure(TLinearRotor &rotor, const std::vector<C> &trial, bool retained = true)
    {
        // Planes take positions 1, 3, 5, 7, so a plane's number in the calculation differs from
        // its position from the second plane on: plane 2 stands at position 3. Flags go by
        // position, masses and corrections by plane number.
        std::vector<int> points, planes;
        for (int pt = 1; pt <= rotor.N; ++pt)
            points.push_back(pt);
        for (int p = 1; p <= rotor.P; ++p)
            planes.push_back(2 * p - 1);
        m->Header = Protokol(points, planes, std::max(0, (rotor.P - 1) / 2));
        for (int pt = 1; pt <= rotor.N; ++pt)
            for (int d = 1; d <= 3; ++d)
                m->Header.DirFlags[pt - 1][d - 1] = std::find(rotor.dirs.begin(), rotor.dirs.end(), d) != rotor.dirs.end();
        // The header is complete before InitRaschet is called, and the harmonic count, masses and
        // runs are set after it, so that the initialisation cannot overwrite them.
        m->InitRaschet(m->Raschet);
        m->Raschet.HarmCount = rotor.H;
        std::vector<C> installed(std::size_t(rotor.P), 0);
        // With trial masses a, b, c the third run carries (a, b, c) if they are retained and (0,
        // 0, c) if they are removed. Run 0 has no masses and gives the vibration of the unbalance
        // alone.
        for (int run = 0; run <= rotor.P; ++run) {
            if (run > 0) {
                if (!retained)
                    std::fill(installed.begin(), installed.end(), 0);
                installed[std::size_t(run - 1)] = trial[std::size_t(run - 1)];
                // The whole row is written for each trial run, zeros included, since the
                // calculation needs to know which earlier masses were still in place.
                for (int q = 1; q <= rotor.P; ++q)
                    m->Raschet.Mass(run, q) = V(installed[std::size_t(q - 1)]);
            }
            for (int pt = 1; pt <= rotor.N; ++pt)
                for (int h = 1; h <= rotor.H; ++h)
                    for (int d : rotor.dirs)
                        m->Raschet.Run(run, h, pt, d) = V(rotor.Vibration(pt, h, d, installed));
        }
    }
    void ControlRun(TLinearRotor &rotor, const std::vector<C> &masses)
    {
        // The control run is stored as run -1. Call this after Measure, which initialises the
        // record anew.
        m->Raschet.ControlRunFlag = 1;
        for (int q = 1; q <= rotor.P; ++q)
            m->Raschet.Mass(-1, q) = V(masses[std::size_t(q - 1)]);
        for (int pt = 1; pt <= rotor.N; ++pt)
            for (int h = 1; h <= rotor.H; ++h)
                for (int d : rotor.dirs)
                    m->Raschet.Run(-1, h, pt, d) = V(rotor.Vibration(pt, h, d, masses));
    }
    static std::vector<C> Trials(int P, unsigned seed)
    {
        // Magnitudes start at 10, so no trial mass is zero by chance; a zero one is refused by the
        // calculation and has its own test.
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> a(10, 40), f(0, 2 * M_PI);
        std::vector<C> t;
        for (int p = 0; p < P; ++p)
            t.push_back(std::polar(a(gen), f(gen)));
        return t;
    }
};

// A direct least-squares solution: QR by modified Gram-Schmidt, x = R^-1 Q^H b.
std::vector<C> LeastSquares(const std::vector<std::vector<C>> &rows, const std::vector<C> &b)
{
    // Needs at least as many rows as columns, and columns that are linearly independent: a
    // dependent column would leave a norm near zero to divide by. It shares no code with the
    // calculation, so the two can check each other.
    const std::size_t m = rows.size(), n = rows[0].size();
    std::vector<std::vector<C>> q(n, std::vector<C>(m));
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j)
            q[j][i] = rows[i][j];
    std::vector<std::vector<C>> r(n, std::vector<C>(n));
    for (std::size_t j = 0; j < n; ++j) {
        // Each projection is taken from the column as already reduced by the earlier ones. This is
        // what makes the method the modified form, and it loses less accuracy than projecting the
        // original column.
        for (std::size_t i = 0; i < j; ++i) {
            C dot = 0;
            // The conjugate makes this a true complex inner product. Without it the column (1, i)
            // would have the product 1 + i x i = 0 with itself.
            for (std::size_t e = 0; e < m; ++e)
                dot += std::conj(q[i][e]) * q[j][e];
            r[i][j] = dot;
            for (std::size_t e = 0; e < m; ++e)
                q[j][e] -= dot * q[i][e];
        }
        double norm = 0;
        // std::norm gives the squared magnitude, so the root is taken once, after the sum.
        for (const C &c : q[j])
            norm += std::norm(c);
        r[j][j] = std::sqrt(norm);
        for (C &c : q[j])
            c /= r[j][j];
    }
    std::vector<C> qb(n), x(n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t e = 0; e < m; ++e)
            qb[j] += std::conj(q[j][e]) * b[e];
    // Back substitution from the last unknown up. The index is unsigned, so it is tested before it
    // is decreased: with n = 3 the body sees 2, 1, 0 and the loop then ends.
    for (std::size_t i = n; i-- > 0;) {
        C s = qb[i];
        for (std::size_t j = i + 1; j < n; ++j)
            s -= r[i][j] * x[j];
        x[i] = s / r[i][i];
    }
    return x;
}

}  // namespace

struct TRotorShape {
    const char *Case;
    int P, N, H;
    std::vector<int> Dirs;
    bool Retained;
};

class BalansLinearRotor : public BalansCalc, public ::testing::WithParamInterface<TRotorShape> {};

// The coefficients must come from the runs and the recorded masses alone, since the rotor's own
// are never given to the model. The same model is used for five seeds, so each Measure must also
// replace what the previous seed left.
TEST_P(BalansLinearRotor, CoefficientsComeBackAndTheCorrectionsCancelTheUnbalance)
{
    const TRotorShape &s = GetParam();
    for (unsigned seed = 1; seed <= 5; ++seed) {
        TLinearRotor rotor(s.P, s.N, s.H, s.Dirs, seed);
        Measure(rotor, Trials(s.P, seed + 100), s.Retained);
        const TCalcStatus st = CalculateRaschet(*m);
        ASSERT_TRUE(st.Ok) << st.Message.toStdString();
        double worst = 0;
        for (int p = 1; p <= s.P; ++p)
            for (int pt = 1; pt <= s.N; ++pt)
                for (int h = 1; h <= s.H; ++h)
                    for (int d : s.Dirs)
                        worst = std::max(worst, std::abs(ToComplex(m->Raschet.Koeff(p, pt, h, d)) - rotor.k(p, pt, h, d)));
        EXPECT_LT(worst, 1e-9) << "seed " << seed;
        // The expected correction is -U, so correction and unbalance add up to nearly zero; the
        // bound is relative because the unbalances range from 5 to 50.
        for (int j = 1; j <= s.P; ++j)
            EXPECT_LT(std::abs(ToComplex(m->Raschet.Corrections[j - 1]) + rotor.U[j - 1]), 1e-8 * std::abs(rotor.U[j - 1])) << j;
        // The corrections leave nothing: every residual below 0.01 counts as zero.
        EXPECT_NEAR(m->Raschet.EfficiencyAll, 100, 1e-9);
        EXPECT_NEAR(m->Raschet.Efficiency1, 100, 1e-9);
        EXPECT_EQ(m->Raschet.Residual(1, 1, s.Dirs[0]), TPolarVector{});
        // Shows that there was vibration to remove, so the 100 percent above is not the result of
        // an empty calculation.
        EXPECT_GT(m->Raschet.InitVibr[0][std::size_t(s.Dirs[0] - 1)].ToDouble(), 0);
    }
}

// The equations number points x harmonics x directions. The first three shapes are square, with 1,
// 2 and 3 equations for as many planes; the last two have 54 equations for 4 planes and 80 for 2,
// and they can still be met exactly because the rotor is linear.
INSTANTIATE_TEST_SUITE_P(Shapes, BalansLinearRotor,
                         ::testing::Values(TRotorShape{"OnePlaneOnePoint", 1, 1, 1, {1}, true},
                                           TRotorShape{"SquareTwoByTwo", 2, 2, 1, {1}, true},
                                           TRotorShape{"TrialMassesRemoved", 3, 3, 1, {2}, false},
                                           TRotorShape{"FourPlanesManyEquations", 4, 6, 3, {1, 2, 3}, true},
                                           TRotorShape{"DampingTenHarmonics", 2, 4, 10, {1, 2}, true}),
                         [](const auto &info) { return std::string(info.param.Case); });

TEST_F(BalansCalc, OnePlaneOnePointIsTheTextbookCase)
{
    // K = (V1 - V0) / m and X = -V0 / K.
    m->Header = Protokol({1}, {1}, 0);
    m->Header.DirFlags[0] = {1, 0, 0};
    m->InitRaschet(m->Raschet);
    // The run changes by about 91.3, so K is about 91.3 / 20 = 4.56 and the correction about 80 /
    // 4.56 = 17.5 in size.
    const C v0 = std::polar(80.0, 0.5), v1 = std::polar(50.0, 2.0), mass = std::polar(20.0, 1.0);
    m->Raschet.Run(0, 1, 1, 1) = V(v0);
    m->Raschet.Run(1, 1, 1, 1) = V(v1);
    m->Raschet.Mass(1, 1) = V(mass);
    ASSERT_TRUE(Calculate(*m));
    const C k = (v1 - v0) / mass;
    EXPECT_LT(std::abs(ToComplex(m->Raschet.Koeff(1, 1, 1, 1)) - k), 1e-9);
    EXPECT_LT(std::abs(ToComplex(m->Raschet.Corrections[0]) + v0 / k), 1e-8);
}

// There are 20 complex equations for 3 unknowns. The expected solution comes from LeastSquares, a
// different route from the normal equations, so agreement is not a matter of shared arithmetic.
TEST_F(BalansCalc, TheOverdeterminedFitIsTheComplexLeastSquaresSolution)
{
    // Coefficients of three planes at 5 points x 2 directions x 2 harmonics, and a zero run that
    // no corrections cancel.
    TLinearRotor rotor(3, 5, 2, {1, 3}, 42);
    Measure(rotor, Trials(3, 7));
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> a(1, 30), f(0, 2 * M_PI);
    std::vector<std::vector<C>> rows;
    std::vector<C> rhs;
    for (int d : rotor.dirs)
        for (int pt = 1; pt <= 5; ++pt)
            for (int h = 1; h <= 2; ++h) {
                const C v = std::polar(a(gen), f(gen));
                // A random zero run does not fit the coefficients, so some residual must remain
                // whatever the corrections.
                m->Raschet.Run(0, h, pt, d) = V(v);
                std::vector<C> row;
                for (int p = 1; p <= 3; ++p)
                    row.push_back(ToComplex(m->Raschet.Koeff(p, pt, h, d)));
                rows.push_back(row);
                // The right side is read back from the record, so both solutions start from the
                // same rounded numbers.
                rhs.push_back(-ToComplex(m->Raschet.Run(0, h, pt, d)));
            }
    // Coefficients derived from the runs would change with the zero run just overwritten; this
    // kind takes those written below.
    m->Raschet.Kind = rkByKoeff;  // the coefficients as they are
    // The coefficients of the record are the rotor's (rounded to 6-byte reals).
    for (int p = 1; p <= 3; ++p)
        for (int pt = 1; pt <= 5; ++pt)
            for (int h = 1; h <= 2; ++h)
                for (int d : rotor.dirs)
                    m->Raschet.Koeff(p, pt, h, d) = V(rotor.k(p, pt, h, d));
    // The rows are gathered again now that the coefficients are in the record. The loops must run
    // in the same order as those that filled rhs, because a row and its right side are paired by
    // position.
    rows.clear();
    for (int d : rotor.dirs)
        for (int pt = 1; pt <= 5; ++pt)
            for (int h = 1; h <= 2; ++h) {
                std::vector<C> row;
                for (int p = 1; p <= 3; ++p)
                    row.push_back(ToComplex(m->Raschet.Koeff(p, pt, h, d)));
                rows.push_back(row);
            }
    ASSERT_TRUE(CalculateRaschet(*m).Ok);
    const std::vector<C> x = LeastSquares(rows, rhs);
    for (int j = 0; j < 3; ++j)
        EXPECT_LT(std::abs(ToComplex(m->Raschet.Corrections[j]) - x[j]), 1e-8 * std::abs(x[j])) << j;
    // Strictly between the two limits: the fit lowers the vibration but cannot cancel it.
    EXPECT_GT(m->Raschet.EfficiencyAll, 0);
    EXPECT_LT(m->Raschet.EfficiencyAll, 100);
}

TEST_F(BalansCalc, TwoDirectionsAQuarterTurnApartAreAFitNotAZeroSystem)
{
    // One plane, K = 1 at 0 degrees vertically and at 90 degrees transversely: without the
    // conjugate the normal equation would read 0 x X = ...
    m->Header = Protokol({1}, {1}, 0);
    m->Header.DirFlags[0] = {1, 1, 0};
    m->InitRaschet(m->Raschet);
    m->Raschet.Kind = rkByKoeff;
    // Vec takes an angle in degrees, whereas std::polar below takes radians.
    m->Raschet.Koeff(1, 1, 1, 1) = Vec(1, 0);
    m->Raschet.Koeff(1, 1, 1, 2) = Vec(1, 90);
    const C a = std::polar(4.0, 0.3), b = std::polar(2.0, -1.2);
    m->Raschet.Run(0, 1, 1, 1) = V(a);
    m->Raschet.Run(0, 1, 1, 2) = V(b);
    ASSERT_TRUE(CalculateRaschet(*m).Ok);
    // The normal equation is (1 x 1 + conj(i) x i) X = -(a + conj(i) b). Its left factor is 1 + 1
    // = 2, hence the division; without the conjugate it would be 1 - 1 = 0.
    const C expected = -(a + std::conj(C(0, 1)) * b) / 2.0;
    EXPECT_LT(std::abs(ToComplex(m->Raschet.Corrections[0]) - expected), 1e-9);
}

TEST_F(BalansCalc, SingularSystemsAreToldAndLeaveNoCorrections)
{
    TLinearRotor rotor(2, 2, 1, {1}, 5);
    Measure(rotor, Trials(2, 9));
    // Plane 2's coefficients a multiple of plane 1's: the two planes cannot be told apart.
    m->Raschet.Kind = rkByKoeff;
    for (int pt = 1; pt <= 2; ++pt)
        m->Raschet.Koeff(2, pt, 1, 1) = V(ToComplex(m->Raschet.Koeff(1, pt, 1, 1)) * C(0, 2));
    // A leftover value that the refused calculation must clear, so that old corrections are not
    // taken for new ones.
    m->Raschet.Corrections[0] = Vec(5, 5);
    EXPECT_FALSE(Calculate(*m));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(U("вырождена"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("P01, P02"))) << messages[0].toStdString();
    EXPECT_EQ(m->Raschet.Corrections[0], TPolarVector{});

    // A plane without any coefficient at the selected points.
    for (int pt = 1; pt <= 2; ++pt)
        m->Raschet.Koeff(2, pt, 1, 1) = TPolarVector{};
    // Such a plane gives a zero row and column in the normal equations, so its correction is
    // undetermined even though plane 1 could be solved alone.
    EXPECT_FALSE(CalculateRaschet(*m).Ok);
    // No plane selected at all.
    m->Raschet.PlaneFlags = {};
    const TCalcStatus none = CalculateRaschet(*m);
    EXPECT_FALSE(none.Ok);
    EXPECT_FALSE(none.Message.isEmpty());
}

TEST_F(BalansCalc, AZeroTrialMassIsRefusedNamingItsRun)
{
    TLinearRotor rotor(3, 2, 1, {1}, 8);
    Measure(rotor, Trials(3, 2));
    // A coefficient is a change of vibration divided by the trial mass, so a zero here would be a
    // division by zero. Run 3 still lists the mass of plane 2, so the entry of the plane's own run
    // is the one that counts.
    m->Raschet.Mass(2, 2) = TPolarVector{};
    EXPECT_FALSE(Calculate(*m));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(U("Пуск №02"))) << messages[0].toStdString();
    // Written as every other text writes the plane.
    EXPECT_TRUE(messages[0].contains(U("плоскости P02 "))) << messages[0].toStdString();
}

TEST_F(BalansCalc, AConsistentControlRunConfirmsEveryPlane)
{
    TLinearRotor rotor(3, 4, 2, {1, 2}, 11);
    Measure(rotor, Trials(3, 12));
    // The masses leave 0.1 of the unbalance in plane 1 and -0.1 in plane 2, so the control run has
    // vibration of its own and differs from the trial runs, yet follows the same coefficients.
    ControlRun(rotor, {-rotor.U[0] * 0.9, -rotor.U[1] * 1.1, -rotor.U[2]});
    ASSERT_TRUE(CalculateRaschet(*m).Ok);
    for (int p = 0; p < 3; ++p)
        EXPECT_NEAR(m->Raschet.Reliability[p].ToDouble(), 100, 1e-6) << p;
    for (int c = 0; c < 4; ++c)
        for (int d : {0, 1})
            EXPECT_NEAR(m->Raschet.NonLinearity[c][d].ToDouble(), 0, 1e-6);
    // Direction 3 was not measured and there is no fourth plane, so their places stay exactly zero
    // rather than small.
    EXPECT_EQ(m->Raschet.NonLinearity[0][2].ToDouble(), 0);
    EXPECT_GT(m->Raschet.Sensitivity[0].ToDouble(), 0);
    EXPECT_EQ(m->Raschet.Sensitivity[3].ToDouble(), 0);
}

TEST_F(BalansCalc, AControlRunThatDisagreesLowersReliabilityAndItsEstimateIsTaken)
{
    TLinearRotor rotor(2, 3, 1, {1}, 21);
    Measure(rotor, Trials(2, 22));
    // These masses cancel the unbalance, so the control run would be zero everywhere; the change
    // that follows puts a vibration at point 3 alone.
    ControlRun(rotor, {-rotor.U[0], -rotor.U[1]});
    // The rotor answers the control run with a plane-2 coefficient twice as large at point 3.
    m->Raschet.Run(-1, 1, 3, 1) = V(ToComplex(m->Raschet.Run(-1, 1, 3, 1)) + rotor.k(2, 3, 1, 1) * (-rotor.U[1]));
    ASSERT_TRUE(CalculateRaschet(*m).Ok);
    const double r1 = m->Raschet.Reliability[0].ToDouble(), r2 = m->Raschet.Reliability[1].ToDouble();
    EXPECT_LT(r2, 100);
    EXPECT_LT(r1, 100) << "plane 1's estimate at point 3 carries the difference too";
    // The plane with the lower reliability has its coefficients replaced by the control estimate
    // at all its points, not just at point 3 where the disagreement lies.
    const int worst = r1 < r2 ? 1 : 2;
    for (int pt = 1; pt <= 3; ++pt)
        EXPECT_EQ(m->Raschet.Koeff(worst, pt, 1, 1), m->Raschet.ControlKoeff(worst, pt, 1, 1)) << pt;
    EXPECT_GT(m->Raschet.NonLinearity[2][0].ToDouble(), 0);
    EXPECT_NEAR(m->Raschet.NonLinearity[0][0].ToDouble(), 0, 1e-6);
}

TEST_F(BalansCalc, APlaneLeftOutIsJudgedButHasNoSensitivity)
{
    TLinearRotor rotor(2, 2, 1, {1}, 31);
    Measure(rotor, Trials(2, 32));
    ControlRun(rotor, {-rotor.U[0], -rotor.U[1]});
    // The flag goes by position, but reliability and sensitivity go by plane number, so position 3
    // here is index 1 below.
    m->Raschet.PlaneFlags[2] = 0;  // plane P2 (position 3) out of the calculation
    ASSERT_TRUE(CalculateRaschet(*m).Ok);
    EXPECT_NEAR(m->Raschet.Reliability[1].ToDouble(), 100, 1e-6);
    EXPECT_EQ(m->Raschet.Sensitivity[1].ToDouble(), 0);
    EXPECT_GT(m->Raschet.Sensitivity[0].ToDouble(), 0);
}

TEST(BalansFold, AnglesFoldIntoHalfATurn)
{
    // The fold mirrors and keeps the sign: 190 becomes 360 - 190 = 170, not the -170 that wrapping
    // would give. Exactly 180 and -180 stay as they are.
    for (auto [in, out] : std::vector<std::pair<double, double>>{{190, 170}, {-190, -170}, {180, 180}, {-180, -180}, {100, 100}, {350, 10}, {-350, -10}})
        EXPECT_DOUBLE_EQ(FoldAngle(in), out) << in;
}

TEST_F(BalansCalc, AResidualAboveTheInitialVibrationIsANegativeEfficiency)
{
    TLinearRotor rotor(2, 2, 1, {1}, 41);
    Measure(rotor, Trials(2, 42));
    ASSERT_TRUE(CalculateRaschet(*m).Ok);
    // Masses that double the unbalance instead of taking it away.
    for (int j = 0; j < 2; ++j)
        m->Raschet.Corrections[j] = V(rotor.U[j]);
    // Only the residual is worked out again; a full calculation would replace the corrections just
    // set. With U added to U the vibration doubles, so the efficiency is (1 - 2) x 100 = -100.
    CalcResidual(*m);
    EXPECT_NEAR(m->Raschet.EfficiencyAll, -100, 1e-6);
    EXPECT_NEAR(m->Raschet.Efficiency1, -100, 1e-6);
    const double init = m->Raschet.InitVibr[0][0].ToDouble();
    EXPECT_NEAR(m->Raschet.ResidVibr[0][0].ToDouble(), 2 * init, 1e-6 * init);
    // The stored level is an RMS value, the amplitude divided by the root of 2, so an amplitude of
    // 10 counts as 7.07. With one harmonic there is nothing more to sum.
    EXPECT_NEAR(init, std::abs(rotor.Vibration(1, 1, 1, {0, 0})) / std::sqrt(2.0), 1e-6 * init);
    // The fourth place combines the directions, so with a single direction it must equal that
    // direction's own value.
    EXPECT_NEAR(m->Raschet.ResidVibr[0][3].ToDouble(), m->Raschet.ResidVibr[0][0].ToDouble(), 1e-9) << "one direction only";
    EXPECT_NEAR(m->Raschet.Residual(1, 1, 4).Amp.ToDouble(), m->Raschet.Residual(1, 1, 1).Amp.ToDouble(), 1e-6);
}

TEST_F(BalansCalc, TheWeightMapsAreTheResidualOfEachTrialSetting)
{
    TLinearRotor rotor(2, 3, 3, {1, 2}, 51);
    Measure(rotor, Trials(2, 52));
    ASSERT_TRUE(CalculateRaschet(*m).Ok);
    m->Raschet.NormIndex = 12;
    // Comes to 30 at 200 degrees whatever was calculated, which makes the mass step of plane 2
    // equal to 30 / 8 = 3.75.
    m->Raschet.Corrections[1] = Vec(ToComplex(m->Raschet.Corrections[1]).real() * 0 + 30, 200);
    const std::array<int, 14> sp = StrategyPoints(*m);
    EXPECT_EQ(sp[0], 1);
    EXPECT_EQ(sp[1], 2) << "plane P2 is nearest to point 2";
    TResidualEngine::TRms rms{};
    // Kept to show at the end that building the maps left the corrections as they were.
    TBalansRaschet before = m->Raschet;
    const TWeightMaps maps = ChangeRaschet(*m, sp, &rms);
    const auto after = m->Raschet.ResidVibr;
    // What CalcResidualRms gives for the corrections as they are.
    CalcResidualRms(*m);
    EXPECT_EQ(m->Raschet.ResidVibr, after);
    EXPECT_NEAR(rms[1][3], m->Raschet.ResidVibr[1][3].ToDouble(), 1e-9 * (1 + rms[1][3]));
    // Each colour is the residual at the strategy point with only that plane's mass or angle changed.
    int colours = 0;
    for (int j = 0; j < 2; ++j) {
        const TPolarVector kept = m->Raschet.Corrections[j];
        // The 16 cells cover zero to twice the mass, each judged at its middle. For a mass of 30
        // the first cell stands for 1.875 and the last for 58.125.
        const double step = kept.Amp.ToDouble() / 8;
        for (int i = 1; i <= 16; i += 5) {
            m->Raschet.Corrections[j] = Vec(i * step - step / 2, kept.Faza.ToDouble());
            CalcResidualRms(*m);
            EXPECT_EQ(maps.Mass[j][i - 1], VibrationColor(m->Raschet.ResidVibr[sp[j] - 1][3].ToDouble(), 45)) << j << " " << i;
        }
        // The 36 cells are 10 degrees apart and start at 0, so cell 8 stands for 70 degrees and
        // cell 36 for 350.
        for (int i = 1; i <= 36; i += 7) {
            m->Raschet.Corrections[j] = Vec(kept.Amp.ToDouble(), (i - 1) * 10);
            CalcResidualRms(*m);
            EXPECT_EQ(maps.Angle[j][i - 1], VibrationColor(m->Raschet.ResidVibr[sp[j] - 1][3].ToDouble(), 45)) << j << " " << i;
        }
        // Put back before the next plane is tried, because each map varies one plane while the
        // other keeps its correction.
        m->Raschet.Corrections[j] = kept;
        for (std::uint32_t c : maps.Angle[j])
            colours |= c == 255 ? 1 : c == 65280 ? 2 : 4;
    }
    EXPECT_EQ(before.Corrections, m->Raschet.Corrections);
    // With the limit at 45, a value above it gives 255 and one at 45 / 1.58, about 28.5, gives
    // 65280. The 40 lies between the two and gives 65535.
    EXPECT_EQ(VibrationColor(46, 45), 255u);
    EXPECT_EQ(VibrationColor(45 / 1.58, 45), 65280u);
    EXPECT_EQ(VibrationColor(40, 45), 65535u);
}

// ---------------------------------------------------------------- weight split

struct TSplitCase {
    // The masses are compared only for a split that succeeds, the message only for a refusal.
    const char *Case;
    double Mass, Phi, A1, A2;
    bool Ok;
    double M1, M2;
    const char *Message;
};

class BalansWeightSplit : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(BalansWeightSplit, SplitsOrRefuses)
{
    const TSplitCase &c = GetParam();
    const TWeightSplit s = SplitWeight(c.Mass, c.Phi, c.A1, c.A2);
    EXPECT_EQ(s.Ok, c.Ok) << s.Message.toStdString();
    if (c.Ok) {
        EXPECT_NEAR(s.Mass1, c.M1, 1e-6);
        EXPECT_NEAR(s.Mass2, c.M2, 1e-6);
    } else {
        EXPECT_EQ(s.Message, U(c.Message));
    }
}

// Each part is the weight times the sine of the angle from the other direction to it, over the
// sine between the two directions. AcrossZero spans 30 degrees with the weight in the middle: 10 x
// sin 15 / sin 30 = 5.176. Equal or opposite angles would make the divisor zero. In
// WeightOutsideTheAngles both angles are within 90 degrees of the weight, so the distance rule
// alone would let it pass.
INSTANTIATE_TEST_SUITE_P(
    Angles, BalansWeightSplit,
    ::testing::Values(TSplitCase{"QuarterTurnApart", 10, 45, 0, 90, true, 7.0710678, 7.0710678, ""},
                      TSplitCase{"AcrossZero", 10, 5, 350, 20, true, 5.1763809, 5.1763809, ""},
                      TSplitCase{"NearerTheFirstAngle", 10, 20, 0, 90, true, 10 * std::sin(70 * M_PI / 180), 10 * std::sin(20 * M_PI / 180), ""},
                      TSplitCase{"EqualAngles", 10, 45, 30, 30, false, 0, 0, "\"Угол 1\" не может быть равен \"Угол 2\""},
                      TSplitCase{"FirstAngleTooFar", 10, 0, 100, 350, false, 0, 0, "Не корректный \"Угол 1\""},
                      TSplitCase{"SecondAngleTooFar", 10, 0, 10, 250, false, 0, 0, "Не корректный \"Угол 2\""},
                      TSplitCase{"WeightOutsideTheAngles", 10, 80, 0, 60, false, 0, 0,
                                 "Угол груза должен лежать между \"Угол 1\" и \"Угол 2\""},
                      TSplitCase{"HalfATurnApart", 10, 90, 0, 180, false, 0, 0, "\"Угол 1\" и \"Угол 2\" не могут быть противоположны"}),
    [](const auto &info) { return std::string(info.param.Case); });
