// Rules of electrical machines: generator (161) and induction motor (162).
// Each rule is entered in the dispatch table of Evaluate.cpp; until its body is written it judges
// nothing.
#include "diagnosis/AgregatDiag.h"

#include "NewPsp/PspFile.h"

void TAgregatDiag::Rule161(const TPspItem &, psp::TPspFile &, int) {}
void TAgregatDiag::Rule162(const TPspItem &, psp::TPspFile &, int) {}
