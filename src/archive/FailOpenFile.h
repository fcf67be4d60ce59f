#pragma once
// Raised when a level's file or description file is missing, unreadable or malformed. Directory
// scans catch it and skip the entry.
#include <QString>
#include <stdexcept>

class EFailOpenFile : public std::runtime_error {
public:
    explicit EFailOpenFile(const QString &message) : std::runtime_error(message.toStdString()), Message(message) {}
    QString Message;
};

// A level that belongs to none of the programs at hand: left out of the tree as it should be,
// with nothing to tell the user (unlike a damaged one).
class ELevelNotShown : public EFailOpenFile {
public:
    using EFailOpenFile::EFailOpenFile;
};
