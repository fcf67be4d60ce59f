#pragma once
// The checks of a measurement before its bearing diagnosis: signal kind, units and length, the
// shaft speed (confirmed by the user and written back as parameter 70), the bearing (its
// diagnosed-bearing folder or the catalogue; written back into the measurement), and the point's
// acceleration signals loaded into DiagVars: directions 1 and 2 into slot 0 (radial), direction 3
// into slot 1 (axial), each sample x 1000, at most 262144 samples. No widgets: the speed and
// catalogue dialogs and the messages go through the dialog seam.
#include <QString>
#include <cstdint>

// The most samples of a signal that the diagnosis uses.
inline constexpr std::int32_t kBearingDiagMaxSamples = 262144;

// Requests of the dialog seam that the checks make:
//   "InpOborDlg": in "Rpm" (the proposed speed), out "Rpm" after OK.
//   "PodshChoose": in "Marka" (the brand to select); OK means CurPodsh holds the chosen bearing.
inline constexpr const char *kInpOborDlgName = "InpOborDlg";
inline constexpr const char *kPodshChooseName = "PodshChoose";

// True when DiagVars holds the point's signals, sampling values, speed and bearing.
bool PrepareZamer(const QString &path, int pointNo);

// One Double of a sample block by index (element 0 first).
void PutSample(double *block, std::int32_t index, double value);
double GetSample(const double *block, std::int32_t index);
