/*
 * Builds one machine unit of the archive tree from its folder. The constructor reads the
 * description INI, binds the passport and looks for a naming table; LoadChildren then turns the
 * folder's files into child levels by name pattern. Questions about channels, points and
 * directions go to the naming table when there is one, otherwise to a fixed layout of three
 * directions per point. The unit's state is derived: RefreshState takes it from the measurement
 * children and SetState stores it in the INI, so it must run again whenever measurements are
 * loaded, added or deleted.
 */
#include "archive/AgregatLevel.h"

#include "NewPsp/PspFile.h"

#include "archive/ArchiveGlobals.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "core/Log.h"
#include "platform/IniFile.h"
#include "platform/PathNoCase.h"
#include "core/Helpers.h"
#include "core/IniSave.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"

#include <QCoreApplication>
#include <cmath>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <spdlog/logger.h>

namespace {

const QString kUnitA = QStringLiteral("UNIT_A.INF");

// Files of a machine unit's folder that other loaders of the folder claim: never measurements.
bool IsOtherFileKind(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix().toUpper();
    // The measurement mask "M*" also catches names such as "M1.VIB"; this test keeps their failure
    // to load as a measurement from being reported.
    return suffix == QStringLiteral("MTD") || suffix == QStringLiteral("VIB");
}

bool IsMeasurement(TDBLevel *level) { return dynamic_cast<TZamerDBLevel *>(level) != nullptr; }

}  // namespace

TAgregatDBLevel::TAgregatDBLevel(TDBLevel *parent, const QString &directory) : TFileDBLevel(parent, directory, QString())
{
    const TIniFile ini(DescriptionFile());
    TakeDescription(ReadLevelDescription(ini));
    Level = 7;
    Kind = 1;
    Tag = QStringLiteral("AGR");
    Caps = capNamedDefault;
    GroupFlag = Path().endsWith(QStringLiteral("/_"));

    // The passport: from the first program of the inherited set that names one.
    int pspProgram = 0;
    QString psp;
    // The search runs over the inherited set before the Enabled test below narrows it, so the
    // passport may come from a program that is switched off for this unit. Names and Svet are then
    // read from that same program's section.
    for (int program : ProgramsOf(ProgSet)) {
        psp = ini.ReadString(GetProgSection(program), QStringLiteral("Psp"), QString());
        if (!psp.isEmpty()) {
            pspProgram = program;
            break;
        }
    }
    if (pspProgram == 0)
        throw ELevelNotShown(LoadResText(118));
    TProgDBLevel *root = RootOf(parent);
    Passport = root ? root->FindPsp(psp) : nullptr;
    if (!Passport) {
        // A passport file that is there but was refused is named with its damage.
        const QString file = root && IsSafePathPart(FromStoredPath(psp)) ? FileInNoCase(root->PspDir(), FromStoredPath(psp)) : QString();
        // The file name is empty when there is no root, when the stored name does not pass
        // IsSafePathPart or when nothing matches it; the general message with the name from the
        // INI is thrown then.
        const QString damage = !file.isEmpty() && QFileInfo(file).isFile() ? psp::PspFileDamage(file) : QString();
        if (!damage.isEmpty())
            throw EFailOpenFile(FormatResText(99012, {psp, damage}));
        throw EFailOpenFile(LoadResText(119) + u' ' + psp);
    }
    GroupFlag = GroupFlag || Passport->GroupFlag;
    const QString pspSection = GetProgSection(pspProgram);
    NamesFile = ini.ReadString(pspSection, QStringLiteral("Names"), QString()).left(60);
    State = ini.ReadInteger(pspSection, QStringLiteral("Svet"), 0);
    PspPointCount = Passport->GetPointCount();
    TDateTime lastRem = 0;
    // A missing key counts as the default date given here, while a text that cannot be parsed
    // gives 0.
    DateLastRem = StrToDateShort(ini.ReadString(QStringLiteral("Main"), QStringLiteral("DateLastRem"), QStringLiteral("01.01.1997")), lastRem) ? lastRem : 0;

    for (int program : ProgramsOf(ProgSet)) {
        const QString section = GetProgSection(program);
        if (ini.ReadInteger(section, QStringLiteral("Enabled"), 0) == 0) {
            // Removes just this program's bit. With programs 1, 2 and 4 the set is 2 + 4 + 16 =
            // 22; if program 2 is not enabled, bit value 4 goes and 18 is left. Later InProg tests
            // and state writes see the narrowed set.
            ProgSet &= ~(TProgSet(1) << program);
            continue;
        }
        const QString names = ini.ReadString(section, QStringLiteral("Names"), QString());
        // The first enabled program whose table is found decides. A name that FindNameSet cannot
        // resolve leaves NameSet null, so the next program gets its turn.
        if (!NameSet && !names.isEmpty() && root)
            NameSet = root->FindNameSet(names);
    }
}

QString TAgregatDBLevel::DescriptionFile() const { return FileInNoCase(DiskPath(), kUnitA); }

// ---------------------------------------------------------------- appended operations

std::uint8_t TAgregatDBLevel::NewMetodik(const QString &templateFile)
{
    if (ProgSet == 0 || !ArchiveEntries.EditMetodik)
        return 1;
    try {
        const QString file = MakeDatedFileName(QStringLiteral(".MTD"));
        if (file.isEmpty())
            return 1;
        if (ArchiveEntries.EditMetodik(this, file, templateFile, Passport ? Passport->DiskPath() : QString()) != 0)
            return 1;
        // The level is built from the file the editor has written, so this comes only after the
        // editor answered 0. A level that is not adopted gives 1, like a cancelled editor or an
        // exception.
        return AdoptChild(this, std::make_unique<TMetodikDBLevel>(this, file), file) ? 0 : 1;
    } catch (...) {
        LogCaught("TAgregatDBLevel::NewMetodik");
        return 1;
    }
}

// The smaller count wins, so that a point is both in the passport and in the table: 10 passport
// points with a table of 8 give 8.
int TAgregatDBLevel::GetPointCount()
{
    if (NameSet)
        return std::min(PspPointCount, NameSet->GetPointCount());
    return PspPointCount;
}

int TAgregatDBLevel::GetMaxDirCount() { return NameSet ? NameSet->GetMaxDirCount() : 3; }

bool TAgregatDBLevel::Reserved123() { return false; }

// The last measurement in child order with a state of 0 or more decides; as measurements sort by
// date, that is the latest one with a state. States 2, 1, -1 give 1. With no such measurement, -1
// is passed on and SetState turns it into 0.
void TAgregatDBLevel::RefreshState()
{
    const std::uint16_t saved = SetFilter(1);  // measurements are kind 0
    std::int32_t state = -1;
    for (TDBLevel *c = First(); !Eof(); c = MoveBy(1))
        if (IsMeasurement(c) && c->GetState() >= 0)
            state = c->GetState();
    // The filter is put back before SetState, which can throw and would otherwise leave the level
    // filtered to measurements.
    SetFilter(saved);
    SetState(state);
}

bool TAgregatDBLevel::ChannelToPointDir(int channel, int &point, int &direction)
{
    if (NameSet)
        return NameSet->ChannelToPointDir(channel, point, direction);
    // The fixed layout has 14 points of 3 directions, hence 42 channels. Channel 5 gives point 4 /
    // 3 + 1 = 2 and direction 4 % 3 + 1 = 2. Outside the range point and direction are left as the
    // caller set them, which DefaultChannelInfo relies on.
    if (channel < 1 || channel > 42)
        return false;
    point = (channel - 1) / 3 + 1;
    direction = (channel - 1) % 3 + 1;
    return true;
}

QString TAgregatDBLevel::MakeDatedFileName(const QString &extension)
{
    const QString name = MakeDatedFileNameFor(extension, QDate::currentDate());
    // The user is told here, so callers only need to stop quietly on an empty name.
    if (name.isEmpty())
        ShowErrorMessage(LoadResText(99002));
    return name;
}

QString TAgregatDBLevel::MakeDatedFileNameFor(const QString &extension, const QDate &date)
{
    // Year 2024, month 3, day 5 gives "3" + "24" + "03" + "05" = "3240305". The zero padding keeps
    // the stem at seven characters, so a suffix is always the eighth.
    const QString stem = QStringLiteral("%1%2%3%4")
                             .arg(QString(QChar(date.year() >= 2000 ? u'3' : u'2')))
                             .arg(date.year() % 100, 2, 10, QLatin1Char('0'))
                             .arg(date.month(), 2, 10, QLatin1Char('0'))
                             .arg(date.day(), 2, 10, QLatin1Char('0'));
    static const QString suffixes = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The pass with -1 tries the bare stem, then come the 36 suffixes. The name is not reserved:
    // until the caller writes the file, a second call returns the same one.
    for (int i = -1; i < suffixes.size(); ++i) {
        const QString candidate = stem + (i < 0 ? QString() : QString(suffixes[i])) + extension;
        if (!ExistsNoCase(DiskPath(), candidate))
            return DiskPath() + u'/' + candidate;
    }
    return QString();
}

// ---------------------------------------------------------------- overrides

void TAgregatDBLevel::BuildMenu()
{
    TFileDBLevel::BuildMenu();
    if (!MenuManager)
        return;
    const bool e = IsEditable();
    auto show = [](int command, const QString &text) { MenuManager->ShowCommand(command, text); };
    if (e && InProg(4) && ArchiveEntries.NewBalansProtokol)
        show(28, LoadResText(137));
    if (e && ArchiveEntries.EditMetodik)
        show(29, LoadResText(138));
    if (e) {
        show(44, FormatResText(139, {GetLevelName(7, 3, false, true)}));
        show(4, FormatResText(140, {GetLevelName(7, 1, false, true)}));
    }
    if (e && InProg(1) && Passport && Passport->IsEditable() && ArchiveEntries.EditPspLevel)
        show(6, LoadResText(141));
    if (e && ArchiveEntries.ImportSignals)
        show(86, LoadResText(142));
    // HasChildren can be true from the file masks of UpdateHasChildren alone, before any child is
    // loaded; that is why commands 52 and 53 call EnsureChildren first.
    if (e && HasChildren) {
        show(52, LoadResText(191));
        show(53, LoadResText(195));
    }
    if (e && InProg(1) && ArchiveEntries.ShowPumpCharacteristics)
        show(31, LoadResText(144));
    if (e && ArchiveEntries.ShowLongNote)
        show(12, LoadResText(189));
    show(61, LoadResText(110));
    if (ArchiveEntries.ShowWaterfall)
        show(73, LoadResText(185));
    if (InProg(4) && ArchiveEntries.RunBalansExpert)
        show(102, LoadResText(143));
    if (InProg(1) && !(Passport && Passport->GroupFlag) && ArchiveEntries.ShowEvolution)
        show(106, FormatResText(146, {GetLevelName(7, 1, false, true)}));
    if (InProg(1) && ArchiveEntries.ShowTrend)
        show(111, LoadResText(11501));
}

std::uint8_t TAgregatDBLevel::ExecCommand(int &command)
{
    // The base class goes first and takes the command by reference, so the switch below acts on
    // whatever value it left there. Its answer is also the result of the cases that have none of
    // their own.
    const std::uint8_t base = TFileDBLevel::ExecCommand(command);
    // Gives 1 only when the entry is registered and answers true; an empty entry or a refusal
    // falls back to the base answer.
    auto query = [&](const TLevelQuery &q, TDBLevel *arg) -> std::uint8_t { return (q && q(arg)) ? 1 : base; };
    switch (command) {
    case 6: return query(ArchiveEntries.EditPspLevel, Passport);
    case 28: return query(ArchiveEntries.NewBalansProtokol, this);
    case 31: return query(ArchiveEntries.ShowPumpCharacteristics, this);
    case 102: return query(ArchiveEntries.RunBalansExpert, this);
    case 29: return NewMetodik(QString()) == 0 ? 1 : base;
    case 86:
        if (ArchiveEntries.ImportSignals)
            ArchiveEntries.ImportSignals(this);
        return 1;
    case 52:
        if (!AskYes(LoadResText(191) + QStringLiteral(" ?")))
            return base;
        EnsureChildren();
        // DeleteChild takes the child out of the list, so the first one is deleted again and again
        // until none is left; a counting index would skip every second child.
        while (Children && Children->Count() > 0)
            DeleteChild(Children->Objects(0));
        return 1;
    case 53: {
        if (!AskYes(LoadResText(195) + QStringLiteral(" ?")))
            return base;
        EnsureChildren();
        // The measurements are gathered before the first deletion, because deleting shifts the
        // indexes of the list being read.
        QList<TDBLevel *> measurements;
        for (int i = 0; Children && i < Children->Count(); ++i)
            if (IsMeasurement(Children->Objects(i)))
                measurements << Children->Objects(i);
        for (TDBLevel *m : measurements)
            DeleteChild(m);
        return 1;
    }
    case 12:
        if (!ReadOnly && ArchiveEntries.ShowLongNote)
            ArchiveEntries.ShowLongNote(this);
        return base;
    case 73:
        if (ArchiveEntries.ShowWaterfall)
            ArchiveEntries.ShowWaterfall(this);
        return base;
    case 106:
        try {
            if (ArchiveEntries.ShowEvolution)
                ArchiveEntries.ShowEvolution(this);
        } catch (...) {
            LogCaught("TAgregatDBLevel::ExecCommand");
        }
        return base;
    case 111:
        try {
            if (ArchiveEntries.ShowTrend)
                ArchiveEntries.ShowTrend(this);
        } catch (...) {
            LogCaught("TAgregatDBLevel::ExecCommand");
        }
        return base;
    default:
        return base;
    }
}

void TAgregatDBLevel::DeleteChild(TDBLevel *child)
{
    // Asked before the base call, since the child may no longer exist after it. Deleting the
    // latest measurement can hand the unit's state back to an earlier one.
    const bool measurement = IsMeasurement(child);
    TFileDBLevel::DeleteChild(child);
    if (measurement)
        RefreshState();
}

void TAgregatDBLevel::DeleteFiles()
{
    TFileDBLevel::DeleteFiles();
    // Takes the whole folder, including files that no loader turned into a level.
    RemoveTree(DiskPath());
}

void TAgregatDBLevel::SetState(std::int32_t state)
{
    if (state < 0)
        state = 0;
    // The state in memory is set before the ReadOnly test, so a read-only unit still shows its
    // state although nothing is written.
    TFileDBLevel::SetState(state);
    if (ReadOnly)
        return;
    const QString file = DescriptionFile();
    if (!QFileInfo::exists(file))
        throw EFailOpenFile(LoadResText(106));
    TIniFile ini(file);
    TIniBatch batch(ini);  // every program's state in one write
    for (int program : ProgramsOf(ProgSet)) {
        const QString section = GetProgSection(program);
        // The default of -1 can never equal the state, which is at least 0 here, so a section
        // without Svet gets one. Sections that already hold the value are left alone.
        if (ini.ReadInteger(section, QStringLiteral("Enabled"), 0) == 1 && ini.ReadInteger(section, QStringLiteral("Svet"), -1) != state)
            ini.WriteInteger(section, QStringLiteral("Svet"), state);
    }
    // The state is worked out again from the measurements on the next look; the file keeps the old one.
    if (!batch.Commit())
        ProgramLog().error("{}: the state {} is not written: {}", file.toStdString(), state, ini.LastError().toStdString());
}

QString TAgregatDBLevel::GetText(int textKind)
{
    if (textKind == 1)
        return FormatResText(102, {GetLevelName(7, 1, false, true)});
    if (textKind == 3)
        return FormatResText(120, {GetLevelName(7, 3, false, true)});
    return TFileDBLevel::GetText(textKind);
}

void TAgregatDBLevel::LoadChildren()
{
    TFileDBLevel::LoadChildren();
    // The folder is listed once; each kind of file is picked from that list by its pattern, in
    // the order the file system gave.
    const QStringList listed = ListNoCase(DiskPath(), {QStringLiteral("*")}, true, false);
    auto matching = [&listed](const QString &pattern) {
        QStringList out;
        for (const QString &f : listed)
            if (WildcardMatchNoCase(pattern, QStringView(f).mid(f.lastIndexOf(u'/') + 1)))
                out << f;
        return out;
    };
    // The measurements come in the order the folder lists them and sort by their date and time.
    // While the list holds only them (it started empty), the place the sorted insert finds,
    // before the first later measurement, is found by halving instead of comparing with each.
    bool byDate = Children && Children->Count() == 0;
    for (const QString &f : matching(QStringLiteral("M*"))) {
        // The guard around make swallows the exception, so the failure and its reason are carried
        // out of the lambda in these two variables.
        bool unreadable = false;
        QString reason;
        auto make = [&]() -> TDBLevel * {
            try {
                return new TZamerDBLevel(this, TListedPath{f});
            } catch (...) {
                unreadable = true;
                reason = CaughtReason();
                throw;
            }
        };
        if (!byDate) {
            AddChildGuarded(this, make);
        } else if (TDBLevel *child = MakeGuarded(make)) {
            const TDateTime t = child->DateTime;
            // NaN compares false with everything, so halving would find no proper place. This
            // child goes to the front, and clearing byDate sends the remaining files through the
            // general insert.
            if (std::isnan(t))
                byDate = false;
            int from = 0;
            for (int hi = byDate ? Children->Count() : 0; from < hi;) {
                const int mid = from + (hi - from) / 2;
                // Equal times move the search to the right, so files of the same time keep their
                // listing order. For times 1, 3, 3, 5 and t = 3: mid 2 gives from = 3, then mid 3
                // gives hi = 3, and the child goes in at 3, before the 5.
                if (Children->Objects(mid)->DateTime <= t)
                    from = mid + 1;
                else
                    hi = mid;
            }
            AddChildAt(this, child, from);
        }
        if (unreadable && !IsOtherFileKind(f))
            NoteUnreadableMeasurement(f, reason);
    }
    // All measurements are in place now, and the kinds added below have no part in the state.
    RefreshState();
    // A kind whose factory is not registered is left out without a notice; a file that its factory
    // refuses is noted.
    auto scan = [&](const TFileLevelFactory &factory, const QString &pattern) {
        if (!factory)
            return;
        for (const QString &f : matching(pattern))
            AddChildNoted(this, f, [&] { return factory(this, f); });
    };
    // Route files carry the dated names the archive gives them; anything else starting with
    // "R" is not a damaged route. The files of the unit's other kinds that begin with "R" (the
    // balancing calculations "raschet.*", run-up records, methods) are not tried as routes at
    // all, whichever programs are at hand.
    auto scanRoutes = [&] {
        if (!ArchiveEntries.RouteLevel)
            return;
        auto otherKind = [](const QString &f) {
            const QStringView name = QStringView(f).mid(f.lastIndexOf(u'/') + 1);
            for (const QStringView pattern : {u"raschet.*", u"*.VIB", u"*.MTD"})
                if (WildcardMatchNoCase(pattern, name))
                    return true;
            return false;
        };
        for (const QString &f : matching(QStringLiteral("R*"))) {
            if (otherKind(f))
                continue;
            if (IsDatedFileName(f, u'R'))
                AddChildNoted(this, f, [&] { return ArchiveEntries.RouteLevel(this, f); });
            else
                AddChildGuarded(this, [&] { return ArchiveEntries.RouteLevel(this, f); });
        }
    };
    scan(ArchiveEntries.RazgonVibegLevel, QStringLiteral("*.VIB"));
    if (InProg(4)) {
        scan(ArchiveEntries.ProtokolLevel, QStringLiteral("protokol.*"));
        scan(ArchiveEntries.RaschetLevel, QStringLiteral("raschet.*"));
    }
    if (InProg(1))
        scan(ArchiveEntries.KpdLevel, QStringLiteral("n*"));
    for (const QString &f : matching(QStringLiteral("*.MTD")))
        AddChildNoted(this, f, [&] { return new TMetodikDBLevel(this, f); });
    scanRoutes();
}

void TAgregatDBLevel::UpdateHasChildren()
{
    TFileDBLevel::UpdateHasChildren();
    if (HasChildren)
        return;
    // These masks mirror the patterns of LoadChildren, and a new kind of file has to be added in
    // both places. Programs and registered factories are not asked, so a yes means only that there
    // may be children.
    for (const char *mask : {"\\M*", "\\*.VIB", "\\protokol.*", "\\raschet.*", "\\n*", "\\*.MTD", "\\R*"})
        if (FileExistsIn(QString::fromLatin1(mask))) {
            HasChildren = true;
            return;
        }
}

QString TAgregatDBLevel::GetPspFileName() { return Passport ? Passport->GetFileName().left(60) : QString(); }

bool TAgregatDBLevel::GetTechParamLines(TTechParamLines &lines)
{
    // Cleared first, so a unit without a passport answers false with an empty list and not with
    // the caller's old lines.
    lines.Clear();
    return Passport ? Passport->GetTechParamLines(lines) : false;
}

TDateTime TAgregatDBLevel::GetDateLastRem() { return DateLastRem; }

void TAgregatDBLevel::SetDateLastRem(TDateTime date)
{
    DateLastRem = date;
    const QString file = DescriptionFile();
    if (!QFileInfo::exists(file))
        throw EFailOpenFile(LoadResText(106));
    TIniFile ini(file);
    // Unlike the state, this date cannot be worked out again from the measurements, so a failed
    // write is thrown to the caller as well as logged.
    if (!ini.WriteString(QStringLiteral("Main"), QStringLiteral("DateLastRem"), DateToStrShort(date))) {
        ProgramLog().error("{}: the repair date is not written: {}", file.toStdString(), ini.LastError().toStdString());
        throw EFailOpenFile(IniNotSavedText(ini));
    }
}

QString TAgregatDBLevel::GetLevelText(int textKind)
{
    if (textKind == 0 || textKind == 1 || textKind == 7)
        return GetDisplayName();
    return TFileDBLevel::GetLevelText(textKind);
}

void TAgregatDBLevel::NameChanged(const QString &newName)
{
    if (newName != Name)
        WriteLevelDescriptionName(DescriptionFile(), newName);
}

int TAgregatDBLevel::GetChannelCount()
{
    // A passport of 10 points allows 30 channels; a table with 24 lowers that to 24.
    const int own = PspPointCount * 3;
    return NameSet ? std::min(own, NameSet->GetChannelCount()) : own;
}

QString TAgregatDBLevel::GetChannelText(int channel, int textKind)
{
    // Channels count from 1, so the count itself is still valid; 0 is accepted too and has a text
    // of its own.
    if (channel < 0 || channel > GetChannelCount())
        return QString();
    if (channel == 0)
        return LoadResText(126);
    int point = 0, direction = 0;
    if (!ChannelToPointDir(channel, point, direction))
        return QString();
    return GetPointDirText(point, direction, textKind);
}

QString TAgregatDBLevel::GetPointDirText(int point, int direction, int textKind)
{
    // A point beyond the count is refused only together with a direction above 0. With 10 points,
    // (11, 1) gives an empty text, while (11, -1), which asks for the point itself, goes on.
    if (point < 0 || (direction > 0 && point > GetPointCount()) || direction < -1 || direction > GetMaxDirCount())
        return QString();
    if (textKind == 0 || textKind == 1 || textKind == 7)
        return GetDisplayName();
    if (textKind < 9 || textKind > 14)
        return TFileDBLevel::GetPointDirText(point, direction, textKind);
    // An empty answer from the table is not final: the default texts below fill the gap.
    if (NameSet) {
        const QString named = NameSet->GetPointDirText(point, direction, textKind);
        if (!named.isEmpty())
            return named;
    }
    const QString s = point == 0 ? QString() : QString::number(point);
    // The default texts know three directions, so a higher one allowed by a naming table takes the
    // text of direction 3.
    const int dir = std::clamp(direction, -1, 3);
    switch (textKind) {
    case 9: return point != 0 ? FormatResText(127, {s}) : QString();
    case 10: return s;
    case 11:
    // Kinds 11 and 13 share their texts and differ only in the point number: for point 2,
    // direction 1, kind 13 fills text 128 with "2" and kind 11 with nothing. Kinds 12 and 14 pair
    // up in the same way.
    case 13: {
        const QString arg = textKind == 13 ? s : QString();
        switch (dir) {
        case 0: return u' ' + LoadResText(126);
        case 1: return FormatResText(128, {arg});
        case 2: return FormatResText(129, {arg});
        case 3: return FormatResText(130, {arg});
        default: return QString();
        }
    }
    case 12:
    case 14: {
        const QString arg = textKind == 14 ? s : QString();
        switch (dir) {
        case 0: return LoadResText(131);
        case 1: return FormatResText(132, {arg});
        case 2: return FormatResText(133, {arg});
        case 3: return FormatResText(134, {arg});
        default: return QString();
        }
    }
    default: return QString();
    }
}

bool TAgregatDBLevel::GetChannelInfo(int channel, TNaprInfo &info)
{
    if (NameSet)
        return NameSet->GetChannelInfo(channel, info);
    if (const TNaprInfo *entry = ChannelInfoAt(channel)) {
        info = *entry;
        return true;
    }
    // Reached for channels outside 0 to 255, which are not kept. Without a naming table the answer
    // is therefore true for any number.
    info = DefaultChannelInfo(channel);
    return true;
}

TNaprInfo TAgregatDBLevel::DefaultChannelInfo(int channel)
{
    TNaprInfo i;
    int point = 0, direction = 0;
    // The result is not needed: for channel 0 or above 42 both values stay 0, which marks a
    // channel bound to no point.
    ChannelToPointDir(channel, point, direction);
    i.PointNo = point;
    i.DirNo = direction;
    // GetChannelText stops at the passport's channel count but the layout does not: with 10
    // points, channel 31 is still point 11, direction 1, only with empty names.
    i.FullName = GetChannelText(channel, 13).left(60);
    i.ShortName = GetChannelText(channel, 14).left(6);
    return i;
}

const TNaprInfo *TAgregatDBLevel::ChannelInfoAt(int channel)
{
    if (NameSet) {
        // The entries must be loaded before they are counted. Channel 1 is entry 0, and both the
        // count and the real size are checked before indexing.
        NameSet->LoadNames();
        return (channel >= 1 && channel <= NameSet->EntryCount && channel <= int(NameSet->Entries.size())) ? &NameSet->Entries[channel - 1] : nullptr;
    }
    // The default descriptions depend only on the channel number: made once, since every point
    // of every measurement asks for all of them while it loads. Numbers outside the table are
    // made on each question (GetChannelInfo).
    if (channel < 0 || channel > 255)
        return nullptr;
    // Filled in order without gaps, so that the index is the channel number: asking for channel 5
    // first makes 0 to 5.
    while (int(channelInfos_.size()) <= channel)
        channelInfos_.push_back(DefaultChannelInfo(int(channelInfos_.size())));
    return &channelInfos_[channel];
}

const TAgregatDBLevel::TPointChannels *TAgregatDBLevel::ChannelsOfPoint(int point, int channels)
{
    if (NameSet)
        return nullptr;
    // The lists are kept for one channel count at a time; the starting value -1 makes the first
    // call build them.
    if (pointChannelsOf_ != channels) {
        pointChannels_.clear();
        // The point and direction of ChannelInfoAt's default descriptions (channels 1..255, never
        // a point), without making their texts: loading a unit's measurements names no channel.
        for (int k = 1; k <= channels && k <= 255; ++k) {
            // This point hides the parameter of the same name, which is used again only in the
            // lookup after the loop.
            int point = 0, direction = 0;
            ChannelToPointDir(k, point, direction);
            // Channels above 42 keep direction 0 and are dropped here. Channels 4, 5 and 6 become
            // (4, 1), (5, 2) and (6, 3) in the list of point 2.
            if (direction == 0 || point < 0 || point > 255)
                continue;
            if (int(pointChannels_.size()) <= point)
                pointChannels_.resize(std::size_t(point) + 1);
            pointChannels_[std::size_t(point)].push_back({k, direction});
        }
        pointChannelsOf_ = channels;
    }
    // A point without channels gets this shared empty list, since null already means that a naming
    // table answers.
    static const TPointChannels none;
    return (point >= 0 && point < int(pointChannels_.size())) ? &pointChannels_[std::size_t(point)] : &none;
}

bool TAgregatDBLevel::IsListedPoint(int point)
{
    if (NameSet) {
        TNaprInfo info;
        return NameSet->GetPointDirInfo(point, -1, info) && info.IsPoint;
    }
    // Must keep the same limit as GetPointDirInfo, which refuses points above 14.
    return point <= 14;
}

bool TAgregatDBLevel::GetPointDirInfo(int point, int direction, TNaprInfo &info)
{
    if (NameSet)
        return NameSet->GetPointDirInfo(point, direction, info);
    if (point > 14 || direction > 3)
        return false;
    info = TNaprInfo();
    info.IsPoint = direction < 0;
    info.PointNo = point;
    info.DirNo = direction;
    info.FullName = GetPointDirText(point, direction, 13).left(60);
    info.ShortName = GetPointDirText(point, direction, 14).left(6);
    return true;
}

int TAgregatDBLevel::GetChannelIndex(int point, int direction)
{
    if (NameSet)
        return NameSet->GetChannelIndex(point, direction);
    // The reverse of ChannelToPointDir: point 2, direction 2 gives 1 * 3 + 2 = 5. Point 0 and
    // below give channel 0.
    return point <= 0 ? 0 : (point - 1) * 3 + direction;
}

// ---------------------------------------------------------------- unreadable measurement files

void NoteUnreadableMeasurement(const QString &path, const QString &reason)
{
    NoteSkippedLevel(path, reason.isEmpty() ? LoadResText(99010) : reason);
}

void ShowUnreadableMeasurements() { ShowSkippedLevels(); }

TZamerDBLevel *AddNewZamerLevel(TAgregatDBLevel *agregat, const QString &fileName)
{
    if (!agregat)
        return nullptr;
    try {
        auto level = std::make_unique<TZamerDBLevel>(agregat, fileName);
        // A negative index means the unit did not take the level; the unique_ptr still owns it and
        // deletes it on return.
        if (agregat->AddChild(level.get()) < 0) {
            ProgramLog().warn("the new measurement {} could not be added to the tree", fileName.toStdString());
            return nullptr;
        }
        TZamerDBLevel *added = level.release();  // the unit owns it now
        // Guarded separately: the level is already in the tree, so a state that cannot be stored
        // must not make the caller believe that nothing was added.
        try {
            agregat->RefreshState();
        } catch (...) {
            LogCaught("AddNewZamerLevel: the unit's state");
        }
        return added;
    } catch (...) {
        LogCaught(("AddNewZamerLevel " + fileName).toStdString());
    }
    return nullptr;
}
