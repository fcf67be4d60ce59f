#pragma once
// Start-up wiring of the analysis windows: the waterfall, the trend, the RMS table and the
// program view of a measurement become the archive's entries, with the shell's modal seam,
// level picker and 7z packing behind them.
class QWidget;

void InstallAnalysisWindows(QWidget *mainWindow);
