// Rules of the bearings and the shaft line: axial shift (157), bearing fit (171), clearance (172),
// axial vibration (177), journal ellipticity (181) and oil whirl (182).
// Each rule is entered in the dispatch table of Evaluate.cpp; until its body is written it judges
// nothing.
#include "diagnosis/AgregatDiag.h"

#include "NewPsp/PspFile.h"

void TAgregatDiag::Rule157(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule171(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule172(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule177(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule181(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule182(const TPspItem &, psp::TPspFile &, int) {}
