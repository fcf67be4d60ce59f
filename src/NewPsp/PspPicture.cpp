/*
 * Converts scheme pictures between image files, QImage pixels and the four-plane block of the
 * passport. A picture file is scaled into a white canvas, each pixel becomes a 4-bit colour code,
 * and the codes are spread over the planes; unpacking gathers the bits again and looks the code up
 * in the same palette. Packing and unpacking share kPlaneBase and the row stride of 200, so the
 * two must change together.
 */
#include "NewPsp/PspPicture.h"

#include "NewPsp/PspFile.h"
#include "core/Log.h"

#include <QPainter>
#include <QRect>
#include <spdlog/logger.h>

namespace psp {

namespace {

constexpr QRgb kPalette[16] = {qRgb(0, 0, 0),       qRgb(0, 0, 128),     qRgb(0, 255, 0),     qRgb(0, 255, 255),
                               qRgb(255, 0, 0),     qRgb(128, 0, 128),   qRgb(128, 128, 0),   qRgb(192, 192, 192),
                               qRgb(128, 128, 128), qRgb(0, 0, 255),     qRgb(192, 192, 192), qRgb(192, 192, 192),
                               qRgb(0, 0, 128),     qRgb(255, 0, 255),   qRgb(255, 255, 0),   qRgb(255, 255, 255)};
// Codes 10, 11 and 12 are left out because their colours repeat those of codes 7, 7 and 1.
constexpr int kWriterCodes[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15};
// Each row takes 200 bytes, 50 per plane, after a 4-byte start; the last byte used is 154 + 200 *
// 99 + 49 = 20003.
constexpr int kPlaneBase[4] = {4, 54, 104, 154};  // planes A, B, C, D: weights 8, 4, 2, 1

}  // namespace

QRgb SchemeColour(int code) { return kPalette[code & 15]; }

int SchemeCode(QRgb colour)
{
    const QRgb c = colour & 0xFFFFFF;
    if (c == 0xFFFFFF)
        return 15;
    if (c == 0)
        return 0;
    int best = 0;
    long bestDistance = -1;
    for (int code : kWriterCodes) {
        const QRgb p = kPalette[code];
        const long dr = qRed(c) - qRed(p), dg = qGreen(c) - qGreen(p), db = qBlue(c) - qBlue(p);
        const long distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the earlier code: grey 160,160,160 is equally far from codes
        // 7 and 8 and becomes 7.
        if (bestDistance < 0 || distance < bestDistance) {
            best = code;
            bestDistance = distance;
        }
    }
    return best;
}

QByteArray PackSchemeCodes(const QByteArray &codes)
{
    QByteArray block(kPictureSize, '\0');
    auto *b = reinterpret_cast<std::uint8_t *>(block.data());
    b[0] = 399 & 0xFF;
    b[1] = 399 >> 8;
    b[2] = 99;
    for (int y = 0; y < kSchemeHeight; ++y)
        for (int x = 0; x < kSchemeWidth; ++x) {
            const int i = y * kSchemeWidth + x;
            const int code = i < codes.size() ? std::uint8_t(codes[i]) & 15 : 15;
            const int mask = 0x80 >> (x % 8);
            // For example, code 5 at x = 10, y = 1 has mask 0x20 and sets that bit in bytes 255
            // (weight 4) and 355 (weight 1).
            for (int plane = 0; plane < 4; ++plane)
                if (code & (8 >> plane))
                    b[kPlaneBase[plane] + 200 * y + x / 8] |= std::uint8_t(mask);
        }
    return block;
}

QByteArray PackSchemePicture(const QImage &canvas)
{
    if (canvas.isNull())
        return QByteArray();
    QByteArray codes(kSchemeWidth * kSchemeHeight, char(15));
    const int w = std::min(canvas.width(), kSchemeWidth), h = std::min(canvas.height(), kSchemeHeight);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            codes[y * kSchemeWidth + x] = char(SchemeCode(canvas.pixel(x, y)));
    return PackSchemeCodes(codes);
}

QImage UnpackSchemePicture(const QByteArray &block)
{
    QByteArray bits = block.left(kPictureSize);
    bits.resize(kPictureSize, '\0');
    const auto *b = reinterpret_cast<const std::uint8_t *>(bits.constData());
    QImage image(kSchemeWidth, kSchemeHeight, QImage::Format_RGB32);
    for (int y = 0; y < kSchemeHeight; ++y)
        for (int x = 0; x < kSchemeWidth; ++x) {
            const int mask = 0x80 >> (x % 8);
            int code = 0;
            for (int plane = 0; plane < 4; ++plane)
                if (b[kPlaneBase[plane] + 200 * y + x / 8] & mask)
                    code |= 8 >> plane;
            image.setPixel(x, y, kPalette[code]);
        }
    return image;
}

QRect SchemeTarget(int w, int h)
{
    if (4 * h < w) {
        // A picture of 800 x 100 gives a = 50 and takes rows 25 to 74. A very flat one would round
        // to 0 rows, so it gets 2.
        int a = (h * kSchemeWidth) / w;
        if (a <= 0)
            a = 2;
        return QRect(QPoint(0, (kSchemeHeight - a) / 2), QPoint(kSchemeWidth - 1, (a + kSchemeHeight) / 2 - 1));
    }
    // Here h must not be 0; LoadSchemePicture turns such pictures away first. A 100 x 100 picture
    // takes columns 150 to 249.
    int a = (w * kSchemeHeight) / h;
    if (a <= 0)
        a = 2;
    return QRect(QPoint((kSchemeWidth - a) / 2, 0), QPoint((a + kSchemeWidth) / 2 - 1, kSchemeHeight - 1));
}

bool LoadSchemePicture(QImage &image, const QString &fileName)
{
    const QImage picture(fileName);
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        ProgramLog().warn("scheme picture {} cannot be read", fileName.toStdString());
        return false;
    }
    QImage canvas(kSchemeWidth, kSchemeHeight, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.drawImage(SchemeTarget(picture.width(), picture.height()), picture);
    p.end();
    image = canvas;
    return true;
}

}  // namespace psp
