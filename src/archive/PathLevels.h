#pragma once
// The levels between TDBLevel and the concrete archive levels: a name, a path on disk, a file
// that goes with the level, and sorting by date and time.
#include "core/Log.h"
#include "archive/DBLevel.h"
#include "archive/FailOpenFile.h"

#include <memory>

class TIniFile;

// What a level reads of its description file (UNIT_D.INF, UNIT_A.INF): [Main] Name, the date and
// time, and whether the file is read-only. EFailOpenFile "Нет файла" for a missing file, "Нет
// имени" for the name "?".
struct TLevelDescription {
    QString Name;
    TDateTime DateTime = 0;
    bool ReadOnly = false;
};
TLevelDescription ReadLevelDescription(const QString &file);
// The same through a reader of the file that the caller goes on reading (one read of the file).
TLevelDescription ReadLevelDescription(const TIniFile &ini);

class TNamedDBLevel : public TDBLevel {
public:
    // Creation with a name (cut to 60 characters).
    TNamedDBLevel(TDBLevel *parent, const QString &name = QString());

    // Overrides.
    bool EditName() override;
    bool EditStringDlg(const QString &caption, QString &text, int helpContext, int editLength, int resultLength) override;
    int Compare(TDBLevel *other) override;
    bool IsDistinct(TDBLevel *other) override;
    QString GetDisplayName() override;
    int GetMaxLength(int textKind) override;

    // Appended operations.
    virtual bool NameIs(const QString &text);
    virtual void NameChanged(const QString &newName);

    // Cuts to 60 characters; a changed name calls NameChanged, tells the views (event 1), is stored.
    void SetName(const QString &newName);

    static constexpr int MaxNameLength = 60;
    QString Name;
};

// A path just listed from its folder, spelled as the file system spells it: a level made on it
// takes it as its disk path without looking it up again.
struct TListedPath {
    QString Path;
};

class TPathDBLevel : public TNamedDBLevel {
public:
    // Creation with a path and a name. Path is kept in upper case for comparisons; DiskPath
    // keeps the path as the file system spells it.
    TPathDBLevel(TDBLevel *parent, const QString &path, const QString &name);
    TPathDBLevel(TDBLevel *parent, const TListedPath &path, const QString &name);
    // Creation on the same file as another level (a part of it): its paths are taken as they are.
    TPathDBLevel(TDBLevel *parent, const TPathDBLevel &sameFile, const QString &name);

    // Overrides.
    bool IsDistinct(TDBLevel *other) override;
    int FindClash(TDBLevel *except, const QString &name, const QString &path) override;
    bool ShowInfo(int infoKind) override;

    // Appended operations.
    // The first free name prefix + "001".."998" in this directory; empty when all are taken.
    virtual QString GetFreeName(const QString &prefix);
    // A new dated measurement-style file name in this directory for now.
    virtual QString MakeFileName(QChar prefix);
    virtual void PathChanged(const QString &newPath);
    virtual bool DeleteChildByPath(const QString &path, int kind);
    virtual TDBLevel *FindChild(const QString &path, int kind);
    // A file or folder matches DiskPath followed by the mask ("\" or "/" then a wildcard name).
    virtual bool FileExistsIn(const QString &mask);

    void SetPath(const QString &newPath);
    // Name, date and read-only state from the level's description file; read-only also clears Editable.
    void TakeDescription(const TLevelDescription &d);
    // The file-name part of the path.
    QString GetFileName() const;

    // Upper case, at most 255 characters.
    const QString &Path() const { return pathsOf_->Path; }
    // The same path as it exists on disk.
    const QString &DiskPath() const { return pathsOf_->Disk; }
    bool ReadOnly = false;

private:
    struct TPaths {
        QString Path;
        QString Disk;
    };
    // The paths this level holds itself; none for a level made on its parent's file, which reads
    // the parent's (the parent outlives its children, so no copy is needed).
    std::unique_ptr<TPaths> ownPaths_;
    const TPaths *pathsOf_ = nullptr;
    TPaths &OwnPaths();
};

class TFileDBLevel : public TPathDBLevel {
public:
    using TPathDBLevel::TPathDBLevel;
    // Deletes the level's file; a failure is ignored.
    void DeleteFiles() override;
};

class TDateTimeDBLevel : public TFileDBLevel {
public:
    using TFileDBLevel::TFileDBLevel;
    int Compare(TDBLevel *other) override;
};

// Upper case of a path as levels keep it.
QString UpperPath(const QString &path);

// The directory scan pattern: the child made by the factory is added sorted; a construction that
// raises (EFailOpenFile or anything else) is skipped without a message, partly built objects freed.
// True when the child was added.
// Hands a new child level to its parent, which owns it from then on. A child the parent refuses
// is destroyed here and the refusal logged with `what` (the child's file); the child placed, or
// null. The one way a level made by a command (a new measurement, test or calculation) enters
// the tree.
TDBLevel *AdoptChild(TDBLevel *parent, std::unique_ptr<TDBLevel> child, const QString &what);

template <typename F>
bool AddChildGuarded(TDBLevel *parent, F make)
{
    TDBLevel *child = nullptr;
    try {
        child = make();
    } catch (...) {
        LogCaught("AddChildGuarded");
        return false;
    }
    if (!child)
        return false;
    if (parent->AddChild(child) < 0) {
        delete child;
        return false;
    }
    return true;
}

// The two halves of AddChildGuarded for loaders that find the child's place themselves: the
// child made (null when the factory raised, logged), and the child placed in the parent's list
// from the index `from` on (the sorted insert from there; the child is destroyed, and false
// returned, when it cannot be placed).
template <typename F>
TDBLevel *MakeGuarded(F make)
{
    try {
        return make();
    } catch (...) {
        LogCaught("AddChildGuarded");
        return nullptr;
    }
}
bool AddChildAt(TDBLevel *parent, TDBLevel *child, int from);

// A child level that could not be read while its parent loaded is left out of the tree: logged
// at once, its path and the reason kept, and the user told of all of them in one notice when the
// program is back in its event loop (or at ShowSkippedLevels). Its files are left as they are.
void NoteSkippedLevel(const QString &path, const QString &reason);
// Tells the user of the levels noted since the last notice, if any, and forgets them.
void ShowSkippedLevels();
// Inside a catch block: the reason the exception being handled gives, empty for a silent abort
// and for a level that is not for the programs at hand (ELevelNotShown).
QString CaughtReason();

// A file name the archive gives its dated files: the prefix letter, century digit, yymmdd, "."
// and a three-digit number ("R3240312.001"); the letter in either case.
bool IsDatedFileName(const QString &path, QChar prefix);

// AddChildGuarded for a child read from the file or folder at path: one that cannot be read is
// noted with its reason (NoteSkippedLevel).
template <typename F>
bool AddChildNoted(TDBLevel *parent, const QString &path, F make)
{
    TDBLevel *child = nullptr;
    try {
        child = make();
    } catch (...) {
        LogCaught("AddChildNoted");
        if (const QString reason = CaughtReason(); !reason.isEmpty())
            NoteSkippedLevel(path, reason);
        return false;
    }
    if (!child)
        return false;
    if (parent->AddChild(child) < 0) {
        delete child;
        return false;
    }
    return true;
}

// Measurement and machine-unit levels, known by their type tags.
bool IsZamerLevel(TDBLevel *level);
bool IsAgregatLevel(TDBLevel *level);

// Writes [Main] Name of a description file; EFailOpenFile "Нет файла" when it is missing, and
// EFailOpenFile with the file's name and the reason when it cannot be written (it then keeps
// its old bytes).
void WriteLevelDescriptionName(const QString &file, const QString &name);

// Creates the folder of a new level (its parent exists); false, with the user's reason (a name
// too long, no rights, ...), when the file system refuses it.
bool MakeLevelFolder(const QString &path, QString *reason);
// Removes a folder just made by MakeLevelFolder whose description file could not be written,
// so that no half-made level stays behind.
void DropLevelFolder(const QString &path, const QString &descriptionFile);
