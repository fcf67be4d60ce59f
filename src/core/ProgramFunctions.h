#pragma once
// Commands that an installation may switch off, and the registry of program modules.
#include <QString>
#include <functional>

class TIniFile;

// Sets every command; then clears those whose [ProgramFunctions] "Enabled"n reads false.
void LoadProgramFunctions(const TIniFile *mainIni);
bool IsFunctionEnabled(int command);
// Caption of a view command (61, 62, 63, 68, 69, 70); empty for any other number.
QString ViewCommandCaption(int command);

// A list of commands with check marks that a module hook fills (the list of enabled functions).
class TCommandCheckList {
public:
    virtual ~TCommandCheckList() = default;
    virtual bool HoldsCommand(int command) const = 0;
    virtual void AddCommand(const QString &caption, int command, bool checked) = 0;
};
// Adds the view commands 63, 61, 62, 68, 69 and 70 with their captions and enabled marks,
// skipping those the list already holds (request 1 of the diagnosis and balancing hooks).
void FillViewCommandChecks(TCommandCheckList &list);

// A module's hook: request number and argument (request 1: a check list to fill).
using TModuleHook = std::function<void(int request, void *argument)>;
void RegisterModuleHook(int index, TModuleHook hook);
bool ModuleHookRegistered(int index);
// Clears the registry (tests).
void ClearModuleHooks();
