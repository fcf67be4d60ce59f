#pragma once
// The packing module (zip, 7z, .xls; core/packing/Packing.h), loaded on first use from beside the
// program, else by name along the library path.
#include <QString>

class TPacking;

// The module's packing object; null when the module cannot be loaded, with the reason in why
// (the reason is in the program log too, once).
const TPacking *PackingModule(QString *why = nullptr);
