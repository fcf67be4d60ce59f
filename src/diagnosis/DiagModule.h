#pragma once
// The automatic machine diagnosis module: its registration as program 1 of the archive.

// The hook of program 1: request 1 fills a TCommandCheckList with the view commands.
void DiagModuleHook(int request, void *argument);
// Registers the module (once, before the main window is created).
void InitDiagModule();
