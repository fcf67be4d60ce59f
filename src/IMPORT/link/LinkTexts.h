#pragma once
// The texts of the link units: built in Russian, each replaceable by a key of the language
// file link.lng (an INI-form file in the current folder). The sections of progress, route
// exchange, converters and result texts are read once at start; the port settings dialog, the
// link window and its count dialog read their own sections each time they are made.
#include <QString>
#include <QStringList>
#include <cstdint>

// The file name as the program looks for it: link.lng in the current folder.
QString LinkLngPath();
// Reads every start-up section of the file (a missing file or key keeps the built-in text).
// Tests may give another file; an empty path is LinkLngPath().
void LoadLinkTexts(const QString &path = {});
// Reads the given sections again (the link window and the count dialog read theirs as they
// open, so an edited file shows without a restart); their keys missing from the file go back to
// the built-in texts. An empty path is LinkLngPath().
void ReloadLinkTextSections(const QStringList &sections, const QString &path = {});
// Forgets the replacements read (all texts built-in again).
void ResetLinkTexts();
// The text of a start-up section's key: the replacement read, else the built-in text; empty
// for an unknown key.
QString LinkText(const QString &section, const QString &key);
// The built-in text of that key (any section, including "InterfaceSetup").
QString LinkBuiltInText(const QString &section, const QString &key);
// The text of a key read from the language file now (the settings dialog's section).
QString ReadLinkLngText(const QString &section, const QString &key);

// The text of a result code.
QString LinkErrorText(std::int32_t code);
// The name of a device kind; also the LINK.INI section of its accepted record types.
QString LinkDeviceName(std::uint32_t kind);
// The name of a record type of a device kind; empty for a type without a name.
QString LinkRecordTypeName(std::uint32_t kind, std::uint32_t type);
