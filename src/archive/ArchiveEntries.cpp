/*
 * Defines the shared entry table and image loader, both initially empty.
 */
#include "archive/ArchiveEntries.h"

TArchiveEntries ArchiveEntries;
std::function<int(const QString &)> LevelImageLoader;
