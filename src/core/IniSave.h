#pragma once
// Saves of settings and description files that the user asked for: a write the file system
// refused is logged and shown to the user with the file's name and the reason, and the file keeps
// its old bytes.
#include <QString>

class TIniFile;

// The user's text for a file that was not written: "Файл <name> не сохранен: <reason>".
QString IniNotSavedText(const TIniFile &ini);

// Returns ok; when it is false, first logs the failure and shows IniNotSavedText to the user.
bool ReportIniSave(const TIniFile &ini, bool ok);
