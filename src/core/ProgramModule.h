#pragma once
// The program's own modules (shared objects loaded with dlopen when first needed, so the program
// starts without the libraries behind them): looked for beside the program first, else by name
// along the library path.
#include <QString>

// The module's handle; null when it cannot be loaded, with the loader's reason in why.
void *OpenProgramModule(const char *fileName, QString &why);
