#pragma once
// The import of measurements from an instrument over the link into a machine unit: LINK.INI is
// told which record types each device kind offers, the converters of the device kinds are
// registered, the link window runs, and the records read go to the layout step that places them
// on the machine unit's points.
#include "IMPORT/link/ImportZamer.h"
#include "IMPORT/runner/LinkRunner.h"

#include <functional>

class TAgregatDBLevel;

struct TLinkImportHooks {
    // The converter of each device kind, adding what it reads to blocks. Without it the
    // converters of the device kind table are registered.
    std::function<TLinkImportPairs(TImportZamerList &blocks)> Converters;
    // Places the blocks read on the machine unit; blocks left over are freed. Without it the layout
    // import dialog does it (SetAgregat, then shown again after each measurement while blocks remain).
    std::function<void(TAgregatDBLevel *agregat, TImportZamerList &blocks)> Layout;
};
void SetLinkImportHooks(TLinkImportHooks hooks);
const TLinkImportHooks &LinkImportHooks();

// Runs the whole import for the machine unit.
void NewImportOrsel2M(TAgregatDBLevel *agregat);

// Fills the source entries of the machine unit's signal import: the link import of the
// instruments and the old analyser's serial import into the layout.
void InstallLinkImport();
