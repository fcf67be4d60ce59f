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

// A module's hook: request number and argument (request 1: a check list to fill).
using TModuleHook = std::function<void(int request, void *argument)>;
void RegisterModuleHook(int index, TModuleHook hook);
bool ModuleHookRegistered(int index);
// Clears the registry (tests).
void ClearModuleHooks();
