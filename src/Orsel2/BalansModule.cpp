/*
 * Registers two module hooks together with the balancing levels, and answers request 1 of the
 * first hook by filling the caller's check list.
 */
#include "Orsel2/BalansModule.h"

#include "Orsel2/BalansLevels.h"
#include "core/ProgramFunctions.h"

void AddViewCommandChecks(int request, void *argument)
{
    if (request == 1 && argument)
        FillViewCommandChecks(*static_cast<TCommandCheckList *>(argument));
}

void BalansModuleHook(int, void *) {}

void InitBalansModule()
{
    RegisterModuleHook(2, AddViewCommandChecks);
    RegisterModuleHook(4, BalansModuleHook);
    InstallBalansLevels();
}
