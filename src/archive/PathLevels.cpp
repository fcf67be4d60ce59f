/*
 * Implements the layers of the archive tree that give a level its name, its place on disk and its
 * sort order, plus the helpers that create, describe and adopt such levels. A level compares and
 * searches by an upper-case path but opens files by the spelling found on disk; both are set
 * together, and a level built on its parent's file borrows them. File failures travel as
 * EFailOpenFile, which a rename turns into a message while a directory scan skips the entry.
 * Skipped entries collect in one static list, shown in a single notice once control returns to the
 * event loop.
 */
#include "archive/PathLevels.h"

#include "archive/ZamerFile.h"

#include "platform/Abort.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/PathNoCase.h"
#include "core/Collation.h"
#include "core/Helpers.h"
#include "core/IniSave.h"
#include "core/Log.h"
#include "platform/WholeFile.h"
#include "core/ResText.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTimer>
#include <spdlog/logger.h>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

}  // namespace

// The stored form is converted before the case is raised, so both spellings of one path compare
// equal.
QString UpperPath(const QString &path) { return UpperCaseShort(FromStoredPath(path)); }

TLevelDescription ReadLevelDescription(const QString &file) { return ReadLevelDescription(TIniFile(file)); }

TLevelDescription ReadLevelDescription(const TIniFile &ini)
{
    // Existence is tested before the name is read, so that a missing file and a missing name give
    // different messages.
    const QString &file = ini.FileName();
    if (!QFileInfo::exists(file))
        throw EFailOpenFile(LoadResText(106));
    TLevelDescription d;
    // "?" is the default that marks an absent key, so a file that really stores "?" as its name is
    // refused too.
    d.Name = ini.ReadString(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("?"));
    if (d.Name == QLatin1String("?"))
        throw EFailOpenFile(LoadResText(107));
    d.DateTime = ReadIniDateTime(file);
    d.ReadOnly = !QFileInfo(file).isWritable();
    return d;
}

void WriteLevelDescriptionName(const QString &file, const QString &name)
{
    if (!QFileInfo::exists(file))
        throw EFailOpenFile(LoadResText(106));
    TIniFile ini(file);
    if (!ini.WriteString(QStringLiteral("Main"), QStringLiteral("Name"), name)) {
        ProgramLog().error("{}: the new name is not written: {}", file.toStdString(), ini.LastError().toStdString());
        throw EFailOpenFile(IniNotSavedText(ini));
    }
}

bool MakeLevelFolder(const QString &path, QString *reason)
{
    // Makes the last folder only. An existing folder is a failure, so true means this call created
    // it, and DropLevelFolder may then take it away again.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return true;
    // Saved at once, since logging can change errno before the reason is built.
    const int err = errno;
    ProgramLog().error("level folder {} not created: {}", path.toStdString(), std::strerror(err));
    if (reason)
        *reason = QString::fromUtf8("Директорий не создан: ") + FileErrorReason(err);
    return false;
}

void DropLevelFolder(const QString &path, const QString &descriptionFile)
{
    // The description goes first because rmdir removes only an empty folder. Anything else found
    // inside keeps the folder in place.
    QFile::remove(descriptionFile);
    if (!QDir().rmdir(path))
        ProgramLog().warn("half-made level folder {} stays: it is not empty or cannot be removed", path.toStdString());
}

// ---------------------------------------------------------------- TNamedDBLevel

TNamedDBLevel::TNamedDBLevel(TDBLevel *parent, const QString &name)
    : TDBLevel(parent), Name(name.size() > MaxNameLength ? name.left(MaxNameLength) : name)
{
    Caps = capNamedDefault;
}

// Exact comparison, letter case included, unlike IsDistinct and FindClash.
bool TNamedDBLevel::NameIs(const QString &text) { return GetDisplayName() == text; }

void TNamedDBLevel::NameChanged(const QString &) {}

void TNamedDBLevel::SetName(const QString &newName)
{
    // The cut comes before the comparison, so a text that differs only after its 60th character
    // counts as unchanged.
    QString n = newName.left(MaxNameLength);
    if (n != Name) {
        // The hook runs before Name is assigned: if it raises, the old name stays and no view is
        // told. During both calls Name still holds the old text, so views must take the new one
        // from the argument.
        NameChanged(n);
        Notify(evRenamed, &n);
    }
    Name = n;
}

// Returns true when the name stayed as it was, whether by cancelling, by entering the same text or
// by a failed write.
bool TNamedDBLevel::EditName()
{
    QString text = Name;
    // While the name is edited, the parent's filter is narrowed to this level's kind: kind 7 gives
    // 128. Kinds from 15 up share bit 15, the highest that fits in 16 bits. The old filter is put
    // back after the loop.
    const std::uint16_t savedFilter = Parent ? Parent->SetFilter(std::uint16_t(1u << std::min<int>(GetKind(), 15))) : 0;
    bool unchanged = true;
    for (;;) {
        // The rejected text is kept in the variable, so the user corrects it instead of starting
        // over.
        if (!EditStringDlg(GetText(1), text, GetHelpContext(1), GetMaxLength(1), 255))
            break;
        if (text == Name)
            break;
        if (IsBlankName(text)) {
            ShowMsgDlg(LoadResText(107), mtError, mbOK);
            continue;
        }
        if (IsUnstorableName(text)) {
            ShowMsgDlg(FormatResText(99007, {text}), mtError, mbOK);
            continue;
        }
        // The empty path switches off the path test, leaving only the siblings' names to compare.
        if (!Parent || Parent->FindClash(this, text, QString()) == 0) {
            // A description file that cannot take the new name keeps the old one, and so does the tree.
            try {
                SetName(text);
                // Reached only if SetName did not raise.
                unchanged = false;
            } catch (const EFailOpenFile &e) {
                ShowMsgDlg(e.Message, mtError, mbOK);
            }
            break;
        }
        ShowMsgDlg(LoadResText(319), mtError, mbOK);
    }
    if (Parent)
        Parent->SetFilter(savedFilter);
    return unchanged;
}

// On cancel the caller's text is untouched. editLength limits typing in the dialog and
// resultLength cuts what comes back.
bool TNamedDBLevel::EditStringDlg(const QString &caption, QString &text, int helpContext, int editLength, int resultLength)
{
    TDialogRequest r{QStringLiteral("EditString"),
                     {{QStringLiteral("Description"), caption},
                      {QStringLiteral("Text"), text},
                      {QStringLiteral("HelpContext"), helpContext},
                      {QStringLiteral("MaxLength"), editLength}}};
    if (RunDialog(r) != mrOk)
        return false;
    text = r.Fields.value(QStringLiteral("Text")).toString().left(resultLength);
    return true;
}

// Gives 0 when this level sorts before the other, 1 when they rank equal and 2 when after.
// CompareLevel decides first and names only break its ties: "Alpha" against "Beta" gives 0.
int TNamedDBLevel::Compare(TDBLevel *other)
{
    const int byLevel = CompareLevel(other);
    if (byLevel != 1)
        return byLevel;
    auto *named = dynamic_cast<TNamedDBLevel *>(other);
    if (!named)
        return 1;
    const int c = CompareTextNoCase(GetDisplayName(), named->GetDisplayName());
    return c < 0 ? 0 : (c == 0 ? 1 : 2);
}

bool TNamedDBLevel::IsDistinct(TDBLevel *other)
{
    auto *named = dynamic_cast<TNamedDBLevel *>(other);
    return !named || GetDisplayName().compare(named->GetDisplayName(), Qt::CaseInsensitive) != 0;
}

QString TNamedDBLevel::GetDisplayName() { return Name; }

int TNamedDBLevel::GetMaxLength(int textKind) { return (textKind == 1 || textKind == 2) ? MaxNameLength : 0; }

// ---------------------------------------------------------------- TPathDBLevel

TPathDBLevel::TPathDBLevel(TDBLevel *parent, const QString &path, const QString &name) : TNamedDBLevel(parent, name)
{
    // FindPathNoCase looks up the real spelling on disk, which the TListedPath constructor spares
    // when a whole folder is being loaded.
    TPaths &own = OwnPaths();
    own.Disk = FindPathNoCase(FromStoredPath(path));
    own.Path = UpperPath(path);
}

TPathDBLevel::TPathDBLevel(TDBLevel *parent, const TListedPath &path, const QString &name) : TNamedDBLevel(parent, name)
{
    TPaths &own = OwnPaths();
    own.Disk = FromStoredPath(path.Path);
    own.Path = UpperPath(path.Path);
}

TPathDBLevel::TPathDBLevel(TDBLevel *parent, const TPathDBLevel &sameFile, const QString &name)
    : TNamedDBLevel(parent, name)
{
    // Only the parent's record may be borrowed, because another level on the same file could be
    // destroyed first; from any other level the strings are copied.
    if (&sameFile == parent) {
        pathsOf_ = sameFile.pathsOf_;
    } else {
        TPaths &own = OwnPaths();
        own.Path = sameFile.Path();
        own.Disk = sameFile.DiskPath();
    }
}

// Makes this level the holder of its paths, ending any borrowing. A new record starts empty, so
// callers must read the old paths before calling this.
TPathDBLevel::TPaths &TPathDBLevel::OwnPaths()
{
    if (!ownPaths_)
        ownPaths_ = std::make_unique<TPaths>();
    pathsOf_ = ownPaths_.get();
    return *ownPaths_;
}

void TPathDBLevel::SetPath(const QString &newPath)
{
    // A change of letter case alone is no change, and PathChanged is not called for it.
    if (newPath.compare(Path(), Qt::CaseInsensitive) == 0 && FromStoredPath(newPath).compare(DiskPath(), Qt::CaseInsensitive) == 0)
        return;
    // Both strings are built before the record is touched, since newPath may refer to the very
    // string being replaced. The assignment reuses an existing record, so children that borrow it
    // see the new path.
    TPaths own{UpperPath(newPath), FindPathNoCase(FromStoredPath(newPath))};
    OwnPaths() = std::move(own);
    PathChanged(Path());
}

void TPathDBLevel::TakeDescription(const TLevelDescription &d)
{
    // Name is set directly rather than through SetName, so loading a description neither calls
    // NameChanged nor tells the views.
    Name = d.Name.left(MaxNameLength);
    DateTime = d.DateTime;
    ReadOnly = d.ReadOnly;
    Editable = !ReadOnly;
}

QString TPathDBLevel::GetFileName() const
{
    // Taken from the upper-case path, so the result is upper case too: "/ARC/_AGR001" gives
    // "_AGR001".
    const int slash = int(Path().lastIndexOf(u'/'));
    return slash < 0 ? Path() : Path().mid(slash + 1);
}

bool TPathDBLevel::IsDistinct(TDBLevel *other)
{
    auto *p = dynamic_cast<TPathDBLevel *>(other);
    if (!p)
        return TNamedDBLevel::IsDistinct(other);
    // Sharing either the name or the path is enough to make two levels not distinct.
    return !SameTextShort(GetDisplayName(), p->GetDisplayName()) && !SameTextShort(Path(), p->Path());
}

// The first child that clashes decides, and within one child the name is tested before the path.
// An empty name or path leaves out its own test.
int TPathDBLevel::FindClash(TDBLevel *except, const QString &name, const QString &path)
{
    EnsureChildren();
    if (!Children)
        return 0;
    for (int i = 0; i < Children->Count(); ++i) {
        TDBLevel *c = Children->Objects(i);
        if (!c || c == except)
            continue;
        auto *named = dynamic_cast<TNamedDBLevel *>(c);
        if (!name.isEmpty() && named && name.compare(named->GetDisplayName(), Qt::CaseInsensitive) == 0)
            return 2;
        auto *pathed = dynamic_cast<TPathDBLevel *>(c);
        if (!path.isEmpty() && pathed && UpperPath(path).compare(pathed->Path(), Qt::CaseInsensitive) == 0)
            return 1;
    }
    return 0;
}

bool TPathDBLevel::ShowInfo(int infoKind)
{
    if (infoKind != 2)
        return TNamedDBLevel::ShowInfo(infoKind);
    TDialogRequest r{QStringLiteral("ViewProg"), {{QStringLiteral("Level"), QVariant::fromValue<void *>(this)}}};
    RunDialog(r);
    return false;
}

QString TPathDBLevel::GetFreeName(const QString &prefix)
{
    for (int n = 1; n <= 998; ++n) {
        // The number is padded with zeros to three digits: prefix "_AGR" and 7 give "_AGR007".
        // Gaps left by removed entries are used again.
        const QString candidate = prefix + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
        if (!ExistsNoCase(DiskPath(), candidate))
            return candidate;
    }
    // Every number is taken: no free name.
    return QString();
}

QString TPathDBLevel::MakeFileName(QChar prefix)
{
    return MakeZamerFileName(DiskPath(), prefix, NowDateTime());
}

void TPathDBLevel::PathChanged(const QString &) {}

bool TPathDBLevel::DeleteChildByPath(const QString &path, int kind)
{
    TDBLevel *child = FindChild(path, kind);
    // A child that is not there counts as deleted; otherwise the result is that of AskDeleteChild.
    if (!child)
        return true;
    return AskDeleteChild(child);
}

TDBLevel *TPathDBLevel::FindChild(const QString &path, int kind)
{
    EnsureChildren();
    if (!Children)
        return nullptr;
    for (int i = 0; i < Children->Count(); ++i) {
        auto *p = dynamic_cast<TPathDBLevel *>(Children->Objects(i));
        // The comparison is exact, so callers must pass the path in the form UpperPath gives.
        if (p && p->GetKind() == kind && p->Path() == path)
            return p;
    }
    return nullptr;
}

bool TPathDBLevel::FileExistsIn(const QString &mask)
{
    QString m = FromStoredPath(mask);
    // Leading separators are dropped and the rest is split at the last one: "\SUB\*.DAT" looks for
    // "*.DAT" in the folder SUB below DiskPath.
    while (m.startsWith(u'/'))
        m = m.mid(1);
    const int slash = int(m.lastIndexOf(u'/'));
    const QString dir = slash < 0 ? DiskPath() : DiskPath() + u'/' + m.left(slash);
    return ExistsNoCase(dir, slash < 0 ? m : m.mid(slash + 1));
}

// ---------------------------------------------------------------- TFileDBLevel

void TFileDBLevel::DeleteFiles()
{
    // The level leaves the tree even when its file cannot be deleted.
    QFile::remove(DiskPath());
}

// ---------------------------------------------------------------- TDateTimeDBLevel

int TDateTimeDBLevel::Compare(TDBLevel *other)
{
    // Dates are compared only between levels that CompareLevel ranks equal; the result codes are
    // those of TNamedDBLevel::Compare.
    const int byLevel = CompareLevel(other);
    if (byLevel != 1)
        return byLevel;
    const double a = DateTime, b = other->DateTime;
    return a < b ? 0 : (a == b ? 1 : 2);
}

bool IsZamerLevel(TDBLevel *level) { return level && level->GetTag() == u"ZAM"; }
bool IsAgregatLevel(TDBLevel *level) { return level && level->GetTag() == u"AGR"; }

TDBLevel *AdoptChild(TDBLevel *parent, std::unique_ptr<TDBLevel> child, const QString &what)
{
    if (!child)
        return nullptr;
    // The parent gets a plain pointer while the unique_ptr still owns the child, so a refusal or
    // an exception frees it. Ownership is released only once the child is placed.
    if (!parent || parent->AddChild(child.get()) < 0) {
        ProgramLog().warn("the tree took no level for {}", what.toStdString());
        return nullptr;
    }
    return child.release();
}

// Takes over the child in every case: after false it has been deleted and the caller must not use
// it.
bool AddChildAt(TDBLevel *parent, TDBLevel *child, int from)
{
    if (!child)
        return false;
    try {
        parent->EnsureChildren();
        if (parent->Children) {
            parent->Children->AddDBLevelFrom(child, from);
            return true;
        }
    } catch (...) {
        // A failed load or insert goes on to the delete below, like a parent without a list.
        LogCaught("TDBLevel::AddChild");
    }
    delete child;
    return false;
}

// ---------------------------------------------------------------- levels left out of the tree

namespace {

// Levels found unreadable since the last notice: path and reason.
QList<QPair<QString, QString>> &PendingSkipped()
{
    static QList<QPair<QString, QString>> levels;
    return levels;
}

}  // namespace

QString CaughtReason()
{
    try {
        // Rethrows the exception being handled to sort it by type. Outside a catch block this
        // would end the program.
        throw;
    } catch (const EAbort &) {
        // The order of handlers matters: ELevelNotShown derives from EFailOpenFile and has to come
        // before it, or levels left out on purpose would be reported as damaged.
        return QString();
    } catch (const ELevelNotShown &) {
        return QString();
    } catch (const EFailOpenFile &e) {
        return e.Message;
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return LoadResText(99010);
    }
}

bool IsDatedFileName(const QString &path, QChar prefix)
{
    const QString name = QFileInfo(path).fileName();
    // The pattern accepts any first character, since the letter is compared separately without
    // regard to case. Seven digits, a dot and three digits must make up the rest of the name.
    static const QRegularExpression dated(QStringLiteral("^.\\d{7}\\.\\d{3}$"));
    return !name.isEmpty() && name[0].toUpper() == prefix.toUpper() && dated.match(name).hasMatch();
}

void NoteSkippedLevel(const QString &path, const QString &reason)
{
    ProgramLog().warn("Cannot be read, left out of the archive tree: {}: {}", path.toStdString(), reason.toStdString());
    auto &pending = PendingSkipped();
    for (const auto &p : pending)
        if (p.first == path)
            return;
    pending.append({path, reason});
    // Only the first entry starts the timer; later ones join the notice already due. Without an
    // application object they wait for a direct call of ShowSkippedLevels.
    if (pending.size() > 1)
        return;
    // One notice for everything found before the program returns to its event loop.
    if (QCoreApplication *app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [] { ShowSkippedLevels(); });
}

void ShowSkippedLevels()
{
    QList<QPair<QString, QString>> levels;
    // The list is emptied before the dialog opens, so a level noted while it is on screen starts a
    // new notice of its own.
    levels.swap(PendingSkipped());
    if (levels.isEmpty())
        return;
    constexpr int kShown = 20;
    QStringList lines;
    for (int i = 0; i < std::min<int>(kShown, int(levels.size())); ++i)
        lines << QDir::toNativeSeparators(levels[i].first) + QStringLiteral(" — ") + levels[i].second;
    // With 23 levels the notice lists 20 and adds one line with the remaining 3.
    if (levels.size() > kShown)
        lines << FormatResText(99006, {QString::number(levels.size() - kShown)});
    ShowMsgDlg(FormatResText(99009, {lines.join(u'\n')}), mtWarning, mbOK);
}
