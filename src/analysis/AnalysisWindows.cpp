/*
 * Stores the functions that open the analysis windows in the shared ArchiveEntries table, so it
 * must run before anything calls those entries.
 */
#include "analysis/AnalysisWindows.h"

#include "archive/ArchiveEntries.h"
#include "analysis/SkzTable.h"
#include "analysis/Trend.h"
#include "analysis/ViewZamParam.h"
#include "analysis/WaterfallData.h"

void InstallAnalysisWindows(QWidget *mainWindow)
{
    Q_UNUSED(mainWindow);
    ArchiveEntries.ShowWaterfall = ShowWaterfall;
    ArchiveEntries.ShowTrend = ShowTrend;
    ArchiveEntries.ShowSkzTable = ShowSkzTable;
    ArchiveEntries.ShowViewZamParam = ShowViewZamParam;
}
