#pragma once
// The harmonics table filled from spreadsheet files, one file per channel: in each file a range of
// frequencies and a range of values of the same shape. Lines of the files are merged into the
// table's lines by frequency; lines below 5 % of the file's largest value are dropped.
#include "IMPORT/rasklad/HandHarmonics.h"
#include "IMPORT/rasklad/SheetReader.h"

#include <QString>
#include <vector>

// [line][0] the frequency, [line][c] the amplitude of channel c; a cell that is no number is 0.
using THandWork = std::vector<std::vector<double>>;
THandWork HandWorkFromTable(const THandTable &table);

// The frequency / value pairs of one file, cell by cell over the ranges (a cell that is no number
// counts as 0). False with a reason when the file cannot be read.
bool ReadSheetChannel(const QString &fileName, const TCellRange &freq, const TCellRange &val, std::vector<double> &f,
                      std::vector<double> &v, QString &error);
// Puts the pairs into column c: values below 5 % of the largest are dropped, pairs with a frequency
// of 0 or below too; a pair goes to the first line whose frequency differs by less than 1e-5,
// else to a new line.
void MergeSheetChannel(THandWork &work, int channel, const std::vector<double> &f, const std::vector<double> &v);
// Lines by frequency, ascending; lines of one frequency keep their order.
void SortHandWork(THandWork &work);
// The lines with a frequency above 0 as the table's texts (RMS values kept).
void HandWorkToTable(const THandWork &work, THandTable &table);
