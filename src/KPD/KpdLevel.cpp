/*
 * Puts a pump test file into the archive tree as a level with its own name, date and commands. The
 * constructor and Reload both read the file first and then derive date and name from the test, so
 * the three stay in step. InstallKpdLevel fills the hooks through which the archive creates these
 * levels and opens the characteristics; the window itself is reached through
 * ShowPumpCharacteristicsFor, which has to be set before the command can show anything.
 */
#include "KPD/KpdLevel.h"

#include "archive/ArchiveEntries.h"
#include "archive/ArchiveGlobals.h"
#include "archive/FailOpenFile.h"
#include "core/Log.h"
#include "platform/DateTime.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>
#include <spdlog/logger.h>

std::function<bool(TDBLevel *agregat, TKpdDBLevel *test)> ShowPumpCharacteristicsFor;

TDateTime KpdTestDateTime(const QString &date, const QString &time)
{
    const QStringList d = date.trimmed().split(u'.');
    if (d.size() != 3)
        return 0;
    bool okDay = false, okMonth = false, okYear = false;
    const int day = d[0].toInt(&okDay), month = d[1].toInt(&okMonth);
    int year = d[2].toInt(&okYear);
    if (!okDay || !okMonth || !okYear)
        return 0;
    // Short years turn at 80: 24 becomes 2024 and 80 becomes 1980. A year written with more digits
    // is taken as it stands.
    if (d[2].size() <= 2)
        year += year < 80 ? 2000 : 1900;
    if (!QDate::isValid(year, month, day))
        return 0;
    // An unreadable time does not spoil the date; the test then sorts at midnight of its day.
    const QTime t = QTime::fromString(time.trimmed(), QStringLiteral("hh:mm"));
    return ComposeDateTime(EncodeDate(year, month, day), t.isValid() ? EncodeTime(t.hour(), t.minute(), 0) : 0);
}

namespace {
QString KpdLevelName(const TKpdTest &t) { return QString::fromUtf8("Характеристики насоса от ") + t.Date + QString::fromUtf8(" в ") + t.Time; }
}  // namespace

TKpdDBLevel::TKpdDBLevel(TDBLevel *parent, const QString &path) : TDateTimeDBLevel(parent, path, QString())
{
    auto test = ReadKpdFile(DiskPath());
    if (!test)
        throw EFailOpenFile(QString::fromUtf8("Это - не KPD"));
    Test = std::move(*test);
    DateTime = KpdTestDateTime(Test.Date, Test.Time);
    Name = KpdLevelName(Test).left(MaxNameLength);
    Tag = QStringLiteral("PROT");
    // The test selection in TCharacterDlg asks for level 8 and for bit 4, so these two numbers
    // have to change together with it.
    Level = 8;
    Kind = 4;
    Caps = capShown | capDeletable;
}

bool TKpdDBLevel::Reload()
{
    QString why;
    // Read into a local first, so a failed read leaves the old test, date and name in place.
    auto test = ReadKpdFile(DiskPath(), &why);
    if (!test) {
        ProgramLog().warn("pump test {}: not read again ({})", DiskPath().toStdString(), why.toStdString());
        return false;
    }
    Test = std::move(*test);
    DateTime = KpdTestDateTime(Test.Date, Test.Time);
    SetName(KpdLevelName(Test));
    return true;
}

QString TKpdDBLevel::GetText(int textKind)
{
    if (textKind == 3)
        return QString::fromUtf8("Удалить файл с рабочими характеристиками насоса ?");
    return TDateTimeDBLevel::GetText(textKind);
}

void TKpdDBLevel::BuildMenu()
{
    if (!MenuManager)
        return;
    MenuManager->ShowCommand(DeleteCommand, QString::fromUtf8("Удалить рабочие характеристики насоса"));
    MenuManager->ShowCommand(CharacteristicsCommand, QString::fromUtf8("Рабочие характеристики насоса"));
}

std::uint8_t TKpdDBLevel::ExecCommand(int &command)
{
    // The base class goes first and receives the command by reference, so the comparison below
    // sees the value it leaves there.
    const std::uint8_t result = TDateTimeDBLevel::ExecCommand(command);
    if (command != CharacteristicsCommand)
        return result;
    if (!ShowPumpCharacteristicsFor) {
        LogMissingHook("pump characteristics window");
        return result;
    }
    try {
        // Only a window that reports a changed tree turns the result into 1; otherwise the base
        // class's answer stands.
        if (ShowPumpCharacteristicsFor(GetAncestor(7), this))
            return 1;
    } catch (...) {
        LogCaught("TKpdDBLevel::ExecCommand");
    }
    return result;
}

void InstallKpdLevel()
{
    ArchiveEntries.KpdLevel = [](TDBLevel *parent, const QString &path) -> TDBLevel * { return new TKpdDBLevel(parent, path); };
    // Opened from the machine unit there is no test to preselect, hence the null. An exception is
    // logged and counts as no change.
    ArchiveEntries.ShowPumpCharacteristics = [](TDBLevel *agregat) {
        if (!ShowPumpCharacteristicsFor) {
            LogMissingHook("pump characteristics window");
            return false;
        }
        try {
            return ShowPumpCharacteristicsFor(agregat, nullptr);
        } catch (...) {
            LogCaught("ShowPumpCharacteristics");
            return false;
        }
    };
}
