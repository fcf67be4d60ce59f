// The electrical machine rules on hand-filled objects: the generator (161) and the induction
// motor (162) with its slip, pole-pass sidebands and rotor bars.
#include "RuleTestSupport.h"

#include "diagnosis/RuleSupport.h"

using namespace diagtest;
using namespace ruletest;

TEST(DiagRules, InductionMotorSlip)
{
    struct Case {
        double rpm, s;
        int e;
    } cases[] = {
        {1470, 30, 2}, {2990, 10, 1}, {1500, 0, 2}, {2999.5, 0.5, 1}, {700, 50, 4}, {600, 0, 5}, {740, 10, 4}, {0, 0, 0}, {-5, 0, 0},
    };
    for (const Case &c : cases) {
        const diagrules::TSlip slip = diagrules::InductionSlip(c.rpm);
        EXPECT_DOUBLE_EQ(slip.S, c.s) << c.rpm;
        EXPECT_EQ(slip.E, c.e) << c.rpm;
    }
}

TEST(DiagRules, Generator161)
{
    // 25 Hz shaft (1500 rpm), so 100 Hz is 4x: lines at 1x..4x.
    struct Case {
        const char *name;
        double BT1, BT2, wV100, wP100, w1;
        int flag111;
        int flag;
        TCell cell;
    } cases[] = {
        {"vertical dominant", 1, 0.5, 0.6, 0.25, 0, 0, 1, {57, 74, 74, 74, 22}},
        {"transverse dominant", 0.5, 1, 0.25, 0.6, 0, 0, 5, {57, 74, 74, 74, 22}},
        {"neither dominates", 1, 1, 0.5, 0.5, 0, 0, 0, {0, 0, 0, 0, 0}},
        {"vertical and combined", 1, 0.5, 0.6, 0.25, 0.2, 0, 3, {83, 108, 108, 108, 32}},
        {"transverse and combined", 0.5, 1, 0.25, 0.6, 0.2, 0, 7, {83, 108, 108, 108, 32}},
        {"misalignment at the point", 1, 0.5, 0.6, 0.25, 0.2, 1, 0, {0, 0, 0, 0, 0}},
        {"score 100", 0.6, 0.25, 0.6, 0.25, 0, 0, 3, {100, 130, 130, 130, 39}},
        {"no band weight: score 0", 0, 0, 0.6, 0.25, 0, 0, 2, {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Fill(diag, 1, 25, 0.5, {25, 50, 75, 100});
        Levels(diag, 1, 2);
        diag.BandWeight(1, 1) = c.BT1;
        diag.BandWeight(1, 2) = c.BT2;
        Peak(diag, 1, 1, 100, 1, 0, c.wV100);
        Peak(diag, 1, 2, 100, 1, 0, c.wP100);
        if (c.w1 > 0) {
            Peak(diag, 1, 1, 25, 1, 0, c.w1);
            Peak(diag, 1, 2, 25, 1, 0, c.w1);
        }
        diag.Flags(1, 111) = std::uint8_t(c.flag111);
        psp::TPspFile psp = Passport(1, {});
        diag.Rule161(Item({1, 1}), psp, 1);
        EXPECT_EQ(diag.Flags(1, 161), c.flag) << c.name;
        EXPECT_EQ(CellOf(diag, 1, 161), c.cell) << c.name;
    }
}

namespace {

// An induction motor of one point with its 1x line at F Hz and line step `step`.
struct TMotor {
    TAgregatDiag diag;
    TMotor(double F, double step, const std::vector<double> &grid)
    {
        Fill(diag, 1, F, step, grid);
        Levels(diag, 1, 2);
        diag.PointNorm[1] = 4;
    }
    void Both(double f, double amp, double weight)
    {
        Peak(diag, 1, 1, f, amp, 0, weight);
        Peak(diag, 1, 2, f, amp, 0, weight);
    }
    void Run(int shaft = 1)
    {
        psp::TPspFile psp = Passport(1, {});
        diag.Rule162(Item({1, 1}), psp, shaft);
    }
};

}  // namespace

TEST(DiagRules, InductionMotorMainsAndPolePass162)
{
    // 1x at 24.5 Hz: 1470 rpm, slip 30 rpm, 2 pole pairs, pole pass m = 2 Hz; the sidebands are
    // resolved when 0.5 Hz spans two line steps.
    const std::vector<double> grid = {22.5, 24.5, 26.5, 49, 73.5, 98, 99, 100, 101, 102};
    struct Case {
        const char *name;
        double step;
        double sideband;  // distance of the 100 Hz sidebands
        double amp100;    // against a norm of 4
        int flag111;
        int flag;
        TCell cell;
    } cases[] = {
        {"pole-pass sidebands at 100 +- 2 Hz", 0.25, 2, 1, 0, 2, {70, 56, 56, 56, 17}},
        {"sidebands at another distance", 0.25, 1, 1, 0, 0, {0, 0, 0, 0, 0}},
        {"the slip not resolved by the line step", 0.3, 2, 1, 0, 0, {0, 0, 0, 0, 0}},
        {"misalignment blocks mains and combined", 0.25, 2, 2, 1, 0, {0, 0, 0, 0, 0}},
        {"the mains block as well (vertical dominance fails)", 0.25, 2, 2, 0, 2, {70, 56, 56, 56, 17}},
    };
    for (const Case &c : cases) {
        TMotor m(24.5, c.step, grid);
        m.Both(24.5, 1.5, 0.4);
        m.Both(100, c.amp100, 0.3);
        m.Both(100 - c.sideband, 0.2, 0.05);
        m.Both(100 + c.sideband, 0.2, 0.05);
        m.diag.Flags(1, 111) = std::uint8_t(c.flag111);
        m.Run();
        EXPECT_EQ(m.diag.Flags(1, 162), c.flag) << c.name;
        EXPECT_EQ(CellOf(m.diag, 1, 162), c.cell) << c.name;
    }

    // A motor at 2990 rpm: slip 10 rpm, one pole pair, m = 1/3 Hz.
    const double F = 2990.0 / 60;
    TMotor fast(F, 0.05, {F, 100 - 1.0 / 3, 100, 100 + 1.0 / 3});
    fast.Both(F, 1.5, 0.4);
    fast.Both(100, 1, 0.3);
    fast.Both(100 - 1.0 / 3, 0.2, 0.05);
    fast.Both(100 + 1.0 / 3, 0.2, 0.05);
    fast.Run();
    EXPECT_EQ(fast.diag.Flags(1, 162), 2);

    // The mains block with both 100 Hz amplitudes at half the norm: dominance decides.
    TMotor mains(24.5, 0.25, grid);
    mains.diag.BandWeight(1, 2) = 0.5;
    mains.Both(100, 2, 0);
    Peak(mains.diag, 1, 1, 100, 2, 0, 1);
    Peak(mains.diag, 1, 2, 100, 2, 0, 0.5);
    mains.Run();
    EXPECT_EQ(mains.diag.Flags(1, 162), 1);
    EXPECT_EQ(CellOf(mains.diag, 1, 162), (TCell{100, 80, 80, 80, 24}));
}

TEST(DiagRules, InductionMotorRotorBars162)
{
    // 1x at 24.5 Hz, m = 2 Hz: pole-pass sidebands around 1x..3x in both radial directions. The
    // order count holds for D1 = 2 Hz and fails for D2 = 6 Hz (only the vertical 1x has them), so
    // i = 2 and the flag takes 20. The largest vertical sideband (0.9 at 1x + 6 Hz) against the
    // 1x amplitude of 1.5 scores 60.
    const std::vector<double> grid = {18.5, 22.5, 24.5, 26.5, 30.5, 43, 47, 49, 51, 55, 67.5, 71.5, 73.5, 75.5, 79.5};
    for (const int flag111 : {0, 1}) {
        TMotor m(24.5, 0.25, grid);
        m.Both(24.5, 1.5, 0.4);
        m.Both(49, 1, 0.2);
        m.Both(73.5, 1, 0.1);
        for (double f : {22.5, 26.5, 47.0, 51.0, 71.5, 75.5})
            m.Both(f, 0.3, 0.02);
        Peak(m.diag, 1, 1, 18.5, 0.3, 0, 0.02);
        Peak(m.diag, 1, 1, 30.5, 0.9, 0, 0.02);
        m.diag.Flags(1, 111) = std::uint8_t(flag111);  // the rotor verdict does not care
        m.Run();
        EXPECT_EQ(m.diag.Flags(1, 162), 20) << flag111;
        EXPECT_EQ(CellOf(m.diag, 1, 162), (TCell{60, 48, 48, 48, 14})) << flag111;
    }
    // Without the transverse 3x line the rotor block does not start.
    TMotor m(24.5, 0.25, grid);
    m.Both(24.5, 1.5, 0.4);
    m.Both(49, 1, 0.2);
    Peak(m.diag, 1, 1, 73.5, 1, 0, 0.1);
    for (double f : {22.5, 26.5, 47.0, 51.0, 71.5, 75.5})
        m.Both(f, 0.3, 0.02);
    m.Run();
    EXPECT_EQ(m.diag.Flags(1, 162), 0);
    // A point of another shaft is not judged.
    TMotor other(24.5, 0.25, grid);
    other.Both(24.5, 1.5, 0.4);
    other.diag.PointShaft[1] = 2;
    other.Run();
    EXPECT_EQ(CellOf(other.diag, 1, 162), (TCell{0, 0, 0, 0, 0}));
}
