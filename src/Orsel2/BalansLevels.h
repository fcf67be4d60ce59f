#pragma once
// The balancing files in the archive tree: every protocol file as a protocol level and every
// calculation file as a calculation level under its machine unit (kinds 2 and 3, sorted by the
// date and time in their heads). The calculation levels read only the heads of their files; their commands
// go to the balancing entries, which the balancing windows fill.
#include "archive/PathLevels.h"

#include <functional>

// The balancing entries behind the levels' commands: each takes the level whose command was
// chosen and returns whether the archive under the machine unit changed. A command is offered
// only when its entry is there.
struct TBalansEntries {
    std::function<bool(TDBLevel *protokol)> OpenProtokol;  // the main window on the protocol
    std::function<bool(TDBLevel *protokol)> ViewProtokol;  // the protocol dialog, viewing
    std::function<bool(TDBLevel *raschet)> ViewRaschet;    // the report of the calculation
};
extern TBalansEntries BalansEntries;

class TProtokolDBLevel : public TDateTimeDBLevel {
public:
    // Reads the protocol file: EFailOpenFile with text 8951 when it cannot be opened; a file the
    // protocol reader refuses is named by its file name and "протокол не читается", dated day 0.
    TProtokolDBLevel(TDBLevel *parent, const QString &path);

    std::uint8_t ExecCommand(int &command) override;
    QString GetText(int textKind) override;
    void BuildMenu() override;

    static constexpr int LevelKind = 2;
    static constexpr int DeleteCommand = 49;
    static constexpr int ViewCommand = 64;
    static constexpr int ExpertCommand = 103;
};

class TRaschetDBLevel : public TDateTimeDBLevel {
public:
    // Reads the 1790-byte head (a shorter file leaves the rest zero): EFailOpenFile with text
    // 8956 when the file cannot be opened. Named "Расчет от <date> в <time>".
    TRaschetDBLevel(TDBLevel *parent, const QString &path);

    std::uint8_t ExecCommand(int &command) override;
    QString GetText(int textKind) override;
    void BuildMenu() override;

    static constexpr int LevelKind = 3;
    static constexpr int DeleteCommand = 50;
    static constexpr int ViewCommand = 65;
};

// Lets the machine units of the balancing program show their protocol and calculation files.
void InstallBalansLevels();
