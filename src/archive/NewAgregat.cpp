// Creating a new machine unit under an organisational level.
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "NewPsp/PspGroups.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/PathNoCase.h"
#include "core/Helpers.h"
#include "core/IniSave.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"

#include <QDir>
#include <spdlog/logger.h>
#include <functional>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// The first machine unit below the level (the level itself included) that the test accepts, or none.
TAgregatDBLevel *FirstUnit(TDBLevel *level, const std::function<bool(TAgregatDBLevel *)> &accepts)
{
    // A unit ends its branch: accepted or not, nothing below it is searched.
    if (auto *a = dynamic_cast<TAgregatDBLevel *>(level))
        return accepts(a) ? a : nullptr;
    // The search goes down only through TProgStanDBLevel levels, so passports, naming tables and
    // other children are passed over without loading what lies under them.
    if (!dynamic_cast<TProgStanDBLevel *>(level))
        return nullptr;
    // Children are loaded on demand, so a unit in a branch nobody has opened yet is found too. The
    // list can still be null afterwards, hence the test in the loop.
    level->EnsureChildren();
    for (int i = 0; level->Children && i < level->Children->Count(); ++i)
        if (TAgregatDBLevel *a = FirstUnit(level->Children->Objects(i), accepts))
            return a;
    return nullptr;
}

// The group list of the dialog: every group of the level's programs that has a passport. Programs
// often share their group table; a group listed for an earlier program is not listed again.
QVariantList GroupLines(TStantionDBLevel *level, TProgDBLevel *root)
{
    // Lines follow the order of ProgramsOf, and each carries the program that listed its group
    // first. NewAgregat reads that number back to decide whether passports may be edited or made.
    QVariantList lines;
    QSet<QString> listed;
    for (int program : ProgramsOf(level->ProgSet)) {
        TIniFile ini(IniDir + ProgramList[program].IniFile);
        for (const TGroupLine &line : ReadGroupLines(ini)) {
            TGroupEntry e;
            if (!ParseGroupEntry(line.Text, e))
                continue;
            // Groups are matched by the last two characters of their code in upper case, so codes
            // ending in "ab" and "AB" count as one group.
            const QString code = UpperCaseShort(e.Code.right(2));
            if (listed.contains(code) || !root->FindPspByGroup(code))
                continue;
            listed.insert(code);
            lines << QVariantMap{{QStringLiteral("Text"), e.Name}, {QStringLiteral("Code"), code.left(10)}, {QStringLiteral("Program"), program}};
        }
    }
    return lines;
}

// The program a new machine unit binds to for its passport's file path.
QList<int> ProgramsToBind(TProgSet set, const QString &pspPath)
{
    // Bit p stands for program p: a set of 34 (binary 100010) holds programs 1 and 5.
    auto in = [&](int p) { return (set & (TProgSet(1) << p)) != 0; };
    const QString upper = UpperCaseShort(pspPath);
    // The path markers are tested before program 1, so with programs 1 and 5 a "TR_" passport
    // binds to 5 alone. A marker counts anywhere in the path, not just in the file name.
    if (in(5) && upper.contains(QStringLiteral("TR_")))
        return {5};
    if (in(5) && upper.contains(QStringLiteral("NR_")))
        return {5};
    if (in(6) && upper.contains(QStringLiteral("SK_")))
        return {6};
    if (in(9) && upper.contains(QStringLiteral("SC_")))
        return {9};
    // Program 1 brings 2 and 4 along when the level has them: the set {1, 4, 7} gives {1, 4}, and
    // 7 is not reached.
    if (in(1)) {
        QList<int> r{1};
        if (in(2))
            r << 2;
        if (in(4))
            r << 4;
        return r;
    }
    // Of these programs just the first one present is bound, so {7, 10} gives {7}.
    for (int p : {3, 7, 8, 10})
        if (in(p))
            return {p};
    return {};
}

}  // namespace

// Returns 0 when the unit has joined the tree and 1 otherwise. The dialog is shown in a loop:
// passport commands and rejected input lead back to it, and nothing of the new unit is written to
// disk until every check has passed.
std::uint8_t TStantionDBLevel::NewAgregat()
{
    if (ProgSet == 0)
        return 1;
    TProgDBLevel *root = RootOf(this);
    if (!root)
        return 1;
    PspGroups.Count = 0;
    for (int program : ProgramsOf(ProgSet))
        LoadPspGroups(IniDir + ProgramList[program].IniFile);

    const QString genitive = GetLevelName(7, 1, false, true);
    // The request lives outside the loop, so what the user typed is still there when the dialog
    // comes back after an error message.
    TDialogRequest r{QStringLiteral("NewAgregat"),
                     {{QStringLiteral("Level"), QVariant::fromValue<void *>(this)},
                      {QStringLiteral("Caption"), FormatResText(101, {genitive})},
                      {QStringLiteral("DirLabel"), FormatResText(103, {genitive})},
                      {QStringLiteral("MarkLabel"), FormatResText(114, {genitive})},
                      {QStringLiteral("Name"), QString()},
                      {QStringLiteral("MaxLength"), GetMaxLength(2)},
                      {QStringLiteral("Directory"), GetFreeName(QStringLiteral("_AGR"))}}};
    // Set again whenever a passport was edited, made or deleted, because each of these can change
    // which groups have one.
    bool refill = true;
    for (;;) {
        if (refill) {
            const QVariantList groups = GroupLines(this, root);
            // This also ends the command when the user has just deleted the last passport that any
            // group had.
            if (groups.isEmpty()) {
                ShowErrorMessage(LoadResText(115));
                return 1;
            }
            r.Fields[QStringLiteral("Groups")] = groups;
            r.Fields[QStringLiteral("GroupIndex")] = 0;
            r.Fields.remove(QStringLiteral("Shown"));
            refill = false;
        }
        const int result = RunDialog(r);
        const QVariantList groups = r.Fields.value(QStringLiteral("Groups")).toList();
        const int groupIndex = r.Fields.value(QStringLiteral("GroupIndex")).toInt();
        // An index outside the list gives program 0, which turns off the edit and new-passport
        // commands below.
        const int groupProgram = (groupIndex >= 0 && groupIndex < groups.size()) ? groups[groupIndex].toMap().value(QStringLiteral("Program")).toInt() : 0;
        // The pointer travels as void *, so the dialog has to store it as exactly a TPspDBLevel *.
        // A missing field gives null.
        auto *psp = static_cast<TPspDBLevel *>(r.Fields.value(QStringLiteral("Psp")).value<void *>());
        // Result 3 asks to edit the chosen passport. It works only for program 1 and not for a
        // "TR_" path, and the hook is tested before it is called because it may be unset.
        if (result == 3) {
            if (groupProgram == 1 && psp && !psp->Path().contains(QStringLiteral("TR_")) && ArchiveEntries.EditPspForNewAgregat &&
                ArchiveEntries.EditPspForNewAgregat(psp))
                refill = true;
            continue;
        }
        // Result 4 asks for a new passport under the root, again for program 1 only.
        if (result == 4) {
            if (groupProgram == 1 && ArchiveEntries.NewPsp && ArchiveEntries.NewPsp(root))
                refill = true;
            continue;
        }
        // Result 5 deletes the chosen passport together with its side files, after the user has
        // confirmed.
        if (result == 5) {
            if (!psp || !AskYes(LoadResText(184)))
                continue;
            // A passport that another machine unit uses stays.
            if (TAgregatDBLevel *user = FirstUnit(root, [psp](TAgregatDBLevel *a) { return a->Passport == psp; })) {
                ShowErrorMessage(FormatResText(99003, {user->GetDisplayName()}));
                continue;
            }
            // The base name is taken while the passport is still in the tree, since the .FKF files
            // and the .NAM table are found by it: "ab12.psp" leads to "ab12.FKF" and "ab12.NAM".
            const QString base = QFileInfo(psp->DiskPath()).completeBaseName();
            const QString pspDir = root->PspDir();
            for (const QString &f : ListNoCase(pspDir, {base + QStringLiteral(".FKF")}, true, false))
                QFile::remove(f);
            // A naming table that another machine unit uses stays with it.
            if (TNameSetDBLevel *names = root->FindNameSet(base + QStringLiteral(".NAM")); names && !FirstUnit(root, [names](TAgregatDBLevel *a) { return a->NameSet == names; }))
                root->DeleteChild(names);
            root->DeleteChild(psp);
            // The field still holds the deleted level's pointer; without this the next round would
            // cast and use it.
            r.Fields.remove(QStringLiteral("Psp"));
            refill = true;
            continue;
        }
        // Leaving here does not undo passport changes made in earlier rounds.
        if (result != mrOk)
            return 1;

        QString directory = TrimBlanks(r.Fields.value(QStringLiteral("Directory")).toString());
        // Unit folders start with an underscore: "AGR001" becomes "_AGR001", while "_AGR001" stays
        // as it is.
        if (!directory.startsWith(u'_'))
            directory.prepend(u'_');
        const QString name = TrimBlanks(r.Fields.value(QStringLiteral("Name")).toString());
        if (IsBlankName(name)) {
            ShowErrorMessage(LoadResText(107));
            continue;
        }
        if (IsUnstorableName(name)) {
            ShowErrorMessage(FormatResText(99007, {name}));
            continue;
        }
        // The underscore is skipped, so an empty entry, which has become "_" by now, is refused
        // here.
        if (IsBlankName(directory.mid(1))) {
            ShowErrorMessage(LoadResText(99004));
            continue;
        }
        if (!IsSafePathPart(directory)) {
            ShowErrorMessage(FormatResText(99001, {directory}));
            continue;
        }
        const QString path = DiskPath() + u'/' + directory;
        // FindClash gives 2 for a sibling with the same name, 1 for one with the same path and 0
        // for neither.
        const int clash = FindClash(nullptr, name, path);
        if (clash == 2) {
            ShowErrorMessage(LoadResText(117));
            continue;
        }
        // The disk is asked as well, because a folder can exist without a level in the tree, for
        // example one left out as unreadable. Letter case is ignored.
        if (clash == 1 || QFileInfo::exists(FindPathNoCase(path))) {
            ShowErrorMessage(FormatResText(116, {genitive}));
            continue;
        }
        // The description written below needs the passport, so the folder is not made without one.
        if (!psp)
            continue;
        QString why;
        if (!MakeLevelFolder(path, &why)) {
            ShowErrorMessage(why);
            return 1;
        }
        {
            // The inner block ends the reader and its batch before TAgregatDBLevel is built on the
            // folder.
            TIniFile ini(path + QStringLiteral("/UNIT_A.INF"));
            TIniBatch batch(ini);  // the new description is written whole or not at all
            // The writes are chained by ok, so the first failure skips the rest, and Commit with
            // them.
            bool ok = ini.WriteString(QStringLiteral("Main"), QStringLiteral("Name"), name) && WriteIniDateTime(ini);
            const QString namesPath = r.Fields.value(QStringLiteral("NamesFile")).toString();
            for (int program : ProgramsToBind(ProgSet, psp->Path())) {
                // One section per bound program. The passport and the naming table are stored as
                // bare file names, without their folders.
                const QString section = GetProgSection(program);
                ok = ok && ini.WriteInteger(section, QStringLiteral("Enabled"), 1) &&
                     ini.WriteString(section, QStringLiteral("Psp"), QFileInfo(psp->DiskPath()).fileName()) &&
                     ini.WriteInteger(section, QStringLiteral("Svet"), 0) &&
                     (namesPath.isEmpty() || ini.WriteString(section, QStringLiteral("Names"), QFileInfo(namesPath).fileName()));
            }
            ok = ok && batch.Commit();
            if (!ok) {
                ProgramLog().error("new machine unit {}: UNIT_A.INF not written: {}", path.toStdString(), ini.LastError().toStdString());
                ShowErrorMessage(IniNotSavedText(ini));
                // Comes after the log entry and the message, which both take their text from ini.
                DropLevelFolder(path, ini.FileName());
                return 1;
            }
        }
        // A constructor that raises or a parent that refuses the child both end as 1;
        // AddChildGuarded frees the object.
        return AddChildGuarded(this, [&] { return new TAgregatDBLevel(this, path); }) ? 0 : 1;
    }
}
