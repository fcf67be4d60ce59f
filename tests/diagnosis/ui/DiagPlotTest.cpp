// The plot routines drawn into an image, pixel by pixel.
#include "diagnosis/ui/DiagPlot.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage Grey(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    return image;
}

}  // namespace

TEST(DiagPlot, CrossMarkWithoutTheStrokesEndPixels)
{
    QImage image = Grey(20, 20);
    {
        QPainter painter(&image);
        DrawCrossMark(painter, 10, 10, Qt::red);
    }
    const QRgb red = QColor(Qt::red).rgb();
    for (int i = -4; i <= 3; ++i) {
        EXPECT_EQ(image.pixel(10 + i, 10 + i), red) << i;
        EXPECT_EQ(image.pixel(10 - i, 10 + i), red) << i;
    }
    EXPECT_NE(image.pixel(14, 14), red);
    EXPECT_NE(image.pixel(6, 14), red);
    EXPECT_NE(image.pixel(10, 9), red);
    int count = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            count += image.pixel(x, y) == red;
    EXPECT_EQ(count, 15);  // 8 + 8, the centre shared
}

TEST(DiagPlot, PlotFrame)
{
    const int w = 200, h = 150;
    QImage image = Grey(w, h);
    {
        QPainter painter(&image);
        DrawPlotFrame(painter, w, h);
    }
    const QRgb white = QColor(Qt::white).rgb(), black = QColor(Qt::black).rgb(), grey = QColor(128, 128, 128).rgb();
    // The left axis from (19, 55) down to the corner, the bottom axis from the corner on.
    EXPECT_EQ(image.pixel(19, 55), black);
    EXPECT_EQ(image.pixel(19, h - 20), black);
    EXPECT_EQ(image.pixel(19, h - 19), black);
    EXPECT_EQ(image.pixel(w - 66, h - 19), black);
    EXPECT_NE(image.pixel(w - 65, h - 19), black);
    EXPECT_EQ(image.pixel(19, 54), grey);
    // White inside; the right edge and the row of the bottom axis's end stay outside.
    EXPECT_EQ(image.pixel(20, 55), white);
    EXPECT_EQ(image.pixel(w - 66, h - 20), white);
    EXPECT_EQ(image.pixel(w - 65, 100), grey);
    EXPECT_EQ(image.pixel(18, 100), grey);
}
