// Coupling rules: misalignment (111), lens (113), rigid (114), gear (115), torsion (116),
// spring (117) and pin (118) couplings.
// Each rule is entered in the dispatch table of Evaluate.cpp; until its body is written it judges
// nothing.
#include "diagnosis/AgregatDiag.h"

#include "NewPsp/PspFile.h"

void TAgregatDiag::Rule111(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule113(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule114(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule115(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule116(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule117(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule118(const TPspItem &, psp::TPspFile &, int) {}
