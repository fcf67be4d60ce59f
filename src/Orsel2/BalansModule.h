#pragma once
// The field balancing module: its registration as programs 2 and 4 of the archive.

// The hook of program 2: request 1 fills a TCommandCheckList with the view commands.
void AddViewCommandChecks(int request, void *argument);
// The hook of program 4 (the protocol and calculation levels): it does nothing.
void BalansModuleHook(int request, void *argument);
// Registers both hooks (once, before the main window is created).
void InitBalansModule();
