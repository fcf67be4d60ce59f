#pragma once
// The commissioning report trend.txt of the evolution view: for the chosen control task and the
// measurement of the point series, which points show which degree of the defect (per sub-cause
// where the task has them, and the needed cold misalignment for the thermal coupling task); for
// the point and abscissa of the trend series, at which dates or parameter values the contribution
// is largest, smallest and zero. Written through the paged text report; the view's choices and
// series are as before afterwards.
#include <QString>
#include <QStringList>

class TEvolData;

struct TTrendReportNames {
    QString Division;  // the machine's top organisational level
    QString Machine;
};

// The texts of a control task's sub-causes (item index 1..4 of the control task), empty for the
// others.
QStringList EvolSubCauses(int taskItem);

// Writes the report into the file (created anew); throws EInOutError when it cannot be created or
// written.
void WriteEvolTrendReport(const QString &fileName, TEvolData &data, const TTrendReportNames &names);
