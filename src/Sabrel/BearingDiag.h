#pragma once
// The bearing diagnosis of one measuring point end to end: the work record, the settings, the
// measurement checks, the thresholds, the start question, the main pass with its progress and the
// state display; everything of the run is gone again when it returns, except DiagResult and what
// was written to disk. No widgets: its windows are requests of the dialog seam and the gauge.
#include <QString>

// Requests of the dialog seam that the diagnosis makes besides those of the measurement checks
// and the envelope parameters:
//   "SetPorogDlg": in "ShaftFreq" (Hz); OK means PorogActive holds the confirmed thresholds.
//   "StartDiagDlg": in "ShaftFreq"; OK starts the diagnosis.
//   "ShowDefsDlg": the state and defect display of DiagResult, ParamRep and CurPodsh (modal).
inline constexpr const char *kSetPorogDlgName = "SetPorogDlg";
inline constexpr const char *kStartDiagDlgName = "StartDiagDlg";
inline constexpr const char *kShowDefsDlgName = "ShowDefsDlg";

struct TPodshPointArgs {
    QString ZamerPath;   // the measurement file
    int PointNo = 0;
    QString UnitAPath;   // the machine unit's UNIT_A.INF
    QString StanName, CehName, PodrName, AgrName;
    QString Marka;       // the point's bearing brand from the passport
    double ShaftFreq = 0;  // Hz
};

// Always false (the point command keeps its own result). A diagnosis already running refuses a
// second one.
bool DiagPodshPoint(const TPodshPointArgs &args);
bool BearingDiagRunning();
