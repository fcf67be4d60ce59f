#pragma once
// The passport windows in the archive: the new-passport dialog over the archive root and the
// passport editor on a passport level, in place or for a new machine unit.
class TDBLevel;

// Fills the archive entries NewPsp, EditPspForNewAgregat and EditPspLevel.
void InstallPassportWindows();

// The entries themselves (the archive calls them through ArchiveEntries).
bool RunNewPspDialog(TDBLevel *root);
bool RunPspEditor(TDBLevel *pspLevel, bool inPlace);
