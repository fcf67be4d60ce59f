#pragma once
// The result of one automatic machine diagnosis of a measurement: per diagnosis point (1-based)
// the rows 101..200, each four 32-bit integers V, P, O, Flag.
//   107: V = the number of diagnosis points
//   108: V = the speed of shaft p in 0.1 rpm (points p up to the shaft count)
//   110: V, P, O = the RMS vibration velocity of the point per direction, in 0.1 mm/s
//   111..200: the defect of that code: its contributions to the RMS per direction (0.1 mm/s) and
//             its finding (Flag 0: not found)
// The condition reports read it and may reduce some flags; the evolution window keeps one per
// measurement. Bytes() gives the packed form: rows of 16 bytes, point after point.
#include <QByteArray>

#include <cstdint>
#include <vector>

struct TDiagRow {
    std::int32_t V = 0;
    std::int32_t P = 0;
    std::int32_t O = 0;
    std::int32_t Flag = 0;
};

class TDiagMatrix {
public:
    static constexpr int FirstRow = 101;
    static constexpr int LastRow = 200;
    static constexpr int RowsPerPoint = LastRow - FirstRow + 1;
    static constexpr int RowBytes = 16;
    static constexpr int MaxPoints = 28;

    // Zero-filled; a point count outside 0..28 throws std::out_of_range.
    explicit TDiagMatrix(int pointCount);

    int PointCount() const { return pointCount_; }
    // True for a point 1..PointCount and a row 101..200.
    bool Has(int point, int row) const;
    // The row of a point; outside Has() throws std::out_of_range.
    TDiagRow &Row(int point, int row);
    const TDiagRow &Row(int point, int row) const;
    // The flag of a row, 0 outside the matrix (a point the matrix does not hold has no finding).
    std::int32_t FlagAt(int point, int row) const { return Has(point, row) ? Row(point, row).Flag : 0; }

    // PointCount x 100 rows of 16 bytes, little-endian V, P, O, Flag.
    QByteArray Bytes() const;

private:
    int pointCount_ = 0;
    std::vector<TDiagRow> rows_;
};
