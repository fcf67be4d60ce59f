/*
 * Prints the conclusion of a bearing diagnosis on one A4 page and puts the same results into the
 * bookmarks of a Word report. The constructor lays out named labels by band, row and column;
 * ReportNeedData fills their texts, and Print measures and paints them. Preview runs that sequence
 * for each painting its dialog asks for. FillWordReport does not use the labels and takes its
 * values straight from the globals. Both outputs read DiagResult[0], PorogActive, CurPodsh and the
 * objects behind DiagVars and ParamRep, with defaults standing in when one of these two pointers
 * is null.
 */
#include "Sabrel/ui/SbrReportDlg.h"

#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/BearingState.h"
#include "Sabrel/DiagVars.h"
#include "Sabrel/Porog.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/DateTime.h"
#include "reports/Report.h"
#include "widgets/WidgetSeam.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <spdlog/spdlog.h>

TSbrReportDlg *SbrReportDlg = nullptr;

namespace {

// The defect rows: slot, caption label, value label.
struct TDefectRow {
    int Slot;
    const char *Caption;
    const char *Value;
};
// The order here is the order on paper. The QRLabel numbers do not follow the slots, so a caption
// has to be found through this table.
constexpr TDefectRow kDefectRows[] = {
    {1, "QRLabel5", "QRLPNK"},   {2, "QRLabel8", "QRLNRN"},   {3, "QRLabel9", "QRLPKM"},   {4, "QRLabel10", "QRLOKK"},
    {5, "QRLabel11", "QRLZPU"},  {7, "QRLabel12", "QRLUZP"},  {8, "QRLabel14", "QRLIPN"},  {9, "QRLabel16", "QRLIPT"},
    {10, "QRLabel18", "QRLIPV"}, {11, "QRLabel20", "QRLDGP"}, {12, "QRLabel13", "QRLRNK"}, {13, "QRLabel17", "QRLRVK"},
    {14, "QRLabel21", "QRLRTK"}, {15, "QRLabel15", "QRLONK"},
};
// Caption text ids by slot, the same ones the threshold editor shows; 0 marks slots 0 and 6, which
// have no row.
constexpr int kDefectText[16] = {0, 6815, 6816, 6817, 6818, 6819, 0, 6820, 6821, 6822, 6823, 6824, 6825, 6826, 6827, 6828};

QString MeasureText()
{
    if (!DiagVars)
        return QString();
    return DateTimeToQt(DiagVars->MeasDateTime).toString(QStringLiteral("dd.MM.yy  hh:mm:ss"));
}

// Returns a reference, so the fallback is a static object that outlives the call; Rep works the
// same way.
const TDiagSettings &Settings()
{
    static const TDiagSettings defaults;
    return DiagVars ? DiagVars->DiagSettings : defaults;
}

const TParamRep &Rep()
{
    static const TParamRep empty;
    return ParamRep ? *ParamRep : empty;
}

// The four bands' alarm levels (yellow, red).
std::array<std::pair<int, int>, 4> BandNorms(const TDiagSettings &d)
{
    // The order must match the band numbers given to BandLevel: 0 is the whole range, 1 to 3 its
    // parts from low to high frequency.
    return {std::pair<int, int>{d.YelDbSKZ, d.RedDbSKZ}, {d.YelPolos1, d.RedPolos1}, {d.YelPolos2, d.RedPolos2}, {d.YelPolos3, d.RedPolos3}};
}

QString PointText() { return LoadResText(6810) + QString::number(Rep().PointNo).rightJustified(2, u' '); }

}  // namespace

TSbrReportDlg::TSbrReportDlg(int residual, QObject *owner) : QObject(owner), residual_(residual)
{
    caption_ = LoadResText(6801);
    const QColor green(0, 128, 0), blue(0, 0, 255);
    Add(QStringLiteral("QRLabel1"), QStringLiteral("Sabrel"), 0, 0, 0, 20, true, true, green);
    Add(QStringLiteral("QRLabel2"), QStringLiteral("Morvane"), 0, 0, 1, 16, false, true, blue);
    Add(QStringLiteral("QRLabel3"), QStringLiteral("Заключение"), 1, 0, 0, 20);
    Add(QStringLiteral("QRLabelMarka"), QString(), 1, 1, 0);
    Add(QStringLiteral("QRlTime"), QString(), 1, 2, 0);
    Add(QStringLiteral("QRLStanCeh"), QString(), 1, 3, 0);
    Add(QStringLiteral("QRLPodrAgr"), QString(), 1, 4, 0);
    Add(QStringLiteral("QRLabel4"), QStringLiteral("Выявленные дефекты"), 1, 5, 0, 12);
    Add(QStringLiteral("QRLabel7"), QStringLiteral("Дефекты"), 1, 6, 0, 10, true);
    Add(QStringLiteral("QRLabel6"), QStringLiteral("Уровень дефекта, о.е."), 1, 6, 1, 10, true);
    // A caption takes the current row and its value takes row++, so both land on one line. The
    // fourteen defects fill rows 7 to 20, and QRLabel22 follows on 21.
    int row = 7;
    for (const TDefectRow &d : kDefectRows) {
        Add(QString::fromLatin1(d.Caption), QString(), 1, row, 0);
        Add(QString::fromLatin1(d.Value), QString(), 1, row++, 1);
    }
    Add(QStringLiteral("QRLabel22"), QString(), 1, row++, 0, 12);
    Add(QStringLiteral("QRLabel23"), QString(), 1, row, 0);
    Add(QStringLiteral("QRLRes"), QString(), 1, row++, 1);
    Add(QStringLiteral("QRLabel24"), QStringLiteral("Дополнительная информация:"), 1, row++, 0, 10, true);
    Add(QStringLiteral("QRLabel25"), QStringLiteral("Измерения проводились в соответствии с МВИ VADAR.002"), 1, row++, 0);
    // The band-0 label names 22 - 11200 Hz as reports have always printed it; the level itself is
    // measured over 50 - 10000 Hz.
    Add(QStringLiteral("QRLabel29"), QStringLiteral("Уровень виброускорения в полосе частот 22 - 11200 Гц:"), 1, row, 0);
    Add(QStringLiteral("lDb0"), QString(), 1, row++, 1);
    Add(QStringLiteral("QRLabel32"), QStringLiteral("Уровень виброускорения в полосах частот:"), 1, row++, 0);
    const char *bands[3] = {"50 - 300 Гц", "300 - 1800 Гц", "1800 - 10000 Гц"};
    for (int j = 1; j <= 3; ++j) {
        Add(QStringLiteral("QRLabel%1").arg(25 + j), QString::fromUtf8(bands[j - 1]), 1, row, 0);
        Add(QStringLiteral("lDb%1").arg(j), QString(), 1, row++, 1);
    }
    Add(QStringLiteral("QRLabel30"), QStringLiteral("Оценка эксцесса виброускорения :"), 1, row, 0);
    Add(QStringLiteral("lExcess"), QString(), 1, row++, 1);
    Add(QStringLiteral("QRLRem"), QString(), 1, row++, 0);
    Add(QStringLiteral("QRSysData1"), QString(), 2, 0, 0, 8);
    Add(QStringLiteral("QRLabel19"), QString(), 2, 1, 0, 8);
    Add(QStringLiteral("QRLabel31"), QStringLiteral("В скобках указаны пороговые значения: (тревожный уровень/недопустимый уровень)"), 2, 2, 0, 8);
}

// Appends one label. Names have to be unique, since Text and the setter in ReportNeedData stop at
// the first match.
void TSbrReportDlg::Add(const QString &name, const QString &text, int band, int row, int column, int pointSize, bool bold, bool italic,
                        QColor color)
{
    TLabel l;
    l.Name = name;
    l.Text = text;
    l.Font = QFont(QStringLiteral("Segoe UI"), pointSize);
    l.Font.setBold(bold);
    l.Font.setItalic(italic);
    l.Color = color;
    l.Band = band;
    l.Row = row;
    l.Column = column;
    labels_.append(l);
}

QString TSbrReportDlg::Text(const QString &name) const
{
    for (const TLabel &l : labels_)
        if (l.Name == name)
            return l.Text;
    return QString();
}

// Does the filling only while fillPending_ is set, so further calls change nothing until the flag
// is raised again.
void TSbrReportDlg::ReportNeedData()
{
    if (!fillPending_)
        return;
    auto set = [&](const QString &name, const QString &text) {
        for (TLabel &l : labels_)
            if (l.Name == name) {
                l.Text = text;
                return;
            }
        ProgramLog().warn("bearing print report: no label {}", name.toStdString());
    };
    // A missing object is only logged, and the page still prints with defaults. When both are
    // null, the message names the work record alone.
    if (!DiagVars || !ParamRep)
        ProgramLog().warn("bearing print report filled without {}", DiagVars ? "its report header" : "a work record");
    const TBearingDiagResult &r = DiagResult[0];
    const TDiagSettings &d = Settings();
    const TParamRep &rep = Rep();

    set(QStringLiteral("QRLabel1"), LoadResText(6802));
    set(QStringLiteral("QRLabel2"), LoadResText(6803));
    set(QStringLiteral("QRLabel3"), LoadResText(6804));
    set(QStringLiteral("QRLabel4"), LoadResText(6812));
    set(QStringLiteral("QRLabel7"), LoadResText(6813));
    set(QStringLiteral("QRLabel6"), LoadResText(6814));
    set(QStringLiteral("QRLabel23"), LoadResText(6834));
    set(QStringLiteral("QRLabel19"), LoadResText(6829));
    for (const TDefectRow &row : kDefectRows) {
        set(QString::fromLatin1(row.Caption), LoadResText(kDefectText[row.Slot]));
        set(QString::fromLatin1(row.Value), Fixed2(RelativeDefect(r.Defect, PorogActive, row.Slot), 4).trimmed());
    }
    set(QStringLiteral("QRLRes"), QString::number(residual_).rightJustified(2, u' ').trimmed() + u'%');

    const auto norms = BandNorms(d);
    for (int j = 0; j < 4; ++j) {
        // A level of 0 means that there is no measurement. With 87 and alarm levels 90 and 100 the
        // label reads "   87 Дб (90/100)"; without data the brackets are still printed.
        const int a = BandLevel(r, j);
        const QString level = a == 0 ? QStringLiteral("нет данных") : QString::number(a).rightJustified(5, u' ') + QStringLiteral(" Дб");
        set(QStringLiteral("lDb%1").arg(j), level + QStringLiteral(" (%1/%2)").arg(norms[std::size_t(j)].first).arg(norms[std::size_t(j)].second));
    }
    set(QStringLiteral("lExcess"), Fixed2(DiagKurtosis / 100.0, 5) + QStringLiteral(" (") + HundredthsText(d.YelExcess) + u'/' +
                                       HundredthsText(d.RedExcess) + u')');
    set(QStringLiteral("QRLabel22"), LoadResText(6830) + StateText(DiagState));

    // Each prefix is added only together with its name, so an empty name leaves no caption without
    // a value. The point number on the next line is printed regardless.
    QString stanCeh;
    if (!rep.StanName.isEmpty())
        stanCeh += LoadResText(6806) + rep.StanName;
    if (!rep.CehName.isEmpty())
        stanCeh += LoadResText(6807) + rep.CehName;
    set(QStringLiteral("QRLStanCeh"), stanCeh);
    QString podrAgr;
    if (!rep.PodrName.isEmpty())
        podrAgr += LoadResText(6808) + rep.PodrName;
    if (!rep.AgrName.isEmpty())
        podrAgr += LoadResText(6809) + rep.AgrName;
    set(QStringLiteral("QRLPodrAgr"), podrAgr + PointText());

    set(QStringLiteral("QRLabelMarka"), LoadResText(6805) + CurPodsh.Marka);
    set(QStringLiteral("QRlTime"), LoadResText(6811) + MeasureText());
    const QString remark = DiagVars ? DiagVars->Remark : QString();
    set(QStringLiteral("QRLRem"), remark.isEmpty() ? QString() : QStringLiteral("Примечание к замеру: ") + remark);
    set(QStringLiteral("QRSysData1"), QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    // Cleared last, so a fill broken off by an exception is repeated on the next call.
    fillPending_ = false;
}

void TSbrReportDlg::Print(QPrinter &printer)
{
    // A4 portrait with margins of 9.906 mm all round.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(9.906, 9.906, 9.906, 9.906), QPageLayout::Millimeter));
    // The texts must be in place before anything is measured, because the value column depends on
    // the caption widths.
    ReportNeedData();
    QPainter p;
    if (!p.begin(&printer)) {
        ProgramLog().error("bearing print report: the printer cannot be painted on");
        return;
    }
    // The painter's origin is the corner of the printable area, so the rectangle is moved to (0,
    // 0). Coordinates from here on are device pixels, and distances are fractions of resolution(),
    // the dots per inch.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution()).translated(-printer.pageLayout().paintRectPixels(printer.resolution()).topLeft());
    // The value column starts right of the widest caption of the detail band.
    double captionWidth = 0;
    for (const TLabel &l : labels_)
        if (l.Band == 1 && l.Column == 0 && l.Row >= 6 && !l.Text.isEmpty()) {
            // Only captions with a value label on their row count. A lone sentence such as
            // QRLabel25 may run across the page and must not push the column to the right.
            for (const TLabel &v : labels_)
                if (v.Band == 1 && v.Row == l.Row && v.Column == 1) {
                    captionWidth = std::max(captionWidth, QFontMetricsF(l.Font, &printer).horizontalAdvance(l.Text));
                    break;
                }
        }
    const double gap = printer.resolution() * 0.3;
    // The column starts at 60 % of the width or 0.3 inch past the widest caption, whichever is
    // further right. On a page 750 pixels wide at 100 dpi, a caption of 400 gives 450 and one of
    // 440 gives 470.
    const double valueX = std::max(page.width() * 0.6, captionWidth + gap);

    // The tallest font of a row sets its height, with 35 % added as spacing. Empty labels count
    // too, so a missing remark still keeps its line.
    auto rowHeight = [&](int band, int row) {
        double h = 0;
        for (const TLabel &l : labels_)
            if (l.Band == band && l.Row == row)
                h = std::max(h, QFontMetricsF(l.Font, &printer).height() * 1.35);
        return h;
    };
    // Paints the rows of a band downwards from top and returns the y below the last one; a band
    // without labels returns top unchanged.
    auto drawBand = [&](int band, double top) {
        int lastRow = -1;
        for (const TLabel &l : labels_)
            if (l.Band == band)
                lastRow = std::max(lastRow, l.Row);
        double y = top;
        for (int row = 0; row <= lastRow; ++row) {
            const double h = rowHeight(band, row);
            for (const TLabel &l : labels_) {
                if (l.Band != band || l.Row != row || l.Text.isEmpty())
                    continue;
                // The font is tied to the printer, as in the metrics above; otherwise the painted
                // size could differ from the measured one.
                p.setFont(QFont(l.Font, &printer));
                p.setPen(l.Color);
                QRectF r(l.Column == 0 ? 0 : valueX, y, l.Column == 0 ? page.width() : page.width() - valueX, h);
                int flags = Qt::AlignVCenter | Qt::TextSingleLine;
                if (band == 0)
                    flags |= l.Column == 0 ? Qt::AlignLeft : Qt::AlignRight;
                else if (band == 1 && row == 0)
                    flags |= Qt::AlignHCenter;
                // The right header label is aligned within the full width, so its place does not
                // depend on valueX.
                if (band == 0 && l.Column == 1)
                    r = QRectF(0, y, page.width(), h);
                p.drawText(r, flags, l.Text);
            }
            y += h;
        }
        return y;
    };
    double y = drawBand(0, 0);
    p.setPen(QPen(Qt::black, printer.resolution() / 100.0));
    p.drawLine(QPointF(0, y), QPointF(page.width(), y));
    drawBand(1, y + printer.resolution() * 0.2);
    // The footer is measured first and then placed so that it ends at the bottom edge. The loop
    // bound matches the three rows of band 2 and has to grow with them.
    double footer = 0;
    for (int row = 0; row <= 2; ++row)
        footer += rowHeight(2, row);
    const double footerTop = page.height() - footer;
    // drawBand leaves the pen in the colour of its last label, so the rule needs its own pen
    // again.
    p.setPen(QPen(Qt::black, printer.resolution() / 100.0));
    p.drawLine(QPointF(0, footerTop), QPointF(page.width(), footerTop));
    drawBand(2, footerTop);
    p.end();
}

int TSbrReportDlg::Preview(QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    SetupDefaultPrinter(printer);
    // The dialog keeps a pointer to the printer, so printer is declared first and destroyed last.
    QPrintPreviewDialog dlg(&printer, parent);
    dlg.setObjectName(QStringLiteral("SbrReportPreview"));
    dlg.setWindowTitle(caption_);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [this](QPrinter *pr) {
        // Every painting (the preview's and the printed copy's) fills the labels anew.
        ReportBeforePrint();
        Print(*pr);
    });
    return ExecModal(dlg);
}

// Sets the bookmarks one by one. An exception ends the filling and is logged here, so the caller
// sees no error and the remaining bookmarks are not set.
void FillWordReport(TReport &report)
{
    try {
        const TBearingDiagResult &r = DiagResult[0];
        const TDiagSettings &d = Settings();
        const TParamRep &rep = Rep();
        const auto norms = BandNorms(d);
        for (int j = 0; j < 4; ++j) {
            const int a = BandLevel(r, j);
            // Unlike the printed label, the level goes in without its unit, and the two alarm
            // levels have bookmarks of their own.
            report.SetBookmarkText(QStringLiteral("Band%1").arg(j), a == 0 ? QStringLiteral("нет данных") : QString::number(a).rightJustified(5, u' '));
            report.SetBookmarkText(QStringLiteral("Norm%1y").arg(j), QString::number(norms[std::size_t(j)].first));
            report.SetBookmarkText(QStringLiteral("Norm%1r").arg(j), QString::number(norms[std::size_t(j)].second));
        }
        // DiagKurtosis holds hundredths: 350 stands for 3.5.
        report.SetBookmarkText(QStringLiteral("Excess"), Fixed2(DiagKurtosis / 100.0, 5));
        report.SetBookmarkText(QStringLiteral("Excessy"), HundredthsText(d.YelExcess));
        report.SetBookmarkText(QStringLiteral("Excessr"), HundredthsText(d.RedExcess));
        report.SetBookmarkText(QStringLiteral("State"), StateText(DiagState));
        QString plant = rep.StanName;
        if (!rep.CehName.isEmpty())
            plant += QStringLiteral(", ") + rep.CehName;
        if (!rep.PodrName.isEmpty())
            plant += QStringLiteral(", ") + rep.PodrName;
        report.SetBookmarkText(QStringLiteral("Plant"), plant);
        // Without a name the bookmark is not touched at all; Notes below is handled the same way.
        if (!rep.AgrName.isEmpty())
            report.SetBookmarkText(QStringLiteral("Machine"), rep.AgrName);
        report.SetBookmarkText(QStringLiteral("Point"), PointText());
        report.SetBookmarkText(QStringLiteral("Type"), CurPodsh.Marka);
        report.SetBookmarkText(QStringLiteral("Measure"), MeasureText());
        if (DiagVars && !DiagVars->Remark.isEmpty())
            report.SetBookmarkText(QStringLiteral("Notes"), DiagVars->Remark);
        // The bookmark number is the slot itself, so Def5 is followed by Def7.
        for (int k = 1; k <= 15; ++k)
            if (k != 6)  // defect 6 is never found and has no row
                report.SetBookmarkText(QStringLiteral("Def%1").arg(k), Fixed2(RelativeDefect(r.Defect, PorogActive, k), 4));
    } catch (...) {
        LogCaught("FillWordReport");
    }
}
