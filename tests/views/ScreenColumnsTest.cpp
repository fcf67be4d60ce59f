/*
 * Reduces the visible samples of a level to screen columns and checks the result against values
 * worked out here from the sample formula. The tests fill a level, lock its data, call Build with
 * a sample range, a plot width and a factor, then read the column arrays or look samples up, and
 * unlock at the end. Samples and columns are both numbered from 1. The parameterised test covers
 * the split and the statistics, the others the way back from a sample to its column.
 */
#include "ViewTestSupport.h"
#include "views/ScreenColumns.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace {

struct TColumnCase {
    int Samples, First, Last, PlotWidth;
    // Count and Decimated are the expected results: the number of columns and the return value of
    // Build. Decimated is false when each sample has its own column, and also when no columns are
    // made.
    int Count;
    bool Decimated;
};

// GoogleTest finds this overload by argument lookup and names a failing case with it; without it
// the struct would be printed as raw bytes.
void PrintTo(const TColumnCase &c, std::ostream *os)
{
    *os << c.Samples << " samples, " << c.First << ".." << c.Last << " visible, " << c.PlotWidth << " px";
}

class ColumnReduction : public ::testing::TestWithParam<TColumnCase> {};

TEST_P(ColumnReduction, CountsPartitionAndStatistics)
{
    const TColumnCase c = GetParam();
    // A ramp with a sign change every sample: the largest magnitude in a column is its last sample.
    auto level = MakeSignal(stSignal, euAcceleration, c.Samples, 0.001, [](int i) { return (i % 2 ? -1.0 : 1.0) * i; });
    level->LockData();
    auto cols = std::make_unique<TScreenColumns>();
    // The last argument scales the values, so the statistics below are expected at twice the raw
    // samples, while First, Last and Rep stay plain sample numbers.
    const bool decimated = cols->Build(*level, c.First, c.Last, c.PlotWidth, 2.0);
    EXPECT_EQ(cols->Count, c.Count);
    EXPECT_EQ(decimated, c.Decimated);
    // The columns cover the visible samples in order, without gaps or overlaps.
    int expectedFirst = c.First;
    for (int u = 1; u <= cols->Count; ++u) {
        ASSERT_EQ(cols->First[u], expectedFirst) << "column " << u;
        ASSERT_GE(cols->Last[u], cols->First[u]) << "column " << u;
        expectedFirst = cols->Last[u] + 1;
        const int last = cols->Last[u];
        EXPECT_EQ(cols->Rep[u], last);
        const double lastValue = (last % 2 ? -1.0 : 1.0) * last;
        EXPECT_DOUBLE_EQ(cols->Stats[u].Rep, 2 * lastValue);
        // The start values lie far outside the ramp, so the first sample replaces both. For a
        // column of samples 5 to 7 the values are -5, 6 and -7: minimum -7, maximum 6, mean -2,
        // expected doubled as -14, 12 and -4.
        double mn = 1e300, mx = -1e300, sum = 0;
        for (int i = cols->First[u]; i <= last; ++i) {
            const double v = (i % 2 ? -1.0 : 1.0) * i;
            mn = std::min(mn, v);
            mx = std::max(mx, v);
            sum += v;
        }
        EXPECT_DOUBLE_EQ(cols->Stats[u].Min, 2 * mn);
        EXPECT_DOUBLE_EQ(cols->Stats[u].Max, 2 * mx);
        EXPECT_DOUBLE_EQ(cols->Stats[u].Mean, 2 * sum / (last - cols->First[u] + 1));
    }
    if (cols->Count > 0)
        EXPECT_EQ(expectedFirst, c.Last + 1);
    level->UnlockData();
}

// The expected count is the smallest of the visible samples, three times the plot width and 2048.
// A width of 800 would give 2400 columns and is cut to 2048.
INSTANTIATE_TEST_SUITE_P(Cases, ColumnReduction,
                         ::testing::Values(TColumnCase{100, 1, 100, 500, 100, false},      // fewer samples than pixels
                                           TColumnCase{10000, 1, 10000, 500, 1500, true},  // three columns a pixel
                                           TColumnCase{10000, 1, 10000, 800, 2048, true},  // capped at 2048
                                           TColumnCase{1500, 1, 1500, 500, 1500, false},   // exactly one sample a column
                                           TColumnCase{5000, 2001, 3000, 100, 300, true},  // a visible part only
                                           TColumnCase{10, 5, 5, 500, 1, false},           // a single visible sample
                                           TColumnCase{10, 1, 10, 0, 0, false}));          // no plot: no columns

TEST(ColumnLookup, EverySampleFindsTheColumnHoldingIt)
{
    // The last pair does not divide evenly: 333 pixels give 999 columns for 7001 samples, so some
    // columns must hold more than seven.
    for (auto [n, width] : {std::pair{10000, 500}, std::pair{100, 500}, std::pair{7001, 333}}) {
        auto level = MakeSignal(stSignal, euAcceleration, n, 0.001, [](int i) { return std::sin(i * 0.1); });
        level->LockData();
        auto cols = std::make_unique<TScreenColumns>();
        cols->Build(*level, 1, n, width, 1.0);
        for (int s = 1; s <= n; ++s) {
            const int c = cols->ColumnOfSample(stSignal, s);
            // This check must come first, because a result of -1 would index the arrays below.
            ASSERT_GE(c, 1) << n << "/" << width << " sample " << s;
            ASSERT_LE(cols->First[c], s);
            ASSERT_GE(cols->Last[c], s);
        }
        level->UnlockData();
    }
}

TEST(ColumnLookup, SamplesOutsideTheVisibleColumnsHaveNone)
{
    auto level = MakeSignal(stSignal, euAcceleration, 1000, 0.001, [](int i) { return i; });
    level->LockData();
    auto cols = std::make_unique<TScreenColumns>();
    cols->Build(*level, 200, 400, 500, 1.0);
    EXPECT_EQ(cols->ColumnOfSample(stSignal, 199), -1);
    EXPECT_EQ(cols->ColumnOfSample(stSignal, 401), -1);
    // Outside the columns this lookup answers 1, not -1. Inside them it answers a sample number,
    // not a column: sample 300 stands in column 101 here.
    EXPECT_EQ(cols->ColumnRepOfSample(stSignal, 401), 1);
    EXPECT_EQ(cols->ColumnRepOfSample(stSignal, 300), 300);
    level->UnlockData();
    TScreenColumns empty;
    EXPECT_EQ(empty.ColumnOfSample(stSignal, 1), -1);
}

TEST(ColumnLookup, HarmonicSetsAreFoundByRepresentative)
{
    // Harmonics at 25, 50, 75 ... Hz: not evenly spaced by dx in general, so found by the column's sample.
    auto level = std::make_unique<TTextLevel>(nullptr);
    level->Header.SignalType = stGarm;
    level->Header.Units = euVelocity;
    level->AllocData(4);
    level->LockData();
    for (int i = 1; i <= 4; ++i) {
        level->SetX(i, 25.0 * i);
        level->SetY(i, 5.0 - i);
    }
    auto cols = std::make_unique<TScreenColumns>();
    cols->Build(*level, 1, 4, 500, 1.0);
    ASSERT_EQ(cols->Count, 4);
    // Four harmonics fit one to a column, so harmonic 3 is column 3; number 9 represents no
    // column.
    EXPECT_EQ(cols->ColumnOfSample(stGarm, 3), 3);
    EXPECT_EQ(cols->ColumnOfSample(stGarm, 9), -1);
    level->UnlockData();
}

}  // namespace
