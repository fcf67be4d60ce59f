/*
 * Moves harmonics between the text table of the dialog and a numeric work table, and merges
 * spreadsheet columns into the latter. The expected path is HandWorkFromTable, then
 * ReadSheetChannel and MergeSheetChannel for each channel, then SortHandWork and HandWorkToTable.
 * Merging only appends lines, so the order by frequency exists only after sorting.
 */
#include "IMPORT/rasklad/SheetHarmonics.h"

#include "core/ShortNumbers.h"

#include <algorithm>
#include <cmath>

THandWork HandWorkFromTable(const THandTable &table)
{
    const int n = table.Channels();
    THandWork work;
    for (std::size_t r = 0; r < table.Freq.size(); ++r) {
        // Every line gets the full width n + 1 whatever the table holds; missing or unreadable
        // cells stay 0.
        std::vector<double> row(std::size_t(n) + 1, 0.0);
        double v = 0;
        if (ParseCellValue(table.Freq[r], v))
            row[0] = v;
        for (int c = 1; c <= n && r < table.Values.size() && std::size_t(c - 1) < table.Values[r].size(); ++c)
            if (ParseCellValue(table.Values[r][std::size_t(c - 1)], v))
                row[std::size_t(c)] = v;
        work.push_back(std::move(row));
    }
    return work;
}

bool ReadSheetChannel(const QString &fileName, const TCellRange &freq, const TCellRange &val, std::vector<double> &f,
                      std::vector<double> &v, QString &error)
{
    f.clear();
    v.clear();
    if (freq.Rows() != val.Rows() || freq.Cols() != val.Cols()) {
        error = QStringLiteral("the ranges of frequencies and values differ in shape");
        return false;
    }
    TSheetCells cells;
    // The file is read once over the box around both ranges: A2:A10 with C2:C10 reads A2:C10, and
    // column B is ignored.
    if (!ReadSheetFile(fileName, UniteRanges(freq, val), cells, error))
        return false;
    const auto number = [](const QString &text) {
        double x = 0;
        // Infinities and NaN become 0 too, so they cannot upset the maximum or the frequency
        // comparison.
        return ParseCellValue(text, x) && std::isfinite(x) ? x : 0.0;
    };
    for (int r = 0; r < freq.Rows(); ++r)
        for (int c = 0; c < freq.Cols(); ++c) {
            f.push_back(number(cells.Cell(freq.Row1 + r, freq.Col1 + c)));
            v.push_back(number(cells.Cell(val.Row1 + r, val.Col1 + c)));
        }
    return true;
}

void MergeSheetChannel(THandWork &work, int channel, const std::vector<double> &f, const std::vector<double> &v)
{
    if (channel < 1 || f.size() != v.size() || v.empty())
        return;
    // The threshold comes from this file alone: with a maximum of 10, a value of 0.4 is dropped
    // and 0.6 stays.
    const double m = *std::max_element(v.begin(), v.end());
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (v[i] < 0.05 * m || !(f[i] > 0))
            continue;
        // Lines added earlier in this call are searched too, so of two pairs with one frequency
        // the later value wins.
        auto row = std::find_if(work.begin(), work.end(), [&](const std::vector<double> &w) { return std::fabs(w[0] - f[i]) < 1e-5; });
        if (row == work.end()) {
            // New lines copy the width of the first, keeping the table rectangular; an empty table
            // gets just enough columns for this channel.
            const std::size_t width = work.empty() ? std::size_t(channel) + 1 : work.front().size();
            work.emplace_back(width, 0.0);
            row = work.end() - 1;
            (*row)[0] = f[i];
        }
        if (std::size_t(channel) < row->size())
            (*row)[std::size_t(channel)] = v[i];
    }
}

void SortHandWork(THandWork &work)
{
    std::stable_sort(work.begin(), work.end(), [](const std::vector<double> &a, const std::vector<double> &b) { return a[0] < b[0]; });
}

void HandWorkToTable(const THandWork &work, THandTable &table)
{
    const int n = table.Channels();
    table.Freq.clear();
    table.Values.clear();
    for (const std::vector<double> &w : work) {
        // Skipped lines add to neither list, so Freq and Values keep matching indices.
        if (!(w[0] > 0))
            continue;
        table.Freq.push_back(FloatToShortText(7, w[0]));
        std::vector<QString> row;
        for (int c = 1; c <= n; ++c)
            row.push_back(FloatToShortText(7, std::size_t(c) < w.size() ? w[std::size_t(c)] : 0.0));
        table.Values.push_back(std::move(row));
    }
}
