#pragma once
// Spreadsheet files read directly, without an office program: ";"-separated text (.csv), the
// OpenDocument spreadsheet (.ods) and the Office Open XML workbook (.xlsx), both zipped XML, and
// the binary Excel workbook (.xls) through libfreexl. Only the first sheet is read, and of it only
// the cells inside the asked-for bounds are kept.
#include <QByteArray>
#include <QHash>
#include <QString>

// A block of cells; rows and columns from 0 (A1 is row 0, column 0), both ends included.
struct TCellRange {
    int Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
    int Rows() const { return Row2 - Row1 + 1; }
    int Cols() const { return Col2 - Col1 + 1; }
    bool Contains(int row, int col) const { return row >= Row1 && row <= Row2 && col >= Col1 && col <= Col2; }
};

// Spreadsheet notation: "B2:B20", a single cell "B2", "$" anchors allowed, letters of either case,
// blanks around ignored; columns up to XFD, rows up to 1048576. Anything else is refused. The
// corners may come in any order.
bool ParseCellRange(const QString &text, TCellRange &range);
// The smallest range holding both.
TCellRange UniteRanges(const TCellRange &a, const TCellRange &b);

enum class TSheetFormat { Unknown, Csv, Ods, Xlsx, Xls };
// By the file name's extension, any letter case.
TSheetFormat SheetFormatOf(const QString &fileName);

// The texts of the kept cells (a number cell as its stored number text).
class TSheetCells {
public:
    QString Cell(int row, int col) const { return cells_.value(Key(row, col)); }
    void Set(int row, int col, const QString &text) { cells_.insert(Key(row, col), text); }
    int Count() const { return int(cells_.size()); }
    void Clear() { cells_.clear(); }

private:
    static quint64 Key(int row, int col) { return (quint64(quint32(row)) << 32) | quint32(col); }
    QHash<quint64, QString> cells_;
};

// Reads the first sheet of a file's bytes, keeping the cells within bounds. False with a reason
// in `error` for bytes that are not that format (or a format that is not read here).
bool ReadSheetBytes(const QByteArray &data, TSheetFormat format, const TCellRange &bounds, TSheetCells &cells, QString &error);
// The same from a file (at most 64 MB).
bool ReadSheetFile(const QString &fileName, const TCellRange &bounds, TSheetCells &cells, QString &error);
