#include "KestDiag/EvolTestSupport.h"

#include "KestDiag/EvolData.h"
#include "sample/SampleArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using evoltest::TEvolCase;

namespace {

constexpr double kBound = 2147483647.0;

}  // namespace

TEST(EvolSeries, RelativeValuesAndModulusAgainstTheNorm)
{
    TEvolCase c(3, 1);
    c.PointNorm[3] = 0;  // a point without a norm has no relative values
    c.Set(1, 1, 111, 20, 20, 20);
    c.Set(1, 2, 111, 10, 20, 0);
    c.Set(1, 3, 111, 50, 50, 50);
    EXPECT_DOUBLE_EQ(c.RelV(1, 1, 111), 1.0);
    EXPECT_NEAR(c.RelM(1, 1, 111), 1.0962, 5e-5);
    c.BuildPointSeries();
    EXPECT_DOUBLE_EQ(c.Point(1, 2), 0.5);
    EXPECT_DOUBLE_EQ(c.Point(2, 2), 1.0);
    EXPECT_NEAR(c.Point(4, 2), std::sqrt(5.0) / 3.16, 1e-12);
    for (int s = 1; s <= 4; ++s)
        EXPECT_EQ(c.Point(s, 3), 0) << s;
    EXPECT_NEAR(c.PointMax, 1.0962, 5e-5);
}

TEST(EvolSeries, FindingTasksTakeOnlyFlaggedRows)
{
    // Tasks 1, 2 and 5 show a code only where its rule found something; task 2 takes the first
    // coupling code whose flag matches the sub-cause (27 serves both "колено" and "износ").
    TEvolCase c(2, 1);
    c.Set(1, 1, 111, 10, 0, 0, 0);
    c.Set(1, 2, 111, 30, 0, 0, 2);
    c.Set(1, 1, 113, 10, 0, 0, 27);
    c.Set(1, 1, 114, 30, 0, 0, 7);
    c.Set(1, 2, 116, 40, 0, 0, 4);
    c.Set(1, 2, 117, 50, 0, 0, 1);
    c.Set(1, 1, 172, 12, 0, 0, 1);
    c.Set(1, 2, 182, 14, 0, 0, 2);
    struct TCase {
        int prich, dop;
        double p1, p2;
    };
    const TCase cases[] = {{1, 1, 0, 1.5}, {2, 1, 0, 2.0}, {2, 2, 0.5, 0}, {2, 3, 0.5, 0}, {2, 4, 0, 2.5}, {2, 5, 0, 0},
                           {5, 2, 0.6, 0}, {5, 3, 0, 0.7}, {5, 1, 0, 0},   {5, 6, 0, 0},   {9, 1, 0, 0}};
    for (const TCase &t : cases) {
        c.Prich = t.prich;
        c.DopPrich = t.dop;
        c.BuildPointSeries();
        EXPECT_DOUBLE_EQ(c.Point(1, 1), t.p1) << t.prich << "/" << t.dop;
        EXPECT_DOUBLE_EQ(c.Point(1, 2), t.p2) << t.prich << "/" << t.dop;
        EXPECT_DOUBLE_EQ(c.PointMax, std::max({t.p1, t.p2, c.Point(4, 1), c.Point(4, 2)})) << t.prich << "/" << t.dop;
        c.BuildTrendSeries();
        EXPECT_DOUBLE_EQ(c.Trend(1, 1), t.p1) << t.prich << "/" << t.dop;
    }
    c.Prich = 1;
    c.Set(1, 2, 111, 30, 0, 0, 0);
    c.BuildPointSeries();
    EXPECT_EQ(c.PointMax, 0);
}

TEST(EvolSeries, ImbalanceAndBendSubtractTheirBaselines)
{
    // Point 1 in three measurements: the modulus is smallest in measurement 2.
    TEvolCase c(1, 3);
    c.Set(1, 1, 141, 40, 20, 10, 0);
    c.Set(2, 1, 141, 10, 30, 0, 0);
    c.Set(3, 1, 141, 60, 40, 20, 0);
    c.Set(1, 1, 151, 40, 20, 10, 0);
    c.Set(2, 1, 151, 10, 30, 0, 0);
    c.Set(3, 1, 151, 60, 40, 20, 0);
    c.Prich = 3;
    c.DopPrich = 1;
    c.SelZamer1 = 2;
    c.BuildPointSeries();
    for (int s = 1; s <= 4; ++s)
        EXPECT_EQ(c.Point(s, 1), 0) << s;
    // Measurement 1 against 2: V 2 - 0.5, P 1 - 1.5 (below 0: 0 for the imbalance), O 0.5 - 0.
    c.SelZamer1 = 1;
    c.BuildPointSeries();
    EXPECT_DOUBLE_EQ(c.Point(1, 1), 1.5);
    EXPECT_DOUBLE_EQ(c.Point(2, 1), 0);
    EXPECT_DOUBLE_EQ(c.Point(3, 1), 0.5);
    EXPECT_NEAR(c.Point(4, 1), std::hypot(3.0, 1.0) / 3.16, 1e-12);
    c.Prich = 4;
    c.BuildPointSeries();
    EXPECT_DOUBLE_EQ(c.Point(2, 1), -0.5);
    EXPECT_NEAR(c.Point(4, 1), std::sqrt(9.0 + 1.0 + 1.0) / 3.16, 1e-12);
    // Sub-cause 2: the plain values, whatever the flags.
    c.DopPrich = 2;
    c.BuildPointSeries();
    EXPECT_DOUBLE_EQ(c.Point(1, 1), 2.0);
    EXPECT_DOUBLE_EQ(c.Point(2, 1), 1.0);
    // The trend subtracts each direction's own minimum: V min 0.5 (w2), P min 1.0 (w1), O min 0.
    c.Prich = 3;
    c.DopPrich = 1;
    c.BuildTrendSeries();
    EXPECT_DOUBLE_EQ(c.Trend(1, 1), 1.5);
    EXPECT_DOUBLE_EQ(c.Trend(2, 2), 0.5);
    EXPECT_DOUBLE_EQ(c.Trend(1, 3), 2.5);
    EXPECT_DOUBLE_EQ(c.Trend(2, 3), 1.0);
    EXPECT_DOUBLE_EQ(c.Trend(3, 3), 1.0);
    EXPECT_DOUBLE_EQ(c.TrendMax, std::max(c.Trend(1, 3), c.Trend(4, 3)));
}

TEST(EvolSeries, ThermalGrowthTakesTheColdestMeasurement)
{
    // Parameter 72 is point 1's stand temperature; measurements 2 and 3 are equally cold.
    TEvolCase c(2, 3);
    c.PointTehParam[1] = 72;
    c.SetParam(72, 1, 60);
    c.SetParam(72, 2, 20);
    c.SetParam(72, 3, 20);
    c.Set(1, 1, 111, 50, 40, 30, 0);
    c.Set(2, 1, 111, 20, 20, 0, 0);
    c.Set(3, 1, 111, 10, 10, 0, 0);
    c.Set(1, 2, 111, 30, 30, 0, 0);
    c.Set(2, 2, 111, 10, 36, 0, 0);
    c.Prich = 6;
    c.SelPoint = 1;
    c.BuildPointSeries();
    // The point series takes the first of the coldest (measurement 2), for every point.
    EXPECT_DOUBLE_EQ(c.Point(1, 1), 1.5);
    EXPECT_DOUBLE_EQ(c.Point(2, 1), 1.0);
    EXPECT_EQ(c.Point(3, 1), 0);
    EXPECT_EQ(c.Point(4, 1), 0);
    EXPECT_DOUBLE_EQ(c.Point(1, 2), 1.0);
    EXPECT_EQ(c.Point(2, 2), 0);  // 1.5 - 1.8 is below 0.00001
    // The trend breaks the tie by the smaller rV + rP: measurement 3.
    c.BuildTrendSeries();
    EXPECT_DOUBLE_EQ(c.Trend(1, 1), 2.0);
    EXPECT_DOUBLE_EQ(c.Trend(2, 1), 1.5);
    EXPECT_DOUBLE_EQ(c.Trend(1, 2), 0.5);
    EXPECT_EQ(c.Trend(1, 3), 0);
    // Without a temperature parameter the plain values count.
    c.PointTehParam[1] = 0;
    c.BuildPointSeries();
    EXPECT_DOUBLE_EQ(c.Point(1, 1), 2.5);
    EXPECT_DOUBLE_EQ(c.Point(2, 2), 1.5);
}

TEST(EvolSeries, CouplingMisalignmentAgainstTheBestAlignedMeasurement)
{
    // Couplings (1, 2) and (3, 4) on five points; measurement 2 is best aligned at the first one.
    TEvolCase c(5, 2);
    c.PointCoupling = {0, 1, 1, 2, 2, 0};
    for (int p = 1; p <= 5; ++p) {
        c.Set(1, p, 111, 30, 20, 10, 0);
        c.Set(2, p, 111, 10, 10, 10, 0);
    }
    c.Set(2, 3, 111, 60, 60, 0, 0);
    c.Prich = 7;
    c.SelZamer1 = 1;
    c.BuildPointSeries();
    EXPECT_DOUBLE_EQ(c.Point(1, 1), 1.0);
    EXPECT_DOUBLE_EQ(c.Point(2, 2), 0.5);
    EXPECT_EQ(c.Point(3, 1), 0);
    // At the second coupling measurement 1 is the better one: nothing left.
    EXPECT_EQ(c.Point(1, 3), 0);
    EXPECT_EQ(c.Point(2, 4), 0);
    EXPECT_EQ(c.Point(1, 5), 0);
    // Only points 2 and 3 coupled (measurement 1 the better one there): 1 and 4 stay 0.
    c.PointCoupling = {0, 0, 1, 1, 0, 0};
    c.SelZamer1 = 2;
    c.BuildPointSeries();
    EXPECT_EQ(c.Point(1, 1), 0);
    EXPECT_EQ(c.Point(1, 4), 0);
    EXPECT_EQ(c.Point(1, 2), 0);
    EXPECT_DOUBLE_EQ(c.Point(1, 3), 1.5);
    // A coupling of points 1 and 3 is not shown.
    c.PointCoupling = {0, 1, 0, 1, 0, 0};
    c.BuildPointSeries();
    EXPECT_EQ(c.PointMax, 0);
}

TEST(EvolSeries, TrendCouplingPartnerIsThePreviousPoint)
{
    // Points 1, 2, 3 all carry coupling 1; at point 2 the partner is point 1. With point 1 the
    // best measurement is 2, with point 3 it would be 1.
    TEvolCase c(3, 2);
    c.PointCoupling = {0, 1, 1, 1};
    c.Set(1, 1, 111, 80, 0, 0, 0);
    c.Set(2, 1, 111, 0, 0, 0, 0);
    c.Set(1, 2, 111, 30, 20, 0, 0);
    c.Set(2, 2, 111, 20, 10, 0, 0);
    c.Set(1, 3, 111, 0, 0, 0, 0);
    c.Set(2, 3, 111, 90, 0, 0, 0);
    c.Prich = 7;
    c.SelPoint = 2;
    c.BuildTrendSeries();
    EXPECT_DOUBLE_EQ(c.Trend(1, 1), 0.5);
    EXPECT_DOUBLE_EQ(c.Trend(2, 1), 0.5);
    EXPECT_EQ(c.Trend(1, 2), 0);
    c.PointCoupling = {0, 0, 0, 0};
    c.BuildTrendSeries();
    EXPECT_EQ(c.TrendMax, 0);
}

TEST(EvolSeries, TrendAbscissaRange)
{
    TEvolCase c(2, 3);
    c.SetParam(71, 1, 4.5);
    c.SetParam(71, 2, -1.5);
    c.SetParam(71, 3, 3);
    c.SelTehParam = 1;
    c.BuildTrendSeries();
    EXPECT_EQ(c.TrendXMin, kBound);
    EXPECT_EQ(c.TrendXMax, -kBound);
    c.SelTehParam = 3;  // item 71
    c.BuildTrendSeries();
    EXPECT_EQ(c.TrendXMin, -1.5);
    EXPECT_EQ(c.TrendXMax, 4.5);
}

TEST(EvolSeries, MissingResultsAndEmptyViewsReadZero)
{
    // A record without a matrix and a point beyond a record's diagnosis points read as zeros.
    TEvolCase c(3, 2);
    c.ZamerRecs[0]->Matrix.reset();
    c.ZamerRecs[1]->PointCount = 2;
    c.Set(2, 3, 111, 40, 40, 40);
    c.Set(2, 2, 111, 20, 0, 0);
    c.SelZamer1 = 1;
    c.BuildPointSeries();
    EXPECT_EQ(c.PointMax, 0);
    c.SelZamer1 = 2;
    c.BuildPointSeries();
    EXPECT_EQ(c.Point(1, 3), 0);
    EXPECT_DOUBLE_EQ(c.Point(1, 2), 1.0);
    // No records at all: every task builds zeros and indexes nothing.
    TEvolData empty;
    empty.PointCount = 4;
    empty.Allocate(0);
    for (int task = 0; task <= 8; ++task) {
        empty.Prich = task;
        empty.DopPrich = 1;
        empty.BuildPointSeries();
        empty.BuildTrendSeries();
        EXPECT_EQ(empty.PointMax, 0);
        EXPECT_EQ(empty.TrendMax, 0);
    }
}

TEST(EvolPassport, ItemsFillThePerPointFields)
{
    std::map<int, QByteArray> items;
    items[55] = sample::Real48Items({1000, 1200, 900, 1100});
    items[201] = sample::Real48Items({0, 2.8, 4.5});
    items[203] = sample::Real48Items({0, 1.8});  // too short: the norm reads 0
    // Item 92 names points 1 and 20 and a parameter 90; only the first pair is kept.
    items[92] = evoltest::Bytes({1, 72, 20, 73, 2, 90});
    // Couplings (1, 2) and (3, 15): point 15 lies outside the 14 points.
    items[65] = evoltest::Bytes({1, 2, 'G', 3, 15, 'Z'});
    items[70] = sample::TextItem(QString::fromUtf8("Частота вращ.   N1=000000 об/мин"));
    items[71] = sample::TextItem(QString::fromUtf8("Давл. на выходе P1=000.00 МПа"));
    items[73] = sample::TextItem(QString::fromUtf8("Не читается"));
    TEvolData d;
    d.PointCount = 4;
    d.LoadPassport([&](int item) { return items.count(item) ? items[item] : QByteArray(); });
    EXPECT_EQ(d.StandHeight[1], 1000);
    EXPECT_EQ(d.StandHeight[4], 1100);
    EXPECT_EQ(d.StandHeight[5], 0);
    EXPECT_EQ(d.Norm(1), 4.5);
    EXPECT_EQ(d.Norm(2), 0);
    EXPECT_EQ(d.Norm(3), 0);
    EXPECT_EQ(d.TehParamOf(1), 72);
    EXPECT_EQ(d.TehParamOf(2), 0);
    EXPECT_EQ(d.Coupling(1), 1);
    EXPECT_EQ(d.Coupling(2), 1);
    EXPECT_EQ(d.Coupling(3), 2);
    EXPECT_EQ(d.CouplingCount(), 2);
    EXPECT_EQ(d.TehParamCount, 2);
    EXPECT_EQ(d.TehParamNames, QStringList({QString::fromUtf8("Частота вращ."), QString::fromUtf8("Давл. на выходе")}));
    EXPECT_EQ(d.Decimals(70), 0);
    EXPECT_EQ(d.Decimals(71), 2);
}

TEST(EvolLines, TitlesSpeedFieldsAndCorrections)
{
    const QString title = EvolZamerTitle(QStringLiteral("  2"), EncodeDate(2024, 3, 5) + EncodeTime(9, 7, 3));
    EXPECT_EQ(title, QString::fromUtf8("Замер  2 от 05.03.24 в 09:07:03"));
    EXPECT_EQ(title.size(), 31);
    const QString line = EvolListLine(title, {49.75, 25, 0}, 2);
    EXPECT_EQ(line.mid(34, 7), QStringLiteral(" 2985.0"));
    EXPECT_EQ(line.mid(42, 7), QStringLiteral(" 1500.0"));
    EXPECT_EQ(line.size(), 49);
    const QString corrected = EvolCorrectedLine(line, {3000, 12000.5, 0}, 2);
    EXPECT_EQ(corrected.left(1), QStringLiteral("`"));
    EXPECT_EQ(corrected.mid(1, 32), line.mid(1, 32));
    EXPECT_EQ(corrected.mid(42, 7), QStringLiteral("12000.5"));
    // Corrected twice: still one mark, the title unchanged.
    EXPECT_EQ(EvolCorrectedLine(corrected, {3000, 1500, 0}, 2).mid(0, 33), corrected.left(33));
    const std::array<double, 3> rpm = EvolLineSpeedsRpm(QString(34, u' ') + QStringLiteral(" 3000.0  1500,0 ab"));
    EXPECT_EQ(rpm[0], 3000);
    EXPECT_EQ(rpm[1], 1500);
    EXPECT_EQ(rpm[2], 0);
}
