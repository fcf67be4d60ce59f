#include "KestDiag/EvolTestSupport.h"

#include "KestDiag/ColdMisal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <limits>
#include <gtest/gtest.h>

using evoltest::TEvolCase;

namespace {

QByteArray Doubles(const std::vector<double> &values)
{
    QByteArray b(int(values.size()) * 8, '\0');
    for (std::size_t i = 0; i < values.size(); ++i)
        qToLittleEndian<double>(values[i], b.data() + i * 8);
    return b;
}

void Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(ColdMisalFile, WrittenForThePointCountAndReadBack)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("zmisal.inf");
    TEvolCase c(4, 1);
    c.PointCoupling = {0, 1, 1, 2, 2};
    c.ColdMisalV[1] = 0.1;
    c.ColdMisalV[2] = -0.25;
    c.ColdMisalP[1] = 0.05;
    c.ColdMisalP[2] = 1.5;
    ASSERT_TRUE(WriteColdMisal(file, c));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Doubles({0.1, -0.25, 0, 0, 0.05, 1.5, 0, 0}));
    TEvolCase back(4, 1);
    ReadColdMisal(file, back);
    EXPECT_EQ(back.ColdMisalV[2], -0.25);
    EXPECT_EQ(back.ColdMisalP[2], 1.5);
    EXPECT_EQ(back.ColdMisalP[3], 0);
    // An unwritable place keeps the old file and says so.
    EXPECT_FALSE(WriteColdMisal(dir.filePath("no/such/zmisal.inf"), c));
}

TEST(ColdMisalFile, OtherLengthsAndMissingFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("zmisal.inf");
    TEvolCase c(4, 1);
    c.ColdMisalV[1] = 9;
    ReadColdMisal(dir.filePath("missing.inf"), c);
    EXPECT_EQ(c.ColdMisalV[1], 0);
    // Written for 3 points: read with its own N.
    Write(file, Doubles({1, 2, 3, 4, 5, 6}));
    ReadColdMisal(file, c);
    EXPECT_EQ(c.ColdMisalV[3], 3);
    EXPECT_EQ(c.ColdMisalP[1], 4);
    EXPECT_EQ(c.ColdMisalV[4], 0);
    // No whole blocks: the point count's blocks, as far as the file reaches.
    Write(file, Doubles({1, 2, 3, 4, 5}));
    ReadColdMisal(file, c);
    EXPECT_EQ(c.ColdMisalV[4], 4);
    EXPECT_EQ(c.ColdMisalP[1], 5);
    EXPECT_EQ(c.ColdMisalP[2], 0);
    // Written for 20 points: at most 14 entries of each block.
    std::vector<double> big(40);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = double(i);
    Write(file, Doubles(big));
    ReadColdMisal(file, c);
    EXPECT_EQ(c.ColdMisalV[14], 13);
    EXPECT_EQ(c.ColdMisalP[1], 20);
    EXPECT_EQ(c.ColdMisalP[14], 33);
}

// A value no stand can have (not finite, beyond a tenth of a metre) is not taken: it reads as
// 0, the others as they are, and each is named for the user. So also in a file of no whole blocks.
TEST(ColdMisalFile, ImpossibleValuesReadAsZeroAndAreNamed)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("zmisal.inf");
    const double inf = std::numeric_limits<double>::infinity();
    struct TCase {
        std::vector<double> Values;  // written for 3 points: V1..V3, P1..P3
        QStringList Named;
    };
    const TCase cases[] = {
        {{std::nan(""), 0.2, 0.3, 0.4, 3e266, 0.6}, {QString::fromUtf8("муфта 1, вертикальная: nan"), QString::fromUtf8("муфта 2, поперечная: 3e+266")}},
        {{0.1, -inf, 0.3, 0.4, 0.5, inf}, {QString::fromUtf8("муфта 2, вертикальная: -inf"), QString::fromUtf8("муфта 3, поперечная: inf")}},
        {{0.1, 0.2, -100.5, 100, -100, 0.6}, {QString::fromUtf8("муфта 3, вертикальная: -100.5")}},
        // Five doubles of a file for four points: the transverse block is cut.
        {{0.1, 0.2, 0.3, 1e300, std::nan("")}, {QString::fromUtf8("муфта 1, поперечная: nan"), QString::fromUtf8("муфта 4, вертикальная: 1e+300")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Named.join(u'|').toStdString());
        Write(file, Doubles(c.Values));
        TEvolCase e(c.Values.size() == 5 ? 4 : 3, 1);
        const QStringList named = ReadColdMisal(file, e);
        EXPECT_EQ(named, c.Named);
        const int n = c.Values.size() == 5 ? 4 : 3;
        for (int k = 1; k <= n; ++k) {
            for (const auto &[value, index] : {std::pair{e.ColdMisalV[std::size_t(k)], k - 1}, std::pair{e.ColdMisalP[std::size_t(k)], n + k - 1}}) {
                const double written = index < int(c.Values.size()) ? c.Values[std::size_t(index)] : 0;
                EXPECT_EQ(value, ColdMisalInRange(written) ? written : 0) << k << " " << index;
            }
        }
    }
}

TEST(ColdMisalNeeded, ThermalOffsetAndSlope)
{
    EXPECT_NEAR(HeatedStandHeight(1200, 55) - HeatedStandHeight(1000, 15), 200.5904, 1e-9);
    // Coupling (1, 2): stand 2 heats up from 15 to 95 °C, the vertical misalignment falls.
    TEvolCase c(3, 3);
    c.PointCoupling = {0, 1, 1, 0};
    c.PointTehParam = {0, 72, 73, 0};
    c.StandHeight = {0, 1000, 1200, 0};
    for (int w = 1; w <= 3; ++w) {
        c.SetParam(72, w, 15);
        c.SetParam(73, w, 15 + 40 * (w - 1));
    }
    c.TrendValues[1] = {3, 2, 1};
    c.TrendValues[2] = {1.5, 1, 0.5};
    c.SelZamer2 = 1;
    double v = 0, p = 0;
    for (int sel : {1, 2}) {
        c.SelPoint = sel;
        ComputeNeededColdMisal(c, v, p);
        // The smallest misalignment (1 at 201.1808) less its share of the slope -1 / 0.5904.
        EXPECT_NEAR(v, 200.5904, 1e-9) << sel;
        EXPECT_NEAR(p, 1.5 * 200.5904 / 3, 1e-9) << sel;
    }
    // Two equally small misalignments: the mean of their offsets.
    c.TrendValues[1] = {0, 0, 3};
    ComputeNeededColdMisal(c, v, p);
    EXPECT_NEAR(v, (200 + 200.5904) / 2, 1e-9);
    EXPECT_EQ(p, 0);  // no vertical vibration in the reference measurement
    // Equal stands at equal temperatures: no offset, no slope.
    c.StandHeight = {0, 1000, 1000, 0};
    for (int w = 1; w <= 3; ++w)
        c.SetParam(73, w, 15);
    c.TrendValues[1] = {3, 2, 1};
    ComputeNeededColdMisal(c, v, p);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(p, 0);
    // A point on no coupling, a partner beyond the last point, a single measurement.
    c.SelPoint = 3;
    ComputeNeededColdMisal(c, v, p);
    EXPECT_EQ(v, 0);
    c.PointCoupling = {0, 0, 0, 1};
    ComputeNeededColdMisal(c, v, p);
    EXPECT_EQ(v, 0);
    TEvolCase one(2, 1);
    one.PointCoupling = {0, 1, 1};
    one.SelPoint = 1;
    one.TrendValues[1] = {5};
    ComputeNeededColdMisal(one, v, p);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(p, 0);
}
