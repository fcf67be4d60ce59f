#pragma once
// The archive level of one pump test file under its machine unit: it reads the file whole and
// keeps its points; its commands delete the test and open the pump characteristics with it.
#include "KPD/KpdFile.h"
#include "archive/PathLevels.h"

#include <functional>

class TKpdDBLevel : public TDateTimeDBLevel {
public:
    // Reads the file: EFailOpenFile "Это - не KPD" when it has no date or no complete point,
    // or cannot be read.
    TKpdDBLevel(TDBLevel *parent, const QString &path);

    std::uint8_t ExecCommand(int &command) override;
    QString GetText(int textKind) override;
    void BuildMenu() override;

    // Reads the file again after it was saved anew (name and date follow); false, the level
    // unchanged, when it holds no test any more.
    bool Reload();

    TKpdTest Test;

    static constexpr int DeleteCommand = 51;
    static constexpr int CharacteristicsCommand = 107;
};

// The pump characteristics window (machine unit, the test to preselect or none); true when the
// archive tree under the machine unit must be refreshed. The window library fills it.
extern std::function<bool(TDBLevel *agregat, TKpdDBLevel *test)> ShowPumpCharacteristicsFor;

// The date and time of a test as the tree sorts it: the entered "dd.mm.yy" and "hh:mm"; 0 when
// they are no date.
TDateTime KpdTestDateTime(const QString &date, const QString &time);

// Lets the machine units of program 1 show their pump tests.
void InstallKpdLevel();
