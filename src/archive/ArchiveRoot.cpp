#include "archive/ArchiveRoot.h"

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
        ArchiveRoot.reset();
    }
}

void FreeArchiveRoot() { ArchiveRoot.reset(); }
