/*
 * Turns balancing records into files and back, chooses the numbers of new files and keeps the norm
 * index in ORSEL.INI. Reads fetch a bounded number of bytes and hand them to a parser; writes turn
 * the record into bytes and pass them to one common routine. Failures of reading and writing are
 * returned to the caller with a reason in the user's language, and the caller decides whether to
 * show it.
 */
#include "Orsel2/BalansFiles.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "platform/PathNoCase.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <spdlog/logger.h>

using namespace balans;

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

void Tell(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
}

// At most limit + 1 bytes of the file (one more shows it is too long); false when it cannot be read.
bool ReadLimited(const QString &path, qint64 limit, QByteArray &bytes, QString *reason)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Tell(reason, U("не могу открыть файл %1").arg(QFileInfo(path).fileName()));
        return false;
    }
    bytes = f.read(limit + 1);
    // A failed read can return fewer bytes just as a short file does; the error state tells the
    // two apart.
    if (f.error() != QFileDevice::NoError) {
        Tell(reason, U("ошибка чтения файла %1").arg(QFileInfo(path).fileName()));
        return false;
    }
    return true;
}

bool WriteWhole(const QString &path, const QByteArray &bytes, QString *reason)
{
    QString why;
    if (!WriteFileWhole(path, bytes, &why)) {
        ProgramLog().warn("balancing file {}: writing failed: {}", path.toStdString(), why.toStdString());
        Tell(reason, U("не могу записать файл %1: %2").arg(QFileInfo(path).fileName(), why));
        return false;
    }
    return true;
}

}  // namespace

// "RASCHET.012" gives 12. Only three characters are looked at, so "protokol.0123" also gives 12,
// while "protokol.12a" is not a number and gives 0.
int BalansFileNumber(const QString &fileName, const QString &prefix)
{
    if (!fileName.startsWith(prefix, Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int n = fileName.mid(prefix.size(), 3).toInt(&ok);
    return ok ? n : 0;
}

// Gaps are not filled: with 001 and 005 present the next is 006. Names without a number count as 0
// and do not affect the maximum, so an empty folder starts at 001.
QString NextBalansFileName(const QString &dir, const QString &prefix)
{
    int largest = 0;
    for (const QString &f : ListNoCase(dir, {prefix + QStringLiteral("*")}, true, false))
        largest = std::max(largest, BalansFileNumber(QFileInfo(f).fileName(), prefix));
    if (largest >= MaxFileNumber) {
        ProgramLog().warn("balancing files {}NNN in {}: number {} is taken, no new name", prefix.toStdString(), dir.toStdString(), largest);
        return QString();
    }
    return prefix + QStringLiteral("%1").arg(largest + 1, 3, 10, QLatin1Char('0'));
}

bool ReadProtokolFile(const QString &path, TBalansProtokolHeader &header, TRotorBlock &rotors, QString *reason)
{
    QByteArray bytes;
    QString why;
    // Parsing is skipped when the read fails, so why holds the reason of the step that failed.
    bool ok = ReadLimited(path, ProtokolV2Size, bytes, &why) && ParseProtokol(bytes, header, rotors, &why);
    if (!ok) {
        ProgramLog().warn("balancing protocol {}: {}", path.toStdString(), why.toStdString());
        Tell(reason, why);
    }
    return ok;
}

bool WriteProtokolFile(const QString &path, const TBalansProtokolHeader &header, const TRotorBlock &rotors, QString *reason)
{
    TBalansProtokolHeader h = header;
    h.Version = 2;
    return WriteWhole(path, ProtokolToBytes(h, rotors), reason);
}

int ReadRaschetFile(const QString &path, TBalansRaschet &r, QString *reason)
{
    // The old blocks go first, so a failed read does not leave the record with vectors of an
    // earlier calculation.
    r.FreeBlocks();
    QByteArray bytes;
    QString why;
    int code = rrOk;
    if (!ReadLimited(path, RaschetMaxFileSize, bytes, &why))
        code = rrNoFile;
    else
        code = ParseRaschet(bytes, r, &why);
    if (code != rrOk) {
        ProgramLog().warn("balancing calculation {}: {}", path.toStdString(), why.toStdString());
        Tell(reason, why);
    }
    return code;
}

bool WriteRaschetFile(const QString &path, const TBalansRaschet &r, QString *reason)
{
    const QFileInfo info(path);
    // The second test looks for the name in any letter case: an existing "raschet.005" also blocks
    // "RASCHET.005".
    if (info.exists() || ExistsNoCase(info.absolutePath(), info.fileName())) {
        ProgramLog().warn("balancing calculation {}: exists, not written over", path.toStdString());
        Tell(reason, U("файл %1 уже существует").arg(info.fileName()));
        return false;
    }
    return WriteWhole(path, RaschetToBytes(r), reason);
}

QString OrselIniPath() { return FileInNoCase(IniDir, QStringLiteral("ORSEL.INI")); }

int ReadIndexNorm()
{
    const int v = TIniFile(OrselIniPath()).ReadInteger(QStringLiteral("Main"), QStringLiteral("IndexNorm"), DefaultIndexNorm);
    // A value out of range is replaced by the default, not moved to the nearest limit: 13 gives 8,
    // not 12. The file itself is not corrected.
    if (v < 0 || v > MaxIndexNorm) {
        ProgramLog().warn("ORSEL.INI [Main] IndexNorm={} lies outside 0..{}, {} is taken", v, MaxIndexNorm, DefaultIndexNorm);
        return DefaultIndexNorm;
    }
    return v;
}

bool WriteIndexNorm(int index)
{
    TIniFile ini(OrselIniPath());
    return WriteIndexNorm(ini, index);
}

bool WriteIndexNorm(TIniFile &ini, int index) { return ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("IndexNorm"), index); }
