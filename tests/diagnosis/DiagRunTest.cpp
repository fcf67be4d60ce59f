// The result matrix packed from a hand-filled diagnosis object, and the level count.
#include "DiagTestSupport.h"

#include "archive/DBLevel.h"
#include "diagnosis/DiagRun.h"

#include <QtEndian>

#include <map>

using namespace diagtest;

TEST(DiagMatrixPacking, TwoPointsAgainstTheirRows)
{
    for (int shafts : {2, 1}) {
        SCOPED_TRACE(shafts);
        TAgregatDiag diag;
        ASSERT_TRUE(diag.Allocate(2, shafts, 0));
        diag.ShaftFreq[1] = 24.5;
        diag.ShaftFreq[2] = 50.05;
        // Halves of tenths go to the even neighbour: 22.5 -> 22, 12.5 -> 12, 7.5 -> 8.
        diag.DirRms(1, 1) = 2.25;
        diag.DirRms(1, 2) = 1.25;
        diag.DirRms(1, 3) = 0.75;
        diag.DirRms(2, 1) = 4;
        diag.DirRms(2, 3) = 3.5;
        diag.Results(1, 141) = {80, 60, 50, 40, 10};
        diag.Flags(1, 141) = 2;
        diag.Results(2, 111) = {30, 20, 25, 0, 100};
        diag.Flags(2, 111) = 5;
        diag.Flags(2, 200) = 1;  // a flag without shares is packed as it stands
        diag.Results(1, 101) = {0, 50, 50, 50, 50};  // the special shares are not rows of the matrix

        const std::unique_ptr<TDiagMatrix> m = BuildDiagMatrix(diag);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->PointCount(), 2);
        std::map<std::pair<int, int>, std::array<int, 4>> expected = {
            {{1, 107}, {2, 0, 0, 0}},        {{2, 107}, {2, 0, 0, 0}},
            {{1, 108}, {14700, 0, 0, 0}},    {{1, 110}, {22, 12, 8, 0}},
            {{2, 110}, {40, 0, 35, 0}},      {{1, 141}, {11, 5, 1, 2}},
            {{2, 111}, {10, 0, 35, 5}},      {{2, 200}, {0, 0, 0, 1}},
        };
        if (shafts == 2)
            expected[{2, 108}] = {30030, 0, 0, 0};  // the speed of shaft 2, not of point 2's shaft
        for (int p = 1; p <= 2; ++p)
            for (int r = 101; r <= 200; ++r) {
                const TDiagRow &row = m->Row(p, r);
                const auto it = expected.find({p, r});
                const std::array<int, 4> want = it == expected.end() ? std::array<int, 4>{} : it->second;
                EXPECT_EQ((std::array<int, 4>{row.V, row.P, row.O, row.Flag}), want) << p << " " << r;
            }
        // The packed rows: point 2's row 110 at ((2 - 1) x 100 + 9) x 16.
        const QByteArray bytes = m->Bytes();
        ASSERT_EQ(bytes.size(), 2 * 100 * 16);
        EXPECT_EQ(qFromLittleEndian<std::int32_t>(bytes.constData() + 1744), 40);
        EXPECT_EQ(qFromLittleEndian<std::int32_t>(bytes.constData() + 1744 + 8), 35);
    }
}

TEST(DiagMatrixPacking, AValueNoIntegerHoldsIsAnError)
{
    for (double rms : {1e9, std::nan(""), -1.0}) {
        TAgregatDiag diag;
        ASSERT_TRUE(diag.Allocate(1, 1, 0));
        diag.DirRms(1, 2) = rms;
        EXPECT_THROW(BuildDiagMatrix(diag), std::range_error) << rms;
    }
    // A defect's row beyond 32 bits under an RMS that row 110 still holds.
    TAgregatDiag big;
    ASSERT_TRUE(big.Allocate(1, 1, 0));
    big.DirRms(1, 1) = 1e8;
    big.Results(1, 141).V = 255;
    EXPECT_THROW(BuildDiagMatrix(big), std::range_error);
    TAgregatDiag empty;
    EXPECT_EQ(BuildDiagMatrix(empty)->PointCount(), 0);
}

TEST(DiagMatrixPacking, CountChildLevels)
{
    TDBLevel parent(nullptr);
    EXPECT_EQ(CountChildLevels(&parent, true), 0);
    EXPECT_EQ(CountChildLevels(nullptr, true), 0);
    for (int i = 0; i < 3; ++i)
        parent.AddChild(new TDBLevel(&parent));
    parent.Children->Objects(1)->Marked = true;
    EXPECT_EQ(CountChildLevels(&parent, true), 3);
    EXPECT_EQ(CountChildLevels(&parent, false), 1);
}
