#include "analysis/Pack7z.h"

#include "archive/AgregatLevel.h"
#include "archive/PathLevels.h"
#include "archive/ArchiveFiles.h"
#include "core/Log.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

namespace {

// The directory of the archive a level belongs to: the topmost path level above it.
QString ArchiveBaseDir(TPathDBLevel *level)
{
    QString base;
    for (TDBLevel *l = level; l; l = l->Parent)
        if (auto *p = dynamic_cast<TPathDBLevel *>(l))
            base = p->DiskPath;
    QFileInfo fi(base);
    return fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath();
}

// The passport file of a machine unit: its passport level's file, else the name it answers
// resolved against the archive directory.
QString PassportFile(TDBLevel *agregat, const QString &baseDir)
{
    if (auto *unit = dynamic_cast<TAgregatDBLevel *>(agregat))
        return unit->Passport ? unit->Passport->DiskPath : QString();
    QString name = agregat->GetPspFileName();
    if (name.isEmpty() || name.compare(QStringLiteral("None.Psp"), Qt::CaseInsensitive) == 0)
        return QString();
    name.replace(u'\\', u'/');
    if (QDir::isRelativePath(name))
        name = QDir(baseDir).absoluteFilePath(name);
    return name;
}

void CollectPassports(TDBLevel *level, const QString &baseDir, QStringList &out)
{
    for (level->First(); !level->Eof(); level->MoveBy(1)) {
        TDBLevel *c = level->Current();
        if (IsAgregatLevel(c)) {
            const QString psp = PassportFile(c, baseDir);
            if (!psp.isEmpty())
                out << psp;
        } else {
            CollectPassports(c, baseDir, out);
        }
    }
}

struct TWriter {
    QSaveFile *File;
};

la_ssize_t WriteCallback(struct archive *, void *client, const void *buffer, size_t length)
{
    auto *w = static_cast<TWriter *>(client);
    const qint64 n = w->File->write(static_cast<const char *>(buffer), qint64(length));
    return n < 0 ? -1 : la_ssize_t(n);
}

class TArchive7z {
public:
    TArchive7z() : a_(archive_write_new()) {}
    ~TArchive7z() { archive_write_free(a_); }
    struct archive *Handle() const { return a_; }
    QString Error() const
    {
        const char *e = archive_error_string(a_);
        return e ? QString::fromLocal8Bit(e) : QStringLiteral("archive error");
    }

private:
    struct archive *a_;
};

bool AddEntry(struct archive *a, const QString &member, const QFileInfo &fi, QString &error)
{
    struct archive_entry *e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, member.toUtf8().constData());
    archive_entry_set_mtime(e, fi.lastModified().toSecsSinceEpoch(), 0);
    bool ok = true;
    if (fi.isDir()) {
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        ok = archive_write_header(a, e) == ARCHIVE_OK;
        if (!ok)
            error = QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "");
    } else {
        QFile f(fi.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly)) {
            error = f.fileName() + QStringLiteral(": ") + f.errorString();
            archive_entry_free(e);
            return false;
        }
        const QByteArray data = f.readAll();
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, data.size());
        ok = archive_write_header(a, e) == ARCHIVE_OK &&
             (data.isEmpty() || archive_write_data(a, data.constData(), size_t(data.size())) == la_ssize_t(data.size()));
        if (!ok)
            error = f.fileName() + QStringLiteral(": ") + QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "");
    }
    archive_entry_free(e);
    return ok;
}

}  // namespace

QString ArchiveMemberName(const QString &baseDir, const QString &filePath)
{
    const QString base = QDir::cleanPath(QFileInfo(baseDir).absoluteFilePath());
    const QString file = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    if (!base.isEmpty() && file.startsWith(base + u'/'))
        return file.mid(base.size() + 1);
    return QFileInfo(file).fileName();
}

bool PackToArchive7z(const QString &archiveName, TPathDBLevel *level, QString *error)
{
    QString err;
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

    QApplication::setOverrideCursor(Qt::BusyCursor);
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
            if (!QFileInfo(level->DiskPath).isFile())
                return fail(level->DiskPath + QStringLiteral(": no such file"));
            add(level->DiskPath);
        } else {
            const QFileInfo dir(level->DiskPath);
            if (!dir.isDir())
                return fail(level->DiskPath + QStringLiteral(": no such folder"));
            if (QDir::cleanPath(dir.absoluteFilePath()) != QDir::cleanPath(baseDir))
                add(dir.absoluteFilePath());
            QDirIterator it(dir.absoluteFilePath(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
            QStringList found;
            while (it.hasNext())
                found << it.next();
            found.sort();
            for (const QString &p : found)
                add(p);
            QStringList passports;
            if (IsAgregatLevel(level)) {
                const QString psp = PassportFile(level, baseDir);
                if (!psp.isEmpty())
                    passports << psp;
            } else {
                CollectPassports(level, baseDir, passports);
            }
            for (const QString &p : passports) {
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

    QSaveFile out(target.absoluteFilePath());
    if (!out.open(QIODevice::WriteOnly))
        return fail(target.absoluteFilePath() + QStringLiteral(": ") + out.errorString());
    TArchive7z arc;
    struct archive *a = arc.Handle();
    TWriter writer{&out};
    if (archive_write_set_format_7zip(a) != ARCHIVE_OK || archive_write_set_format_option(a, "7zip", "compression", "bzip2") != ARCHIVE_OK ||
        archive_write_set_format_option(a, "7zip", "compression-level", "5") != ARCHIVE_OK ||
        archive_write_open2(a, &writer, nullptr, WriteCallback, nullptr, nullptr) != ARCHIVE_OK)
        return fail(arc.Error());
    for (const auto &m : members)
        if (!AddEntry(a, m.first, m.second, err))
            return fail(err);
    if (archive_write_close(a) != ARCHIVE_OK)
        return fail(arc.Error());
    if (!out.commit())
        return fail(target.absoluteFilePath() + QStringLiteral(": ") + out.errorString());
    return true;
}
