/*
 * Collects the files that belong to a level and packs them into a 7z archive held in memory, which
 * is written to disk only once it is complete. PackToArchive7z finds the archive directory above
 * the level, names the members relative to it, and gathers either one measurement file or a whole
 * tree with the passports and naming tables of its machine units. Problems met on the way end in
 * one false result with a reason, before the target has been touched.
 */
#include "analysis/Pack7z.h"

#include "archive/AgregatLevel.h"
#include "archive/PathLevels.h"
#include "archive/ArchiveFiles.h"
#include "core/Log.h"
#include "core/PackingModule.h"
#include "core/packing/Packing.h"
#include "platform/WholeFile.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QSet>

namespace {

// The directory of the archive a level belongs to: the topmost path level above it.
QString ArchiveBaseDir(TPathDBLevel *level)
{
    QString base;
    // The walk goes on up to the root and overwrites base at every path level, so the last one
    // met, the topmost, stays.
    for (TDBLevel *l = level; l; l = l->Parent)
        if (auto *p = dynamic_cast<TPathDBLevel *>(l))
            base = p->DiskPath();
    // The topmost level may be a file, in which case its folder is the base.
    QFileInfo fi(base);
    return fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath();
}

// The passport file of a machine unit: its passport level's file, else the name it answers
// resolved against the archive directory.
QString PassportFile(TDBLevel *agregat, const QString &baseDir)
{
    // An empty result means that the unit has no passport, which is not an error.
    if (auto *unit = dynamic_cast<TAgregatDBLevel *>(agregat))
        return unit->Passport ? unit->Passport->DiskPath() : QString();
    QString name = agregat->GetPspFileName();
    if (name.isEmpty() || name.compare(QStringLiteral("None.Psp"), Qt::CaseInsensitive) == 0)
        return QString();
    // Backslashes are turned first, as Qt's path functions work with "/": "Psp\A.psp" under /arc
    // becomes /arc/Psp/A.psp.
    name.replace(u'\\', u'/');
    if (QDir::isRelativePath(name))
        name = QDir(baseDir).absoluteFilePath(name);
    return name;
}

// The naming table a machine unit names in its description, if it binds one.
QString NamingTableFile(TDBLevel *agregat)
{
    auto *unit = dynamic_cast<TAgregatDBLevel *>(agregat);
    return unit && unit->NameSet ? unit->NameSet->DiskPath() : QString();
}

// The passport of a machine unit, then its naming table.
void AddUnitFiles(TDBLevel *agregat, const QString &baseDir, QStringList &out)
{
    const QString psp = PassportFile(agregat, baseDir);
    if (!psp.isEmpty())
        out << psp;
    const QString names = NamingTableFile(agregat);
    if (!names.isEmpty())
        out << names;
}

// Goes down until it meets a machine unit and does not look below one. The walk moves each level's
// own current position and does not put it back.
void CollectPassports(TDBLevel *level, const QString &baseDir, QStringList &out)
{
    for (level->First(); !level->Eof(); level->MoveBy(1)) {
        TDBLevel *c = level->Current();
        if (IsAgregatLevel(c)) {
            AddUnitFiles(c, baseDir, out);
        } else {
            CollectPassports(c, baseDir, out);
        }
    }
}

}  // namespace

QString ArchiveMemberName(const QString &baseDir, const QString &filePath)
{
    const QString base = QDir::cleanPath(QFileInfo(baseDir).absoluteFilePath());
    const QString file = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    // The added "/" keeps a folder with a longer name from matching: with base /arc, /arc/A/1.dat
    // becomes A/1.dat, but /arc2/x.psp becomes just x.psp.
    if (!base.isEmpty() && file.startsWith(base + u'/'))
        return file.mid(base.size() + 1);
    return QFileInfo(file).fileName();
}

bool PackToArchive7z(const QString &archiveName, TPathDBLevel *level, QString *error)
{
    QString err;
    // Returns false so that an error can be reported and left in one statement; the caller may
    // pass no error string.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (archiveName.trimmed().isEmpty())
        return fail(QStringLiteral("no archive file name"));
    if (!level)
        return fail(QStringLiteral("no level"));
    const QFileInfo target(archiveName);
    if (!target.absoluteDir().exists())
        return fail(target.absolutePath() + QStringLiteral(": no such folder"));

    const TPacking *packing = PackingModule(&err);
    if (!packing)
        return fail(err);

    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Puts the cursor back on every way out from here, including the early failures.
    struct TCursorGuard {
        ~TCursorGuard() { QApplication::restoreOverrideCursor(); }
    } cursorGuard;

    // What goes in: (member name, file or folder).
    const QString baseDir = ArchiveBaseDir(level);
    QList<QPair<QString, QFileInfo>> members;
    QSet<QString> seen;
    auto add = [&](const QString &path) {
        const QFileInfo fi(path);
        const QString member = ArchiveMemberName(baseDir, fi.absoluteFilePath());
        // Names are compared without regard to case and the first one is kept, so a passport
        // already found in the tree does not go in twice.
        if (member.isEmpty() || seen.contains(member.toUpper()))
            return;
        // A file that is the archive itself is never packed into it.
        if (fi.absoluteFilePath() == target.absoluteFilePath())
            return;
        seen.insert(member.toUpper());
        members.append({member, fi});
    };
    try {
        if (IsZamerLevel(level)) {
            // The disk is checked first, so that a level whose file has gone gives a clear reason.
            if (!QFileInfo(level->DiskPath()).isFile())
                return fail(level->DiskPath() + QStringLiteral(": no such file"));
            add(level->DiskPath());
        } else {
            const QFileInfo dir(level->DiskPath());
            if (!dir.isDir())
                return fail(level->DiskPath() + QStringLiteral(": no such folder"));
            // The base directory gets no entry of its own. It does not lie below itself, so
            // ArchiveMemberName would return its bare name and add a stray folder.
            if (QDir::cleanPath(dir.absoluteFilePath()) != QDir::cleanPath(baseDir))
                add(dir.absoluteFilePath());
            QDirIterator it(dir.absoluteFilePath(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
            QStringList found;
            while (it.hasNext())
                found << it.next();
            // Sorting makes the order independent of the file system and puts a folder before its
            // contents, since its path is the beginning of theirs.
            found.sort();
            for (const QString &p : found)
                add(p);
            QStringList passports;
            if (IsAgregatLevel(level))
                AddUnitFiles(level, baseDir, passports);
            else
                CollectPassports(level, baseDir, passports);
            for (const QString &p : passports) {
                // A passport or naming table that is named but absent stops the packing instead of
                // giving an incomplete archive.
                if (!QFileInfo(p).isFile())
                    return fail(p + QStringLiteral(": no such file"));
                add(p);
            }
        }
    } catch (const std::exception &e) {
        return fail(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        LogCaught("PackToArchive7z");
        return fail(QStringLiteral("the level could not be read"));
    }

    // The archive is packed in memory and then replaces the target as a whole.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!packing->Write7z(out, members, err))
        return fail(err);
    out.close();
    QString why;
    if (!WriteFileWhole(target.absoluteFilePath(), out.data(), &why))
        return fail(target.absoluteFilePath() + QStringLiteral(": ") + why);
    return true;
}
