/*
 * Lays out the printable balancing reports as positioned text labels plus a description of the
 * scheme picture; nothing is drawn here. A report is built from the top down: a section returns
 * the y of its bottom edge and the next one starts from it, so a changed height moves what
 * follows. Set planes are walked by carrying the last flag position from row to row, while
 * corrections and masses are indexed by the plane's ordinal. The reports on a calculation read its
 * vector blocks, which must be allocated, and the measurement report works from a reading
 * collected beforehand. The extended report and the rotor card also write into the final
 * corrections of the record they are given.
 */
#include "Orsel2/BalansReport.h"

#include "Orsel2/BalansData.h"
#include "Orsel2/Iso1940.h"
#include "archive/AgregatLevel.h"
#include "archive/SignalHeader.h"
#include "archive/ZamerLevels.h"
#include "platform/DateTime.h"
#include "signal/Garm.h"
#include "signal/NumberText.h"
#include "signal/PolarVector.h"

#include <cmath>

using namespace balrep;

namespace {

// The Russian literals go through fromUtf8, so the source must stay saved as UTF-8 or the printed
// captions turn to garbage.
QString U(const char *s) { return QString::fromUtf8(s); }

double Amp(const TPolarVector &v) { return v.Amp.ToDouble(); }
double Faza(const TPolarVector &v) { return v.Faza.ToDouble(); }

// Halves to the even neighbour, as every rounding of the reports.
double RoundEven(double x) { return std::nearbyint(x); }

// Builds a page from the top: every label is kept in the order it is placed.
class TPageBuilder {
public:
    // Filled as labels are added and copied out at the end of each report; the builder keeps no
    // running y, so the caller passes every top itself.
    TBalansReportPage Page;

    // The returned reference points at the label just stored. Callers read Bottom() or Height from
    // it before they add the next label, because appending may move the stored ones; keep to that
    // order. The height follows from the font: the heading font has its own, the others share the
    // text height.
    TReportLabel &Add(const QString &name, const QString &text, int left, int top, int width, TLabelAlign align, TLabelFont font = TLabelFont::Text)
    {
        TReportLabel l;
        l.Name = name;
        l.Text = text;
        l.Left = left;
        l.Top = top;
        l.Width = width;
        l.Height = font == TLabelFont::Heading ? HeadingHeight : TextHeight;
        l.Align = align;
        l.Font = font;
        Page.Labels.push_back(l);
        return Page.Labels.back();
    }
    // A centred line across the band.
    TReportLabel &Line(const QString &name, const QString &text, int top, TLabelFont font = TLabelFont::Text)
    {
        return Add(name, text, 0, top, BandWidth, TLabelAlign::Center, font);
    }
    // The scheme heading and picture at top; the bottom of the picture's box.
    int Scheme(int top, int scheme, const std::array<std::array<std::uint8_t, 3>, 14> &dirs, const std::array<std::uint8_t, 28> &planes)
    {
        // The picture's box starts where its heading ends. Only the heading is a label; the
        // picture itself is recorded in Page.Scheme for whoever paints the page.
        const TReportLabel &h = Line(QStringLiteral("ShemaLabel"), U("Расчетная схема"), top, TLabelFont::Heading);
        Page.Scheme.Top = h.Bottom();
        Page.Scheme.Scheme = scheme;
        // The record keeps flags as raw bytes from the file, so any nonzero value counts as set,
        // not just 1.
        for (int p = 0; p < balans::MaxPoints; ++p)
            for (int d = 0; d < balans::Directions; ++d)
                Page.Scheme.Directions[std::size_t(p)][std::size_t(d)] = dirs[std::size_t(p)][std::size_t(d)] != 0;
        for (int j = 0; j < balans::PlaneFlagCount; ++j)
            Page.Scheme.Planes[std::size_t(j)] = planes[std::size_t(j)] != 0;
        return Page.Scheme.Top + SchemeBoxHeight;
    }
};

// Shared by all mass and unbalance values, so the tables line up. Where the number stands inside a
// sentence, the caller passes it through DelBlanks first.
QString Mass72(double v) { return DoubleToStrWD(v, 7, 2); }

// Header variant A: title with date and time, the unit and station, the method; returns the
// bottom of the scheme box.
int HeaderA(TPageBuilder &b, const TBalansRaschet &r, const TReportNames &names)
{
    const QDateTime when = DateTimeToQt(r.DateTime);
    const QString title = U("Отчет по итогам проведения балансировочных работ") + ' ' + when.date().toString(QStringLiteral("dd.MM.yyyy")) + ' ' +
                          when.time().toString(QStringLiteral("hh:mm:ss"));
    const TReportLabel &h2 = b.Line(QStringLiteral("Hdr2Label"), title, 3, TLabelFont::Heading);
    const TReportLabel &h3 = b.Line(QStringLiteral("Hdr3Label"), U("агрегат \"") + names.MachineName + U("\", станция \"") + names.StationName + '"',
                                    h2.Bottom(), TLabelFont::Italic);
    const TReportLabel &h4 = b.Line(QStringLiteral("Hdr4Label"), U("Способ балансировки : Динамическая"), h3.Bottom());
    // Leaves half a line free between the method line and the scheme heading. A product ending in
    // .5 goes to the even neighbour: a height of 15 would give 22.5 and so 22.
    const int top = h4.Top + int(RoundEven(1.5 * h4.Height));
    return b.Scheme(top, r.Scheme, r.DirFlags, r.PlaneFlags);
}

// Header variant B: the title, the level lines that exist, and (with a method line) the
// method; returns the bottom of the last line.
int HeaderB(TPageBuilder &b, const QString &title, const TReportNames &names, bool methodLine)
{
    // From here y holds the bottom of the last line placed, and each further line is put exactly
    // there.
    int y = b.Line(QStringLiteral("Hdr2Label"), title, 3, TLabelFont::Heading).Bottom();
    const std::array<QString, 3> labels{QStringLiteral("Hdr3Label"), QStringLiteral("Hdr4Label"), QStringLiteral("Hdr5Label")};
    const std::array<QString, 3> values{names.StationName, names.ShopName, names.MachineName};
    for (std::size_t i = 0; i < 3; ++i) {
        // A level with no kind name takes no space and the lines below move up. The label names
        // stay tied to the level, so the shop is Hdr4Label even when the station line is left out.
        if (names.LevelKinds[i].isEmpty())
            continue;
        y = b.Line(labels[i], names.LevelKinds[i] + QStringLiteral(" : ") + values[i], y, TLabelFont::Italic).Bottom();
    }
    if (methodLine)
        y = b.Line(QStringLiteral("Hdr6Label"), U("Способ балансировки : Динамическая"), y).Bottom();
    return y;
}

// The point of a table row: the next point after `after` (at most 14) with a direction flag set.
int NextFlaggedPoint(const std::array<std::array<std::uint8_t, 3>, 14> &dirs, int after)
{
    // Points are numbered from 1, so a walk starts with `after` at 0 and passes each result back
    // in. With flags at points 1 and 3 the calls give 1, 3 and then 0. A caller must stop at 0,
    // since passing it back would start the walk again.
    for (int j = after + 1; j <= balans::MaxPoints; ++j)
        if (dirs[std::size_t(j - 1)][0] || dirs[std::size_t(j - 1)][1] || dirs[std::size_t(j - 1)][2])
            return j;
    return 0;
}

// The permissible-unbalance lines under the grade heading; returns the bottom of the last.
int GradeLines(TPageBuilder &b, int top, int grade, const std::array<QString, 2> &rows, const std::array<bool, 2> &used)
{
    // The height taken is the same however many rows are used, so the sections below do not shift
    // with the number of planes.
    int y = b.Line(QStringLiteral("LabelISO"), U("Класс точности ISO 1940:") + ' ' + IsoGradeName(grade), top, TLabelFont::Heading).Bottom();
    y = b.Line(QStringLiteral("HdrLabelISO"), U("Допустимый остаточный дисбаланс в соответствиии с ISO 1940"), y).Bottom();
    for (std::size_t i = 0; i < 2; ++i) {
        // A row the fill does not write is not printed; it keeps its place.
        if (used[i])
            b.Line(QStringLiteral("LabelISO%1").arg(i + 1), rows[i], y);
        y += TextHeight;
    }
    return y;
}

// The two-point vibration table of the card; returns the bottom of row 2.
int CardVibrations(TPageBuilder &b, const QString &prefix, const QString &title, int top, TBalansRaschet &r, int run)
{
    // The prefix goes into every label name, which keeps the initial table (V1) and the residual
    // table (V2) apart on one page: the vertical cell of point 2 becomes LabelV1V2 in the first
    // and LabelV2V2 in the second.
    int y = b.Line(QStringLiteral("Label") + prefix, title, top, TLabelFont::Heading).Bottom();
    const QString hdr = QStringLiteral("HdrLabel") + prefix;
    b.Add(hdr + 'v', U("Вертикальная"), 154, y, 78, TLabelAlign::Right);
    b.Add(hdr + 'p', U("Поперечная"), 258, y, 65, TLabelAlign::Right);
    b.Add(hdr + 'o', U("Осевая"), 370, y, 39, TLabelAlign::Right);
    y += TextHeight;
    b.Add(hdr + '1', U("Точка"), 106, y, 33, TLabelAlign::Right);
    for (int i = 0; i < 3; ++i)
        b.Add(hdr + QString::number(i + 2), U("Амплитуда Фаза"), 144 + 100 * i, y, 90, TLabelAlign::Right);
    y += TextHeight;
    const std::array<int, 3> lefts{147, 245, 343};
    const std::array<QChar, 3> dirNames{'V', 'P', 'O'};
    // Always points 1 and 2, flagged or not; a direction without a flag shows dashes. The values
    // are those of harmonic 1, and the calculation's blocks must be allocated because Run reads
    // straight from them.
    for (int pt = 1; pt <= 2; ++pt) {
        const QString n = QString::number(pt);
        b.Add(QStringLiteral("Label") + prefix + 'T' + n, PointName(pt), 105, y, 40, TLabelAlign::Center);
        for (int d = 1; d <= 3; ++d)
            b.Add(QStringLiteral("Label") + prefix + dirNames[std::size_t(d - 1)] + n,
                  VibrationCell(r.Run(run, 1, pt, d), r.DirFlags[std::size_t(pt - 1)][std::size_t(d - 1)] != 0), lefts[std::size_t(d - 1)], y, 90,
                  TLabelAlign::Right);
        y += TextHeight;
    }
    return y;
}

// One loudness figure for a point: the square root of the summed squares of its first-harmonic
// amplitudes over the flagged directions. Amplitudes 3 and 4 in two flagged directions give 5; a
// point with no flags gives 0. Phases play no part.
double PointTotal(TBalansRaschet &r, int run, int point)
{
    double sum = 0;
    for (int d = 1; d <= 3; ++d)
        if (r.DirFlags[std::size_t(point - 1)][std::size_t(d - 1)]) {
            const double a = Amp(r.Run(run, 1, point, d));
            sum += a * a;
        }
    return std::sqrt(sum);
}

}  // namespace

// ---------------------------------------------------------------- shared

bool TReportScheme::PointUsed(int point) const
{
    // Numbers outside 1..14 are answered with false, so the array is not indexed out of range.
    if (point < 1 || point > balans::MaxPoints)
        return false;
    const auto &d = Directions[std::size_t(point - 1)];
    return d[0] || d[1] || d[2];
}

// Returns the first label of that name, or null. The pointer leads into the page's own list, so it
// is good only while the page lives and its labels are not changed.
const TReportLabel *TBalansReportPage::Find(const QString &name) const
{
    for (const TReportLabel &l : Labels)
        if (l.Name == name)
            return &l;
    return nullptr;
}

// A plain text dump of the layout: one line per label in the order placed, then one line for the
// scheme picture. It makes two layouts easy to compare as text.
QString TBalansReportPage::PositionList() const
{
    QString out;
    for (const TReportLabel &l : Labels) {
        const char align = l.Align == TLabelAlign::Left ? 'L' : l.Align == TLabelAlign::Center ? 'C' : 'R';
        // The label text is substituted last on purpose: each arg() call scans the whole string
        // again, so a percent sign with a digit inside the text would otherwise be taken for a
        // placeholder.
        out += QStringLiteral("%1 %2 %3 %4 %5 |%6|\n").arg(l.Name).arg(l.Left).arg(l.Top).arg(l.Width).arg(QChar::fromLatin1(align)).arg(l.Text);
    }
    QString points, planes;
    for (int p = 1; p <= balans::MaxPoints; ++p)
        if (Scheme.PointUsed(p))
            points += ' ' + PointName(p);
    for (int j = 1; j <= balans::PlaneFlagCount; ++j)
        if (Scheme.Planes[std::size_t(j - 1)])
            planes += ' ' + PlaneFlagName(j);
    // Each name in the two lists brings its own leading blank, so the pattern has none before
    // them: points 1 and 2 with plane flag 1 end the line as "points T01 T02 planes P01". The two
    // lists go in with one arg() call and are replaced in a single pass.
    out += QStringLiteral("ShemaImage %1 %2 scheme %3 points%4 planes%5\n").arg(Scheme.Left).arg(Scheme.Top).arg(Scheme.Scheme).arg(points, planes);
    return out;
}

QString PointName(int point) { return QStringLiteral("T%1").arg(point, 2, 10, QLatin1Char('0')); }

// Odd positions are rotor planes and even ones coupling planes, numbered in pairs: flag 5 gives
// P03 and flag 6 gives M03.
QString PlaneFlagName(int flag)
{
    if (flag % 2 == 1)
        return QStringLiteral("P%1").arg((flag + 1) / 2, 2, 10, QLatin1Char('0'));
    return QStringLiteral("M%1").arg(flag / 2, 2, 10, QLatin1Char('0'));
}

// The flag decides, not the value: a measured zero is printed as a number, and only a direction
// that was not measured gets dashes.
QString VibrationCell(const TPolarVector &v, bool measured)
{
    if (!measured)
        return QStringLiteral("--      --");
    return DoubleToStrWD(Amp(v), 6, 1) + QStringLiteral("   ") + DoubleToStrWD(Faza(v), 5, 1);
}

QString VerdictText(bool inTolerance)
{
    return inTolerance ? U("Остаточный дисбаланс по ISO1940 в допуске.") : U("Остаточный дисбаланс по ISO1940 не в допуске.");
}

// Finds the next set flag position after `after`, or 0 when there is none up to the limit. Started
// at 0 and fed its own result, the k-th call gives the position of calculation plane k. The limit
// counts flag positions, not planes: with flags 1, 3 and 16 a limit of 28 yields 1, 3, 16, while a
// limit of 14 yields 1, 3 and then 0.
int NextPlaneFlag(const std::array<std::uint8_t, balans::PlaneFlagCount> &flags, int after, int limit)
{
    for (int j = after + 1; j <= std::min(limit, balans::PlaneFlagCount); ++j)
        if (flags[std::size_t(j - 1)])
            return j;
    return 0;
}

// Radii are stored as two rotor planes followed by two coupling planes, and the parity of the
// plane number picks the support. Flag 3 is P02, support 2, index 1; flag 4 is M02, index 3; flag
// 7 is P04 and gives index 1 again. Only the parity counts, so the caller must pass the rotor the
// plane belongs to.
double PlaneRadius(const TRotorParams &rotor, int flag)
{
    const bool rotorPlane = flag % 2 == 1;
    const int s = rotorPlane ? (flag + 1) / 2 : flag / 2;
    const int support = s % 2 == 1 ? 1 : 2;
    return rotor.Radius[std::size_t((rotorPlane ? 0 : 2) + support - 1)];
}

TReportNames ReportNames(const TBalansData &m)
{
    TReportNames n;
    n.StationName = m.StationName;
    n.ShopName = m.ShopName;
    n.MachineName = m.MachineName;
    if (m.Machine) {
        // The order must match the one HeaderB prints: station, shop, machine. A level the machine
        // has no ancestor for keeps an empty kind, and HeaderB then drops its line; without a
        // machine that holds for all three.
        const std::array<int, 3> levels{2, 3, 7};
        for (std::size_t i = 0; i < 3; ++i)
            if (m.Machine->GetAncestor(levels[i]))
                n.LevelKinds[i] = m.Machine->GetLevelName(levels[i], 0, false, false);
    }
    return n;
}

// ---------------------------------------------------------------- standard report

TBalansReportPage StandardReport(const TBalansRaschet &source, const TReportNames &names)
{
    // Works on a copy because Run and Mass exist only as non-const accessors. The copy includes
    // the vector blocks, so the source needs them allocated and stays unchanged.
    TBalansRaschet r = source;
    TPageBuilder b;
    b.Page.Caption = U("Отчет по балансировке");
    int y = HeaderA(b, r, names) + 10;
    // The counts come from the record as stored, while the arrays behind them hold 14 entries, so
    // both are forced into 0..14 before they drive a loop.
    const int points = std::clamp<int>(r.SelPoints, 0, balans::MaxPoints);
    const int planes = std::clamp<int>(r.SelPlanes, 0, balans::MaxPlanes);

    // A vibration section with its mass table on the right; the bottom of both tables.
    auto section = [&](int top, int run, bool initial) {
        // The two sections share one layout and differ in label names, some positions and the data
        // shown; the distinct names let Find tell their cells apart.
        const QString n = initial ? QStringLiteral("0") : QStringLiteral("1");
        b.Add(initial ? QStringLiteral("NullVibrLabel") : QStringLiteral("LabelCtrlVibr"), initial ? U("Исходные вибрации") : U("Остаточные вибрации"),
              initial ? 1 : 0, top, initial ? 332 : 336, TLabelAlign::Center, TLabelFont::Heading);
        b.Add(initial ? QStringLiteral("LabelMassHdr") : QStringLiteral("LabelMassHdr2"), initial ? U("Рекомендуемые груза") : U("Установленные груза"),
              initial ? 334 : 336, top, 226, TLabelAlign::Center, TLabelFont::Heading);
        int yy = top + HeadingHeight;
        const std::array<int, 3> heads = initial ? std::array<int, 3>{56, 160, 268} : std::array<int, 3>{54, 158, 270};
        const std::array<int, 3> widths{78, 65, 39};
        const std::array<const char *, 3> dirs{"Вертикальная", "Поперечная", "Осевая"};
        for (int d = 0; d < 3; ++d)
            b.Add(QStringLiteral("Hdr%1Label1%2").arg(n).arg(d), U(dirs[std::size_t(d)]), heads[std::size_t(d)], yy, widths[std::size_t(d)], TLabelAlign::Right);
        yy += TextHeight;
        b.Add(QStringLiteral("Hdr%1Label20").arg(n), U("Точка"), initial ? 8 : 6, yy, 33, TLabelAlign::Right);
        for (int d = 0; d < 3; ++d)
            b.Add(QStringLiteral("Hdr%1Label2%2").arg(n).arg(d + 1), U("Амплитуда Фаза"), 44 + 100 * d, yy, 90, TLabelAlign::Right);
        b.Add(initial ? QStringLiteral("LabelMassRasch") : QStringLiteral("LabelMassRasch2"), U("Плоскость Масса    Угол"), 369, yy, 148, TLabelAlign::Right);
        const int rowsTop = yy + TextHeight;
        // Vibration rows at pitch 12.
        int bottom = rowsTop;
        int point = 0;
        for (int k = 1; k <= points; ++k) {
            // Row k shows the k-th flagged point, not point k. The table ends at the selected
            // count or when the flags run out, whichever comes first.
            point = NextFlaggedPoint(r.DirFlags, point);
            if (point == 0)
                break;
            const int top = rowsTop + (k - 1) * 12;
            const QString p = initial ? QStringLiteral("NVLabel") : QStringLiteral("VLabel");
            const std::array<QString, 3> cellNames = initial ? std::array<QString, 3>{QStringLiteral("NVLabelVA"), QStringLiteral("NVLabelPA"), QStringLiteral("NVLabelOA")}
                                                             : std::array<QString, 3>{QStringLiteral("VVLabel"), QStringLiteral("VPLabel"), QStringLiteral("VOLabel")};
            b.Add(p + QString::number(k), PointName(point), 5, top, 40, TLabelAlign::Center);
            for (int d = 1; d <= 3; ++d)
                b.Add(cellNames[std::size_t(d - 1)] + QString::number(k),
                      VibrationCell(r.Run(run, 1, point, d), r.DirFlags[std::size_t(point - 1)][std::size_t(d - 1)] != 0), 47 + 98 * (d - 1), top, 90,
                      TLabelAlign::Right);
            bottom = top + TextHeight;
        }
        // Mass rows: the recommended corrections at pitch 14, the installed masses at pitch 12.
        int flag = 0;
        const int pitch = initial ? 14 : 12;
        for (int k = 1; k <= planes; ++k) {
            flag = NextPlaneFlag(r.PlaneFlags, flag, balans::PlaneFlagCount);
            if (flag == 0)
                break;
            // Two numberings meet here: the ordinal k indexes the vectors, while the flag position
            // gives the printed name. With flags 1 and 4 set, the second row is named M02 and
            // takes the second correction.
            const TPolarVector &v = initial ? r.Corrections[std::size_t(k - 1)] : r.Mass(balans::FinalRun, k);
            const int top = rowsTop + (k - 1) * pitch;
            const QString p = initial ? QStringLiteral("R") : QStringLiteral("E");
            b.Add(p + QStringLiteral("Label%1").arg(k), PlaneFlagName(flag), 370, top, 40, TLabelAlign::Center);
            b.Add(p + QStringLiteral("MLabel%1").arg(k), DoubleToStrWD(Amp(v), 6, 1), 418, top, 50, TLabelAlign::Right);
            b.Add(p + QStringLiteral("ULabel%1").arg(k), DoubleToStrWD(Faza(v), 5, 1), 468, top, 50, TLabelAlign::Right);
            // The longer of the two tables sets the bottom. With 2 points and 4 planes in the
            // initial section the last vibration row starts 12 below the first and the last mass
            // row 42 below, so the masses decide. With no rows at all the bottom is the top of the
            // first row.
            bottom = std::max(bottom, top + TextHeight);
        }
        return bottom;
    };

    y = section(y, 0, true) + 10;
    // The residual section needs a final run; without it only the initial vibrations and
    // recommended masses are printed.
    if (r.FinalRunFlag == 1)
        section(y, balans::FinalRun, false);
    return b.Page;
}

// ---------------------------------------------------------------- extended report

bool ExtendedInTolerance(const TBalansRaschet &r, const TRotorBlock &rotors)
{
    // Starts as passed, and a single plane above the limit turns it. With no selected planes it
    // therefore stays true.
    bool in = true;
    const int planes = std::clamp<int>(r.SelPlanes, 0, balans::MaxPlanes);
    // The scheme number is one less than the rotor count, so scheme 0 checks one rotor and scheme
    // 2 checks three; the cap at 7 keeps the index inside the rotor block.
    for (int rot = 1; rot <= std::min<int>(r.Scheme + 1, balans::MaxRotors); ++rot) {
        const TRotorParams &p = rotors[std::size_t(rot - 1)];
        // When no permissible value can be had the limit becomes 0, and then any residual above
        // zero at a nonzero radius is out of tolerance.
        const double u = PermissibleUnbalance(p.IsoGrade, p.Mass, p.Speed).value_or(0);
        int flag = 0;
        for (int k = 1; k <= planes; ++k) {
            flag = NextPlaneFlag(r.PlaneFlags, flag, balans::PlaneFlagCount);
            if (flag == 0)
                break;
            // Mass times radius is the unbalance: 5 g at 200 mm is 1000 g*mm. A value equal to the
            // limit still passes.
            if (Amp(r.FinalCorrections[std::size_t(k - 1)]) * PlaneRadius(p, flag) > u)
                in = false;
        }
    }
    return in;
}

// Takes the record by non-const reference and changes it: the final corrections of the printed
// planes get a new angle and keep their amplitude. The tolerance check at the end uses only
// amplitudes, so the turn does not affect the verdict.
TBalansReportPage ExtendedReport(TBalansRaschet &r, const TRotorBlock &rotors, const TReportNames &names)
{
    TPageBuilder b;
    b.Page.Caption = U("Отчет по балансировке");
    int y = HeaderA(b, r, names) + 10;
    const std::array<const char *, 3> titles{"Начальный дисбаланс", "Установленные груза", "Остаточный дисбаланс"};
    const std::array<int, 3> titleLeft{6, 188, 370}, titleWidth{183, 185, 183}, headLeft{5, 191, 372};
    for (int t = 0; t < 3; ++t)
        b.Add(QStringLiteral("LabelHdr%1").arg(t + 1), U(titles[std::size_t(t)]), titleLeft[std::size_t(t)], y, titleWidth[std::size_t(t)], TLabelAlign::Center,
              TLabelFont::Heading);
    y += HeadingHeight;
    for (int t = 0; t < 3; ++t)
        b.Add(QStringLiteral("LabelRasch%1").arg(t + 1), U("Плоскость  Масса   Угол"), headLeft[std::size_t(t)], y, 183, TLabelAlign::Center);
    y += TextHeight;
    const int planes = std::clamp<int>(r.SelPlanes, 0, balans::MaxPlanes);
    // lastTop starts one line above the first row, so with no planes the verdict still lands half
    // a line below the column headings.
    int flag = 0, lastTop = y - TextHeight;
    const std::array<QString, 3> prefix{QStringLiteral("Q"), QStringLiteral("E"), QStringLiteral("R")};
    const std::array<int, 3> cellLeft{30, 210, 390}, massLeft{74, 258, 438}, angleLeft{122, 308, 488};
    for (int k = 1; k <= planes; ++k) {
        flag = NextPlaneFlag(r.PlaneFlags, flag, balans::PlaneFlagCount);
        if (flag == 0)
            break;
        const int top = y + (k - 1) * 12;
        lastTop = top;
        const TPolarVector x = r.Corrections[std::size_t(k - 1)];
        TPolarVector &x2 = r.FinalCorrections[std::size_t(k - 1)];
        // A correction mass sits opposite the unbalance it cancels, hence the half turn. For a
        // correction of 12 at 30 degrees and a final correction of 3, the unbalance lies at 210
        // degrees: the residual becomes 3 at 210 and the initial one 12 + 3 = 15 at 210. Both
        // vectors share the angle, so their amplitudes simply add.
        const double phi = NormFazaD(Faza(x) + 180);
        // The residual is what the final run still calls for, at the angle of the initial unbalance.
        MakeVector(x2, Amp(x2), phi);
        TPolarVector initial, start;
        MakeVector(start, Amp(x), phi);
        AddVectors(initial, start, x2);
        // Has to follow the rewriting of x2 above, because the cells take copies of the vectors.
        const std::array<TPolarVector, 3> cells{initial, r.Mass(balans::FinalRun, k), x2};
        for (int t = 0; t < 3; ++t) {
            const int left = cellLeft[std::size_t(t)];
            b.Add(prefix[std::size_t(t)] + QStringLiteral("Label%1").arg(k), PlaneFlagName(flag), left, top, 40, TLabelAlign::Center);
            b.Add(prefix[std::size_t(t)] + QStringLiteral("MLabel%1").arg(k), Mass72(Amp(cells[std::size_t(t)])), massLeft[std::size_t(t)], top, 50, TLabelAlign::Right);
            b.Add(prefix[std::size_t(t)] + QStringLiteral("ULabel%1").arg(k), DoubleToStrWD(Faza(cells[std::size_t(t)]), 5, 0), angleLeft[std::size_t(t)], top, 50,
                  TLabelAlign::Right);
        }
    }
    b.Add(QStringLiteral("LabelBalans"), VerdictText(ExtendedInTolerance(r, rotors)), 2, lastTop + int(RoundEven(1.5 * TextHeight)), 558, TLabelAlign::Center,
          TLabelFont::Heading);
    return b.Page;
}

// ---------------------------------------------------------------- rotor card

std::array<TCardPlane, 2> CardUnbalance(TBalansRaschet &r)
{
    // Estimates the unbalance of the first two planes from how much the installed masses lowered
    // the vibration. Row n pairs plane n with control point n, so the result depends on that
    // pairing. A row without a plane keeps Flag 0, which the card prints as dashes. The blocks
    // must be allocated.
    std::array<TCardPlane, 2> rows{};
    int flag = 0;
    for (int row = 1; row <= 2; ++row) {
        TCardPlane &c = rows[std::size_t(row - 1)];
        flag = NextPlaneFlag(r.PlaneFlags, flag, balans::MaxPlanes);
        if (flag == 0)
            continue;
        c.Flag = flag;
        const double sFin = PointTotal(r, balans::FinalRun, row), sZero = PointTotal(r, 0, row);
        c.Installed = Amp(r.Mass(balans::FinalRun, row));
        TPolarVector &x2 = r.FinalCorrections[std::size_t(row - 1)];
        if (std::abs(sZero - sFin) < 1e-10) {
            // Equally loud zero and final runs say nothing of the residual: the final run's own
            // correction is taken instead of calling a correction that did nothing a success.
            c.FromFinalRun = true;
            c.Residual = Amp(x2);
        } else {
            // Assumes vibration proportional to unbalance: the installed mass took the total from
            // sZero to sFin, so what is left is worth sFin / (sZero - sFin) of it. An installed 10
            // with totals 8 and 2 leaves 10 * 2 / 6 = 3.33, and the initial value is 13.33. If the
            // final run is the louder one the quotient is negative, and abs keeps the mass
            // positive.
            c.Residual = std::abs(c.Installed * sFin / (sZero - sFin));
        }
        c.Initial = c.Installed + c.Residual;
        // Stores the estimate in the record with the angle kept. Calling again gives the same
        // rows, but an ExtendedReport made later from this record will show these residuals
        // instead of the earlier amplitudes.
        MakeVector(x2, c.Residual, Faza(x2));
    }
    return rows;
}

// Covers at most two planes and one rotor. It changes the record, since CardUnbalance overwrites
// the amplitudes of the first two final corrections.
TBalansReportPage RotorCard(TBalansRaschet &r, const TRotorParams &rotor, const TReportNames &names)
{
    TPageBuilder b;
    b.Page.Caption = U("Отчет по балансировке");
    int y = HeaderB(b, U("Баланлансировочная карта"), names, true);
    y = b.Scheme(y + 10, r.Scheme, r.DirFlags, r.PlaneFlags);

    const double u = PermissibleUnbalance(rotor.IsoGrade, rotor.Mass, rotor.Speed).value_or(0);
    const int rowsUsed = std::min<int>(2, std::clamp<int>(r.SelPlanes, 0, balans::MaxPlanes));
    std::array<QString, 2> grade;
    std::array<bool, 2> used{};
    int flag = 0;
    for (int row = 1; row <= rowsUsed; ++row) {
        flag = NextPlaneFlag(r.PlaneFlags, flag, balans::MaxPlanes);
        if (flag == 0)
            break;
        const double radius = PlaneRadius(rotor, flag);
        // Turns the permissible unbalance in g*mm into grams at the plane's radius: 1000 g*mm at
        // 200 mm allows 5 g. A plane without a radius is printed with 0 rather than dividing by
        // zero.
        const double permissible = radius > 0 ? u / radius : 0;
        grade[std::size_t(row - 1)] = U("Плоскость ") + PlaneFlagName(flag) + QStringLiteral(" - ") + DelBlanks(Mass72(permissible)) + U(" (г)");
        used[std::size_t(row - 1)] = true;
    }
    y = GradeLines(b, y, rotor.IsoGrade, grade, used);
    y = CardVibrations(b, QStringLiteral("V1"), U("Исходные вибрации"), y + 10, r, 0);
    y = CardVibrations(b, QStringLiteral("V2"), U("Остаточные вибрации"), y + 10, r, balans::FinalRun);

    // Installed masses.
    y = b.Line(QStringLiteral("LabelG1"), U("Установленные груза"), y + 10, TLabelFont::Heading).Bottom();
    y = b.Add(QStringLiteral("HdrLabelG1"), U("Плоскость  Масса   Угол"), 186, y, 183, TLabelAlign::Center).Bottom();
    flag = 0;
    // Both rows are always placed so the layout below stays fixed; a row without a plane shows
    // dashes in every cell.
    for (int row = 1; row <= 2; ++row) {
        flag = NextPlaneFlag(r.PlaneFlags, flag, balans::MaxPlanes);
        const TPolarVector &m = r.Mass(balans::FinalRun, row);
        const QString n = QString::number(row);
        b.Add(QStringLiteral("LabelG1T") + n, flag ? PlaneFlagName(flag) : QStringLiteral("-"), 205, y, 40, TLabelAlign::Center);
        b.Add(QStringLiteral("LabelG1M") + n, flag ? Mass72(Amp(m)) : QStringLiteral("-"), 253, y, 50, TLabelAlign::Right);
        b.Add(QStringLiteral("LabelG1U") + n, flag ? DoubleToStrWD(Faza(m), 5, 0) : QStringLiteral("-"), 303, y, 50, TLabelAlign::Right);
        y += TextHeight;
    }

    // Initial and residual unbalance side by side.
    const std::array<TCardPlane, 2> rows = CardUnbalance(r);
    y += 10;
    b.Add(QStringLiteral("LabelD1"), U("Начальный дисбаланс"), 0, y, 281, TLabelAlign::Center, TLabelFont::Heading);
    b.Add(QStringLiteral("LabelD2"), U("Остаточный дисбаланс"), 278, y, 279, TLabelAlign::Center, TLabelFont::Heading);
    y += HeadingHeight;
    b.Add(QStringLiteral("HdrLabelD1"), U("Плоскость  Масса"), 80, y, 124, TLabelAlign::Center);
    b.Add(QStringLiteral("HdrLabelD2"), U("Плоскость  Масса"), 361, y, 124, TLabelAlign::Center);
    y += TextHeight;
    for (int row = 1; row <= 2; ++row) {
        const TCardPlane &c = rows[std::size_t(row - 1)];
        const QString n = QString::number(row);
        const QString name = c.Flag ? PlaneFlagName(c.Flag) : QStringLiteral("-");
        b.Add(QStringLiteral("LabelD1T") + n, name, 98, y, 40, TLabelAlign::Center);
        b.Add(QStringLiteral("LabelD1M") + n, c.Flag ? Mass72(c.Initial) : QStringLiteral("-"), 142, y, 50, TLabelAlign::Right);
        b.Add(QStringLiteral("LabelD2T") + n, name, 374, y, 40, TLabelAlign::Center);
        b.Add(QStringLiteral("LabelD2M") + n, c.Flag ? Mass72(c.Residual) : QStringLiteral("-"), 422, y, 50, TLabelAlign::Right);
        y += TextHeight;
    }

    // Judged on the unrounded residual times radius, in g*mm, not on the grams printed above, so a
    // value that looks equal to the limit on paper may still fail. Only the selected planes take
    // part.
    bool in = true;
    for (int row = 1; row <= rowsUsed; ++row) {
        const TCardPlane &c = rows[std::size_t(row - 1)];
        if (c.Flag && c.Residual * PlaneRadius(rotor, c.Flag) > u)
            in = false;
    }
    b.Line(QStringLiteral("LabelBalans"), VerdictText(in), y + 10, TLabelFont::Heading);
    return b.Page;
}

// ---------------------------------------------------------------- measurement report

double DisplacementMicrons(int units, double amplitude, double f)
{
    // For a sine, each division by the angular frequency undoes one differentiation, so w is
    // applied twice, once or not at all depending on the unit code. At 50 Hz w is about 3.18: an
    // amplitude of 2 gives about 6.37 with code 2 and about 20.3 with code 4. Unknown codes and a
    // frequency of zero or less give 0.
    if (f <= 0)
        return 0;
    const double w = 1000 / (2 * M_PI * f);
    switch (units) {
    case 4: return w * w * amplitude;
    case 2: return w * amplitude;
    case 1: return amplitude;
    default: return 0;
    }
}

void ReadFirstHarmonic(TZamerDBLevel *zamer, int point, int direction, double &amplitude, double &displacement, double &phase)
{
    // Cleared first, so every early return below leaves zeros and not the caller's old values.
    amplitude = displacement = phase = 0;
    if (!zamer)
        return;
    const double f = zamer->GetRotFreq(1);
    if (f <= 0)
        return;
    TNaprPreobrDBLevel *dir = zamer->FindNapr(point, direction);
    if (!dir)
        return;
    TSignalHeader h;
    dir->GetHeader(h);
    // A signal or spectrum has its first harmonic calculated at the rotation frequency, while
    // harmonic data already holds it and is only searched. Any other type leaves the zeros in
    // place.
    if (h.SignalType == stSignal || h.SignalType == stSpectr) {
        CalcFirstGarm(dir, f, amplitude, phase);
    } else if (h.SignalType == stGarm) {
        // The data must stay locked while points are read, and each lock needs its unlock: the
        // catch block releases it and rethrows, so a failing read does not leave the data locked.
        dir->LockData();
        try {
            for (int i = 1; i <= h.PointCount; ++i) {
                const double x = dir->GetX(i);
                // Accepts the line whose centre is less than half a step from the rotation
                // frequency. With a step of 0.5, a line at 49.9 covers 49.65 to 50.15 and so
                // matches 50. The bounds are strict, so a frequency exactly half a step away does
                // not match.
                if (x - h.DX / 2 < f && f < x + h.DX / 2) {
                    amplitude = dir->GetY(i);
                    phase = NormFazaD(dir->GetPhase(i) + h.PhaseOffsetA);
                }
            }
        } catch (...) {
            dir->UnlockData();
            throw;
        }
        dir->UnlockData();
    }
    displacement = DisplacementMicrons(h.Units, amplitude, f);
}

TMeasurementReading ReadMeasurement(TZamerDBLevel *zamer, const TBalansProtokolHeader &header)
{
    TMeasurementReading m;
    if (!zamer)
        return m;
    m.Title = zamer->GetLevelText(8);
    for (int pt = 1; pt <= 2; ++pt)
        for (int d = 1; d <= 2; ++d) {
            // The unit is the first non-empty one met among points 1 and 2, vertical before
            // transverse. It is looked up even in directions without a flag, whose amplitudes are
            // not read.
            if (m.Units.isEmpty())
                if (TNaprPreobrDBLevel *dir = zamer->FindNapr(pt, d))
                    m.Units = dir->GetYUnits();
            if (header.DirFlags[std::size_t(pt - 1)][std::size_t(d - 1)])
                ReadFirstHarmonic(zamer, pt, d, m.Amplitude[std::size_t(pt - 1)][std::size_t(d - 1)], m.Displacement[std::size_t(pt - 1)][std::size_t(d - 1)],
                                  m.Phase[std::size_t(pt - 1)][std::size_t(d - 1)]);
        }
    return m;
}

TBalansReportPage MeasurementReport(const TMeasurementReading &reading, const TBalansProtokolHeader &header, const TRotorParams &rotor,
                                    const TReportNames &names, TMeasurementUnbalance *result)
{
    TMeasurementUnbalance out;
    // Split is in thousandths, so 400 of a 1001 kg rotor puts 400.4, rounded to 400, on the second
    // support. The first gets the remainder, 601, which keeps the two shares adding up to the
    // rotor mass.
    out.Mass2 = RoundEven(rotor.Split / 1000.0 * rotor.Mass);
    out.Mass1 = RoundEven(rotor.Mass - out.Mass2);
    const double g = IsoGradeValue(rotor.IsoGrade);
    // Without a speed there is no division, and both permissible values keep their defaults.
    if (rotor.Speed > 0) {
        out.U1 = g * UnbalanceConstant * out.Mass1 / rotor.Speed;
        out.U2 = g * UnbalanceConstant * out.Mass2 / rotor.Speed;
    }

    TPageBuilder b;
    b.Page.Caption = U("Отчет по балансировке");
    int y = HeaderB(b, reading.Title, names, false);
    y = b.Scheme(y + 10, header.Scheme, header.DirFlags, header.PlaneFlags);

    std::array<QString, 2> grade;
    std::array<bool, 2> used{};
    int flag = 0;
    for (int row = 1; row <= std::min<int>(2, std::max(0, header.PlaneCount)); ++row) {
        flag = NextPlaneFlag(header.PlaneFlags, flag, balans::MaxPlanes);
        if (flag == 0)
            break;
        // The limits belong to the supports: the first set plane is shown with that of support 1
        // and the second with that of support 2.
        grade[std::size_t(row - 1)] = U("Плоскость ") + PlaneFlagName(flag) + QStringLiteral(" - ") + DelBlanks(Mass72(row == 1 ? out.U1 : out.U2)) + U(" (г*мм)");
        used[std::size_t(row - 1)] = true;
    }
    y = GradeLines(b, y, rotor.IsoGrade, grade, used);

    // Vibrations of points 1 and 2, vertical and transverse.
    const QString units = reading.Units.isEmpty() ? U("нет данных") : reading.Units;
    y = b.Line(QStringLiteral("LabelV1"), U("Исходные вибрации") + QStringLiteral(" (") + units + ')', y + 10, TLabelFont::Heading).Bottom();
    b.Add(QStringLiteral("HdrLabelV1v"), U("Вертикальная"), 196, y, 78, TLabelAlign::Right);
    b.Add(QStringLiteral("HdrLabelV1p"), U("Поперечная"), 300, y, 65, TLabelAlign::Right);
    y += TextHeight;
    b.Add(QStringLiteral("HdrLabelV11"), U("Точка"), 148, y, 33, TLabelAlign::Right);
    b.Add(QStringLiteral("HdrLabelV12"), U("Амплитуда Фаза"), 186, y, 90, TLabelAlign::Right);
    b.Add(QStringLiteral("HdrLabelV13"), U("Амплитуда Фаза"), 286, y, 90, TLabelAlign::Right);
    y += TextHeight;
    for (int pt = 1; pt <= 2; ++pt) {
        const QString n = QString::number(pt);
        b.Add(QStringLiteral("LabelV1T") + n, PointName(pt), 147, y, 40, TLabelAlign::Center);
        for (int d = 1; d <= 2; ++d) {
            const bool flagged = header.DirFlags[std::size_t(pt - 1)][std::size_t(d - 1)] != 0;
            TPolarVector v;
            MakeVector(v, reading.Amplitude[std::size_t(pt - 1)][std::size_t(d - 1)], reading.Phase[std::size_t(pt - 1)][std::size_t(d - 1)]);
            b.Add(QStringLiteral("LabelV1") + (d == 1 ? 'V' : 'P') + n, VibrationCell(v, flagged), d == 1 ? 189 : 287, y, 90, TLabelAlign::Right);
        }
        y += TextHeight;
    }

    // Residual unbalance by support.
    y = b.Line(QStringLiteral("LabelD2"), U("Остаточный дисбаланс"), y + 10, TLabelFont::Heading).Bottom();
    y = b.Line(QStringLiteral("HdrLabelD2"), U("Плоскость  Дисбаланс(г*мм)"), y).Bottom();
    std::array<QString, 2> planeCell{QStringLiteral("-"), QStringLiteral("-")}, massCell{QStringLiteral("-"), QStringLiteral("-")};
    // A support counts as measured when its vertical or transverse flag is set; the axial one is
    // ignored, as this report reads no axial data.
    auto flaggedSupport = [&](int p) { return header.DirFlags[std::size_t(p - 1)][0] || header.DirFlags[std::size_t(p - 1)][1]; };
    auto displacement = [&](int p) {
        // Only the directions the protocol flags were read.
        const auto &d = reading.Displacement[std::size_t(p - 1)];
        const auto &f = header.DirFlags[std::size_t(p - 1)];
        const double v = f[0] ? d[0] : 0, t = f[1] ? d[1] : 0;
        return std::sqrt(v * v + t * t);
    };
    // k is the support being filled and moves apart from the plane row. With both supports
    // flagged, rows 1 and 2 fill supports 1 and 2. With only support 2 flagged, the first plane
    // goes to support 2, k becomes 3 and the second row fills nothing. With only support 1
    // flagged, k stays at 2 for the second plane, whose displacement is then 0.
    int k = 1;
    flag = 0;
    for (int row = 1; row <= 2; ++row) {
        flag = NextPlaneFlag(header.PlaneFlags, flag, balans::MaxPlanes);
        const QString name = flag ? PlaneFlagName(flag) : QStringLiteral("-");
        if (k <= 2)
            for (int p = k; p <= 2; ++p)
                if (flaggedSupport(p)) {
                    k = p;
                    break;
                }
        if (k == 1 || k == 2) {
            const double mass = k == 1 ? out.Mass1 : out.Mass2;
            // Microns times kilograms give g*mm directly, since a thousandth of a millimetre meets
            // a thousand grams: 4 microns on 600 kg is 2400 g*mm.
            const double rr = displacement(k) * mass;
            (k == 1 ? out.R1 : out.R2) = rr;
            planeCell[std::size_t(k - 1)] = name;
            massCell[std::size_t(k - 1)] = flag ? Mass72(rr) : QStringLiteral("-");
        }
        ++k;
    }
    for (int row = 1; row <= 2; ++row) {
        const QString n = QString::number(row);
        b.Add(QStringLiteral("LabelD2T") + n, planeCell[std::size_t(row - 1)], 208, y, 40, TLabelAlign::Center);
        b.Add(QStringLiteral("LabelD2M") + n, massCell[std::size_t(row - 1)], 290, y, 50, TLabelAlign::Right);
        y += TextHeight;
    }
    // Both supports must hold; a value equal to its limit passes. The unrounded figures are
    // compared, not the printed ones.
    out.InTolerance = !(out.R1 > out.U1 || out.R2 > out.U2);
    b.Line(QStringLiteral("LabelBalans"), VerdictText(out.InTolerance), y + 10, TLabelFont::Heading);
    // The figures behind the page are handed out only on request; a null pointer is allowed.
    if (result)
        *result = out;
    return b.Page;
}
