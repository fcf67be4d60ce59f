/*
 * Keeps a rectangular grid in which a cell's data sits in its top-left slot, while the other slots
 * it spans are marked covered and point back to it. Merging and splitting start from the shared
 * cursor and must change spans, covered flags and anchors together, or lookups through a covered
 * slot reach the wrong cell. A merge or split that cannot be done returns false before it changes
 * anything.
 */
#include "reports/ReportTable.h"

#include <algorithm>

// At least one row and one column are made, so the cursor's start at 0, 0 is a real slot.
TReportTable::TReportTable(int rows, int cols) : cols_(std::max(cols, 1))
{
    ColumnWidths.assign(size_t(cols_), 2);
    for (int r = 0; r < std::max(rows, 1); ++r)
        rows_.push_back(NewRow());
}

std::vector<TReportCell> TReportTable::NewRow() const
{
    return std::vector<TReportCell>(size_t(cols_));
}

// One step to the anchor is enough: a merge re-anchors every slot of the cell it takes in, so an
// anchor is not itself covered.
TReportCell &TReportTable::CellAt(int row, int col)
{
    TReportCell &c = Cell(row, col);
    return c.Covered ? Cell(c.AnchorRow, c.AnchorCol) : c;
}

void TReportTable::MoveTo(int row, int col)
{
    row_ = std::clamp(row, 0, RowCount() - 1);
    col_ = std::clamp(col, 0, cols_ - 1);
}

void TReportTable::AppendRow() { rows_.push_back(NewRow()); }

// Looks ahead with local copies and moves the cursor only when it finds an uncovered slot, so the
// slots of merged cells are passed over.
bool TReportTable::NextCell()
{
    int r = row_, c = col_;
    for (;;) {
        if (++c >= cols_) {
            c = 0;
            ++r;
        }
        if (r >= RowCount())
            break;
        if (!Cell(r, c).Covered) {
            row_ = r;
            col_ = c;
            return false;
        }
    }
    AppendRow();
    row_ = RowCount() - 1;
    col_ = 0;
    return true;
}

void TReportTable::SetText(const QString &text, bool bold)
{
    TReportCell &c = Current();
    c.Paragraphs = QStringList{text};
    c.Bold = bold;
}

// The cell below is looked for under the whole span: with the cursor in row 0 and RowSpan 2 it is
// the one in row 2. Its column span must match, otherwise the merged area would not be a
// rectangle.
bool TReportTable::MergeDown()
{
    TReportCell &top = Current();
    const int below = row_ + top.RowSpan;
    if (below >= RowCount())
        return false;
    TReportCell &low = Cell(below, col_);
    if (low.Covered || low.ColSpan != top.ColSpan)
        return false;
    if (!low.Text().isEmpty())
        top.Paragraphs << low.Paragraphs;
    // Read before the loop, which resets the lower cell and its RowSpan with it.
    const int lowSpan = low.RowSpan;
    for (int r = below; r < below + lowSpan; ++r)
        for (int c = col_; c < col_ + top.ColSpan; ++c) {
            TReportCell &s = Cell(r, c);
            s = TReportCell();
            s.Covered = true;
            s.AnchorRow = row_;
            s.AnchorCol = col_;
        }
    Current().RowSpan += lowSpan;
    return true;
}

// The count is of cells, the current one included, not of grid columns: joining 2 cells that span
// 2 and 3 columns gives ColSpan 5. The first loop only checks, so a refusal leaves the row as it
// was.
bool TReportTable::MergeRight(int count)
{
    TReportCell &first = Current();
    int span = 0;
    for (int c = col_; span < count; ++c) {
        if (c >= cols_)
            return false;
        const TReportCell &s = Cell(row_, c);
        if (s.Covered || s.RowSpan != first.RowSpan)
            return false;
        span += 1;
        c += s.ColSpan - 1;
    }
    int c = col_ + first.ColSpan;
    int total = first.ColSpan;
    for (int joined = 1; joined < count; ++joined) {
        TReportCell &s = Cell(row_, c);
        if (!s.Text().isEmpty())
            first.Paragraphs << s.Paragraphs;
        const int w = s.ColSpan;
        for (int r = row_; r < row_ + first.RowSpan; ++r)
            for (int k = c; k < c + w; ++k) {
                TReportCell &cov = Cell(r, k);
                cov = TReportCell();
                cov.Covered = true;
                cov.AnchorRow = row_;
                cov.AnchorCol = col_;
            }
        total += w;
        c += w;
    }
    first.ColSpan = total;
    return true;
}

bool TReportTable::SplitIntoSubRow(int parts)
{
    TReportCell &cur = Current();
    if (cur.RowSpan != 1 || parts < 1 || parts > cur.ColSpan)
        return false;
    // Position and span are copied before the insertion, and the rest of the method works from the
    // copies.
    const int row = row_, col = col_, span = cur.ColSpan;
    rows_.insert(rows_.begin() + row + 1, NewRow());
    // Every other cell that reaches the current row now reaches over the sub-row too.
    for (int c = 0; c < cols_;) {
        if (c == col) {
            c += span;
            continue;
        }
        TReportCell &slot = Cell(row, c);
        const int ar = slot.Covered ? slot.AnchorRow : row, ac = slot.Covered ? slot.AnchorCol : c;
        TReportCell &anchor = Cell(ar, ac);
        const int w = anchor.ColSpan;
        // The anchor grows only when the walk stands in its first column, so a cell several
        // columns wide gains one row and not one per column.
        if (ac == c)
            anchor.RowSpan += 1;
        for (int k = c; k < c + w && k < cols_; ++k) {
            TReportCell &cov = Cell(row + 1, k);
            cov.Covered = true;
            cov.AnchorRow = ar;
            cov.AnchorCol = ac;
        }
        c += w - (c - ac);
    }
    // Rows below the sub-row whose covered slots point at moved anchors keep their anchors:
    // anchors above the insertion do not move, anchors below it moved down one row.
    for (int r = row + 2; r < RowCount(); ++r)
        for (int c = 0; c < cols_; ++c) {
            TReportCell &s = Cell(r, c);
            if (s.Covered && s.AnchorRow > row)
                s.AnchorRow += 1;
        }
    // The split cell's columns in the sub-row: `parts` cells sharing the span.
    const int each = span / parts;
    int c = col;
    for (int p = 0; p < parts; ++p) {
        const int w = p == parts - 1 ? span - each * (parts - 1) : each;
        TReportCell &n = Cell(row + 1, c);
        n = TReportCell();
        n.ColSpan = w;
        for (int k = c + 1; k < c + w; ++k) {
            TReportCell &cov = Cell(row + 1, k);
            cov = TReportCell();
            cov.Covered = true;
            cov.AnchorRow = row + 1;
            cov.AnchorCol = c;
        }
        c += w;
    }
    row_ = row + 1;
    col_ = col;
    return true;
}
