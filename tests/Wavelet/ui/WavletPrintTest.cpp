// The wavelet print page's cell panels: the grey of every cell, the pixels of the image that
// carries them, and a large transform printed as a document of modest size.
#include "Wavelet/WavletEngine.h"
#include "Wavelet/ui/WavletPrint.h"

#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(WavletPrintCells, EachPixelTakesTheGreyOfTheCellUnderItsCentre)
{
    // Three lines of four samples, scale 10: grey = value × 25.5, rounded half to even, kept
    // within 0..255.
    const std::vector<std::vector<double>> rows = {
        {0, 10, 5, 20},
        {1, 2, 3, 4},
        {9.99, 0.02, -1, 7},
    };
    const int expected[3][4] = {
        {0, 255, 128, 255},
        {26, 51, 76, 102},
        {255, 1, 0, 178},
    };
    struct TCase {
        const char *Name;
        QSize Pixels;
    };
    for (const TCase &c : std::vector<TCase>{{"TwoPixelsACell", {8, 6}}, {"UnevenRaster", {11, 7}}, {"FewerPixelsThanSamples", {3, 3}}}) {
        SCOPED_TRACE(c.Name);
        const QImage img = WavletCellImage(rows, 4, 3, 10, c.Pixels);
        ASSERT_EQ(img.size(), c.Pixels);
        for (int y = 0; y < c.Pixels.height(); ++y)
            for (int x = 0; x < c.Pixels.width(); ++x) {
                const int j = int((x + 0.5) * 4 / c.Pixels.width()), k = int((y + 0.5) * 3 / c.Pixels.height());
                EXPECT_EQ(qGray(img.pixel(x, y)), expected[k][j]) << "pixel " << x << "," << y;
            }
    }
    EXPECT_TRUE(WavletCellImage(rows, 4, 3, 0, QSize(8, 6)).isNull()) << "no scale, no cells";
}

// A transform of 4096 samples × 500 lines, printed to a document at the printer's resolution:
// the two cell panels are two images, the document stays small, and the modulus panel shows the
// cells' greys.
TEST(WavletPrintCells, ALargeTransformPrintsAsTwoImages)
{
    TWavlet w;
    ASSERT_EQ(w.SetParams(500, 4096, 4, 400, 0.0005L, 1, 4096), 0);
    for (int k = 0; k < 500; ++k)
        for (int j = 0; j < 4096; ++j) {
            w.ModuleRows[std::size_t(k)][std::size_t(j)] = 1 + std::sin(j * 0.01) * std::cos(k * 0.03);
            w.PhaseRows[std::size_t(k)][std::size_t(j)] = std::fmod(j * 7.0 + k * 3.0, 360.0);
        }
    w.MaxModule = 2;
    w.MaxPhase = 360;
    TWavletPageData d;
    d.Wavlet = &w;
    d.Step = 0.0005L;
    d.TimeFactor = 1;
    d.FirstShown = 1;
    d.LastShown = 4096;
    d.TimeUnit = QStringLiteral("c");
    d.Settings.PrintSignal = false;
    d.Settings.PrintModule = true;
    d.Settings.PrintPhase = true;
    d.Settings.AutoScale = true;

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(1200);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        const double dotsPerMm = 1200 / 25.4;
        DrawWavletPage(p, QRectF(0, 0, 180 * dotsPerMm, 250 * dotsPerMm), 1, 0.9, d);
    }
    const qint64 bytes = QFileInfo(pdf).size();
    EXPECT_GT(bytes, 0);
    EXPECT_LT(bytes, 5 * 1024 * 1024) << "cells drawn one by one make tens of megabytes";

    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    ASSERT_TRUE(list.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // A header of two lines, then one line per image: a pixel per cell, the device's pixels
    // outnumbering the cells on both axes.
    ASSERT_EQ(lines.size() - 2, 2) << lines.join(u'\n').toStdString();
    for (int i = 2; i < 4; ++i) {
        const QStringList cols = lines[i].simplified().split(u' ');
        ASSERT_GE(cols.size(), 5);
        EXPECT_EQ(cols[3], QStringLiteral("4096")) << lines[i].toStdString();
        EXPECT_EQ(cols[4], QStringLiteral("500")) << lines[i].toStdString();
    }

    // At 50 dpi the middle of the modulus panel shows the grey of its cell.
    QProcess raster;
    raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-gray"), QStringLiteral("-singlefile"), pdf,
                                              dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(raster.waitForFinished(60000));
    const QImage page(dir.filePath(QStringLiteral("page.pgm")));
    ASSERT_FALSE(page.isNull());
    const double pxPerRaster = 180 / 25.4 * 50 / 1000;  // page pixels per raster pixel (1000 across)
    const double H = 1000 * 250.0 / 180, P = H / 3;
    const double ML = 60, MR = 30, MT = 15 / 0.9, MB = 20 / 0.9;
    for (double fx : {0.2, 0.5, 0.8})
        for (double fy : {0.25, 0.5, 0.75}) {
            const double rx = ML + fx * (1000 - ML - MR), ry = MT + fy * (P - MT - MB);
            const int j = int(fx * 4096), k = int(fy * 500);
            const int grey = int(std::nearbyint(w.ModuleRows[std::size_t(k)][std::size_t(j)] * 255 / 2));
            const int seen = qGray(page.pixel(int(rx * pxPerRaster), int(ry * pxPerRaster)));
            EXPECT_NEAR(seen, grey, 12) << fx << "," << fy;
        }
}

}  // namespace
