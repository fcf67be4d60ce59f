/*
 * Keeps the rows of a diagnosis in one flat vector, 100 rows per point, point after point, so that
 * Bytes() can pack them in memory order.
 */
#include "diagnosis/DiagMatrix.h"

#include <QtEndian>

#include <stdexcept>

TDiagMatrix::TDiagMatrix(int pointCount)
{
    if (pointCount < 0 || pointCount > MaxPoints)
        throw std::out_of_range("TDiagMatrix: at most 28 points");
    pointCount_ = pointCount;
    rows_.resize(std::size_t(pointCount) * RowsPerPoint);
}

bool TDiagMatrix::Has(int point, int row) const
{
    return point >= 1 && point <= pointCount_ && row >= FirstRow && row <= LastRow;
}

TDiagRow &TDiagMatrix::Row(int point, int row)
{
    if (!Has(point, row))
        throw std::out_of_range("TDiagMatrix: no such point or row");
    // Point 2, row 110 gives index 1 * 100 + 9 = 109.
    return rows_[std::size_t(point - 1) * RowsPerPoint + std::size_t(row - FirstRow)];
}

// The non-const overload only checks and indexes, so the cast changes nothing in a const matrix.
const TDiagRow &TDiagMatrix::Row(int point, int row) const { return const_cast<TDiagMatrix *>(this)->Row(point, row); }

QByteArray TDiagMatrix::Bytes() const
{
    QByteArray bytes(qsizetype(rows_.size()) * RowBytes, '\0');
    char *out = bytes.data();
    for (const TDiagRow &r : rows_) {
        qToLittleEndian<std::int32_t>(r.V, out);
        qToLittleEndian<std::int32_t>(r.P, out + 4);
        qToLittleEndian<std::int32_t>(r.O, out + 8);
        qToLittleEndian<std::int32_t>(r.Flag, out + 12);
        out += RowBytes;
    }
    return bytes;
}
