#pragma once
// The archive root: the one level that owns the whole level tree of the program's archive.
#include "archive/DBLevel.h"

#include <QString>
#include <functional>
#include <memory>

class QObject;

extern std::unique_ptr<TDBLevel> ArchiveRoot;

// Creates the root level of an archive (name, main window, archive directory); throws or
// returns none when the archive cannot be opened. The archive levels install it.
using TArchiveRootFactory = std::function<std::unique_ptr<TDBLevel>(const QString &name, QObject *mainWindow, const QString &path)>;
extern TArchiveRootFactory ArchiveRootFactory;

// Creates ArchiveRoot through the factory; ArchiveRoot stays empty when that fails.
void CreateArchiveRoot(const QString &name, QObject *mainWindow, const QString &path);
// Destroys ArchiveRoot and with it the whole level tree.
void FreeArchiveRoot();
