#pragma once
// What the analysis windows (waterfall, trend, RMS table, program view) need from the shell
// above them: the modal seam, the level picker and 7z packing. The shell installs them at
// start-up (InstallAnalysisWindows); without them a modal dialog runs exec() and the picker
// and packing buttons are disabled.
#include <QString>
#include <functional>

class QDialog;
class QWidget;
class TDBLevel;

struct TAnalysisHooks {
    std::function<int(QDialog &dlg)> ExecModal;
    // The level picker from current down to maxLevel with a kind filter; true and picked on a choice.
    std::function<bool(QWidget *owner, TDBLevel *current, int maxLevel, TDBLevel *&picked, int kindFilter)> SelectLevel;
    // Packs a measurement or directory level into a 7z file; false with the reason in error.
    std::function<bool(const QString &archiveName, TDBLevel *level, QString *error)> PackToArchive7z;
};

extern TAnalysisHooks AnalysisHooks;

// The dialog through the modal seam (exec() when none is installed).
int ExecAnalysisDialog(QDialog &dlg);
