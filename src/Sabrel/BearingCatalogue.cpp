/*
 * Keeps a bearing catalogue, a text file of fixed-width lines, together with a grid of trimmed
 * cells and the mark.inf files of the bearing folders. Catalogue lines go either into grid rows
 * or, through ParsePodshLine, into a record; saving formats CurPodsh into a line and rewrites the
 * whole file. CurPodsh is shared state: FindPodshByMarka and ReadMarkInf fill it, SavePodshLine
 * and WriteMarkInf write it out. AcceptPodshValues checks entered values and computes the
 * frequency factors. Paths are built from the base folder on each call, so a new base takes effect
 * at once.
 */
#include "Sabrel/BearingCatalogue.h"

#include "core/Log.h"

#include <spdlog/spdlog.h>
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

TPodshRec CurPodsh;

namespace {

QString g_baseDir = QStringLiteral(".");

QString Trim(const QString &s) { return s.trimmed(); }

// Columns of a catalogue line: (first 0-based, width).
struct TCol {
    int from, width;
};
// The widths add up to 64 characters, and FormatPodshLine writes the same layout by hand, so both
// must change together. Columns 1 to 3 and 5 hold whole numbers, 4 and 6 to 9 decimals, and 10 an
// optional value from 0 to 1.
constexpr TCol kCols[11] = {{0, 15}, {15, 4}, {19, 4}, {23, 3}, {26, 6}, {32, 3}, {35, 6}, {41, 6}, {47, 6}, {53, 6}, {59, 5}};

QString Cell(const QString &line, int i) { return Trim(line.mid(kCols[i].from, kCols[i].width)); }

bool ToInt(const QString &t, int &v)
{
    bool ok = false;
    v = t.toInt(&ok);
    return ok;
}

bool ToNumber(const QString &t, double &v)
{
    bool ok = false;
    v = t.toDouble(&ok);
    return ok && std::isfinite(v);
}

QString Fixed(double v, int decimals, int width) { return RightField(QString::number(v, 'f', decimals), width); }

// The brand columns of a line, trimmed; lines are kept as they were read.
QString LineMarka(const QString &line) { return Cell(line, 0); }

// A name in folder dir that equals name without regard to letter case; name itself when none does.
QString FindNoCase(const QString &dir, const QString &name)
{
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // An exact match wins where the file system allows names that differ only in case. The
    // fallback name at the end lets WriteCatalogue create a folder or file that does not exist
    // yet.
    if (entries.contains(name))
        return name;
    for (const QString &e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return name;
}

bool ReadCatalogue(QStringList &lines)
{
    QFile f(PodshCatalogPath());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    lines.clear();
    for (QByteArray l : data.split('\n')) {
        if (l.endsWith('\r'))
            l.chop(1);
        lines << AnsiToString(l.left(255));
    }
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return true;
}

// The catalogue replaced as a whole: written to a work file beside it and renamed over it.
bool WriteCatalogue(const QStringList &lines)
{
    const QString path = PodshCatalogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray out;
    for (const QString &l : lines)
        out += StringToAnsi(l) + "\r\n";
    QString why;
    if (!WriteFileWhole(path, out, &why)) {
        ProgramLog().warn("bearing catalogue {} not replaced: {}", path.toStdString(), why.toStdString());
        return false;
    }
    return true;
}

QString InBase(const QString &name) { return QDir(TSabrelVars::SabrelBaseDir()).filePath(name); }

}  // namespace

QString TSabrelVars::SabrelBaseDir() { return g_baseDir; }
void TSabrelVars::SetSabrelBaseDir(const QString &dir) { g_baseDir = dir; }

QString PodshCatalogPath()
{
    const QString base = TSabrelVars::SabrelBaseDir();
    const QString ini = QDir(base).filePath(FindNoCase(base, QStringLiteral("INI")));
    return QDir(ini).filePath(FindNoCase(ini, QStringLiteral("bearings.dat")));
}

int DecodeBetta(int code) { return (code % 100) * 10 + code / 100; }
int EncodeBetta(int tenths) { return tenths / 10 + (tenths % 10) * 100; }

QString RightField(const QString &text, int width)
{
    // Text that is too long keeps its right end, so leading digits are lost while the columns
    // after it stay aligned; callers must keep values within the width.
    return text.size() > width ? text.right(width) : text.rightJustified(width, u' ');
}

// Returns 0 on success, else the 1-based number of the column that failed: an empty brand gives 1,
// a bad BPFI gives 8. The record is built aside and copied at the end, so rec keeps its old
// contents on failure.
int ParsePodshLine(const QString &line, TPodshRec &rec)
{
    TPodshRec r;
    r.Marka = Cell(line, 0);
    if (r.Marka.isEmpty())
        return 1;
    auto intField = [&](int col, std::int16_t &out) {
        const QString t = Cell(line, col);
        // A ~ stands for a value not given: the field keeps its default and the line still counts
        // as good. The four factors have no such escape and must be numbers of 0 or more.
        if (t.contains(u'~'))
            return true;
        int v = 0;
        if (!ToInt(t, v))
            return false;
        out = std::int16_t(v);
        return true;
    };
    if (!intField(1, r.Din))
        return 2;
    if (!intField(2, r.Dout))
        return 3;
    if (!intField(3, r.Ns))
        return 4;
    {
        const QString t = Cell(line, 4);
        if (!t.contains(u'~') && !ToNumber(t, r.Ds))
            return 5;
    }
    {
        const QString t = Cell(line, 5);
        int code = 0;
        if (!t.contains(u'~')) {
            if (!ToInt(t, code))
                return 6;
            r.Betta = std::int16_t(DecodeBetta(code));
        }
    }
    double *freq[4] = {&r.BPFO, &r.BPFI, &r.BSF, &r.FTF};
    for (int k = 0; k < 4; ++k)
        if (!ToNumber(Cell(line, 6 + k), *freq[k]) || *freq[k] < 0)
            return 7 + k;
    rec = r;
    return 0;
}

QString FormatPodshLine(const TPodshRec &r)
{
    QString line = r.Marka.left(15).leftJustified(15, u' ');
    line += RightField(QString::number(r.Din), 4);
    line += RightField(QString::number(r.Dout), 4);
    line += RightField(QString::number(r.Ns), 3);
    line += Fixed(r.Ds, 2, 6);
    line += RightField(QString::number(EncodeBetta(r.Betta)), 3);
    for (double f : {r.BPFO, r.BPFI, r.BSF, r.FTF})
        line += Fixed(f, 3, 6);
    // The last column is left blank, so Ksk does not reach the catalogue; mark.inf carries it.
    line += QString(5, u' ');
    return line;
}

int AddPodshRow(TPodshRows &rows, const QString &line)
{
    QStringList cells;
    for (int i = 0; i < 11; ++i)
        cells << Cell(line, i);
    if (rows.isEmpty())
        rows.append(QStringList());
    // A grid without data holds one row with an empty brand, and the first bearing fills that row
    // instead of following it. The result is the index of the row used.
    if (rows.front().value(0).isEmpty()) {
        rows.front() = cells;
        return 0;
    }
    rows.append(cells);
    return int(rows.size()) - 1;
}

// Stricter than ParsePodshLine: a ~ is refused in a numeric column, since the text must convert.
// Returns the row index, or -1 with the grid unchanged.
int CheckAndAddPodshLine(TPodshRows &rows, const QString &line)
{
    if (Cell(line, 0).isEmpty())
        return -1;
    int i = 0;
    for (int c : {1, 2, 3, 5})
        if (!ToInt(Cell(line, c), i))
            return -1;
    double d = 0;
    if (!ToNumber(Cell(line, 4), d))
        return -1;
    for (int c = 6; c <= 9; ++c)
        if (!ToNumber(Cell(line, c), d) || d < 0)
            return -1;
    const QString ksk = Cell(line, 10);
    if (!ksk.isEmpty() && (!ToNumber(ksk, d) || d < 0 || d > 1))
        return -1;
    return AddPodshRow(rows, line);
}

bool LoadPodshGrid(TPodshRows &rows)
{
    QStringList lines;
    if (!ReadCatalogue(lines))
        return false;
    rows = {QStringList()};
    // Lines that fail the check stay in the file but get no row, so a row index is not a line
    // index; the brand links the two.
    for (const QString &l : lines)
        CheckAndAddPodshLine(rows, l);
    return true;
}

int FindPodshRow(const TPodshRows &rows, const QString &marka)
{
    const QString m = Trim(marka.left(15));
    for (int r = 0; r < rows.size(); ++r)
        if (Trim(rows[r].value(0)) == m)
            return r;
    return -1;
}

QString FindPodshLine(const QString &marka)
{
    const QString m = Trim(marka);
    QStringList lines;
    if (!ReadCatalogue(lines))
        return QString();
    for (const QString &l : lines)
        if (LineMarka(l) == m)
            return l;
    return QString();
}

bool SavePodshLine(TPodshRows &rows, const QString &oldMarka)
{
    const QString line = FormatPodshLine(CurPodsh);
    QStringList lines;
    const bool exists = ReadCatalogue(lines);
    if (!exists)
        lines.clear();
    const QString old = Trim(oldMarka);
    if (!old.isEmpty() && FindPodshRow(rows, old) >= 0) {
        for (QString &l : lines)
            if (LineMarka(l) == old)
                l = line;
    } else {
        lines << line;
    }
    if (!WriteCatalogue(lines))
        return false;
    CheckAndAddPodshLine(rows, line);
    return true;
}

bool DeletePodshLine(TPodshRows &rows, const QString &marka)
{
    const int row = FindPodshRow(rows, marka);
    if (row < 0)
        return false;
    QStringList lines;
    if (!ReadCatalogue(lines))
        return false;
    const QString m = Trim(marka);
    QStringList kept;
    for (const QString &l : lines)
        if (LineMarka(l) != m)
            kept << l;
    // The row goes only after the file has been replaced, so a failed write leaves the grid as it
    // was.
    if (!WriteCatalogue(kept))
        return false;
    rows.removeAt(row);
    return true;
}

// mode is the column number counted from 1; other values leave the order alone. Equal cells are
// ordered by brand, and the sort is stable, so rows that also share the brand keep their order.
void SortPodshRows(TPodshRows &rows, int mode)
{
    if (mode < 1 || mode > 11)
        return;
    const int key = mode - 1;
    std::stable_sort(rows.begin(), rows.end(), [key](const QStringList &a, const QStringList &b) {
        const int c = QString::localeAwareCompare(a.value(key), b.value(key));
        if (c != 0 || key == 0)
            return c < 0;
        return QString::localeAwareCompare(a.value(0), b.value(0)) < 0;
    });
}

int RollingElementsFromFactors(double bpfo, double ftf)
{
    if (ftf == 0)
        return 0;
    // The outer factor is the element count times the cage factor, as ComputePodshFactors sets it,
    // so their ratio gives the count back: 3.052 / 0.381 = 8.01, rounded to 8. Results that do not
    // fit 16 bits become 0.
    const double n = std::nearbyint(bpfo / ftf);
    return std::isfinite(n) && std::fabs(n) < 32768 ? int(n) : 0;
}

// din + dout, ns and ds must not be zero, as they are divisors. Bearing 6204 (20, 47, 8, 7.94,
// angle 0) has s = 67, FTF = 0.5 - 7.94 / 67 = 0.381, BPFO = 3.052, BPFI = 4.948 and BSF = 1.991;
// BPFO and BPFI add up to ns.
void ComputePodshFactors(double din, double dout, int ns, double ds, double bettaDeg, TPodshRec &rec)
{
    const double s = din + dout;
    rec.FTF = 0.5 - ds * std::cos(bettaDeg * M_PI / 180.0) / s;
    rec.BPFO = ns * rec.FTF;
    rec.BPFI = (1 - rec.FTF) * ns;
    rec.BSF = rec.FTF * rec.BPFI / ns * s / ds;
}

QString AcceptPodshValues(const TPodshInput &in, TPodshRec &out, TPodshRec *collected)
{
    TPodshRec r;
    r.Ksk = std::uint16_t(std::lrint(in.Ksk * 1000));
    r.Din = std::int16_t(in.Din);
    r.Dout = std::int16_t(in.Dout);
    r.Ns = std::int16_t(in.Ns);
    r.Ds = in.Ds;
    r.Betta = std::int16_t(std::lrint(in.BettaDeg * 10));
    r.BPFO = in.BPFO;
    r.BPFI = in.BPFI;
    r.BSF = in.BSF;
    r.FTF = in.FTF;
    // Handed over before the checks, so the caller gets the entered values even when they are
    // refused; out is written only on success, which an empty text reports.
    if (collected)
        *collected = r;
    if (r.Din <= 0)
        return QStringLiteral("Введите внутренний диаметр!");
    const bool freqs = r.BPFO >= 0.001 && r.BPFI >= 0.001 && r.BSF >= 0.001 && r.FTF >= 0.001;
    const bool incomplete = r.Din == 0 || r.Dout == 0 || r.Ns == 0 || std::fabs(r.Ds) < 0.01;
    // With four usable factors but incomplete geometry, the entered factors are kept and a missing
    // Ns is worked out from them. With complete geometry the entered factors are overwritten by
    // computed ones.
    if (freqs && incomplete) {
        if (r.Ns == 0)
            r.Ns = std::int16_t(RollingElementsFromFactors(r.BPFO, r.FTF));
        out = r;
        return QString();
    }
    const double span = r.Dout - r.Din;
    // The element diameter must be between a tenth and half of Dout - Din: for 20 and 47 the span
    // is 27, so 2.7 to 13.5 is accepted.
    if (r.Din <= 0 || r.Dout <= 0 || r.Ns <= 0 || r.Ds < 0.01 || r.Dout <= r.Din || r.Ds < 0.1 * span || r.Ds > 0.5 * span)
        return QStringLiteral("Неверно заданы геометрические параметры!");
    ComputePodshFactors(r.Din, r.Dout, r.Ns, r.Ds, r.Betta / 10.0, r);
    // A factor must also fit the catalogue's six columns (at most 99.999).
    auto storable = [](double f) { return f >= 0.001 && std::nearbyint(f * 1000) <= 99999; };
    // Rounded thousandths are tested because 99.9996 would print as 100.000, and RightField would
    // cut that to 00.000.
    if (!storable(r.FTF) || !storable(r.BPFO) || !storable(r.BPFI) || !storable(r.BSF))
        return QStringLiteral("Неверно заданы геометрические параметры !");
    out = r;
    return QString();
}

QString FindPodshDir(const QString &marka)
{
    const QDir base(TSabrelVars::SabrelBaseDir());
    const QStringList dirs = base.entryList({QStringLiteral("_*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &d : dirs) {
        TIniFile ini(base.filePath(d) + QStringLiteral("/mark.inf"));
        if (ini.ReadString(QStringLiteral("Bearing"), QStringLiteral("Marka"), QString()).left(15) == marka)
            return d.left(80);
    }
    return QString();
}

bool ReadMarkInf(const QString &dirName)
{
    const QString dir = dirName.left(80);
    const QString path = InBase(dir) + QStringLiteral("/mark.inf");
    if (!QFileInfo::exists(path))
        return false;
    const TIniFile ini(path);
    const QString s = QStringLiteral("Bearing");
    TPodshRec r;
    r.Marka = ini.ReadString(s, QStringLiteral("Marka"), QString()).left(15);
    if (r.Marka.isEmpty())
        return false;
    r.Dout = std::int16_t(ini.ReadInteger(s, QStringLiteral("Dout"), 0));
    r.Din = std::int16_t(ini.ReadInteger(s, QStringLiteral("Din"), 0));
    r.Ns = std::int16_t(ini.ReadInteger(s, QStringLiteral("Ns"), 0));
    if (!ToNumber(ini.ReadString(s, QStringLiteral("Ds"), QStringLiteral("0")), r.Ds))
        return false;
    // The default of -1 tells a missing angle from a coded 0, which is a valid angle.
    const int code = ini.ReadInteger(s, QStringLiteral("Betta"), -1);
    if (code == -1)
        return false;
    r.Betta = std::int16_t(DecodeBetta(code));
    const char *keys[4] = {"BPFO", "BPFI", "BSF", "FTF"};
    double *freq[4] = {&r.BPFO, &r.BPFI, &r.BSF, &r.FTF};
    for (int k = 0; k < 4; ++k)
        if (!ToNumber(ini.ReadString(s, QString::fromLatin1(keys[k]), QString()), *freq[k]) || *freq[k] == 0)
            return false;
    r.Ksk = std::uint16_t(ini.ReadInteger(s, QStringLiteral("Ksk"), 700));
    r.Type = std::int16_t(ini.ReadInteger(s, QStringLiteral("Type"), -32768));
    r.DirName = dir;
    // The remark is not read from mark.inf, so the current one is carried over. CurPodsh is
    // replaced only here, after all the checks.
    r.Remark = CurPodsh.Remark;
    CurPodsh = r;
    return true;
}

bool WriteMarkInf()
{
    // The folder found is stored in CurPodsh, so later calls skip the search through the mark.inf
    // files.
    if (CurPodsh.DirName.isEmpty())
        CurPodsh.DirName = FindPodshDir(CurPodsh.Marka);
    if (CurPodsh.DirName.isEmpty())
        return false;
    TIniFile ini(InBase(CurPodsh.DirName) + QStringLiteral("/mark.inf"));
    TIniBatch batch(ini);
    const QString s = QStringLiteral("Bearing");
    const TPodshRec &r = CurPodsh;
    bool ok = ini.WriteString(s, QStringLiteral("Marka"), r.Marka) && ini.WriteString(s, QStringLiteral("DirName"), r.DirName) &&
              ini.WriteInteger(s, QStringLiteral("Dout"), r.Dout) && ini.WriteInteger(s, QStringLiteral("Din"), r.Din) &&
              ini.WriteInteger(s, QStringLiteral("Ns"), r.Ns) && ini.WriteString(s, QStringLiteral("Ds"), Fixed(r.Ds, 2, 6)) &&
              ini.WriteInteger(s, QStringLiteral("Betta"), EncodeBetta(r.Betta));
    const char *keys[4] = {"BPFO", "BPFI", "BSF", "FTF"};
    const double freq[4] = {r.BPFO, r.BPFI, r.BSF, r.FTF};
    for (int k = 0; k < 4 && ok; ++k)
        ok = ini.WriteString(s, QString::fromLatin1(keys[k]), Fixed(freq[k], 3, 6));
    ok = ok && ini.WriteInteger(s, QStringLiteral("Ksk"), r.Ksk) && ini.WriteInteger(s, QStringLiteral("Type"), r.Type) && batch.Commit();
    if (!ok)
        ProgramLog().warn("mark.inf of {} not written: {}", r.DirName.toStdString(), ini.LastError().toStdString());
    return ok;
}

bool DeleteDgnFiles(const QString &dirName)
{
    QDir dir(InBase(dirName));
    const QStringList files = dir.entryList({QStringLiteral("*.dgn")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &f : files) {
        QFile file(dir.filePath(f));
        // One file that cannot be erased ends the call; those erased before it stay erased. A
        // folder without such files counts as success.
        if (!file.remove()) {
            ProgramLog().warn("cannot erase {}: {}", file.fileName().toStdString(), file.errorString().toStdString());
            return false;
        }
    }
    return true;
}

namespace {

bool DeleteTree(const QString &path)
{
    QDir dir(path);
    if (dir.rmdir(path))
        return true;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Files and links first (a link is removed itself, whatever it points to), then folders.
    for (const QFileInfo &e : entries)
        if (e.isSymLink() || !e.isDir())
            if (!QFile::remove(e.absoluteFilePath())
                && !(QFile::setPermissions(e.absoluteFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                     && QFile::remove(e.absoluteFilePath()))) {
                ProgramLog().warn("cannot erase {}", e.absoluteFilePath().toStdString());
                return false;
            }
    // Links were removed above and are skipped here, so the recursion does not leave the folder
    // through one.
    for (const QFileInfo &e : entries)
        if (!e.isSymLink() && e.isDir() && !DeleteTree(e.absoluteFilePath()))
            return false;
    if (!dir.rmdir(path)) {
        ProgramLog().warn("cannot remove folder {}", path.toStdString());
        return false;
    }
    return true;
}

}  // namespace

bool DeleteFolderTree(const QString &dirName)
{
    const QString base = QFileInfo(TSabrelVars::SabrelBaseDir()).canonicalFilePath();
    const QFileInfo target(InBase(dirName));
    // The folder itself must be a real folder inside the base, not a link to one elsewhere.
    if (dirName.isEmpty() || base.isEmpty() || target.isSymLink() || !target.isDir())
        return false;
    const QString real = target.canonicalFilePath();
    // The added slash keeps a neighbour out: with base /data/sab, /data/sabrel/x starts with the
    // same letters but not with /data/sab/. Both paths are canonical, so .. steps and links are
    // resolved before the comparison.
    if (real == base || !real.startsWith(base + u'/')) {
        ProgramLog().warn("folder {} is not below {}: not deleted", dirName.toStdString(), base.toStdString());
        return false;
    }
    return DeleteTree(real);
}

bool FindPodshByMarka(const QString &marka)
{
    const QString line = FindPodshLine(marka.left(15));
    // CurPodsh changes only when the line parses in full; fields the line does not carry then get
    // their defaults.
    return !line.isEmpty() && ParsePodshLine(line, CurPodsh) == 0;
}

void GetFoundPodsh(TPodshRec &rec) { rec = CurPodsh; }

const QList<TShippedBearing> &ShippedBearings()
{
    // Nominal dimensions of common rolling bearings: bore, outside diameter, rolling elements,
    // their diameter (mm) and the contact angle (degrees).
    static const QList<TShippedBearing> list = {
        {"6204", 20, 47, 8, 7.94, 0},   {"6205", 25, 52, 9, 7.94, 0},    {"6206", 30, 62, 9, 9.53, 0},
        {"6208", 40, 80, 9, 12.70, 0},  {"6210", 50, 90, 10, 12.70, 0},  {"6305", 25, 62, 8, 11.51, 0},
        {"6308", 40, 90, 8, 15.08, 0},  {"6310", 50, 110, 8, 19.05, 0},  {"6312", 60, 130, 8, 22.23, 0},
        {"6316", 80, 170, 8, 28.58, 0}, {"7310", 50, 110, 13, 19.05, 40}, {"36205", 25, 52, 12, 7.94, 15},
    };
    return list;
}

QStringList ShippedCatalogueLines()
{
    QStringList out;
    for (const TShippedBearing &b : ShippedBearings()) {
        TPodshRec r;
        r.Marka = QString::fromLatin1(b.Marka);
        r.Din = std::int16_t(b.Din);
        r.Dout = std::int16_t(b.Dout);
        r.Ns = std::int16_t(b.Ns);
        r.Ds = b.Ds;
        r.Betta = std::int16_t(std::lrint(b.BettaDeg * 10));
        // The factors come from the degrees in the table, while Betta stores tenths: 40 becomes
        // 400, written as code 40.
        ComputePodshFactors(b.Din, b.Dout, b.Ns, b.Ds, b.BettaDeg, r);
        out << FormatPodshLine(r);
    }
    return out;
}

bool InstallShippedCatalogue()
{
    // An existing catalogue is left as it is, and finding one counts as success.
    if (QFileInfo::exists(PodshCatalogPath()))
        return true;
    return WriteCatalogue(ShippedCatalogueLines());
}
