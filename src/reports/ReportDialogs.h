#pragma once
// Start-up wiring of the report windows: the dialogs that code without widgets reaches through
// the dialog seam, and the archive's entries for the long-note windows.

// Registers "TechParams" (fields in: "Level" (the measurement level), "Lines" (51 strings),
// "Values" (50 doubles), "Note", "RotFreq", optional "CaptionSuffix"; out: "Values", "Note",
// "Lines"; result 1 on OK).
void RegisterReportDialogs();
// Fills ArchiveEntries.ShowLongNote: the measurement's long note or the level's "lnotes.txt".
void InstallReportEntries();
