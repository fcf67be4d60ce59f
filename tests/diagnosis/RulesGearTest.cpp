// The gear transmission rule on hand-filled objects, and every rule of a point, a bearing, an
// electrical machine or a gearbox on malformed passport items.
#include "RuleTestSupport.h"

#include <random>

using namespace diagtest;
using namespace ruletest;

namespace {

// A one-stage gearbox: 23 teeth on a 50 Hz input shaft (points 1, 2), the output shaft at 20 Hz
// (points 3, 4). M1 = 1150 Hz; G1 = 50, G2 = 20 and Gmin = 20, so the mesh peak is sought within
// 1130..1170 Hz.
struct TGearbox {
    TAgregatDiag diag;
    explicit TGearbox(std::vector<double> extra = {})
    {
        std::vector<double> grid = {20, 50, 1000, 1030, 1050, 1080, 1100, 1129, 1130, 1150, 1170, 1180, 1200, 1250};
        grid.insert(grid.end(), extra.begin(), extra.end());
        std::sort(grid.begin(), grid.end());
        Fill(diag, 4, 50, 0.5, grid, 2);
        diag.ShaftFreq[2] = 20;
        EXPECT_TRUE(diag.SetCommonLines(grid));
        Levels(diag, 1, 1);
        for (int p = 1; p <= 4; ++p) {
            diag.PointShaft[p] = std::uint8_t(p <= 2 ? 1 : 2);
            diag.PointNorm[p] = 2;
        }
    }
    // The mesh peak of 10 at 1150 Hz with sidebands at +-1 and +-2 orders of 50 Hz above a fifth
    // of it (k = 2; S = 2.5 from the orders 2 and 3).
    void MeshWithSidebands(int p)
    {
        Peak(diag, p, 1, 1150, 10);
        Peak(diag, p, 1, 1100, 3);
        Peak(diag, p, 1, 1200, 3);
        Peak(diag, p, 1, 1050, 2.5);
        Peak(diag, p, 1, 1250, 2.5);
        Peak(diag, p, 1, 50, 1);
    }
    void Run(const QByteArray &teeth, std::initializer_list<int> points, int code = 146)
    {
        psp::TPspFile psp = Passport(4, {{code == 146 ? 48 : 49, teeth}});
        TPspItem item;
        int i = 0;
        for (int p : points)
            item.Bytes[std::size_t(i++)] = std::uint8_t(p);
        item.Length = i;
        diag.CallRule(code, item, psp, 1);
    }
};

const QByteArray kOneStage = Bytes({23, 23, 58, 58});

}  // namespace

TEST(DiagRules, GearSidebandsOnTheOwnShaftAndMeshLevelOnTheOther146)
{
    TGearbox g;
    g.MeshWithSidebands(1);
    g.MeshWithSidebands(3);
    g.Run(kOneStage, {1, 2, 3, 4});
    // Point 1 turns at 50 Hz: sideband evidence 2.5 / 10 on its own shaft, vertical only.
    EXPECT_EQ(g.diag.Flags(1, 146), 1);
    EXPECT_EQ(CellOf(g.diag, 1, 146), (TCell{25, 25, 25, 12, 12}));
    // Point 3 turns at 20 Hz: the 50 Hz sidebands are not its own; at 20 Hz no sideband stands
    // out, and the mesh peak of 10 against a norm of 2 is mesh-level evidence 4.
    EXPECT_EQ(g.diag.Flags(3, 146), 2);
    EXPECT_EQ(CellOf(g.diag, 3, 146), (TCell{255, 255, 255, 128, 128}));
    for (int p : {2, 4}) {
        EXPECT_EQ(g.diag.Flags(p, 146), 0) << p;
        EXPECT_EQ(CellOf(g.diag, p, 146), (TCell{0, 0, 0, 0, 0})) << p;
    }

    // The second gearbox reads item 49 and writes code 147.
    TGearbox second;
    second.MeshWithSidebands(1);
    second.Run(kOneStage, {1, 3}, 147);
    EXPECT_EQ(second.diag.Flags(1, 147), 1);
    EXPECT_EQ(second.diag.Flags(1, 146), 0);
}

TEST(DiagRules, GearCases146)
{
    struct Case {
        const char *name;
        QByteArray teeth;
        std::vector<int> points;
        std::function<void(TAgregatDiag &)> setup;
        int point;
        int flag;
        TCell cell;
    } cases[] = {
        {"equal lines in the window: the first one is the mesh peak",
         kOneStage,
         {1, 2, 3, 4},
         [](TAgregatDiag &d) {
             Peak(d, 1, 1, 1129, 20);  // stronger, but outside 1130..1170
             Peak(d, 1, 1, 1130, 8);
             Peak(d, 1, 1, 1170, 8);
             Peak(d, 1, 1, 1080, 3);  // sidebands of 1130 at +-50 Hz
             Peak(d, 1, 1, 1180, 3);
             Peak(d, 1, 1, 1030, 1.2);
             Peak(d, 1, 1, 50, 1);
         },
         1,
         1,
         {15, 15, 15, 8, 8}},
        {"a mesh peak below 0.8 of the shaft's 1x gives no evidence",
         kOneStage,
         {1, 2, 3, 4},
         [](TAgregatDiag &d) {
             Peak(d, 1, 1, 1150, 10);
             Peak(d, 1, 1, 1100, 3);
             Peak(d, 1, 1, 1200, 3);
             Peak(d, 1, 1, 50, 13);
             Peak(d, 1, 1, 20, 13);
         },
         1,
         0,
         {0, 0, 0, 0, 0}},
        {"a grid ending below the mesh gathers nothing",
         Bytes({80, 80, 58, 58}),
         {1, 2, 3, 4},
         [](TAgregatDiag &d) {
             Peak(d, 1, 1, 1150, 10);
             Peak(d, 1, 1, 1100, 3);
             Peak(d, 1, 1, 1200, 3);
         },
         1,
         0,
         {0, 0, 0, 0, 0}},
        {"a tooth item of 5 bytes: nothing", Bytes({23, 23, 58, 58, 1}), {1, 2, 3, 4}, [](TAgregatDiag &d) { Peak(d, 1, 1, 1150, 10); }, 3, 0, {0, 0, 0, 0, 0}},
        {"without a norm the mesh level is no evidence; the sidebands of another shaft are kept as a measure",
         kOneStage,
         {1, 2, 3, 4},
         [](TAgregatDiag &d) {
             d.PointNorm[3] = 0;
             Peak(d, 3, 1, 1150, 10);
             Peak(d, 3, 1, 1100, 3);
             Peak(d, 3, 1, 1200, 3);
             Peak(d, 3, 1, 1050, 2.5);
             Peak(d, 3, 1, 1250, 2.5);
         },
         3,
         0,
         {25, 25, 25, 0, 0}},
        {"mesh harmonics above the norm",
         kOneStage,
         {1, 2, 3, 4},
         [](TAgregatDiag &d) {
             Peak(d, 1, 1, 1150, 10);
             Peak(d, 1, 2, 2300, 4);  // 2x mesh, transverse only: no mesh peak there
             Peak(d, 1, 1, 2300, 4);
             Peak(d, 1, 1, 3450, 3);
         },
         1,
         3,
         {75, 75, 75, 38, 38}},
        {"a listed point the object lacks is passed over",
         kOneStage,
         {1, 9, 3},
         [](TAgregatDiag &d) {
             Peak(d, 3, 2, 1150, 10);
             Peak(d, 3, 2, 1100, 3);
             Peak(d, 3, 2, 1200, 3);
             Peak(d, 3, 2, 1050, 2.5);
         },
         3,
         2,
         {255, 255, 128, 255, 128}},
    };
    for (const Case &c : cases) {
        TGearbox g({2300, 3450});
        c.setup(g.diag);
        TPspItem item;
        int i = 0;
        for (int p : c.points)
            item.Bytes[std::size_t(i++)] = std::uint8_t(p);
        item.Length = i;
        psp::TPspFile psp = Passport(4, {{48, c.teeth}});
        g.diag.Rule146(item, psp, 1, 146);
        EXPECT_EQ(g.diag.Flags(c.point, 146), c.flag) << c.name;
        EXPECT_EQ(CellOf(g.diag, c.point, 146), c.cell) << c.name;
    }
}

TEST(DiagRules, MalformedItemsTouchOnlyThePointsOfTheObject)
{
    // Random items, passports whose mechanisms, couplings and tooth counts reach far beyond the
    // object's three points, and random spectra: every rule keeps inside its tables (this test
    // is run under AddressSanitizer too) and writes nothing for points the object lacks.
    const diagtest::TItems passport = {
        {30, Bytes({0, 255, 3, 'A', 'B', 'C'})},
        {31, Bytes({200, 2})},
        {45, Bytes({30, 255, 31, 0, 30})},
        {48, Bytes({255, 255, 255, 255, 255, 255, 255, 255})},
        {49, Bytes({0, 0, 0, 0})},
        {65, Bytes({1, 200, 'Z', 255, 2, 'Z', 3})},
        {51, Bytes({'S'})},
    };
    const int codes[] = {131, 141, 143, 146, 147, 151, 154, 155, 156, 157, 161, 162, 165, 166, 171, 172, 177, 181, 182};
    std::mt19937 rng(52);
    std::uniform_int_distribution<int> byte(0, 255), small(0, 4), length(0, 255);
    std::uniform_real_distribution<double> u(0, 1);
    for (int round = 0; round < 30; ++round) {
        TAgregatDiag diag;
        std::vector<double> grid;
        for (double f = 0.5; f < 400; f += 0.5 + u(rng))
            grid.push_back(f);
        Fill(diag, 3, 5 + u(rng) * 40, 0.25 + u(rng), grid, 2);
        diag.PointShaft[3] = round % 3 == 0 ? 0 : 2;
        diag.PspFileName = QStringLiteral("/x/NS_A.PSP");
        for (int p = 1; p <= 3; ++p) {
            diag.PointNorm[p] = round % 4 == 0 ? 0 : u(rng) * 5;
            for (int d = 1; d <= 3; ++d) {
                diag.BandWeight(p, d) = round % 5 == 0 ? 0 : u(rng);
                diag.TotalWeight(p, d) = u(rng);
                diag.DirRms(p, d) = u(rng) * 3;
                diag.DirPeak(p, d) = u(rng) * 2;
                for (int n = 1; n <= diag.LineCount; ++n)
                    if (u(rng) < 0.5) {
                        diag.SetSpec(p, d, 2, n, u(rng) * 2);
                        diag.SetSpec(p, d, 3, n, u(rng) * 360);
                        diag.SetSpec(p, d, 4, n, u(rng) * 0.2);
                    }
            }
        }
        psp::TPspFile psp = Passport(3, passport);
        for (const int code : codes) {
            TPspItem item;
            item.Length = round == 0 ? 255 : length(rng);
            for (int i = 0; i < item.Length; ++i)
                item.Bytes[std::size_t(i)] = std::uint8_t(round % 2 ? byte(rng) : small(rng));
            for (int s = 1; s <= 2; ++s)
                ASSERT_TRUE(diag.CallRule(code, item, psp, s));
        }
        // Whatever the input, a flag is one of the values its code defines.
        for (int p = 1; p <= 3; ++p)
            for (const int code : codes) {
                const int f = diag.Flags(p, code);
                const int unit = f % 10;
                bool known = false;
                switch (code) {
                case 141: case 151: known = f <= 2; break;
                case 143: known = f == 0 || f == 4 || (f % 10 == 7 && f <= 47); break;
                case 146: case 147: known = f <= 3; break;
                case 154: case 155: case 156: known = f <= 7; break;
                case 157: known = f == 0 || f == 1 || f == 10; break;
                case 161: known = f == 0 || f == 1 || f == 2 || f == 3 || f == 5 || f == 7; break;
                case 162: known = unit == 0 || unit == 1 || unit == 2 || unit == 3 || unit == 5 || unit == 7; break;
                case 172: known = f == 0 || f == 1 || f == 3; break;
                default: known = f <= 1; break;
                }
                EXPECT_TRUE(known) << "code " << code << " point " << p << " flag " << f;
            }
    }
}
