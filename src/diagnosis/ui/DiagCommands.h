#pragma once
// The machine diagnosis commands of the archive tree: "Провести диагностику" of a measurement
// (the diagnosis, then its condition report as a document from the template or as diagnos.txt
// in the text preview).
class TDBLevel;

void DiagZamerByPsp(TDBLevel *level);

// Fills the archive's entry of the command.
void InstallDiagnosisWindows();
