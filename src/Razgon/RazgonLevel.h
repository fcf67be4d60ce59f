#pragma once
// The archive level of one run-up/coast-down record file under its machine unit. It reads only
// the head of the file; its view command hands the level to the record window.
#include "Razgon/RazgonFile.h"
#include "archive/PathLevels.h"

#include <functional>

class QObject;

class TRazgonVibegDBLevel : public TDateTimeDBLevel {
public:
    // Reads the head: EFailOpenFile "Ops !" when the file cannot be opened or read, "Ops ! Invalid
    // razgon signature !" when it is no record.
    TRazgonVibegDBLevel(TDBLevel *parent, const QString &path);

    std::uint8_t ExecCommand(int &command) override;
    QString GetText(int textKind) override;
    void BuildMenu() override;

    std::uint8_t RunUp = 0;  // the head's run-up flag

    static constexpr int DeleteCommand = 54;
    static constexpr int ViewCommand = 76;
};

// The record window behind the view command (owner form, the level); the window module fills
// it. It may throw: the command logs and absorbs what it throws.
extern std::function<void(QObject *owner, TRazgonVibegDBLevel *level)> ShowRazgonVibeg;

// Lets the machine units show their *.VIB files, the imports add the files they write and the
// measurements with a tacho channel be converted into records.
void InstallRazgonLevel();
