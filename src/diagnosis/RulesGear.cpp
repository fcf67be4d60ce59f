// The gear transmission rule (146 first gearbox, 147 second).
// Each rule is entered in the dispatch table of Evaluate.cpp; until its body is written it judges
// nothing.
#include "diagnosis/AgregatDiag.h"

#include "NewPsp/PspFile.h"

void TAgregatDiag::Rule146(const TPspItem &, psp::TPspFile &, int, int) {}
