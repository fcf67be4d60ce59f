/*
 * Registers a hook as program 1 that fills the caller's command check list on request 1.
 */
#include "diagnosis/DiagModule.h"

#include "core/ProgramFunctions.h"

void DiagModuleHook(int request, void *argument)
{
    if (request == 1 && argument)
        FillViewCommandChecks(*static_cast<TCommandCheckList *>(argument));
}

void InitDiagModule() { RegisterModuleHook(1, DiagModuleHook); }
