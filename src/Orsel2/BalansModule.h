#pragma once
// The field balancing module: its registration as programs 2 and 4 of the archive, with the
// protocol and calculation levels under the machine units.

// The hook of program 2: request 1 fills a TCommandCheckList with the view commands.
void AddViewCommandChecks(int request, void *argument);
// The hook of program 4 (the protocol and calculation levels): it does nothing.
void BalansModuleHook(int request, void *argument);
// Registers both hooks and the balancing levels (once, before the main window is created).
void InitBalansModule();
