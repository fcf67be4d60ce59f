#pragma once
// A report table as the writers build it: a grid of rows and columns in which a cell may span
// several rows and columns (its top-left slot holds it, the others are covered), a cell cursor
// that runs over the cells row by row and appends a row when it runs past the last cell, and
// the column widths in centimetres. The document formats render this model.
#include <QString>
#include <QStringList>
#include <vector>

struct TReportCell {
    QStringList Paragraphs{QString()};  // the cell's text, one entry per paragraph
    bool Bold = false;
    int Color = -1;  // background 0xRRGGBB; -1 none
    int RowSpan = 1, ColSpan = 1;
    bool Covered = false;  // a slot covered by the cell of another slot
    int AnchorRow = 0, AnchorCol = 0;  // for a covered slot: the cell covering it
    QString Text() const { return Paragraphs.join(u'\n'); }
};

class TReportTable {
public:
    TReportTable(int rows, int cols);

    int RowCount() const { return int(rows_.size()); }
    int ColCount() const { return cols_; }
    const TReportCell &Cell(int row, int col) const { return rows_[size_t(row)][size_t(col)]; }
    TReportCell &Cell(int row, int col) { return rows_[size_t(row)][size_t(col)]; }
    // The cell at the slot: the slot's own, or the one covering it.
    TReportCell &CellAt(int row, int col);

    int CursorRow() const { return row_; }
    int CursorCol() const { return col_; }
    TReportCell &Current() { return Cell(row_, col_); }
    // Moves to the next cell; from the last cell a row is appended and the cursor goes to its
    // first cell. Returns true when a row was appended.
    bool NextCell();
    void MoveTo(int row, int col);
    void AppendRow();

    // Replaces the current cell's text.
    void SetText(const QString &text, bool bold);
    // Merges the current cell with the cell below it (its text follows as a new paragraph).
    // False when there is no cell below in the same columns.
    bool MergeDown();
    // Makes the current cell span `count` columns: the cells to its right join it. False when
    // the row has not that many cells left.
    bool MergeRight(int count);
    // Inserts a sub-row under the current row in which the current cell is split into `parts`
    // cells across its columns; every other cell of the row grows over the sub-row. The cursor
    // goes to the first of the new cells.
    bool SplitIntoSubRow(int parts);

    // Column widths in centimetres (every column starts at 2).
    std::vector<int> ColumnWidths;
    // Rows to shade as the header (0-based); -1 none.
    int ShadeRow = 0;

private:
    std::vector<TReportCell> NewRow() const;
    int cols_;
    std::vector<std::vector<TReportCell>> rows_;
    int row_ = 0, col_ = 0;
};
