#pragma once
// The machine condition report "diagnos.txt" of one diagnosed measurement: the RMS velocity of
// every point, the shaft line, couplings, foundation, mechanisms and bearings as pseudo-graphic
// tables of each defect's contribution per direction, and the overall condition against the
// passport's norms. Written through the paged text report into the machine unit's folder.
#include "diagnosis/DiagMatrix.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

class TDBLevel;
namespace psp {
class TPspFile;
}

// Writes diagnos.txt in the folder of the measurement's machine unit. The matrix's flags of rows
// 143, 161 and 162 are reduced as the report reads them (the caller sees the reduced values).
// False, with nothing written, when the machine unit or its passport cannot be read; a file that
// cannot be created or written throws EInOutError, more lines or couplings than a table holds
// throw std::out_of_range.
bool WriteDiagnosTxt(TDiagMatrix &matrix, int pointCount, TDBLevel *zamerLevel);

// The same into a given file, with the passport already read (tests, the evolution window).
void WriteDiagnosTxtTo(const QString &fileName, TDiagMatrix &matrix, int pointCount, TDBLevel *zamerLevel,
                       const psp::TPspFile &passport);

// Pieces the template report shares with the text report.
namespace diagtxt {
// The machine's overall condition 0..3 (0: not judged; 1 good, 2 acceptable, 3 unacceptable).
int OverallGrade(const TDiagMatrix &matrix, int pointCount, const psp::TPspFile &passport);
// The text of a shaft-line finding (row 111), a coupling type letter, a coupling finding, a bearing
// row; empty where none is given.
QString ShaftLineText(int flag);
QString CouplingTypeText(char letter);
QString CouplingDefectText(int flag);
QString BearingDefectText(int row, int flag);
// The text of mechanism row 141..170 at a point for the mechanism's name, reducing the flags of
// rows 143, 161 and 162 in the matrix while they are 10 or more.
QString MechanismDefectText(TDiagMatrix &matrix, int point, int row, const QString &mechanismName);
// The first flagged coupling row (113..130) at each item-65 entry's first point: (point, row) pairs.
// Entries whose points P or P + 1 lie outside 1..pointCount are left out.
std::vector<std::pair<int, int>> FlaggedCouplings(const TDiagMatrix &matrix, int pointCount, const QByteArray &item65);
// The mechanisms of items 30..44, up to the first absent one: first and last point and the name.
struct TMechanism {
    int First = 0;
    int Last = 0;
    QString Name;
};
std::vector<TMechanism> Mechanisms(const psp::TPspFile &passport);
}  // namespace diagtxt
