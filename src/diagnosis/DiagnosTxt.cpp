/*
 * Writes a diagnosis matrix as a text report of framed tables. WriteDiagnosTxt finds the machine
 * unit above the measurement and loads its passport; WriteDiagnosTxtTo then writes the head lines,
 * the RMS values, the findings by row range and last an overall grade. The diagtxt functions turn
 * flags into resource texts and pick the couplings, mechanisms and grade, while TReportWriter lays
 * out the tables. Writing can change the matrix: flags of 10 or more in some mechanism rows are
 * reduced while their texts are made.
 */
#include "diagnosis/DiagnosTxt.h"

#include "NewPsp/PspFile.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveFiles.h"
#include "archive/DBLevel.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/ShortNumbers.h"
#include "diagnosis/TextReport.h"

#include <QDir>
#include <spdlog/spdlog.h>

#include <memory>
#include <stdexcept>

namespace diagtxt {

namespace {
QString T(int number) { return LoadResText(number); }
QString Quoted(int number) { return QStringLiteral("\"") + T(number) + QStringLiteral("\""); }
}  // namespace

QString ShaftLineText(int flag)
{
    switch (flag) {
    case 1: return T(11201);
    case 2: return T(11203);
    case 5: return T(11202);
    case 6: return T(11204);
    default: return QString();
    }
}

QString CouplingTypeText(char letter)
{
    switch (letter) {
    case 'E': return T(11215);
    case 'F': return T(11211);
    case 'G': return T(11208);
    case 'K': return T(11212);
    case 'L': return T(11207);
    case 'P': return T(11209);
    case 'T': return T(11216);
    case 'V': return T(11213);
    case 'W': return T(11214);
    case 'Z': return T(11210);
    default: return QString();
    }
}

QString CouplingDefectText(int flag)
{
    switch (flag) {
    case 1: return T(11217);
    case 3: return T(11225);
    case 4: return Quoted(11218);
    case 7: return Quoted(11219);
    case 9: return T(11224);
    case 10: return T(11223);
    case 20: return T(11220);
    case 27: return T(11221) + Quoted(11222);
    default: return QString();
    }
}

QString BearingDefectText(int row, int flag)
{
    // Only row 172 looks at the flag; the other listed rows have one text for whatever flag was
    // found.
    switch (row) {
    case 171: return T(11291);
    case 172: return flag == 1 ? T(11292) : flag == 3 ? T(11293) : QString();
    case 177: return T(11294);
    case 181: return T(11295);
    case 182: return T(11296);
    case 191: return T(11297);
    default: return QString();
    }
}

namespace {

// Reduces a flag of 10 or more by tens, stores it back and answers the number of reductions.
int ReduceTens(TDiagMatrix &matrix, int point, int row)
{
    int reductions = 0;
    std::int32_t &flag = matrix.Row(point, row).Flag;
    // A flag of 23 becomes 3 with 2 reductions, and 10 becomes 0 with 1. The tens are then gone
    // from the matrix, so the returned count is the only trace of them.
    while (flag >= 10) {
        flag -= 10;
        ++reductions;
    }
    return reductions;
}

QString ElectricalText(int row, int flag, int reductions)
{
    // Texts of rows 161 (generator) and 162 (induction motor): the same layout, 9 numbers apart.
    const int base = row == 161 ? 11269 : 11278;
    // A reduced flag gives the text at base plus a detail for what is left: in row 161 a flag of
    // 13 leaves 3 and gives texts 11269 and 11272, while 10 leaves 0 and gives 11269 alone.
    if (reductions > 0) {
        const QString bars = T(base);
        switch (flag) {
        case 1: case 5: return bars + T(base + 1);
        case 2: return bars + T(base + 2);
        case 3: case 7: return bars + T(base + 3);
        default: return bars;
        }
    }
    switch (flag) {
    case 1: return T(base + 4);
    case 2: return T(base + 6);
    case 3: return T(base + 7);
    case 5: return T(base + 5);
    case 7: return T(base + 8);
    default: return QString();
    }
}

QString DirectionText(int first, int flag)
{
    // Each caller has seven consecutive texts, so row 155 with flag 7 gives 11253 + 7 - 1 = 11259;
    // a larger flag would run into the texts of the next row.
    return flag >= 1 && flag <= 7 ? T(first + flag - 1) : QString();
}

}  // namespace

QString MechanismDefectText(TDiagMatrix &matrix, int point, int row, const QString &mechanismName)
{
    // A copy from before any reduction: the cases that call ReduceTens must read the row again.
    const int flag = matrix.Row(point, row).Flag;
    switch (row) {
    case 141: return flag == 1 ? T(11231) : flag == 2 ? T(11232) : QString();
    case 143: {
        // Mechanisms with these names get one text for every flag and return before ReduceTens, so
        // their flag keeps its tens.
        if (mechanismName.startsWith(T(11233)) || mechanismName.startsWith(T(11234)) || mechanismName.startsWith(u'H'))
            return T(11235);
        const int reductions = ReduceTens(matrix, point, row);
        const int reduced = matrix.Row(point, row).Flag;
        // Flag 4 gives text 11237; flag 14 is reduced once to 4 and gives 11236. A remainder other
        // than 4 or 7 has no text, though its tens are already gone.
        if (reduced != 4 && reduced != 7)
            return QString();
        return reductions > 0 ? T(11236) : T(11237);
    }
    case 146: return flag >= 1 && flag <= 3 ? T(11237 + flag) : QString();
    case 147: return flag >= 1 && flag <= 3 ? T(11240 + flag) : QString();
    case 151: return flag == 1 ? T(11244) : flag == 2 ? T(11245) : QString();
    case 154: return DirectionText(11246, flag);
    case 155: return DirectionText(11253, flag);
    case 156: return DirectionText(11260, flag);
    case 157: return (flag == 1 || flag == 4 || flag == 7) ? T(11267) : flag == 10 ? T(11268) : QString();
    case 161:
    case 162: {
        const int reductions = ReduceTens(matrix, point, row);
        return ElectricalText(row, matrix.Row(point, row).Flag, reductions);
    }
    case 165: return flag == 1 ? T(11287) : QString();
    case 166: return flag == 1 ? T(11288) : QString();
    default: return QString();
    }
}

std::vector<std::pair<int, int>> FlaggedCouplings(const TDiagMatrix &matrix, int pointCount, const QByteArray &item65)
{
    std::vector<std::pair<int, int>> list;
    // Item 65 is read in records of three bytes: the two points of a coupling and its type letter.
    for (int k = 0; k < item65.size(); k += 3) {
        const int p = std::uint8_t(item65[k]);
        // The matrix holds points 1..pointCount: a coupling at a point beyond it has no rows.
        if (p < 1 || p + 1 > pointCount)
            continue;
        // The first flagged row wins, so a record adds one entry at most. Only the flag of the
        // first point decides.
        for (int row = 113; row <= 130; ++row) {
            if (matrix.FlagAt(p, row) != 0) {
                // Tested before the append, so 14 entries pass and a fifteenth throws.
                if (list.size() == 14)
                    throw std::out_of_range("diagnos.txt: more than 14 couplings");
                list.emplace_back(p, row);
                break;
            }
        }
    }
    return list;
}

std::vector<TMechanism> Mechanisms(const psp::TPspFile &passport)
{
    std::vector<TMechanism> list;
    for (int item = 30; item <= 44; ++item) {
        const QByteArray b = passport.Item(item);
        // The first empty item ends the list, so mechanisms must fill the items from 30 on without
        // a gap.
        if (b.isEmpty())
            break;
        TMechanism m;
        m.First = std::uint8_t(b[0]);
        // Without a second byte Last is 0, which gives MechanismTable an empty range.
        m.Last = b.size() > 1 ? std::uint8_t(b[1]) : 0;
        m.Name = passport.CountedText(item, 2);
        list.push_back(m);
    }
    return list;
}

int OverallGrade(const TDiagMatrix &matrix, int pointCount, const psp::TPspFile &passport)
{
    // Unless the first byte of this item is 2, the machine is not judged: grade 0 gets no line in
    // the report.
    const QByteArray judged = passport.Item(231);
    if (judged.isEmpty() || std::uint8_t(judged[0]) != 2 || pointCount <= 0)
        return 0;
    int grade = 0;
    for (int p = 1; p <= pointCount; ++p) {
        if (!passport.Has(200 + p) || !matrix.Has(p, 110))
            continue;
        const double good = passport.Real(200 + p, 1);
        const double limit = passport.Real(200 + p, 2);
        // Row 110 holds tenths. With good 4.0 and limit 10.0, a value of 40 gives grade 1 because
        // the comparison is strict, 41 gives grade 2 and 101 gives grade 3.
        const TDiagRow &r = matrix.Row(p, 110);
        const double v[3] = {r.V / 10.0, r.P / 10.0, r.O / 10.0};
        bool aboveLimit = false, aboveGood = false;
        for (double x : v) {
            aboveLimit = aboveLimit || x > limit;
            aboveGood = aboveGood || x > good;
        }
        // No later point can make the grade worse than 3. Returning here also means that the plain
        // assignment of 2 below cannot lower a 3.
        if (aboveLimit)
            return 3;
        if (aboveGood)
            grade = 2;
        else
            grade = std::max(grade, 1);
    }
    return grade;
}

}  // namespace diagtxt

namespace {

using namespace diagtxt;

QString Centre64(const QString &s) { return PadCenter(s, 64); }
QString Blanks(int n) { return QString(n, QChar(u' ')); }
QString NumberCell(int n, int width) { return PadCenter(QString::number(n), width); }

QString ValueCell(std::int32_t value)
{
    // Tenths to text: 123 becomes 12.3. Three such cells of 6 fill the 18 columns that the tables
    // keep for V, P and O.
    return PadCenter(TrimBlanks(QString::number(value / 10.0, 'f', 1)), 6);
}

QString ValueCells(const TDiagRow &row) { return ValueCell(row.V) + ValueCell(row.P) + ValueCell(row.O); }

// The frame lines of a table with columns of the given widths.
struct TFrame {
    // Widths count the cell contents only; joints and ends add one character each, so 14, 27 and
    // 18 make a line of 59 + 2 + 2 = 63, which fits the 64 of Centre64.
    std::vector<int> Widths;

    QString Runs(const QString &joint) const
    {
        QStringList runs;
        for (int w : Widths)
            runs << QString(w, QChar(u'-'));
        return runs.join(joint);
    }
    QString Top() const { return QStringLiteral("-") + Runs(QStringLiteral("T")) + QStringLiteral("¬"); }
    QString Separator() const { return QStringLiteral("+") + Runs(QStringLiteral("+")) + QStringLiteral("+"); }
    QString Bottom() const { return QStringLiteral("L") + Runs(QStringLiteral("+")) + QStringLiteral("-"); }
};

QString Body(const QStringList &cells) { return QStringLiteral("¦") + cells.join(u'¦') + QStringLiteral("¦"); }

// Lays out lines and tables from the matrix into the report. It holds both by reference, so they
// must outlive it, and the matrix is not const because MechanismTable reduces flags. The point
// count passed in must not exceed the matrix's own, since the tables call Row(), which throws
// beyond it.
class TReportWriter {
public:
    TReportWriter(TTextReport &report, TDiagMatrix &matrix, int n) : r_(report), m_(matrix), n_(n) {}

    void Add(const QString &line) { r_.AddLine(line); }
    void Table(const QString &line) { r_.AddLine(Centre64(line)); }
    void Blank() { r_.AddLine(QStringLiteral(" ")); }
    void Flush() { r_.Flush(); }

    void RmsTable(int a, int b)
    {
        // With no points b is 0 and so is k, which leaves the second column empty. Eight points
        // give 13 + 48 + 3 = 64 characters, the full line width.
        const int k = std::max(0, b - a + 1);
        const TFrame frame{{13, 6 * k}};
        QString header = T(11194), vert = T(11195), trans = T(11196), axial = T(11197);
        for (int p = a; p <= b; ++p) {
            header += NumberCell(p, 6);
            const TDiagRow &row = m_.Row(p, 110);
            vert += ValueCell(row.V);
            trans += ValueCell(row.P);
            axial += ValueCell(row.O);
        }
        Table(frame.Top());
        Table(header + QStringLiteral("¦"));
        Table(frame.Separator());
        Table(vert + QStringLiteral("¦"));
        Table(trans + QStringLiteral("¦"));
        Table(axial + QStringLiteral("¦"));
        Table(frame.Bottom());
    }

    std::vector<int> FlaggedPoints(int row) const
    {
        std::vector<int> list;
        for (int p = 1; p <= n_; ++p)
            if (m_.FlagAt(p, row) != 0)
                list.push_back(p);
        return list;
    }

    bool AnyFlag(int first, int last) const
    {
        for (int p = 1; p <= n_; ++p)
            for (int row = first; row <= last; ++row)
                if (m_.FlagAt(p, row) != 0)
                    return true;
        return false;
    }

    // A table of columns 14, 27, 18 over the listed points of one row.
    template <typename TextOf>
    void PointTable(int head1, int head2, const std::vector<int> &points, int row, TextOf textOf)
    {
        const TFrame frame{{14, 27, 18}};
        Table(frame.Top());
        Table(T(head1));
        Table(T(head2));
        Table(frame.Separator());
        for (int p : points) {
            const TDiagRow &r = m_.Row(p, row);
            Table(Body({NumberCell(p, 14), PadRight(textOf(r.Flag), 27), ValueCells(r)}));
        }
        Table(frame.Bottom());
    }

    static QString PointList(const QString &lead, const std::vector<int> &points)
    {
        QString s = lead;
        for (int p : points)
            s += QString::number(p) + QStringLiteral(" ");
        return s;
    }

    void CouplingTable(const std::vector<std::pair<int, int>> &list, const QByteArray &item65)
    {
        const TFrame frame{{13, 9, 18, 18}};
        Table(frame.Top());
        Table(T(11205));
        Table(T(11206));
        Table(frame.Separator());
        for (const auto &[p, row] : list) {
            QString type;
            // The bound skips a last record cut short, which has no letter; the type then stays
            // blank unless another record names the point.
            for (int k = 0; k + 2 < item65.size(); k += 3) {
                if (std::uint8_t(item65[k]) == p || std::uint8_t(item65[k + 1]) == p) {
                    type = CouplingTypeText(item65[k + 2]);
                    break;
                }
            }
            const TDiagRow &first = m_.Row(p, row);
            const TDiagRow &second = m_.Row(p + 1, row);
            Table(Body({PadCenter(type, 13), NumberCell(p, 9), PadRight(CouplingDefectText(first.Flag), 18), ValueCells(first)}));
            Table(Body({Blanks(13), NumberCell(p + 1, 9), Blanks(18), ValueCells(second)}));
        }
        Table(frame.Bottom());
    }

    void MechanismTable(const std::vector<TMechanism> &mechanisms)
    {
        const TFrame frame{{13, 5, 22, 18}};
        Table(frame.Top());
        Table(T(11229));
        Table(T(11230));
        Table(frame.Separator());
        for (const TMechanism &mech : mechanisms) {
            // The matrix holds points 1..n: a range reaching beyond is cut to it.
            const int first = std::max(1, mech.First);
            const int last = std::min(n_, mech.Last);
            for (int p = first; p <= last; ++p) {
                // Reset for each point, so the mechanism name is repeated at every point with a
                // finding but not on that point's further findings.
                bool firstLine = true;
                for (int row = 141; row <= 170; ++row) {
                    if (m_.Row(p, row).Flag == 0)
                        continue;
                    // This call may lower the flag stored in the row, so it must follow the test
                    // above; V, P and O do not change.
                    const QString text = MechanismDefectText(m_, p, row, mech.Name);
                    Table(Body({firstLine ? PadCenter(mech.Name, 13) : Blanks(13), NumberCell(p, 5), PadRight(text, 22),
                                ValueCells(m_.Row(p, row))}));
                    firstLine = false;
                }
            }
        }
        Table(frame.Bottom());
    }

    void BearingTable()
    {
        const TFrame frame{{14, 27, 18}};
        Table(frame.Top());
        Table(T(11289));
        Table(T(11290));
        Table(frame.Separator());
        for (int p = 1; p <= n_; ++p) {
            bool firstLine = true;
            // The range is wider than the rows BearingDefectText knows; a flagged row without a
            // text shows its values beside a blank defect cell.
            for (int row = 171; row <= 200; ++row) {
                const TDiagRow &r = m_.Row(p, row);
                if (r.Flag == 0)
                    continue;
                Table(Body({firstLine ? NumberCell(p, 14) : Blanks(14), PadRight(BearingDefectText(row, r.Flag), 27), ValueCells(r)}));
                firstLine = false;
            }
        }
        Table(frame.Bottom());
    }

private:
    TTextReport &r_;
    TDiagMatrix &m_;
    int n_;
};

// The location head lines: station, division and the deepest named level below them.
QStringList LocationLines(TDBLevel *zamer)
{
    QString x, y, z;
    for (int level = 2; level <= 6; ++level) {
        const QString text = zamer->GetLevelText(level);
        if (text.isEmpty())
            continue;
        const QString part = zamer->GetLevelName(level, 0, false, false) + QStringLiteral(": ") + text + QStringLiteral("  ");
        if (level == 2)
            x = part;
        else if (level == 3)
            y = part;
        else
            z = part;
    }
    // The limit of 60 counts the blanks after each part. Parts of 25, 20 and 10 share one line;
    // with 25, 20 and 30 the last moves to a second line; 40 and 30 for the first two put each
    // part on its own.
    if ((x + y + z).size() <= 60)
        return {Centre64(x + y + z)};
    if ((x + y).size() > 60)
        return {Centre64(x), Centre64(y), Centre64(z)};
    return {Centre64(x + y), Centre64(z)};
}

}  // namespace

void WriteDiagnosTxtTo(const QString &fileName, TDiagMatrix &matrix, int pointCount, TDBLevel *zamer,
                       const psp::TPspFile &passport)
{
    // Keeps the loops inside the matrix when the caller's count is larger, and turns a negative
    // count into 0.
    const int n = std::clamp(pointCount, 0, matrix.PointCount());
    std::unique_ptr<TTextReport> report(TTextReport::Init(fileName));
    TReportWriter w(*report, matrix, n);

    report->AddHeadLine(Centre64(T(11298)));
    for (const QString &line : LocationLines(zamer))
        report->AddHeadLine(line);
    report->AddHeadLine(Centre64(zamer->GetLevelName(7, 0, false, false) + QStringLiteral(": ") + zamer->GetLevelText(7) +
                                 QStringLiteral("  ")));
    const TDateTime when = zamer->GetDateTime();
    report->AddHeadLine(Centre64(T(11299) + DateToStrShort(when) + T(11300) + TimeToStrLong(when)));

    w.Add(Centre64(T(11301)));
    w.Blank();
    int a = 1;
    // Blocks of eight points: 10 points give 1..8 and 9..10. The test comes last, so with no
    // points one empty table is still written.
    do {
        const int b = std::min(a + 7, n);
        w.RmsTable(a, b);
        w.Flush();
        a += 8;
    } while (a <= n);
    w.Blank();
    w.Flush();

    w.Add(Centre64(T(11302)));
    w.Blank();
    w.Add(T(11303));
    const std::vector<int> shaft = w.FlaggedPoints(111);
    if (!shaft.empty()) {
        w.PointTable(11199, 11200, shaft, 111, ShaftLineText);
        w.Add(TReportWriter::PointList(T(11304), shaft));
        w.Add(T(11305));
    } else {
        w.Add(T(11306));
    }
    w.Blank();
    w.Flush();

    const QByteArray item65 = passport.Item(65);
    if (!item65.isEmpty())
        w.Add(T(11307));
    // Three outcomes follow: flagged couplings give the table, an item 65 without any gives text
    // 11310, and with no item 65 the list is empty too and the section gets no text.
    const auto couplings = FlaggedCouplings(matrix, n, item65);
    if (!couplings.empty()) {
        w.CouplingTable(couplings, item65);
        QString line = T(11308);
        for (const auto &[p, row] : couplings)
            line += QString::number(p) + QStringLiteral("-") + QString::number(p + 1) + QStringLiteral(" ");
        w.Add(line);
        w.Add(T(11309));
    } else if (!item65.isEmpty()) {
        w.Add(T(11310));
    }
    w.Blank();
    w.Flush();

    w.Add(T(11311));
    const std::vector<int> fund = w.FlaggedPoints(131);
    if (!fund.empty()) {
        // Row 131 has a text for flag 1 only, but points with another flag are listed too, with a
        // blank text.
        w.PointTable(11226, 11227, fund, 131, [](int flag) { return flag == 1 ? T(11228) : QString(); });
        w.Add(TReportWriter::PointList(T(11312), fund));
        w.Add(T(11313));
    } else {
        w.Add(T(11314));
    }
    w.Blank();
    w.Flush();

    w.Add(Centre64(T(11315)));
    w.Blank();
    // The test has to precede the table, whose texts may reduce a flag of 10 to 0.
    if (w.AnyFlag(141, 170))
        w.MechanismTable(Mechanisms(passport));
    else
        w.Add(T(11316));
    w.Blank();
    w.Flush();

    w.Add(Centre64(T(11317)));
    w.Blank();
    if (w.AnyFlag(171, 200))
        w.BearingTable();
    else
        w.Add(T(11318));
    w.Blank();
    w.Flush();
    w.Blank();
    w.Flush();

    const int grade = OverallGrade(matrix, n, passport);
    if (grade >= 1 && grade <= 3)
        w.Add(T(11324) + T(11320 + grade));
    report->Done();
}

bool WriteDiagnosTxt(TDiagMatrix &matrix, int pointCount, TDBLevel *zamerLevel)
{
    // The cast gives null both for a missing ancestor and for one of another type, so one test
    // covers them.
    auto *agregat = zamerLevel ? dynamic_cast<TAgregatDBLevel *>(zamerLevel->GetAncestor(7)) : nullptr;
    if (!agregat || !agregat->Passport) {
        ProgramLog().warn("WriteDiagnosTxt: the measurement has no machine unit with a passport");
        return false;
    }
    QString why;
    const std::optional<psp::TPspFile> passport = psp::TPspFile::Load(agregat->Passport->DiskPath(), &why);
    if (!passport) {
        ProgramLog().warn("WriteDiagnosTxt: passport {}: {}", agregat->Passport->DiskPath().toStdString(), why.toStdString());
        return false;
    }
    // The file name is fixed, so reports for measurements of the same unit share one path.
    // Exceptions from the writing, such as the one for more than 14 couplings, pass on to the
    // caller; false means only that the unit or its passport was not available.
    WriteDiagnosTxtTo(QDir(agregat->DiskPath()).filePath(QStringLiteral("diagnos.txt")), matrix, pointCount, zamerLevel,
                      *passport);
    return true;
}
