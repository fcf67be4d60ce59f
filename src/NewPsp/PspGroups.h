#pragma once
// The machine-group table of the passport dialogs, filled from the programs' [Groups] sections
// when a new machine unit is created.
#include <QString>
#include <array>
#include <vector>

class TIniFile;

struct TPspGroupTable {
    int Count = 0;                       // 0..20
    std::array<QString, 21> Names;       // 1..20, at most 21 characters
    std::array<QString, 21> Prefixes;    // 1..20, the code and "_", at most 3 characters
};

extern TPspGroupTable PspGroups;

// Appends the groups of one program INI file whose number is exactly 0; stops at an empty
// entry or a full table. The caller sets the count to 0 before the first call.
void LoadPspGroups(const QString &programIniPath);

// One [Groups] entry "code,number,name": the parts as written; false without a first comma.
struct TGroupEntry {
    QString Code;     // the text before the first comma
    QString Number;   // between the first and second comma (empty without a second comma)
    QString Name;     // after the second comma
    bool HasSecondComma = false;
};
bool ParseGroupEntry(const QString &text, TGroupEntry &entry);

// The lines "Group1" .. "Group<KolGroup>" of the [Groups] section that the file holds, in
// ascending number, each with its value as a read of that key gives it. KolGroup is taken from
// the file and only bounds the numbers: a count larger than the lines present costs nothing.
struct TGroupLine {
    int Number = 0;
    QString Text;
};
std::vector<TGroupLine> ReadGroupLines(const TIniFile &ini);
