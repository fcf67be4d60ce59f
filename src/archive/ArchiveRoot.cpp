/*
 * Holds the archive root and replaces it through the installed factory, destroying the old tree
 * first, so a failed creation leaves no root.
 */
#include "archive/ArchiveRoot.h"
#include "core/Log.h"

std::unique_ptr<TDBLevel> ArchiveRoot;
TArchiveRootFactory ArchiveRootFactory;

void CreateArchiveRoot(const QString &name, QObject *mainWindow, const QString &path)
{
    ArchiveRoot.reset();
    if (!ArchiveRootFactory)
        return;
    try {
        ArchiveRoot = ArchiveRootFactory(name, mainWindow, path);
    } catch (...) {
        LogCaught("CreateArchiveRoot");
        ArchiveRoot.reset();
    }
}

void FreeArchiveRoot() { ArchiveRoot.reset(); }
