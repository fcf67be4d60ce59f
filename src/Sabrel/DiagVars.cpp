/*
 * Holds the globals that the diagnosis steps share and lets an entry drop the work record's
 * references to its sample blocks.
 */
#include "Sabrel/DiagVars.h"

std::unique_ptr<TACPVars> DiagVars;
std::array<TBearingDiagResult, 2> DiagResult{};
std::unique_ptr<TParamRep> ParamRep;
std::int32_t DiagState = 0;
std::int32_t DiagKurtosis = 0;

void TACPVars::ClearSignals()
{
    for (auto &b : DirBuf)
        b.reset();
    for (auto &b : ZamerRec.DirBuf2)
        b.reset();
    Work.SigR.reset();
    Work.SigO.reset();
}
