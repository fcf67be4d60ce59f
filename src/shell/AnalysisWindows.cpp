/*
 * Fills two shared tables of function pointers, AnalysisHooks and ArchiveEntries, so that the
 * analysis code reaches the shell and the archive reaches the analysis windows without either
 * including the other's headers here.
 */
#include "shell/AnalysisWindows.h"

#include "archive/ArchiveEntries.h"
#include "archive/PathLevels.h"
#include "widgets/MsgDlg.h"
#include "shell/Pack7z.h"
#include "shell/SelectLevel.h"
#include "analysis/AnalysisHooks.h"
#include "analysis/SkzTable.h"
#include "analysis/Trend.h"
#include "analysis/ViewZamParam.h"
#include "analysis/WaterfallData.h"

#include <QDialog>

void InstallAnalysisWindows(QWidget *mainWindow)
{
    Q_UNUSED(mainWindow);
    AnalysisHooks.ExecModal = [](QDialog &dlg) { return ExecModal(dlg); };
    AnalysisHooks.SelectLevel = [](QWidget *owner, TDBLevel *current, int maxLevel, TDBLevel *&picked, int kindFilter) {
        return SelectArchiveLevel(owner, current, std::uint8_t(maxLevel), picked, std::uint16_t(kindFilter));
    };
    AnalysisHooks.PackToArchive7z = [](const QString &name, TDBLevel *level, QString *error) {
        // A level that is not a TPathDBLevel gives null here, so the hook returns false without
        // packing and leaves error untouched.
        auto *path = dynamic_cast<TPathDBLevel *>(level);
        return path && PackToArchive7z(name, path, error);
    };
    ArchiveEntries.ShowWaterfall = ShowWaterfall;
    ArchiveEntries.ShowTrend = ShowTrend;
    ArchiveEntries.ShowSkzTable = ShowSkzTable;
    ArchiveEntries.ShowViewZamParam = ShowViewZamParam;
}
