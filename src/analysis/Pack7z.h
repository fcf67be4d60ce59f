#pragma once
// Packs a measurement file or a directory level into a 7z archive (libarchive's 7z writer,
// BZip2 at level 5). Members are named relative to the archive directory of the level, so the
// 7z file unpacks into the same layout anywhere.
#include <QString>

class TPathDBLevel;

// Writes the archive to archiveName (the chosen file only: an empty name or an unwritable
// place is an error). A measurement level adds its file; any other level adds its directory
// tree, then the passport file of the machine unit itself or of every machine unit below it.
// False with the reason in error when anything failed; a failed archive leaves no file behind.
bool PackToArchive7z(const QString &archiveName, TPathDBLevel *level, QString *error = nullptr);

// The member name of a file in the archive: its path relative to baseDir when it lies below
// it, else its file name alone; "/" separators.
QString ArchiveMemberName(const QString &baseDir, const QString &filePath);
