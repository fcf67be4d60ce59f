#pragma once
// Start-up wiring of the analysis windows: the waterfall, the trend, the RMS table and the
// program view of a measurement become the archive's entries.
class QWidget;

void InstallAnalysisWindows(QWidget *mainWindow);
