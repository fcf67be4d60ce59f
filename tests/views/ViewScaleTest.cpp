#include "views/ViewScale.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

TViewScale Plot500x200()
{
    TViewScale s;
    s.PlotLeft = 46;
    s.PlotRight = 546;
    s.PlotTop = 8;
    s.PlotBottom = 208;
    s.ViewXMin = 0;
    s.ViewXMax = 10;
    s.ViewYMin = -5;
    s.ViewYMax = 5;
    s.DataYMin = -5;
    s.DataYMax = 5;
    s.FirstX = 0;
    s.DX = 0.5;
    return s;
}

TEST(ViewScale, LinearMappingsAndTheirInverse)
{
    const TViewScale s = Plot500x200();
    struct {
        double x;
        int px;
    } xs[] = {{0, 46}, {10, 545}, {5, 46 + 250}, {2.5, 46 + 125}, {-10, 46 - 499}};
    for (auto c : xs)
        EXPECT_EQ(s.XToScreen(c.x), c.px) << c.x;
    // 0.1 of 499 = 49.9 -> 50; 1/998 of the width gives a half pixel, rounded to even.
    EXPECT_EQ(s.XToScreen(1), 96);
    EXPECT_EQ(s.XToScreen(10.0 * 0.5 / 499), 46);
    EXPECT_EQ(s.XToScreen(10.0 * 1.5 / 499), 48);
    struct {
        double y;
        int py;
    } ys[] = {{5, 8}, {-5, 208}, {0, 108}, {2.5, 58}};
    for (auto c : ys)
        EXPECT_EQ(s.YToScreen(c.y), c.py) << c.y;
    for (int px : {46, 100, 300, 545})
        EXPECT_EQ(s.XToScreen(s.ScreenToX(px)), px);
}

TEST(ViewScale, EqualEndsCountAsARangeOfOneAndHugeValuesAreClamped)
{
    TViewScale s = Plot500x200();
    s.ViewXMin = s.ViewXMax = 3;
    EXPECT_EQ(s.XToScreen(4), 46 + 499);
    EXPECT_DOUBLE_EQ(s.ScreenToX(46 + 499), 4);
    s = Plot500x200();
    EXPECT_EQ(s.XToScreen(1e300), 46 + int(std::nearbyint(65536.0 * 499)));
    EXPECT_EQ(s.YToScreen(-1e300), 8 + 65536 * 200);
    EXPECT_EQ(s.YToScreen(std::nan("")), 8);
}

TEST(ViewScale, LogarithmicX)
{
    TViewScale s = Plot500x200();
    s.LogX = true;
    s.ViewXMin = 0;  // below the first line: counts as the first non-zero line (0.5)
    s.ViewXMax = 500;
    s.FirstX = 0;
    s.DX = 0.5;
    // log10 from 0.5 to 500 spans three decades: 5 Hz lies one third of the way.
    EXPECT_EQ(s.XToScreen(5), 46 + int(std::nearbyint(499.0 / 3)));
    EXPECT_EQ(s.XToScreen(50), 46 + int(std::nearbyint(2 * 499.0 / 3)));
    EXPECT_EQ(s.XToScreen(0.1), 46);
    EXPECT_NEAR(s.ScreenToX(46 + 499), 500, 0.01);
    EXPECT_NEAR(TViewScale::FromLogX(2), 100, 1e-3);
}

TEST(ViewScale, DecibelsWithAFloorHundredDecibelsBelowTheMaximum)
{
    TViewScale s = Plot500x200();
    s.DataYMin = 0;
    s.DataYMax = 10;
    EXPECT_NEAR(s.ToDecibel(1), 120, 1e-4);
    EXPECT_NEAR(s.ToDecibel(10), 140, 1e-4);
    EXPECT_NEAR(s.ToDecibel(0.001), 60, 1e-4);
    // At most a hundred-thousandth of the maximum: 100 dB below it.
    EXPECT_NEAR(s.ToDecibel(1e-4), 40, 1e-4);
    EXPECT_NEAR(s.ToDecibel(1e-9), 40, 1e-4);
    EXPECT_NEAR(s.ToDecibel(0), 40, 1e-4);
    EXPECT_NEAR(s.ToDecibel(-3), 40, 1e-4);
    // With LogY the y axis is in decibel positions: 1 lies halfway between 0.1 and 10.
    s.LogY = true;
    s.ViewYMin = 0.1;
    s.ViewYMax = 10;
    EXPECT_EQ(s.YToScreen(1), 108);
    EXPECT_EQ(s.YToScreen(10), 8);
    EXPECT_EQ(s.YToScreen(0.1), 208);
}

}  // namespace
