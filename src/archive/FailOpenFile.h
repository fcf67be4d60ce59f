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
