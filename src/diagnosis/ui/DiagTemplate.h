#pragma once
// The machine diagnosis written into a document made from a template (the current report
// writer): texts at the bookmarks Plant, Machine, Measure and State, the passport picture at
// Scheme, the technological parameters at TParam, and tables of the RMS values and of the
// defects at RMS, Bearinngs, Muft, Fund, Mech and Bear. The contents and defect texts are those
// of diagnos.txt; the flags of rows 143, 161 and 162 are reduced in the matrix likewise.
#include "diagnosis/DiagMatrix.h"

class TDBLevel;
class TReport;

// Fills the document of `report` (CurReport when none is given). False, with nothing written,
// when the measurement has no machine unit whose passport reads. Each part from the picture on
// stands on its own: one that fails (a bookmark the template lacks) is logged and the next follows.
bool WriteDiagnosTemplate(TDiagMatrix &matrix, int pointCount, TDBLevel *zamerLevel, TReport *report = nullptr);
