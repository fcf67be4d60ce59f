#include "Razgon/RazgonLevel.h"

#include "Razgon/RazgonConvert.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveGlobals.h"
#include "archive/FailOpenFile.h"
#include "core/Helpers.h"
#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <spdlog/logger.h>

std::function<void(QObject *owner, TRazgonVibegDBLevel *level)> ShowRazgonVibeg;

namespace {
// 1 January of year 1 and 1 January of year 10000 as date-time values.
constexpr double kFirstDay = -693593, kLastDay = 2958466;
}  // namespace

TRazgonVibegDBLevel::TRazgonVibegDBLevel(TDBLevel *parent, const QString &path) : TDateTimeDBLevel(parent, path, QString())
{
    QByteArray head;
    {
        QFile f(DiskPath());
        if (!f.open(QIODevice::ReadOnly))
            throw EFailOpenFile(QStringLiteral("Ops !"));
        head = f.read(RazgonHeadSize);
    }
    if (head.size() < RazgonHeadSize)
        throw EFailOpenFile(QStringLiteral("Ops !"));
    const auto h = ParseRazgonVibegHeader(std::span(reinterpret_cast<const std::uint8_t *>(head.constData()), std::size_t(head.size())));
    if (!h)
        throw EFailOpenFile(QStringLiteral("Ops ! Invalid razgon signature !"));
    RunUp = h->RunUp;
    DateTime = h->DateTime;
    // A head whose date lies outside the years 1 .. 9999 (or is no number) would sort and print as
    // nothing sensible: the level takes day 0 and says so in the log.
    if (!(DateTime >= kFirstDay && DateTime < kLastDay)) {
        ProgramLog().warn("run-up record {}: the date {} in its head is no date, day 0 is taken", DiskPath().toStdString(), DateTime);
        DateTime = 0;
    }
    // A coast-down's word keeps its trailing blank, so two blanks stand before "от".
    const QString word = RunUp != 0 ? QString::fromUtf8("Разгон") : QString::fromUtf8("Выбег ");
    Name = (word + QString::fromUtf8(" от ") + DateToStrShort(DateTime) + QString::fromUtf8(" в ") + TimeToStrLong(DateTime)).left(MaxNameLength);
    Tag = RunUp != 0 ? QStringLiteral("RAZGON") : QStringLiteral("VIBEG");
    Level = 8;
    Kind = 6;
    // The file's read-only attribute: the owner may not write it.
    const QFileInfo info(DiskPath());
    ReadOnly = !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner);
    Editable = !ReadOnly;
    Caps = ReadOnly ? capShown : capShown | capDeletable;
}

QString TRazgonVibegDBLevel::GetText(int textKind)
{
    if (textKind == 3)
        return QString::fromUtf8("Удалить Разгон-Выбег ?");
    return TDateTimeDBLevel::GetText(textKind);
}

void TRazgonVibegDBLevel::BuildMenu()
{
    if (!MenuManager)
        return;
    MenuManager->ShowCommand(DeleteCommand, QString::fromUtf8("Удалить Разгон-Выбег"));
    MenuManager->ShowCommand(ViewCommand, QString::fromUtf8("Просмотр Разгона-Выбега"));
    MenuManager->SetDefaultCommand(ViewCommand);
}

std::uint8_t TRazgonVibegDBLevel::ExecCommand(int &command)
{
    const std::uint8_t result = TDateTimeDBLevel::ExecCommand(command);
    if (command != 0 && command != ViewCommand)
        return result;
    if (!ShowRazgonVibeg) {
        LogMissingHook("run-up/coast-down window");
        return result;
    }
    try {
        ShowRazgonVibeg(GetOwnerForm(), this);
    } catch (...) {
        LogCaught("TRazgonVibegDBLevel::ExecCommand");
    }
    return result;
}

void InstallRazgonLevel()
{
    ArchiveEntries.RazgonVibegLevel = [](TDBLevel *parent, const QString &path) -> TDBLevel * { return new TRazgonVibegDBLevel(parent, path); };
    ArchiveEntries.ZamerToRazgonVibeg = ZamerToRazgonVibeg;
}
