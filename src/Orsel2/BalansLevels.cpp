/*
 * Shows balancing protocol and calculation files as levels of the archive tree and passes their
 * menu commands on to handlers. InstallBalansLevels hands the archive two factories; each
 * constructor then takes its name and date from the file and its rights from the file's
 * attributes. BuildMenu offers the open and view commands only for handlers present in the shared
 * BalansEntries, and ExecCommand calls them through RunEntry. An exception in a handler is logged
 * there and counts as no change.
 */
#include "Orsel2/BalansLevels.h"

#include "Orsel2/BalansRecords.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveGlobals.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"

#include <QFile>
#include <QFileInfo>
#include <spdlog/logger.h>

// Its functions are empty until they are assigned, and the levels look at them anew each time a
// menu is built or a command is run.
TBalansEntries BalansEntries;

namespace {

// 1 January of year 1 and 1 January of year 10000 as date-time values.
constexpr double kFirstDay = -693593, kLastDay = 2958466;

// The first bytes of the file, the rest of size zero; EFailOpenFile with the text when it
// cannot be opened.
QByteArray ReadHead(const QString &path, int size, int missingText)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EFailOpenFile(LoadResText(missingText));
    QByteArray head = f.read(size);
    // Padding a short file with zeros lets the caller read every field at its fixed place.
    if (head.size() < size)
        head.append(QByteArray(size - head.size(), '\0'));
    return head;
}

// A date outside the years 1 .. 9999 (or no number) sorts and prints as nothing sensible: day 0.
TDateTime SaneDate(TDateTime t, const QString &path)
{
    // Both comparisons are false for a value that is not a number, so it falls through to day 0 as
    // well. The upper bound itself is already outside.
    if (t >= kFirstDay && t < kLastDay)
        return t;
    ProgramLog().warn("balancing file {}: the date {} in its head is no date, day 0 is taken", path.toStdString(), t);
    return 0;
}

// The file's read-only attribute: the owner may not write it, and it cannot be deleted.
void TakeFileState(TPathDBLevel &level, std::uint16_t caps)
{
    const QFileInfo info(level.DiskPath());
    // Either test is enough: the current user cannot write the file, or the owner's write
    // permission is missing.
    level.ReadOnly = !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner);
    level.Editable = !level.ReadOnly;
    // BuildMenu checks this bit, so a read-only file gets no delete command.
    level.Caps = level.ReadOnly ? std::uint16_t(caps & ~capDeletable) : caps;
}

bool RunEntry(const std::function<bool(TDBLevel *)> &entry, TDBLevel *level, const char *what)
{
    // A missing handler is logged and reported as no change, because calling an empty
    // std::function would throw.
    if (!entry) {
        LogMissingHook(what);
        return false;
    }
    try {
        return entry(level);
    } catch (...) {
        LogCaught(what);
        return false;
    }
}

}  // namespace

TProtokolDBLevel::TProtokolDBLevel(TDBLevel *parent, const QString &path) : TDateTimeDBLevel(parent, path, QString())
{
    // The whole file is a few hundred bytes: it is checked as the protocol reader takes it, so
    // that a damaged one shows by its file name rather than by the bytes of its name field.
    QFile f(DiskPath());
    if (!f.open(QIODevice::ReadOnly))
        throw EFailOpenFile(LoadResText(8951));
    // One byte more than the longest valid file is asked for. Without it an overlong file would be
    // cut to the right length and accepted.
    const QByteArray whole = f.read(balans::ProtokolV2Size + 1);
    TBalansProtokolHeader h;
    TRotorBlock rotors{};
    QString reason;
    if (ParseProtokol(whole, h, rotors, &reason)) {
        Name = h.Name.Text().left(MaxNameLength);
        DateTime = SaneDate(h.DateTime, DiskPath());
    } else {
        ProgramLog().warn("balancing protocol {} cannot be read: {}", DiskPath().toStdString(), reason.toStdString());
        // An unreadable protocol still becomes a level, so the damaged file stays visible in the
        // tree.
        Name = QString::fromUtf8("%1: протокол не читается").arg(QFileInfo(DiskPath()).fileName()).left(MaxNameLength);
        DateTime = 0;
    }
    Level = 8;
    Kind = LevelKind;
    Tag = QStringLiteral("PROT");
    TakeFileState(*this, 13);
}

QString TProtokolDBLevel::GetText(int textKind)
{
    if (textKind == 3)
        return LoadResText(8955);
    return TDateTimeDBLevel::GetText(textKind);
}

void TProtokolDBLevel::BuildMenu()
{
    if (!MenuManager)
        return;
    if (GetCaps() & capDeletable)
        MenuManager->ShowCommand(DeleteCommand, LoadResText(8952));
    if (BalansEntries.ViewProtokol)
        MenuManager->ShowCommand(ViewCommand, LoadResText(8953));
    if (BalansEntries.OpenProtokol) {
        MenuManager->ShowCommand(ExpertCommand, LoadResText(8954));
        MenuManager->SetDefaultCommand(ExpertCommand);
    }
}

std::uint8_t TProtokolDBLevel::ExecCommand(int &command)
{
    // The base class runs first and takes command by reference, so the tests below see the value
    // it leaves.
    const std::uint8_t inherited = TDateTimeDBLevel::ExecCommand(command);
    bool changed = false;
    // Command 0 opens the protocol only when the handler exists, whereas an explicit ExpertCommand
    // goes to RunEntry even without one and is logged there.
    if ((command == 0 && BalansEntries.OpenProtokol) || command == ExpertCommand)
        changed = RunEntry(BalansEntries.OpenProtokol, this, "balancing main window");
    else if (command == ViewCommand)
        changed = RunEntry(BalansEntries.ViewProtokol, this, "balancing protocol dialog");
    return changed ? 1 : inherited;
}

TRaschetDBLevel::TRaschetDBLevel(TDBLevel *parent, const QString &path) : TDateTimeDBLevel(parent, path, QString())
{
    TBalansRaschet head;
    RaschetHeadFromBytes(ReadHead(DiskPath(), balans::RaschetHeadSize, 8956), head);
    // Checked before the name is built from it, so a replaced date also shows as day 0 in the
    // name.
    DateTime = SaneDate(head.DateTime, DiskPath());
    Name = FormatResText(8957, {DateToStrShort(DateTime), TimeToStrLong(DateTime)}).left(MaxNameLength);
    Level = 8;
    Kind = LevelKind;
    Tag = QStringLiteral("RSCHT");
    TakeFileState(*this, 9);
}

QString TRaschetDBLevel::GetText(int textKind)
{
    if (textKind == 3)
        return LoadResText(8960);
    return TDateTimeDBLevel::GetText(textKind);
}

void TRaschetDBLevel::BuildMenu()
{
    if (!MenuManager)
        return;
    if (GetCaps() & capDeletable)
        MenuManager->ShowCommand(DeleteCommand, LoadResText(8958));
    if (BalansEntries.ViewRaschet)
        MenuManager->ShowCommand(ViewCommand, LoadResText(8959));
}

std::uint8_t TRaschetDBLevel::ExecCommand(int &command)
{
    const std::uint8_t inherited = TDateTimeDBLevel::ExecCommand(command);
    // The handler's answer is not used: showing the report leaves the inherited result as it is.
    if (command == ViewCommand)
        RunEntry(BalansEntries.ViewRaschet, this, "balancing calculation report");
    return inherited;
}

// The constructors throw when a file cannot be opened, and that exception passes through these
// factories to whoever calls them.
void InstallBalansLevels()
{
    ArchiveEntries.ProtokolLevel = [](TDBLevel *parent, const QString &path) -> TDBLevel * { return new TProtokolDBLevel(parent, path); };
    ArchiveEntries.RaschetLevel = [](TDBLevel *parent, const QString &path) -> TDBLevel * { return new TRaschetDBLevel(parent, path); };
}
