// Rules of a point and its machine: foundation mounting (131), unbalance (141), blade vibration
// (143), bent shaft (151), looseness (154), rubbing (155), seal rubbing (156), flow turbulence (165)
// and cavitation (166).
// Each rule is entered in the dispatch table of Evaluate.cpp; until its body is written it judges
// nothing.
#include "diagnosis/AgregatDiag.h"

#include "NewPsp/PspFile.h"

void TAgregatDiag::Rule131(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule141(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule143(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule151(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule154(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule155(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule156(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule165(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule166(const TPspItem &, psp::TPspFile &, int) {}
