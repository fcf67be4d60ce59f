#pragma once
// The balancing files on disk: the protocol "protokol.NNN" and the calculation "RASCHET.NNN" in a
// machine unit's folder, their numbering, and the module's settings file ORSEL.INI. Archives come
// from a file system that ignores letter case: files are found whatever case their names were
// written in. Reading only ever opens for reading.
#include "Orsel2/BalansRecords.h"

#include <QString>

class TIniFile;

namespace balans {
inline const QString ProtokolPrefix = QStringLiteral("protokol.");
inline const QString RaschetPrefix = QStringLiteral("RASCHET.");
constexpr int MaxFileNumber = 999;
constexpr int DefaultIndexNorm = 8;
constexpr int MaxIndexNorm = 12;
}  // namespace balans

// The number of a balancing file name: the three characters after the prefix (any case) as a
// number; 0 when they are none or the name has another prefix.
int BalansFileNumber(const QString &fileName, const QString &prefix);
// The next free name in dir: prefix + (the largest number of the files named prefix + anything,
// whatever their case) + 1, three digits. Empty when that would pass 999.
QString NextBalansFileName(const QString &dir, const QString &prefix);

// Reads a protocol file (version 1 or 2, exactly its length). False, with the user's reason, when
// it cannot be opened or is refused; header and rotors are then untouched.
bool ReadProtokolFile(const QString &path, TBalansProtokolHeader &header, TRotorBlock &rotors, QString *reason = nullptr);
// Writes a version-2 file (the version byte is set), replacing an existing one only once the new
// bytes are all written. False, with the reason, when it cannot be written.
bool WriteProtokolFile(const QString &path, const TBalansProtokolHeader &header, const TRotorBlock &rotors, QString *reason = nullptr);

// Reads a calculation file into the record: rrOk, rrNoFile, or the refusals of ParseRaschet.
int ReadRaschetFile(const QString &path, TBalansRaschet &r, QString *reason = nullptr);
// Writes the record (with its blocks) to a new file; never over an existing one. False, with the
// reason, when it exists or cannot be written whole (nothing is left behind then).
bool WriteRaschetFile(const QString &path, const TBalansRaschet &r, QString *reason = nullptr);

// ORSEL.INI in the program's INI folder: [Main] IndexNorm, 8 by default, kept within 0..12.
QString OrselIniPath();
int ReadIndexNorm();
bool WriteIndexNorm(int index);
// The same into ORSEL.INI opened by the caller, whose LastError() then tells why it failed.
bool WriteIndexNorm(TIniFile &ini, int index);
