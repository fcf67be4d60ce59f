/*
 * Builds the top of the archive tree from folders on disk: the root, and below it the
 * organisational levels, whose folder names start with "_" and which hold UNIT_D.INF. The root
 * works out the usable programs, the depth limit and the group table from the program INI files,
 * and the levels below narrow that program set with their own Enabled keys. Children are loaded on
 * demand, so the lookups by passport or name set call EnsureChildren first. A new level goes
 * through a dialog, then a folder and its description, and is then read back by the same
 * constructor that loads existing ones. Creation methods report success as 0 or false, and this
 * inverted result runs through NewStantion, NewAgregat and NewChild.
 */
#include "archive/ProgLevels.h"

#include "archive/ArchiveGlobals.h"
#include "core/Log.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveFiles.h"
#include "archive/ArchiveRoot.h"
#include "NewPsp/PspFile.h"
#include "NewPsp/PspGroups.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/PathNoCase.h"
#include "core/Helpers.h"
#include "core/IniSave.h"
#include "core/ProgramFunctions.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <spdlog/logger.h>
#include <QFileInfo>
#include <QTimer>

namespace {

// The description file inside a "_" folder decides what LoadChildren makes of it: UNIT_D.INF gives
// an organisational level, UNIT_A.INF a machine unit.
const QString kUnitD = QStringLiteral("UNIT_D.INF");
const QString kUnitA = QStringLiteral("UNIT_A.INF");

// The directory a user typed for a new level: "_" in front, refused when it is no plain name.
bool NewDirectoryName(QString typed, QString &directory)
{
    // Trimming comes first so that a leading blank does not hide an underscore already typed: both
    // "Shop1" and " _Shop1" end up as "_Shop1".
    typed = TrimBlanks(typed);
    if (!typed.startsWith(u'_'))
        typed.prepend(u'_');
    // The underscore is skipped here, because a lone "_" would otherwise pass as a name.
    if (IsBlankName(typed.mid(1))) {
        ShowErrorMessage(LoadResText(99004));
        return false;
    }
    if (!IsSafePathPart(typed)) {
        ShowErrorMessage(FormatResText(99001, {typed}));
        return false;
    }
    directory = typed;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- helpers

TProgDBLevel *RootOf(TDBLevel *level)
{
    while (level && level->Parent)
        level = level->Parent;
    // Gives null for a null level and also when the topmost level is not an archive root, so
    // callers must check the result.
    return dynamic_cast<TProgDBLevel *>(level);
}

QList<int> ProgramsOf(TProgSet set)
{
    // Bit i stands for program i and bit 0 is ignored: a set of value 10 has bits 1 and 3 and
    // gives 1, 3. The list is a snapshot, so a caller may change its set while walking it.
    QList<int> out;
    for (int i = 1; i <= 20; ++i)
        if (set & (TProgSet(1) << i))
            out << i;
    return out;
}

void RemoveTree(const QString &path)
{
    QDir d(path);
    if (d.exists())
        d.removeRecursively();
}

void ShowErrorMessage(const QString &message) { ShowMsgDlg(message, mtError, mbOK); }

// Any answer other than Yes, closing the dialog included, counts as a refusal.
bool AskYes(const QString &message) { return ShowMsgDlg(message, mtConfirmation, mbYes | mbNo) == mrYes; }

void InstallArchiveRootFactory()
{
    // The caller of the factory owns the root it returns.
    ArchiveRootFactory = [](const QString &name, QObject *mainWindow, const QString &path) {
        return std::unique_ptr<TDBLevel>(new TProgDBLevel(name, mainWindow, path));
    };
}

// ---------------------------------------------------------------- TProgStanDBLevel

TProgStanDBLevel::TProgStanDBLevel(TDBLevel *parent, const QString &path, const QString &name) : TFileDBLevel(parent, path, name) {}

// Returns 0 when the level was made, and 1 on refusal, cancel or failure. Wrong input reopens the
// dialog, while a failure to write to disk ends the attempt.
std::uint8_t TProgStanDBLevel::NewStantion(int kind)
{
    // CheckProgSet takes its argument by reference, so it gets a copy and cannot alter this
    // level's own set.
    TProgSet set = ProgSet;
    // The new level must lie deeper than this one and within the depth limit: with StanLevel 2 and
    // MaxStanLevel 4, kinds 3 and 4 are accepted.
    if (!(StanLevel < kind && kind <= MaxStanLevel))
        return 1;
    if (CheckProgSet(set)) {
        // An archive without a configured program has nowhere to bind a new level: say so.
        ShowErrorMessage(FormatResText(99008, {QDir::toNativeSeparators(IniDir + QStringLiteral("MAIN.INI"))}));
        return 1;
    }
    const QString genitive = GetLevelName(kind, 1, false, true);
    TDialogRequest r{QStringLiteral("NewStantion"),
                     {{QStringLiteral("Caption"), FormatResText(101, {genitive})},
                      {QStringLiteral("NameLabel"), FormatResText(102, {genitive})},
                      {QStringLiteral("DirLabel"), FormatResText(103, {genitive})},
                      {QStringLiteral("Name"), GetLevelName(kind, 0, false, false).left(GetMaxLength(2))},
                      {QStringLiteral("MaxLength"), GetMaxLength(2)}}};
    r.Fields[QStringLiteral("Directory")] = u'_' + r.Fields.value(QStringLiteral("Name")).toString();
    // The request is kept between rounds, so after a message the dialog opens again with what the
    // user typed.
    for (;;) {
        if (RunDialog(r) != mrOk)
            return 1;
        QString directory;
        if (!NewDirectoryName(r.Fields.value(QStringLiteral("Directory")).toString(), directory))
            continue;
        const QString path = DiskPath() + u'/' + directory;
        const QString typedName = r.Fields.value(QStringLiteral("Name")).toString();
        // The checks use the trimmed name, while the description file receives the name as it was
        // typed.
        const QString name = TrimBlanks(typedName);
        if (IsBlankName(name)) {
            ShowErrorMessage(LoadResText(107));
            continue;
        }
        if (IsUnstorableName(name)) {
            ShowErrorMessage(FormatResText(99007, {name}));
            continue;
        }
        const int clash = FindClash(nullptr, name, path);
        // A folder can exist on disk without being a level, for instance when it has no
        // description file, so a clash result of 0 still needs the disk check. The lookup ignores
        // case, so "_shop" also collides with "_SHOP".
        if (clash == 1 || (clash == 0 && QFileInfo::exists(FindPathNoCase(path)))) {
            ShowErrorMessage(LoadResText(104));
            continue;
        }
        if (clash == 2) {
            ShowErrorMessage(LoadResText(105));
            continue;
        }
        QString why;
        if (!MakeLevelFolder(path, &why)) {
            ShowErrorMessage(why);
            return 1;
        }
        {
            // This block ends before the level is constructed, so the INI objects are gone by the
            // time the constructor reads the same file.
            TIniFile ini(path + u'/' + kUnitD);
            TIniBatch batch(ini);  // the new description is written whole or not at all
            bool ok = ini.WriteString(QStringLiteral("Main"), QStringLiteral("Name"), typedName) && WriteIniDateTime(ini);
            // Each program of this level must be enabled explicitly: the constructor reads a
            // missing Enabled key as 0 and would drop the program. After a first failure the
            // remaining writes are skipped.
            for (int program : ProgramsOf(ProgSet))
                ok = ok && ini.WriteInteger(GetProgSection(program), QStringLiteral("Enabled"), 1);
            ok = ok && batch.Commit();
            if (!ok) {
                ProgramLog().error("new level {}: {} not written: {}", path.toStdString(), kUnitD.toStdString(), ini.LastError().toStdString());
                ShowErrorMessage(IniNotSavedText(ini));
                // Without this the failed attempt would leave its folder behind, and a retry under
                // the same name would be refused as already existing.
                DropLevelFolder(path, ini.FileName());
                return 1;
            }
        }
        return AddChildGuarded(this, [&] { return new TStantionDBLevel(this, path); }) ? 0 : 1;
    }
}

// ---------------------------------------------------------------- TProgDBLevel

TProgDBLevel::TProgDBLevel(const QString &name, QObject *mainForm, const QString &path)
    : TProgStanDBLevel(nullptr, path, name), MainForm(mainForm)
{
    Caps = 3;
    ProgSet = 0;
    // A program counts only when it has both an INI file and a registered module hook. The set
    // must be ready before the depth limit and the group table are worked out, since both depend
    // on it.
    for (int i = 1; i <= 20; ++i)
        if (!ProgramList[i].IniFile.isEmpty() && ModuleHookRegistered(i))
            ProgSet |= TProgSet(1) << i;
    MaxStanLevels[0] = 0;
    for (int i = 1; i <= 20; ++i) {
        int depth = 2;
        if (!ProgramList[i].IniFile.isEmpty()) {
            TIniFile ini(IniDir + ProgramList[i].IniFile);
            // The file counts levels below the root, and the root itself is level 1, hence the
            // added one. A stored 3 gives 4, a missing key gives 2, and a stored 9 gives 10, which
            // is clamped to 6.
            depth = ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("MaxStantionLevel"), 1) + 1;
        }
        MaxStanLevels[i] = std::clamp(depth, 2, 6);
    }
    // With several programs in the set, the lowest-numbered one decides the depth for the whole
    // archive.
    MaxStanLevel = MaxStanLevels[LowestProgram(ProgSet)];
    Tag = QStringLiteral("PROG");
    StanLevel = 1;
    InitiallyExpanded = true;
    // The archive is read-only when its folder cannot be written.
    ReadOnly = !QFileInfo(DiskPath()).isWritable();
    Editable = !ReadOnly;
    // The equipment groups of each program.
    for (int program : ProgramsOf(ProgSet)) {
        TIniFile ini(IniDir + ProgramList[program].IniFile);
        int stored = 0;
        for (const TGroupLine &line : ReadGroupLines(ini)) {
            if (stored >= 15)
                break;
            const QString &text = line.Text;
            // A line without a comma is skipped before a slot is taken, so the stored entries stay
            // contiguous, as GetGroupFlags needs.
            const int first = int(text.indexOf(u','));
            if (first < 0)
                continue;
            const int second = int(text.indexOf(u',', first + 1));
            TGroupTableEntry &e = GroupTable[program][stored++];
            e.Code = UpperCaseShort(text.left(first).right(2));
            // The flags are the digit just before the second comma. "K1,3,Pumps" has its second
            // comma at 4, so the digit is 3: bit 0 makes the group not editable and bit 1 sets
            // GroupFlag. Without a second comma, or with a non-digit there, the bits are 0 and the
            // group is editable.
            const QChar digit = second > 0 ? text[second - 1] : QChar(u'0');
            const int bits = digit.isDigit() ? digit.digitValue() : 0;
            e.Editable = !(bits & 1);
            e.GroupFlag = (bits & 2) ? 1 : 0;
        }
    }
}

int TProgDBLevel::GetImageByName(const QString &imageName)
{
    // Image 0 is the answer for an empty name and also while no image loader is installed.
    if (imageName.isEmpty() || !LevelImageLoader)
        return 0;
    return LevelImageLoader(imageName);
}

// True when the set is refused: a level needs at least one program.
bool TProgDBLevel::CheckProgSet(TProgSet &progSet) { return progSet == 0; }

// True means that no level was made, following the nonzero result of NewStantion.
bool TProgDBLevel::NewChild(int kind) { return NewStantion(kind) != 0; }

QString TProgDBLevel::PspDir() const { return FindPathNoCase(DiskPath() + QStringLiteral("/PSP")); }

void TProgDBLevel::LoadChildren()
{
    TProgStanDBLevel::LoadChildren();
    const QString psp = PspDir();
    // A passport an interrupted save left cut is restored before the passports are read; the
    // user is told once the program is back in its event loop.
    if (const QString notice = psp::RecoverLeftoverPassport(psp); !notice.isEmpty()) {
        // The timer is tied to the application object, and without one the notice is not shown.
        if (QCoreApplication *app = QCoreApplication::instance())
            QTimer::singleShot(0, app, [notice] { ShowMsgDlg(notice, mtWarning, mbOK); });
    }
    for (const QString &f : ListNoCase(psp, {QStringLiteral("*.NAM")}, true, false))
        AddChildNoted(this, f, [&] { return new TNameSetDBLevel(this, f); });
    for (const QString &f : ListNoCase(psp, {QStringLiteral("*.psp")}, true, false)) {
        // A left-over copy that stayed (its passport is whole, or not there) is no passport level.
        if (psp::IsLeftoverPassportFile(f)) {
            ProgramLog().info("passport folder {}: {} stays beside the passports, not shown as one", psp.toStdString(), f.toStdString());
            continue;
        }
        AddChildNoted(this, f, [&] { return new TPspDBLevel(this, f); });
    }
    // A "_" folder without UNIT_D.INF is passed over and gets no level.
    for (const QString &d : ListNoCase(DiskPath(), {QStringLiteral("_*")}, false, true))
        if (ExistsNoCase(d, kUnitD))
            AddChildNoted(this, d, [&] { return new TStantionDBLevel(this, d); });
}

QObject *TProgDBLevel::GetOwnerForm() { return MainForm; }

void TProgDBLevel::BuildMenu()
{
    TProgStanDBLevel::BuildMenu();
    if (IsEditable() && MenuManager)
        MenuManager->ShowCommand(21, FormatResText(101, {GetLevelName(2, 1, false, true)}));
}

void TProgDBLevel::UpdateHasChildren()
{
    TProgStanDBLevel::UpdateHasChildren();
    // This looks at folder names alone and does not open them, so a "_" folder without a
    // description counts here although LoadChildren skips it.
    if (!HasChildren)
        HasChildren = !ListNoCase(DiskPath(), {QStringLiteral("_*")}, false, true).isEmpty();
}

QString TProgDBLevel::GetLevelText(int textKind)
{
    if (textKind == 0 || textKind == 1 || textKind == 15)
        return GetDisplayName();
    return QString();
}

TPspDBLevel *TProgDBLevel::FindPspByGroup(const QString &code)
{
    // Children may still be null after loading, which the loop condition covers. When several
    // passports hold the group, the first in child order is returned.
    EnsureChildren();
    for (int i = 0; Children && i < Children->Count(); ++i)
        if (auto *p = dynamic_cast<TPspDBLevel *>(Children->Objects(i)); p && p->HasGroup(code))
            return p;
    return nullptr;
}

TPspDBLevel *TProgDBLevel::FindPsp(const QString &fileName)
{
    // A stored name is a plain file name in the root's PSP folder; anything else is not looked up.
    const QString name = FromStoredPath(fileName);
    if (!IsSafePathPart(name))
        return nullptr;
    EnsureChildren();
    // Both sides are compared in upper case, so the case of the stored name does not matter. This
    // relies on Path() giving the same upper-case form.
    const QString wanted = UpperPath(Path() + QStringLiteral("/PSP/") + name);
    for (int i = 0; Children && i < Children->Count(); ++i)
        if (auto *p = dynamic_cast<TPspDBLevel *>(Children->Objects(i)); p && p->Path() == wanted)
            return p;
    return nullptr;
}

int TProgDBLevel::Reserved123() { return 31; }

TNameSetDBLevel *TProgDBLevel::FindNameSet(const QString &fileName)
{
    // The name is cut to 60 characters before the lookup, unlike in FindPsp, which takes it whole.
    const QString name = FromStoredPath(fileName).left(60);
    if (!IsSafePathPart(name))
        return nullptr;
    EnsureChildren();
    const QString wanted = UpperPath(Path() + QStringLiteral("/PSP/") + name);
    for (int i = 0; Children && i < Children->Count(); ++i)
        if (auto *n = dynamic_cast<TNameSetDBLevel *>(Children->Objects(i)); n && n->Path() == wanted)
            return n;
    return nullptr;
}

// On false both output arguments are left as they were, so the caller must set its own defaults.
bool TProgDBLevel::GetGroupFlags(int program, const QString &fileName, bool &groupFlag, bool &editable)
{
    if (program < 1 || program > 20)
        return false;
    const QString file = FromStoredPath(fileName);
    // The group code is the first two characters of the file name after the last slash:
    // "PSP/k1_pump.psp" gives "K1". The table codes are upper-cased the same way.
    const QString code = UpperCaseShort(file.mid(file.lastIndexOf(u'/') + 1).left(2));
    for (const TGroupTableEntry &e : GroupTable[program]) {
        // Unused slots have an empty code, so the first one ends the search.
        if (e.Code.isEmpty())
            return false;
        if (e.Code == code) {
            groupFlag = e.GroupFlag != 0;
            editable = e.Editable != 0;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- TStantionDBLevel

TStantionDBLevel::TStantionDBLevel(TDBLevel *parent, const QString &directory) : TProgStanDBLevel(parent, directory, QString())
{
    const QString file = FileInNoCase(DiskPath(), kUnitD);
    TakeDescription(ReadLevelDescription(file));
    TIniFile ini(file);
    Caps = capNamedDefault;
    Tag = QStringLiteral("STAN");
    // A parent that is not an organisational level is taken as the root, which puts this level at
    // depth 2. Otherwise it is one deeper than its parent.
    auto *org = dynamic_cast<TStantionDBLevel *>(parent);
    StanLevel = org ? org->StanLevel + 1 : 2;
    Level = std::uint8_t(StanLevel);
    // Programs are only removed here, so a level cannot enable one that was not already in its
    // set.
    for (int program : ProgramsOf(ProgSet))
        if (ini.ReadInteger(GetProgSection(program), QStringLiteral("Enabled"), 0) == 0)
            ProgSet &= ~(TProgSet(1) << program);
}

QString TStantionDBLevel::DescriptionFile() const { return FileInNoCase(DiskPath(), kUnitD); }

bool TStantionDBLevel::NewChild(int kind)
{
    // True means nothing was made. Kinds at or above this level's depth are refused, those below
    // 10 go to NewStantion with its own depth check, and from 10 on a machine unit is made.
    if (kind <= StanLevel)
        return true;
    if (kind < 10)
        return NewStantion(kind) != 0;
    return NewAgregat() != 0;
}

void TStantionDBLevel::LoadChildren()
{
    TProgStanDBLevel::LoadChildren();
    const QStringList dirs = ListNoCase(DiskPath(), {QStringLiteral("_*")}, false, true);
    if (StanLevel <= MaxStanLevel)
        for (const QString &d : dirs)
            if (ExistsNoCase(d, kUnitD))
                AddChildNoted(this, d, [&] { return new TStantionDBLevel(this, d); });
    for (const QString &d : dirs)
        if (ExistsNoCase(d, kUnitA))
            AddChildNoted(this, d, [&] { return new TAgregatDBLevel(this, d); });
    // Route levels come from an optional hook, and without it the route files are ignored.
    if (ArchiveEntries.RouteLevel)
        for (const QString &f : ListNoCase(DiskPath(), {QStringLiteral("R*")}, true, false)) {
            // Only a file with a route's dated name is a damaged route when it cannot be read.
            if (IsDatedFileName(f, u'R'))
                AddChildNoted(this, f, [&] { return ArchiveEntries.RouteLevel(this, f); });
            else
                AddChildGuarded(this, [&] { return ArchiveEntries.RouteLevel(this, f); });
        }
}

void TStantionDBLevel::BuildMenu()
{
    TProgStanDBLevel::BuildMenu();
    if (!MenuManager)
        return;
    // Command numbers are offset by depth. At level 2 they are 22 for a new child level, 41 and 1;
    // the root's own 21 fits the same 20 + L pattern.
    const int L = StanLevel;
    if (IsEditable()) {
        if (L < MaxStanLevel)
            MenuManager->ShowCommand(20 + L, FormatResText(101, {GetLevelName(L + 1, 1, false, true)}));
        MenuManager->ShowCommand(39 + L, FormatResText(108, {GetLevelName(L, 3, false, true)}));
        MenuManager->ShowCommand(L - 1, FormatResText(109, {GetLevelName(L, 1, false, true)}));
        MenuManager->ShowCommand(26, FormatResText(101, {GetLevelName(7, 1, false, true)}));
        if (ArchiveEntries.NewRouteDBLevel)
            MenuManager->ShowCommand(32, LoadResText(190));
        if (ArchiveEntries.ShowLongNote)
            MenuManager->ShowCommand(12, LoadResText(189));
    }
    // This command stands outside the editable block, so it is offered in a read-only archive too.
    MenuManager->ShowCommand(61, LoadResText(110));
}

std::uint8_t TStantionDBLevel::ExecCommand(int &command)
{
    // The base class runs first and receives the command by reference, so the tests below see the
    // value it leaves.
    const std::uint8_t base = TProgStanDBLevel::ExecCommand(command);
    if (command == 12) {
        if (!ReadOnly && ArchiveEntries.ShowLongNote)
            ArchiveEntries.ShowLongNote(this);
        return base;
    }
    // A successful new route returns 1, and a refused one falls back to the base result.
    if (command == 32)
        return (ArchiveEntries.NewRouteDBLevel && ArchiveEntries.NewRouteDBLevel(this)) ? 1 : base;
    return base;
}

QString TStantionDBLevel::GetText(int textKind)
{
    if (textKind == 1)
        return FormatResText(111, {GetLevelName(StanLevel, 1, false, true)});
    if (textKind == 3)
        return FormatResText(112, {GetLevelName(StanLevel, 3, false, true), GetLevelName(7, 4, true, true)});
    return TProgStanDBLevel::GetText(textKind);
}

void TStantionDBLevel::DeleteFiles()
{
    TProgStanDBLevel::DeleteFiles();
    // The whole folder goes, including nested levels and files that no level represents.
    RemoveTree(DiskPath());
}

void TStantionDBLevel::NameChanged(const QString &newName)
{
    // An unchanged name does not touch the file. Name itself is not set here.
    if (newName != Name)
        WriteLevelDescriptionName(DescriptionFile(), newName);
}

QString TStantionDBLevel::GetLevelText(int textKind)
{
    // A level answers with its own name for the text kind equal to its depth, so a level at depth
    // 3 answers kind 3 and passes kind 2 to the base class.
    if (textKind == 0 || textKind == 1 || textKind == StanLevel)
        return GetDisplayName();
    return TProgStanDBLevel::GetLevelText(textKind);
}

void TStantionDBLevel::UpdateHasChildren()
{
    TProgStanDBLevel::UpdateHasChildren();
    // A file starting with R is enough here, whether or not it has a route's dated name.
    if (!HasChildren)
        HasChildren = !ListNoCase(DiskPath(), {QStringLiteral("_*")}, false, true).isEmpty() || FileExistsIn(QStringLiteral("\\R*"));
}
