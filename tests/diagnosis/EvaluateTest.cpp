// The evaluation pass on hand-filled objects: the order in which the rules are called, and the
// shares of each point's vibration.
#include "DiagTestSupport.h"

#include <QTemporaryDir>

using namespace diagtest;

namespace {

// Records every rule call instead of running the rules; a call may leave cells behind.
struct TSpyDiag : TAgregatDiag {
    // Calls and Lengths grow by one entry per call, so the same index in both belongs to the same
    // call.
    std::vector<std::pair<int, int>> Calls;  // (code, shaft)
    std::vector<int> Lengths;
    std::function<void(int code, int shaft)> OnCall;
    // Evaluate() reaches the rules through this virtual function, so the override sees the codes
    // and shafts in the real order. It reports success for each code it is given.
    bool CallRule(int code, const TPspItem &item, psp::TPspFile &, int shaft) override
    {
        Calls.push_back({code, shaft});
        Lengths.push_back(item.Length);
        // OnCall is optional; calling an empty std::function would throw.
        if (OnCall)
            OnCall(code, shaft);
        return true;
    }
};

using TCell = std::array<int, 5>;

// Fixes the order of the five numbers used in all cells below: degree, overall share, then the
// vertical, transverse and axial shares.
TCell CellOf(const TAgregatDiag &diag, int p, int code)
{
    const TDiagCell c = diag.Results(p, code);
    return {c.Degree, c.Share, c.V, c.P, c.O};
}

// The casts are needed because braces do not allow narrowing from int. Values have to lie in
// 0..255, since a larger one would wrap.
void SetCell(TAgregatDiag &diag, int p, int code, TCell v)
{
    diag.Results(p, code) = {std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2]), std::uint8_t(v[3]), std::uint8_t(v[4])};
}

}  // namespace

// Codes ascend, and within a code the shafts ascend. Shafts with speed 0 are passed over. The gear
// codes 146 and 147 are called once, with the first running shaft: shaft 1 in the first case,
// shaft 3 in the second.
TEST(DiagEvaluate, RulesRunByAscendingCodeOverTheRunningShaftsAndGearStagesOnce)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("M.PSP");
    WriteFile(path, PassportBytes(2, {{111, Bytes({1, 2})},
                                      {121, Bytes({1, 2})},  // a code without a rule
                                      {141, Bytes({1, 2, 3})},
                                      {146, Bytes({1})},
                                      {147, Bytes({2})},
                                      {177, Bytes({1, 1})},
                                      {200, Bytes({1, 2})}}));
    struct Case {
        const char *name;
        std::array<double, 3> speeds;
        std::vector<std::pair<int, int>> calls;
    } cases[] = {
        {"shafts 1 and 3 run", {25, 0, 50}, {{111, 1}, {111, 3}, {141, 1}, {141, 3}, {146, 1}, {147, 1}, {177, 1}, {177, 3}}},
        {"only shaft 3 runs", {0, 0, 50}, {{111, 3}, {141, 3}, {146, 3}, {147, 3}, {177, 3}}},
        {"no shaft runs", {0, 0, 0}, {}},
    };
    for (const Case &c : cases) {
        TSpyDiag diag;
        ASSERT_TRUE(diag.Allocate(2, 3, 0));
        for (int s = 1; s <= 3; ++s)
            diag.ShaftFreq[s] = c.speeds[std::size_t(s - 1)];
        diag.PspFileName = path;
        ASSERT_TRUE(diag.Evaluate()) << c.name;
        EXPECT_EQ(diag.Calls, c.calls) << c.name;
        // The item handed to the first rule is item 111 of the passport, which holds two bytes.
        if (!diag.Lengths.empty())
            EXPECT_EQ(diag.Lengths[0], 2) << c.name;
    }
    EXPECT_TRUE(TAgregatDiag::HasRule(147));
    EXPECT_FALSE(TAgregatDiag::HasRule(121));
    EXPECT_FALSE(TAgregatDiag::HasRule(200));
    // Every registered rule can be called; the codes without one are refused.
    TAgregatDiag plain;
    ASSERT_TRUE(plain.Allocate(1, 1, 0));
    std::optional<psp::TPspFile> file = OpenPspFile(path);
    ASSERT_TRUE(file);
    int rules = 0;
    // Here the real rules run, on an object without lines and with an empty item, so they also
    // have to cope with that. The count below has to follow when a rule is added or removed.
    for (int code = 101; code <= 200; ++code)
        if (plain.CallRule(code, TPspItem(), *file, 1))
            ++rules;
    EXPECT_EQ(rules, 26);
}

TEST(DiagEvaluate, APassportThatNoLongerOpensChangesNothing)
{
    TSpyDiag diag;
    ASSERT_TRUE(diag.Allocate(1, 1, 0));
    diag.ShaftFreq[1] = 25;
    // Stands for the result of an earlier evaluation. It has to survive, so the passport must be
    // opened before any cell or flag is cleared.
    SetCell(diag, 1, 141, {50, 50, 50, 50, 50});
    diag.Flags(1, 141) = 1;
    diag.PspFileName = QStringLiteral("/nonexistent/M.PSP");
    EXPECT_FALSE(diag.Evaluate());
    EXPECT_TRUE(diag.Calls.empty());
    EXPECT_EQ(CellOf(diag, 1, 141), (TCell{50, 50, 50, 50, 50}));
    EXPECT_EQ(diag.Flags(1, 141), 1);

    TAgregatDiag empty;
    EXPECT_FALSE(empty.Evaluate());
}

TEST(DiagEvaluate, SharesOfAPoint)
{
    // In the first case the normal and unexplained shares leave 45 in each column, which the
    // defects divide in proportion to their incoming shares. Overall 30 : 10 gives 33.75 and
    // 11.25, so 34 and 11; vertical 70 : 12 gives 38 and 7. In the second case 30 is left and
    // vertical 50 : 10 gives 25 and 5. The 5 becomes 0 and is not handed on, so that column adds
    // up to 95.
    struct Case {
        const char *name;
        std::array<double, 3> rms;
        double norm;
        bool typeS;
        std::vector<std::pair<int, TCell>> in;
        TCell normal, unexplained;
        std::vector<std::pair<int, TCell>> out;
    } cases[] = {
        {"two defects",
         {5.0, 3.5, 2.5},
         3.0,
         false,
         {{141, {36, 30, 70, 40, 12}}, {111, {9, 10, 12, 60, 44}}},
         {0, 21, 18, 22, 25},
         {0, 34, 37, 33, 30},
         {{141, {36, 34, 38, 18, 10}}, {111, {9, 11, 7, 27, 35}}}},
        {"a direction share of 5 % is dropped",
         {4, 3, 2},
         4.5,
         false,
         {{141, {16, 60, 50, 40, 10}}, {111, {4, 20, 10, 30, 20}}},
         {0, 40, 34, 38, 47},
         {0, 30, 36, 32, 23},
         {{141, {16, 22, 25, 17, 10}}, {111, {4, 8, 0, 13, 20}}}},
        {"a point of type S at most at 0.1 x norm has no normal share",
         {1, 1, 1},
         20,
         true,
         {{141, {25, 50, 50, 50, 50}}},
         {0, 0, 0, 0, 0},
         {0, 50, 50, 50, 50},
         {{141, {25, 50, 50, 50, 50}}}},
        {"another point at most at 0.3 x norm is all normal",
         {1, 1, 1},
         20,
         false,
         {{141, {25, 50, 50, 50, 50}}},
         {0, 100, 100, 100, 100},
         {0, 0, 0, 0, 0},
         {{141, {25, 0, 0, 0, 0}}}},
        {"no degree: the cells stay as the rules left them",
         {5, 4, 3},
         1,
         false,
         {{141, {0, 40, 30, 20, 10}}},
         {0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0},
         {{141, {0, 40, 30, 20, 10}}}},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        ASSERT_TRUE(diag.Allocate(1, 1, 0));
        for (int d = 1; d <= 3; ++d)
            diag.DirRms(1, d) = c.rms[std::size_t(d - 1)];
        diag.PointNorm[1] = c.norm;
        for (auto &[code, cell] : c.in)
            SetCell(diag, 1, code, cell);
        // Called directly, without Evaluate(), so no passport is needed and the type is passed in.
        // With a norm of 20 the limits are 0.1 x 20 = 2 for type S and 0.3 x 20 = 6 for the
        // others; 1 mm/s is below both.
        diag.NormalizePoint(1, c.typeS);
        EXPECT_EQ(CellOf(diag, 1, 101), c.normal) << c.name;
        EXPECT_EQ(CellOf(diag, 1, 102), c.unexplained) << c.name;
        for (auto &[code, cell] : c.out)
            EXPECT_EQ(CellOf(diag, 1, code), cell) << c.name << " " << code;
    }
}

TEST(DiagEvaluate, PointTypeFromItem51AndFlagsWithoutShareCleared)
{
    // Sliding-bearing points are written 'S' or 's'; both are of type S. Every point at 1 mm/s
    // against a norm of 20: type S has no normal share, the others all normal.
    QTemporaryDir tmp;
    const QString path = tmp.filePath("M.PSP");
    WriteFile(path, PassportBytes(3, {{51, Bytes({'S', 's', 'A'})}, {141, Bytes({1, 3})}}));
    TSpyDiag diag;
    ASSERT_TRUE(diag.Allocate(3, 1, 0));
    diag.ShaftFreq[1] = 25;
    diag.PspFileName = path;
    // The cells are filled from inside the rule call, because results put in before Evaluate()
    // would not show what it does with those of the rules. One item and one running shaft make
    // this a single call.
    diag.OnCall = [&](int code, int) {
        for (int p = 1; p <= 3; ++p) {
            SetCell(diag, p, code, {25, 50, 50, 50, 50});
            diag.Flags(p, code) = 2;
            diag.Flags(p, 155) = 1;  // a flag whose code got no share
            for (int d = 1; d <= 3; ++d)
                diag.DirRms(p, d) = 1;
            diag.PointNorm[p] = 20;
        }
    };
    ASSERT_TRUE(diag.Evaluate());
    ASSERT_EQ(diag.Calls.size(), 1u);
    for (int p : {1, 2}) {
        EXPECT_EQ(CellOf(diag, p, 101), (TCell{0, 0, 0, 0, 0})) << p;
        // Half of the vibration stays unexplained here, so the defect keeps its 50 and with it its
        // flag.
        EXPECT_EQ(CellOf(diag, p, 141), (TCell{25, 50, 50, 50, 50})) << p;
        EXPECT_EQ(diag.Flags(p, 141), 2) << p;
    }
    EXPECT_EQ(CellOf(diag, 3, 101), (TCell{0, 100, 100, 100, 100}));
    EXPECT_EQ(CellOf(diag, 3, 141), (TCell{25, 0, 0, 0, 0}));
    // The share decides, not the degree: the cell still has degree 25, but its share went to 0,
    // and the flag goes with it.
    EXPECT_EQ(diag.Flags(3, 141), 0);
    for (int p = 1; p <= 3; ++p)
        EXPECT_EQ(diag.Flags(p, 155), 0) << p;
}
