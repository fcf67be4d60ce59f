// Scheme pictures, the group table and the name tables of the passports.
#include "NewPsp/PspGroups.h"
#include "NewPsp/PspNames.h"
#include "NewPsp/PspPicture.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace psp;

// Checks the picture codec, the group loader and the name tables against fixed values. Colours are
// mapped to sixteen codes, images are packed into bit planes and unpacked again, and picture files
// are scaled onto a 400 by 100 canvas. The group tests write small ini files and load them into
// the global PspGroups, which collects groups from one call to the next, so its Count is set to 0
// around them. The name tables have to be filled by InitPspNameTables before they are read.
TEST(SchemePicture, NearestWriterColourLowerCodeOnATie)
{
    // The ties come out by numbers: (0, 0, 64) lies 64 from both black and navy, (160, 160, 160)
    // lies 32 per channel from both silver and grey. (0, 0, 192) is 63 from blue and 64 from navy.
    const struct {
        QRgb colour;
        int code;
    } cases[] = {
        {qRgb(255, 255, 255), 15}, {qRgb(0, 0, 0), 0},       {qRgb(192, 192, 192), 7}, {qRgb(0, 0, 128), 1},
        {qRgb(250, 5, 5), 4},      {qRgb(255, 0, 250), 13},  {qRgb(254, 254, 254), 15},
        // Exactly between black (0) and navy (1): black.
        {qRgb(0, 0, 64), 0},
        // Exactly between silver (7) and grey (8): silver.
        {qRgb(160, 160, 160), 7},
        // Nearer blue (9) than navy (1).
        {qRgb(0, 0, 192), 9},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SchemeCode(c.colour), c.code) << std::hex << c.colour;
}

TEST(SchemePicture, PackedBitsAndHeader)
{
    // The three pixels set below touch the first byte, a middle row and the very last bit, so a
    // wrong row stride or bit order shows up.
    QImage canvas(400, 100, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    canvas.setPixel(0, 0, qRgb(255, 255, 255));    // code 15: bit 7 of every plane byte 0, row 0
    canvas.setPixel(9, 2, qRgb(0, 0, 255));        // code 9: planes A and D, byte 1 bit 6, row 2
    canvas.setPixel(399, 99, qRgb(255, 255, 0));   // code 14: planes A, B, C, byte 49 bit 0, row 99
    const QByteArray b = PackSchemePicture(canvas);
    // 4 header bytes, 100 rows of 4 planes of 50 bytes, and 4 closing zero bytes make 20008.
    ASSERT_EQ(b.size(), 20008);
    // Goes through an unsigned byte, since a plain char may be signed and 0x80 would come out
    // negative.
    const auto u = [&](int at) { return int(std::uint8_t(b[at])); };
    // The header holds width and height less one, low byte first.
    EXPECT_EQ(u(0) | (u(1) << 8), 399);
    EXPECT_EQ(u(2) | (u(3) << 8), 99);
    for (int plane : {4, 54, 104, 154})
        EXPECT_EQ(u(plane), 0x80) << plane;
    // Row 2 starts at 4 + 2 * 200. Plane A carries the highest bit of the code and D the lowest,
    // so code 9 (1001) sets A and D.
    EXPECT_EQ(u(4 + 400 + 1), 0x40);
    EXPECT_EQ(u(54 + 400 + 1), 0);
    EXPECT_EQ(u(104 + 400 + 1), 0);
    EXPECT_EQ(u(154 + 400 + 1), 0x40);
    EXPECT_EQ(u(4 + 19800 + 49), 1);
    EXPECT_EQ(u(104 + 19800 + 49), 1);
    EXPECT_EQ(u(154 + 19800 + 49), 0);
    EXPECT_EQ(b.right(4), QByteArray(4, '\0'));
    const QImage back = UnpackSchemePicture(b);
    EXPECT_EQ(back.pixel(9, 2), qRgb(0, 0, 255));
    EXPECT_EQ(back.pixel(399, 99), qRgb(255, 255, 0));
    EXPECT_EQ(back.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_TRUE(PackSchemePicture(QImage()).isEmpty());
}

TEST(SchemePicture, PicturesAreFittedAndCentred)
{
    QTemporaryDir dir;
    // 800x100 is halved to 400x50 and starts at (100 - 50) / 2 = 25. QRect built from two points
    // includes both corners.
    const struct {
        int w, h;
        QRect target;
    } cases[] = {
        {800, 100, QRect(QPoint(0, 25), QPoint(399, 74))},
        {100, 100, QRect(QPoint(150, 0), QPoint(249, 99))},
        {400, 100, QRect(QPoint(0, 0), QPoint(399, 99))},
        {1000, 1, QRect(QPoint(0, 49), QPoint(399, 50))},  // a height of 0 becomes 2
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SchemeTarget(c.w, c.h), c.target) << c.w << "x" << c.h;
        const QString file = dir.filePath(QStringLiteral("p%1x%2.bmp").arg(c.w).arg(c.h));
        QImage picture(c.w, c.h, QImage::Format_RGB32);
        picture.fill(qRgb(255, 0, 0));
        ASSERT_TRUE(picture.save(file));
        QImage scheme;
        ASSERT_TRUE(LoadSchemePicture(scheme, file));
        ASSERT_EQ(scheme.size(), QSize(400, 100));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 400; ++x) {
                const bool inside = c.target.contains(x, y);
                // Stops at the first wrong pixel instead of reporting up to 40000 of them.
                ASSERT_EQ(scheme.pixel(x, y), inside ? qRgb(255, 0, 0) : qRgb(255, 255, 255)) << c.w << "x" << c.h << " at " << x << "," << y;
            }
    }
    // A failed load must leave the caller's image at its old size.
    QImage kept(5, 5, QImage::Format_RGB32);
    kept.fill(Qt::green);
    QFile bad(dir.filePath(QStringLiteral("bad.bmp")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("BM not a picture");
    bad.close();
    EXPECT_FALSE(LoadSchemePicture(kept, bad.fileName()));
    EXPECT_FALSE(LoadSchemePicture(kept, dir.filePath(QStringLiteral("none.bmp"))));
    EXPECT_EQ(kept.size(), QSize(5, 5));
}

TEST(PspGroupTable, GroupLinesOfTheProgramFiles)
{
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QString &text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(StringToAnsi(text));
        return f.fileName();
    };
    // Taken are VN, KOMP cut to three characters, and ED despite the space before its 0. The group
    // with flag 1, the one without a name and the one after the empty Group6 are not.
    const QString first = write(QStringLiteral("a.ini"),
                                QStringLiteral("[Groups]\r\nKolGroup=7\r\nGroup1=VN,0,Вентиляторы\r\nGroup2=NS,1,Насосы\r\nGroup3=KOMP,0,Компрессоры\r\n"
                                               "Group4=XX,0\r\nGroup5=ED, 0,Электродвигатели дымососов и мельниц\r\nGroup6=\r\nGroup7=DS,0,Дымососы\r\n"));
    const QString second = write(QStringLiteral("b.ini"), QStringLiteral("[groups]\r\nkolgroup=1\r\ngroup1=VN,0,Вентиляторы\r\n"));
    PspGroups.Count = 0;
    LoadPspGroups(first);
    LoadPspGroups(second);
    LoadPspGroups(dir.filePath(QStringLiteral("none.ini")));
    // Three groups from the first file and one from the second, whose keys are in lower case; the
    // missing file adds none. A repeated VN is kept as a second entry.
    ASSERT_EQ(PspGroups.Count, 4);
    EXPECT_EQ(PspGroups.Prefixes[1], QStringLiteral("VN_"));
    EXPECT_EQ(PspGroups.Names[1], QStringLiteral("Вентиляторы"));
    EXPECT_EQ(PspGroups.Prefixes[2], QStringLiteral("KOM"));
    EXPECT_EQ(PspGroups.Prefixes[3], QStringLiteral("ED_"));
    EXPECT_EQ(PspGroups.Names[3], QStringLiteral("Электродвигатели дымо"));
    EXPECT_EQ(PspGroups.Prefixes[4], QStringLiteral("VN_"));

    // Twenty at most over all programs.
    for (int i = 0; i < 6; ++i)
        LoadPspGroups(first);
    // Six more loads of three groups would give 4 + 18 = 22.
    EXPECT_EQ(PspGroups.Count, 20);
    PspGroups.Count = 0;
}

TEST(PspNameTables, TextsFromTheStringTablePadded)
{
    InitPspNameTables();
    // This name fills the 20 characters exactly, so it gets no padding; the shorter ones are
    // filled up with spaces.
    EXPECT_EQ(MehTypeNames[int(TMehType::mtAsyncMotor)], QStringLiteral("Асинхр. Эл.двигатель"));
    EXPECT_EQ(MehTypeNames[int(TMehType::mtShaft)], QStringLiteral("Вал").leftJustified(20));
    EXPECT_EQ(MehTypeNames[int(TMehType::mtTurbine)], QStringLiteral("Турбина").leftJustified(20));
    EXPECT_EQ(MuftTypeNames[1], QStringLiteral("пружинная").leftJustified(16));
    EXPECT_EQ(MuftTypeNames[7], QStringLiteral("гибкая").leftJustified(16));
    EXPECT_EQ(PodshKindNames[1], QStringLiteral("Скольжения"));
    EXPECT_EQ(PresenceNames[1], QStringLiteral("Нет "));
    for (int j = 1; j <= kMuftTypeCount; ++j)
        EXPECT_FALSE(MuftTypeNames[j].trimmed().isEmpty()) << j;
}
