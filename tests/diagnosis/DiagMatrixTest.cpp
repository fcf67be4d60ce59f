/*
 * Pins down the byte layout of the packed result matrix and its index limits. Values go in through
 * Row() and are read back from Bytes(), while the limits are tried on the constructor, Has(),
 * Row() and FlagAt(). A matrix of no points is legal and packs to nothing.
 */
#include "diagnosis/DiagMatrix.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Row r of point p starts at byte ((p - 1) * 100 + (r - 101)) * 16: V, P, O, Flag little-endian.
TEST(DiagMatrix, PacksRowsPointAfterPoint)
{
    TDiagMatrix m(2);
    m.Row(1, 101) = {1, 2, 3, 4};
    m.Row(2, 110) = {250, -1, 0x01020304, 7};
    const QByteArray b = m.Bytes();
    ASSERT_EQ(b.size(), 2 * 100 * 16);
    EXPECT_EQ(b.mid(0, 16), QByteArray::fromHex("01000000020000000300000004000000"));
    const int at = ((2 - 1) * 100 + (110 - 101)) * 16;
    EXPECT_EQ(b.mid(at, 16), QByteArray::fromHex("fa000000ffffffff0403020107000000"));
    // The non-zero bytes are 4 in the first row and 1 + 4 + 4 + 1 = 10 in the second.
    EXPECT_EQ(b.count('\0'), b.size() - 4 - 10);
}

TEST(DiagMatrix, PointsAndRowsOutsideTheMatrixAreRefused)
{
    EXPECT_THROW(TDiagMatrix(29), std::out_of_range);
    EXPECT_THROW(TDiagMatrix(-1), std::out_of_range);
    TDiagMatrix m(3);
    struct Case { int point, row; bool has; } cases[] = {
        {1, 101, true}, {3, 200, true}, {0, 110, false}, {4, 110, false}, {1, 100, false}, {1, 201, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(m.Has(c.point, c.row), c.has) << c.point << " " << c.row;
        if (!c.has) {
            EXPECT_THROW(m.Row(c.point, c.row), std::out_of_range);
            EXPECT_EQ(m.FlagAt(c.point, c.row), 0);
        }
    }
    EXPECT_EQ(TDiagMatrix(0).Bytes().size(), 0);
}
