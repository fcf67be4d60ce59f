/*
 * Fills a template document with the diagnosis of one measurement, part by part, at named
 * bookmarks. WriteDiagnosTemplate checks the report, the machine unit and its passport before
 * anything is written, then drives a TTemplateWriter through the parts in a fixed sequence. The
 * defect parts share a pattern: go to the bookmark, look for flagged matrix rows, write a single
 * line if there are none, otherwise build a table cell by cell. The parts share the report's
 * current position, so each has to move to its own bookmark before typing.
 */
#include "diagnosis/ui/DiagTemplate.h"

#include "NewPsp/PspFile.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveFiles.h"
#include "archive/LevelTypes.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/ShortNumbers.h"
#include "diagnosis/DiagnosTxt.h"
#include "reports/Report.h"

#include <QImage>
#include <spdlog/spdlog.h>

#include <functional>
#include <stdexcept>

namespace {

using namespace diagtxt;

QString T(int number) { return LoadResText(number); }
// Matrix values are whole tenths: 123 is shown as 12.3, with the padding blanks trimmed.
QString Value(std::int32_t v, int width) { return TrimBlanks(FloatToShortText(width, v / 10.0)); }

// Writes the parts of one document. It keeps references and plain pointers and owns none of them,
// so the report, matrix and passport must outlive it.
class TTemplateWriter {
public:
    TTemplateWriter(TReport &r, TDiagMatrix &m, int n, TDBLevel *zamer, TAgregatDBLevel *agregat, const psp::TPspFile &psp)
        : r_(r), m_(m), n_(n), zamer_(zamer), agregat_(agregat), psp_(psp)
    {
    }

    // Runs one part and swallows whatever it throws after logging it under the given name. Text
    // the part had already written stays in the document.
    void Step(const char *what, const std::function<void()> &step)
    {
        try {
            step();
        } catch (...) {
            LogCaught(std::string("diagnosis template: ") + what);
        }
    }

    void Heads()
    {
        QString plant = Name(2);
        // Levels 3 to 6 are optional and skipped when the measurement has no such ancestor; level
        // 2 is always named.
        for (int level = 3; level <= 6; ++level)
            if (zamer_->GetAncestor(level))
                plant += QStringLiteral("   ") + Name(level);
        r_.SetBookmarkText(QStringLiteral("Plant"), plant);
        r_.SetBookmarkText(QStringLiteral("Machine"), Name(7));
        r_.SetBookmarkText(QStringLiteral("Measure"), zamer_->GetLevelText(8));
    }

    void Scheme()
    {
        QImage image(400, 100, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it is filled before the passport draws on it.
        image.fill(Qt::white);
        if (agregat_->Passport)
            agregat_->Passport->DrawPicture(image);
        Goto(QStringLiteral("Scheme"));
        r_.PasteImage(image);
    }

    void TechParams()
    {
        Goto(QStringLiteral("TParam"));
        TTechParamLines lines;
        TTechParamValues values;
        auto *zamer = dynamic_cast<TZamerDBLevel *>(zamer_);
        // When either the line texts or the values cannot be had, a blank is written at the
        // bookmark instead of a partial list.
        if (!zamer_->GetTechParamLines(lines) || !zamer || !zamer->ReadTechParams(values)) {
            r_.WriteLine(QStringLiteral(" "));
            return;
        }
        for (int i = 1; i <= 50; ++i) {
            const double value = values.Values[std::size_t(i - 1)];
            // Only the matrix's points carry a shaft speed in row 108; other lines take none.
            const std::int32_t speed = m_.Has(i, 108) && i <= n_ ? m_.Row(i, 108).V : 0;
            // A line is shown only with a positive value or a positive shaft speed; the negated
            // comparisons also drop a NaN value.
            if (!(value > 0) && !(speed > 0))
                continue;
            const QString &line = lines.Lines[std::size_t(i - 1)];
            // An empty text ends the whole list, but only when its number has a value; empty lines
            // without one were passed over above.
            if (line.isEmpty())
                break;
            const qsizetype eq = line.indexOf(u'=');
            const qsizetype lastZero = line.lastIndexOf(u'0');
            // A shaft speed from the matrix takes precedence over the entered value and is in
            // tenths: 14985 becomes 1498.5.
            const double shown = speed > 0 ? speed / 10.0 : value;
            // The number replaces what stands between the equals sign and the last zero of the
            // line: "N=000 rpm" keeps "N=" before the number and " rpm" after it.
            QString text = line.left(eq + 1) + TrimBlanks(FloatToShortText(8, shown));
            text += lastZero < 0 ? line : line.mid(lastZero + 1);
            r_.WriteLine(text);
        }
    }

    void Rms()
    {
        Goto(QStringLiteral("RMS"));
        r_.SetBold(false);
        QVariant table;
        // Five rows: point numbers, norms and the three directions; the extra column holds the row
        // headings. Cells are filled strictly in sequence with NextCell, so a cell without text
        // still needs its call.
        r_.AddTable(5, n_ + 1, 1, table);
        r_.SetCellWidth(3);
        r_.TypeText(T(11401));
        for (int p = 1; p <= n_; ++p) {
            r_.NextCell();
            r_.TypeText(QString::number(p));
        }
        // Indexed by point number from 1, so element 0 is unused. A point without a norm in the
        // passport keeps 0.0 here and an empty cell in the table.
        std::vector<double> norms(std::size_t(n_) + 1, 0.0);
        r_.NextCell();
        r_.TypeText(T(11402));
        for (int p = 1; p <= n_; ++p) {
            r_.NextCell();
            // Norms are passport items 201 to 214. Point 15 raises this exception, Step logs it,
            // and the table stays as far as it was filled.
            if (p > 14)
                throw std::out_of_range("RMS table: norms of at most 14 points");
            if (psp_.Has(200 + p)) {
                norms[std::size_t(p)] = psp_.Real(200 + p, 2);
                r_.TypeText(QString::number(norms[std::size_t(p)], 'f', 1).rightJustified(5));
            }
        }
        const int heads[3] = {11403, 11404, 11405};
        for (int d = 0; d < 3; ++d) {
            r_.NextCell();
            r_.TypeText(T(heads[d]));
            for (int p = 1; p <= n_; ++p) {
                r_.NextCell();
                const TDiagRow &row = m_.Row(p, 110);
                const double v = (d == 0 ? row.V : d == 1 ? row.P : row.O) / 10.0;
                const QString text = QString::number(v, 'f', 1).rightJustified(5);
                // Reaching the norm already counts: a stored 45 is 4.5 and turns bold at a norm of
                // 4.5. Bold is switched off again at once so that the next cell starts plain.
                if (v >= norms[std::size_t(p)]) {
                    r_.SetBold(true);
                    r_.TypeText(text);
                    r_.SetBold(false);
                } else {
                    r_.TypeText(text);
                }
            }
        }
        r_.NextLine();
    }

    // Moves on before each value, so the caller must stand in the cell just left of the three;
    // afterwards the position is in the last of them.
    void ValueCells(const TDiagRow &row, int width)
    {
        for (std::int32_t v : {row.V, row.P, row.O}) {
            r_.NextCell();
            r_.TypeText(Value(v, width));
        }
    }

    // Starts a table whose columns are given as pairs of text number and cell width, followed by
    // the value columns. It steps on after each heading, so the directions header begins in the
    // first value column. The callers pass 3 to match what ValueCells writes.
    void Header(const std::vector<std::pair<int, int>> &columns, int valueColumns)
    {
        QVariant table;
        r_.AddTable(2, int(columns.size()) + valueColumns, 1, table);
        for (const auto &[text, width] : columns) {
            r_.SetCellWidth(width);
            r_.TypeText(T(text));
            r_.NextCell();
        }
        r_.WriteDirectionsHeader();
    }

    void ShaftLine()
    {
        Goto(QStringLiteral("Bearinngs"));
        // Points are gathered before the table is made, because with none flagged only a single
        // line is written.
        std::vector<int> points;
        for (int p = 1; p <= n_; ++p)
            if (m_.Row(p, 111).Flag != 0)
                points.push_back(p);
        if (points.empty()) {
            r_.WriteLine(T(11306));
            return;
        }
        Header({{11401, 3}, {11406, 6}}, 3);
        QStringList numbers;
        for (int p : points) {
            const TDiagRow &row = m_.Row(p, 111);
            r_.NextCell();
            r_.TypeText(QString::number(p));
            r_.NextCell();
            r_.TypeText(ShaftLineText(row.Flag));
            ValueCells(row, 5);
            numbers << QString::number(p);
        }
        r_.NextLine();
        r_.WriteLine(T(11304) + numbers.join(QStringLiteral(", ")));
        r_.WriteLine(T(11305));
    }

    void Couplings()
    {
        Goto(QStringLiteral("Muft"));
        // Item 65 is read as groups of three bytes: the two points of a coupling, then its type.
        const QByteArray item65 = psp_.Item(65);
        const auto list = FlaggedCouplings(m_, n_, item65);
        // Checked before the table is begun, so too many couplings leave no half-built table.
        if (list.size() > 7)
            throw std::out_of_range("coupling table: at most 7 couplings");
        // The two empty cases differ: without item 65 a blank is written, with it but no flagged
        // coupling the text 11310.
        if (list.empty() || item65.isEmpty()) {
            r_.WriteLine(item65.isEmpty() ? QStringLiteral(" ") : T(11310));
            return;
        }
        Header({{11411, 3}, {11406, 6}, {11401, 2}}, 3);
        QString names;
        for (const auto &[p, row] : list) {
            r_.NextCell();
            // The bound drops an incomplete last group: of 7 bytes, groups at 0 and 3 are read and
            // byte 6 is ignored. The cast to an unsigned byte keeps point numbers above 127 from
            // comparing as negative.
            for (int k = 0; k + 2 < item65.size(); k += 3)
                if (std::uint8_t(item65[k]) == p || std::uint8_t(item65[k + 1]) == p)
                    r_.TypeText(CouplingTypeText(item65[k + 2]));
            r_.NextCell();
            r_.TypeText(CouplingDefectText(m_.Row(p, row).Flag));
            r_.NextCell();
            r_.TypeText(QString::number(p));
            ValueCells(m_.Row(p, row), 8);
            // The second row: its type and defect cells join the first row's; the point follows.
            r_.NextCell();
            r_.MergeRowCells();
            r_.TypeText(QString::number(p + 1));
            ValueCells(m_.Row(p + 1, row), 8);
            // Couplings at points 3 and 5 give "3-4 5-6 " for the closing line.
            names += QString::number(p) + QStringLiteral("-") + QString::number(p + 1) + QStringLiteral(" ");
        }
        r_.NextLine();
        r_.WriteLine(T(11308) + names);
        r_.WriteLine(T(11309));
    }

    void Foundation()
    {
        Goto(QStringLiteral("Fund"));
        std::vector<int> points;
        for (int p = 1; p <= n_; ++p)
            if (m_.Row(p, 131).Flag != 0) {
                // Thrown while collecting the 15th flagged point, before the table exists.
                if (points.size() == 14)
                    throw std::out_of_range("foundation table: at most 14 points");
                points.push_back(p);
            }
        if (points.empty()) {
            r_.WriteLine(T(11314));
            return;
        }
        Header({{11401, 3}, {11412, 6}}, 3);
        QString names;
        for (int p : points) {
            const TDiagRow &row = m_.Row(p, 131);
            r_.NextCell();
            r_.TypeText(QString::number(p));
            r_.NextCell();
            // Only flag 1 has a defect text; another nonzero flag leaves this cell empty, yet its
            // values are still written.
            r_.TypeText(row.Flag == 1 ? T(11228) : QString());
            ValueCells(row, 8);
            names += QString::number(p) + QStringLiteral(" ");
        }
        r_.NextLine();
        r_.WriteLine(T(11312) + names);
        r_.WriteLine(T(11313));
    }

    // Tells whether a row from first to last, both included, is flagged at one of the points. The
    // table parts ask this before Header, so that no table is started without rows to put in it.
    bool AnyFlag(int first, int last) const
    {
        for (int p = 1; p <= n_; ++p)
            for (int row = first; row <= last; ++row)
                if (m_.Row(p, row).Flag != 0)
                    return true;
        return false;
    }

    void MechanismsTable()
    {
        Goto(QStringLiteral("Mech"));
        if (!AnyFlag(141, 170)) {
            r_.WriteLine(T(11316));
            return;
        }
        Header({{11413, 3}, {11401, 3}, {11412, 5}}, 3);
        for (const TMechanism &mech : Mechanisms(psp_)) {
            // The mechanism's own point range is cut to the diagnosed points: with 4 points, a
            // range of 3 to 6 gives points 3 and 4.
            for (int p = std::max(1, mech.First); p <= std::min(n_, mech.Last); ++p)
                for (int row = 141; row <= 170; ++row) {
                    if (m_.Row(p, row).Flag == 0)
                        continue;
                    // The text is made before the first cell is written, so a failure here adds no
                    // half-filled row.
                    const QString text = MechanismDefectText(m_, p, row, mech.Name);
                    r_.NextCell();
                    r_.TypeText(mech.Name);
                    r_.NextCell();
                    r_.TypeText(QString::number(p));
                    r_.NextCell();
                    r_.TypeText(text);
                    ValueCells(m_.Row(p, row), 8);
                }
        }
        r_.NextLine();
    }

    void Bearings()
    {
        Goto(QStringLiteral("Bear"));
        if (!AnyFlag(171, 200)) {
            r_.WriteLine(T(11318));
            return;
        }
        Header({{11401, 3}, {11412, 6}}, 3);
        // One point can fill several table rows, one for each flagged defect row, and its number
        // is repeated in each.
        for (int p = 1; p <= n_; ++p)
            for (int row = 171; row <= 200; ++row) {
                const TDiagRow &r = m_.Row(p, row);
                if (r.Flag == 0)
                    continue;
                r_.NextCell();
                r_.TypeText(QString::number(p));
                r_.NextCell();
                r_.TypeText(BearingDefectText(row, r.Flag));
                ValueCells(r, 5);
            }
        r_.NextLine();
    }

    void State()
    {
        const int grade = OverallGrade(m_, n_, psp_);
        // Grades 1 to 3 select texts 11321 to 11323, so grade 2 gives 11322; another grade puts a
        // blank at the bookmark.
        r_.SetBookmarkText(QStringLiteral("State"), grade >= 1 && grade <= 3 ? T(11320 + grade) : QStringLiteral(" "));
    }

private:
    QString Name(int level) const
    {
        return zamer_->GetLevelName(level, 0, false, false) + QStringLiteral(": ") + zamer_->GetLevelText(level);
    }
    // Has to be a part's first call on the report; otherwise its text would go where the previous
    // part stopped.
    void Goto(const QString &bookmark)
    {
        QVariant range;
        r_.GotoBookmark(bookmark, range);
    }

    TReport &r_;
    TDiagMatrix &m_;
    // Bound of the point loops; it must not exceed the matrix's own point count, which the clamp
    // at construction ensures.
    int n_;
    TDBLevel *zamer_;
    TAgregatDBLevel *agregat_;
    const psp::TPspFile &psp_;
};

}  // namespace

bool WriteDiagnosTemplate(TDiagMatrix &matrix, int pointCount, TDBLevel *zamerLevel, TReport *report)
{
    // A report passed by the caller takes precedence over the global one.
    TReport *r = report ? report : CurReport;
    auto *agregat = zamerLevel ? dynamic_cast<TAgregatDBLevel *>(zamerLevel->GetAncestor(7)) : nullptr;
    if (!r || !agregat || !agregat->Passport) {
        ProgramLog().warn("diagnosis template: no report writer or no machine unit with a passport");
        return false;
    }
    QString why;
    // The passport is read from disk here, and the writer refers to this local copy until the
    // function returns.
    const std::optional<psp::TPspFile> passport = psp::TPspFile::Load(agregat->Passport->DiskPath(), &why);
    if (!passport) {
        ProgramLog().warn("diagnosis template: passport {}: {}", agregat->Passport->DiskPath().toStdString(), why.toStdString());
        return false;
    }
    // With 20 points asked for and 14 in the matrix, 14 are written; a negative count becomes 0.
    TTemplateWriter w(*r, matrix, std::clamp(pointCount, 0, matrix.PointCount()), zamerLevel, agregat, *passport);
    // Not wrapped in Step: an exception from the headings leaves this function and reaches the
    // caller.
    w.Heads();
    w.Step("scheme", [&] { w.Scheme(); });
    w.Step("technological parameters", [&] { w.TechParams(); });
    w.Step("RMS", [&] { w.Rms(); });
    w.Step("shaft line", [&] { w.ShaftLine(); });
    w.Step("couplings", [&] { w.Couplings(); });
    w.Step("foundation", [&] { w.Foundation(); });
    w.Step("mechanisms", [&] { w.MechanismsTable(); });
    w.Step("bearings", [&] { w.Bearings(); });
    w.Step("state", [&] { w.State(); });
    // True means that the parts were attempted; one that failed shows only in the log.
    return true;
}
