/*
 * Gathers the content of a printed report, lays it out over A4 pages and paints it on a QPrinter
 * for preview, print or PDF. The Add methods append bands that flow down the pages in call order,
 * while the Place methods pin boxes to a given page and leave the flow alone. Paint sets up the
 * printer, has LayOut turn the bands into pieces with a page and a rectangle in printer dots, then
 * runs PaintPage for each page. Pieces point into bands_, so the bands must not change between
 * layout and painting. Text drawn through DrawText is also recorded in placedTexts_, which Paint
 * empties first.
 */
#include "reports/PageReport.h"

#include "core/Log.h"
#include "widgets/WidgetSeam.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <spdlog/logger.h>

// ---------------------------------------------------------------- fonts

bool IsMonospaceFamily(const QString &family)
{
    static const QStringList fixed{QStringLiteral("Lucida Console"), QStringLiteral("Courier New"), QStringLiteral("Courier"),
                                   QStringLiteral("Consolas"), QStringLiteral("Fixedsys"), QStringLiteral("Terminal")};
    // The list must match the whole name, while "Mono" may stand anywhere in it, so "DejaVu Sans
    // Mono" counts through the second test.
    return fixed.contains(family, Qt::CaseInsensitive) || family.contains(QStringLiteral("Mono"), Qt::CaseInsensitive);
}

// Maps a requested family to one that is installed. An installed name comes back as it was passed;
// otherwise the kind of the requested name, fixed pitch or not, picks the list of substitutes, so
// columns lined up by character keep a fixed pitch face where one is found.
QString PageFontFamily(const QString &family)
{
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(family, Qt::CaseInsensitive))
        return family;
    const bool mono = IsMonospaceFamily(family);
    // The faces a Linux desktop carries, in order of preference, then what the system names.
    const QStringList preferred = mono ? QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono"), QStringLiteral("Nimbus Mono PS")}
                                       : QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans"), QStringLiteral("Nimbus Sans")};
    for (const QString &f : preferred)
        if (installed.contains(f, Qt::CaseInsensitive))
            return f;
    return QFontDatabase::systemFont(mono ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont).family();
}

QFont PageFont(const QString &family, double pointSize, bool bold)
{
    QFont f(PageFontFamily(family));
    // The test uses the requested name, not the substitute, so the hint still steers Qt's font
    // matching to a fixed pitch face.
    if (IsMonospaceFamily(family))
        f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

// ---------------------------------------------------------------- label placer

bool TLabelPlacer::Fits(const QRectF &rect) const
{
    // Null bounds mean no limit. Otherwise the rectangle must lie wholly inside them.
    if (!bounds_.isNull() && !bounds_.contains(rect))
        return false;
    // Rectangles that only share an edge do not intersect for QRectF, so labels may touch.
    return std::none_of(taken_.begin(), taken_.end(), [&](const QRectF &r) { return r.intersects(rect); });
}

// Reserves the rectangle only when it fits. On false nothing is stored, so the caller can go on to
// try another position, and earlier calls win over later ones.
bool TLabelPlacer::Take(const QRectF &rect)
{
    if (!Fits(rect))
        return false;
    taken_ << rect;
    return true;
}

// ---------------------------------------------------------------- building

void TPageReport::AddText(const QString &text, const QFont &font, Qt::Alignment align, const QColor &color)
{
    TBand b;
    b.Kind = TKind::Text;
    b.Cells = QStringList{text};
    b.Font = font;
    b.Align = align;
    b.Color = color;
    bands_.push_back(std::move(b));
}

// Widths are fractions of the body width, which LayOut multiplies out. Negative widths count as 0
// and widths beyond the last cell are ignored.
void TPageReport::AddRow(const QStringList &cells, const QList<double> &widths, const QFont &font, const QColor &color, bool frame)
{
    TBand b;
    b.Kind = TKind::Row;
    b.Cells = cells;
    // Missing widths share what the given ones leave.
    double given = 0;
    for (int i = 0; i < cells.size() && i < widths.size(); ++i)
        given += std::max(0.0, widths[i]);
    const int missing = int(cells.size()) - int(std::min(cells.size(), widths.size()));
    // With three cells and widths {0.5}, given is 0.5 and missing is 2, so the last two cells get
    // 0.25 each. If the given widths already reach 1, the missing ones get 0.
    const double rest = missing > 0 ? std::max(0.0, 1.0 - given) / missing : 0;
    for (int i = 0; i < cells.size(); ++i)
        b.Widths << (i < widths.size() ? std::max(0.0, widths[i]) : rest);
    b.Font = font;
    b.Color = color;
    b.Frame = frame;
    bands_.push_back(std::move(b));
}

// The callback is stored and runs only when its page is painted, once for each Paint, so whatever
// it refers to must live until then. A negative height becomes 0.
void TPageReport::AddDrawing(double heightMm, TPageDrawing draw)
{
    TBand b;
    b.Kind = TKind::Drawing;
    b.HeightMm = std::max(0.0, heightMm);
    b.Draw = std::move(draw);
    bands_.push_back(std::move(b));
}

void TPageReport::AddSpace(double mm)
{
    TBand b;
    b.Kind = TKind::Space;
    b.HeightMm = std::max(0.0, mm);
    bands_.push_back(std::move(b));
}

void TPageReport::AddPageBreak()
{
    TBand b;
    b.Kind = TKind::Break;
    bands_.push_back(std::move(b));
}

// Pages count from 0 and a negative page becomes 0. The fraction is relative to the page body
// between header and footer, so (0, 0, 1, 1) covers all of it.
void TPageReport::Place(int page, const QRectF &fraction, TPageDrawing draw)
{
    placed_.push_back(TPlaced{std::max(0, page), fraction, std::move(draw)});
}

// Wraps the text to the box width at paint time, when the size in dots is known. The stored
// callback holds this report's address, so the report must stay where it is for as long as the
// callback may run.
void TPageReport::PlaceText(int page, const QRectF &fraction, const QString &text, const QFont &font, Qt::Alignment align, const QColor &color)
{
    // Drawn through the report's own text drawing, so the placed text is recorded as well.
    Place(page, fraction, [this, page, text, font, align, color](QPainter &p, const QRectF &box, double) {
        p.setFont(font);
        p.setPen(color);
        const QFontMetricsF fm(font, p.device());
        double y = box.top();
        for (const QString &para : text.split(u'\n')) {
            QTextLayout layout(para, font, p.device());
            layout.beginLayout();
            for (;;) {
                QTextLine tl = layout.createLine();
                if (!tl.isValid())
                    break;
                tl.setLineWidth(box.width());
                // The half dot absorbs rounding. Once a line has no room, y stays put, so the text
                // after it is cut off rather than drawn below the box.
                if (y + fm.height() > box.bottom() + 0.5)
                    break;
                DrawText(p, page, QRectF(box.left(), y, box.width(), fm.height()), para.mid(tl.textStart(), tl.textLength()).trimmed(), align);
                y += fm.lineSpacing();
            }
            layout.endLayout();
            if (para.isEmpty())
                y += fm.lineSpacing();
        }
    });
}

// Places one unwrapped line in a rectangle given in millimetres from the top left of the body. A
// font too tall for the rectangle is scaled down; a text too wide for it keeps its size and
// spreads past the rectangle.
void TPageReport::PlaceLabel(int page, const QRectF &mm, const QString &text, const QFont &font, Qt::Alignment align, const QColor &color)
{
    Place(page, QRectF(0, 0, 1, 1), [this, page, mm, text, font, align, color](QPainter &p, const QRectF &box, double dotsPerMm) {
        const QRectF rect(box.left() + mm.left() * dotsPerMm, box.top() + mm.top() * dotsPerMm, mm.width() * dotsPerMm, mm.height() * dotsPerMm);
        QFont f = font;
        const double h = QFontMetricsF(f, p.device()).height();
        // A 10 point font that measures 20 dots in a rectangle 15 dots high becomes 7.5 points.
        // The width is measured after this, with the reduced font.
        if (h > rect.height() && h > 0)
            f.setPointSizeF(f.pointSizeF() * rect.height() / h);
        p.setFont(f);
        p.setPen(color);
        const double w = QFontMetricsF(f, p.device()).horizontalAdvance(text);
        QRectF r = rect;
        // DrawText elides what is wider than its rectangle, so the rectangle grows to the text
        // width, away from the aligned edge. For a text of 120 dots in 100, right alignment moves
        // the left edge out by 20, centring moves both edges by 10, and otherwise the right edge
        // moves by 20.
        if (w > r.width()) {
            if (align & Qt::AlignRight)
                r.setLeft(r.right() - w);
            else if (align & Qt::AlignHCenter)
                r.adjust(-(w - r.width()) / 2, 0, (w - r.width()) / 2, 0);
            else
                r.setWidth(w);
        }
        DrawText(p, page, r, text, align);
    });
}

// Drops the content and the recorded texts. The title, fonts and page settings stay as they are.
void TPageReport::Clear()
{
    bands_.clear();
    placed_.clear();
    placedTexts_.clear();
}

// ---------------------------------------------------------------- layout

namespace {

// The wrapped lines of a text in the width (an empty paragraph keeps its line).
QStringList WrapText(const QString &text, const QFont &font, QPaintDevice *device, double width)
{
    QStringList out;
    for (const QString &para : text.split(u'\n')) {
        if (para.isEmpty()) {
            out << QString();
            continue;
        }
        QTextLayout layout(para, font, device);
        layout.beginLayout();
        for (;;) {
            QTextLine tl = layout.createLine();
            if (!tl.isValid())
                break;
            // A framed cell narrower than its padding asks for a negative width, which is raised
            // to 1 here.
            tl.setLineWidth(std::max(1.0, width));
            out << para.mid(tl.textStart(), tl.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return out;
}

// The 3 mm are one above the text, one between text and rule, and one below the rule. PaintPage
// relies on this split when it places them.
double HeaderHeight(const QFont &font, QPaintDevice *device, double dotsPerMm) { return QFontMetricsF(font, device).height() + 3 * dotsPerMm; }

}  // namespace

// Sets what the page measurements depend on, so it has to run before LayOut or any reading of the
// paint rectangle.
void TPageReport::SetupPage(QPrinter &printer) const
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(Orientation);
    printer.setPageMargins(MarginsMm, QPageLayout::Millimeter);
    if (!DocName.isEmpty())
        printer.setDocName(DocName);
}

// Flows the bands down the pages without drawing. y is the next free position on the current page,
// and pages receives the total count. Measuring uses the printer's own metrics, so the result
// holds only for that printer and its current page setup.
std::vector<TPageReport::TPiece> TPageReport::LayOut(QPrinter &printer, int &pages) const
{
    // Dots per millimetre: a resolution of 254 dpi gives 10.
    const double dpm = printer.resolution() / 25.4;
    const QRectF paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const double headerH = HeaderHeight(HeaderFont, &printer, dpm);
    const double footerH = PageNumbers ? 6 * dpm : 0;
    // The origin is the top left of the printable area, not of the paper. BodyRect and PaintPage
    // compute the same rectangle, and the three must stay in step or pieces would run into the
    // header or footer.
    const QRectF body(0, headerH, paint.width(), std::max(1.0, paint.height() - headerH - footerH));

    std::vector<TPiece> pieces;
    int page = 0;
    double y = body.top();
    auto room = [&] { return body.bottom() - y; };
    auto next = [&] {
        ++page;
        y = body.top();
    };
    for (const TBand &b : bands_) {
        switch (b.Kind) {
        case TKind::Break:
            // A break moves on even from an untouched page, so two in a row leave a blank page
            // between them.
            next();
            break;
        case TKind::Space:
            y += b.HeightMm * dpm;
            // Space that runs over the bottom is not carried on: the next band starts at the very
            // top of the new page.
            if (y > body.bottom())
                next();
            break;
        case TKind::Drawing: {
            // A drawing is never split. It is cut to the body height, since a taller one would fit
            // on no page.
            const double h = std::min(b.HeightMm * dpm, body.height());
            if (h > room() + 0.5)
                next();
            TPiece piece;
            piece.Page = page;
            piece.Band = &b;
            piece.Rect = QRectF(body.left(), y, body.width(), h);
            pieces.push_back(std::move(piece));
            y += h;
            break;
        }
        case TKind::Text: {
            const QFontMetricsF fm(b.Font, &printer);
            const double lineH = fm.lineSpacing();
            QStringList lines = WrapText(b.Cells.value(0), b.Font, &printer, body.width());
            while (!lines.isEmpty()) {
                // With 100 dots left and lines of 30, three lines go here and the rest move on,
                // giving one piece for each page the text touches.
                int fit = int(std::floor((room() + 0.5) / lineH));
                if (fit <= 0) {
                    next();
                    // At least one line is taken even if it is taller than the body, otherwise the
                    // loop would never end.
                    fit = std::max(1, int(std::floor(body.height() / lineH)));
                }
                TPiece piece;
                piece.Page = page;
                piece.Band = &b;
                piece.Lines = lines.mid(0, fit);
                lines = lines.mid(fit);
                piece.Rect = QRectF(body.left(), y, body.width(), lineH * piece.Lines.size());
                y += piece.Rect.height();
                pieces.push_back(std::move(piece));
            }
            break;
        }
        // A row stays on one page, as high as its cell with the most lines. Cells that wrap to 1,
        // 3 and 2 lines of 40 dots with a padding of 8 give 3 * 40 + 16 = 136 dots. The result is
        // capped at the body height.
        case TKind::Row: {
            const QFontMetricsF fm(b.Font, &printer);
            const double lineH = fm.lineSpacing();
            const double pad = b.Frame ? 0.8 * dpm : 0;
            TPiece piece;
            piece.Band = &b;
            int most = 1;
            double x = body.left();
            for (int i = 0; i < b.Cells.size(); ++i) {
                const double w = b.Widths.value(i) * body.width();
                piece.CellLines << WrapText(b.Cells[i], b.Font, &printer, w - 2 * pad);
                most = std::max(most, int(piece.CellLines.last().size()));
                // Only the horizontal extent is known yet. Top and height are filled in below,
                // once all cells are wrapped and the page is settled.
                piece.CellRects << QRectF(x, 0, w, 0);
                x += w;
            }
            const double h = std::min(most * lineH + 2 * pad, body.height());
            if (h > room() + 0.5)
                next();
            piece.Page = page;
            piece.Rect = QRectF(body.left(), y, body.width(), h);
            for (QRectF &r : piece.CellRects) {
                // setTop keeps the bottom edge and so changes the height, which is why the height
                // is set after it.
                r.setTop(y);
                r.setHeight(h);
            }
            y += h;
            pieces.push_back(std::move(piece));
            break;
        }
        }
    }
    // A band that ends exactly at the bottom leaves no empty page behind.
    int last = page;
    // y still at the top means that nothing took up room on the last page, as when a closing space
    // ran over the bottom. A report that ends in an explicit break keeps its blank page.
    if (y <= body.top() && page > 0 && !bands_.empty() && bands_.back().Kind != TKind::Break)
        last = page - 1;
    // Placed boxes can extend the report: one on page index 4 makes five pages even if the bands
    // fill two. With no content at all the count is still 1.
    for (const TPlaced &pl : placed_)
        last = std::max(last, pl.Page);
    pages = last + 1;
    return pieces;
}

// Gives callers the body in printer dots, for working out positions before painting. It applies
// the report's page setup to the printer passed in.
QRectF TPageReport::BodyRect(QPrinter &printer) const
{
    SetupPage(printer);
    const double dpm = printer.resolution() / 25.4;
    const QRectF paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const double headerH = HeaderHeight(HeaderFont, &printer, dpm);
    const double footerH = PageNumbers ? 6 * dpm : 0;
    return QRectF(0, headerH, paint.width(), std::max(1.0, paint.height() - headerH - footerH));
}

// Runs the full layout and throws the pieces away, so the count agrees with what Paint would
// produce on the same printer.
int TPageReport::PageCount(QPrinter &printer)
{
    SetupPage(printer);
    int pages = 0;
    LayOut(printer, pages);
    return pages;
}

// Draws one line with the painter's current font and pen, so both must be set beforehand. Only
// horizontal alignment counts; the text sits at the top of the rectangle. In a rectangle from 0 to
// 100, a text 40 wide starts at 60 when right aligned and at 30 when centred.
void TPageReport::DrawText(QPainter &p, int page, const QRectF &rect, const QString &text, Qt::Alignment align)
{
    if (text.isEmpty())
        return;
    const QFontMetricsF fm(p.font(), p.device());
    const double w = std::min(rect.width(), fm.horizontalAdvance(text));
    double x = rect.left();
    if (align & Qt::AlignRight)
        x = rect.right() - w;
    else if (align & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - w) / 2;
    const QRectF drawn(x, rect.top(), w, fm.height());
    // drawText takes the baseline, hence the ascent. The half dot keeps a text whose box is
    // exactly its measured width, like the firm name, from being elided through rounding.
    p.drawText(QPointF(x, rect.top() + fm.ascent()), fm.elidedText(text, Qt::ElideRight, rect.width() + 0.5));
    // The record keeps the full text even when an elided form was drawn, with the rectangle
    // limited to the width available.
    placedTexts_.push_back(TPlacedText{page, drawn, text});
}

// Paints header, bands, placed boxes and page number, in that order, so placed boxes lie over the
// bands. The pieces must come from LayOut on the same printer with the same setup; pages serves
// only the page number.
void TPageReport::PaintPage(QPainter &p, QPrinter &printer, int page, int pages, const std::vector<TPiece> &pieces)
{
    const double dpm = printer.resolution() / 25.4;
    const QRectF paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRectF full(0, 0, paint.width(), paint.height());
    const double headerH = HeaderHeight(HeaderFont, &printer, dpm);
    const double footerH = PageNumbers ? 6 * dpm : 0;
    const QRectF body(0, headerH, full.width(), std::max(1.0, full.height() - headerH - footerH));

    // Header band: title at the left, the firm at the right, a rule under both. The firm keeps its
    // room; the title gives way.
    p.setFont(HeaderFont);
    p.setPen(HeaderColor);
    const QFontMetricsF hm(HeaderFont, &printer);
    // The firm gets at most half the width. On 2000 dots with a firm name of 500 and a gap of 30,
    // the title has 1470 and is elided beyond that.
    const double firmW = std::min(full.width() / 2, hm.horizontalAdvance(FirmName));
    const double gap = FirmName.isEmpty() ? 0 : 3 * dpm;
    DrawText(p, page, QRectF(0, dpm, full.width() - firmW - gap, hm.height()), Title, Qt::AlignLeft);
    DrawText(p, page, QRectF(full.width() - firmW, dpm, firmW, hm.height()), FirmName, Qt::AlignRight);
    p.setPen(QPen(HeaderColor, 0.3 * dpm));
    p.drawLine(QPointF(0, headerH - dpm), QPointF(full.width(), headerH - dpm));

    for (const TPiece &piece : pieces) {
        if (piece.Page != page)
            continue;
        const TBand &b = *piece.Band;
        p.save();
        // An exception from a drawing callback ends only its own piece. Because it is caught here,
        // restore still runs and the clip, pen and font do not leak into the next piece.
        try {
            switch (b.Kind) {
            case TKind::Drawing:
                p.setClipRect(piece.Rect);
                if (b.Draw)
                    b.Draw(p, piece.Rect, dpm);
                break;
            case TKind::Text: {
                p.setFont(b.Font);
                p.setPen(b.Color);
                const double lineH = QFontMetricsF(b.Font, &printer).lineSpacing();
                double y = piece.Rect.top();
                for (const QString &line : piece.Lines) {
                    DrawText(p, page, QRectF(piece.Rect.left(), y, piece.Rect.width(), lineH), line, b.Align);
                    y += lineH;
                }
                break;
            }
            case TKind::Row: {
                p.setFont(b.Font);
                const double lineH = QFontMetricsF(b.Font, &printer).lineSpacing();
                const double pad = b.Frame ? 0.8 * dpm : 0;
                for (int i = 0; i < piece.CellRects.size(); ++i) {
                    const QRectF cell = piece.CellRects[i];
                    if (b.Frame) {
                        // The frame and the text use different pens, so both are set again for
                        // each cell.
                        p.setPen(QPen(Qt::black, 0.2 * dpm));
                        p.setBrush(Qt::NoBrush);
                        p.drawRect(cell);
                    }
                    p.setPen(b.Color);
                    double y = cell.top() + pad;
                    for (const QString &line : piece.CellLines.value(i)) {
                        // Drops the lines that do not fit, which happens when LayOut capped the
                        // row at the body height.
                        if (y + lineH > cell.bottom() + 0.5)
                            break;
                        DrawText(p, page, QRectF(cell.left() + pad, y, cell.width() - 2 * pad, lineH), line, Qt::AlignLeft);
                        y += lineH;
                    }
                }
                break;
            }
            case TKind::Space:
            case TKind::Break:
                break;
            }
        } catch (...) {
            LogCaught("TPageReport::PaintPage");
        }
        p.restore();
    }

    for (const TPlaced &pl : placed_) {
        if (pl.Page != page || !pl.Draw)
            continue;
        // A fraction of (0.5, 0, 0.5, 0.25) on a body of 2000 by 2800 dots gives a box of 1000 by
        // 700 in the upper right.
        const QRectF box(body.left() + pl.Fraction.left() * body.width(), body.top() + pl.Fraction.top() * body.height(), pl.Fraction.width() * body.width(),
                         pl.Fraction.height() * body.height());
        p.save();
        try {
            // Clipping to the body keeps placed content off the header and footer. The callback
            // still receives the whole box, so its scale does not change when part is cut off.
            p.setClipRect(box.intersected(body));
            pl.Draw(p, box, dpm);
        } catch (...) {
            LogCaught("TPageReport::PaintPage");
        }
        p.restore();
    }

    if (PageNumbers) {
        QFont foot = PageFont(QStringLiteral("Segoe UI"), 8);
        p.setFont(foot);
        p.setPen(Qt::black);
        const QString number = pages > 1 ? QStringLiteral("%1 / %2").arg(page + 1).arg(pages) : QString::number(page + 1);
        DrawText(p, page, QRectF(0, full.bottom() - QFontMetricsF(foot, &printer).height(), full.width(), footerH), number, Qt::AlignRight);
    }
}

// Returns the number of pages painted, or 0 when painting could not begin or end. Layout comes
// before the first page because each page number shows the total.
int TPageReport::Paint(QPrinter &printer)
{
    SetupPage(printer);
    placedTexts_.clear();
    int pages = 0;
    const std::vector<TPiece> pieces = LayOut(printer, pages);
    QPainter p;
    if (!p.begin(&printer)) {
        ProgramLog().error("page report \"{}\": the printer could not be painted on ({})", Title.toStdString(), printer.outputFileName().toStdString());
        return 0;
    }
    for (int page = 0; page < pages; ++page) {
        // begin already opens the first page, so newPage is called only from the second on. If it
        // fails at index 2, two pages are done and 2 is returned.
        if (page > 0 && !printer.newPage()) {
            ProgramLog().error("page report \"{}\": no new page after page {}", Title.toStdString(), page);
            p.end();
            return page;
        }
        PaintPage(p, printer, page, pages, pieces);
    }
    return p.end() ? pages : 0;
}

// The dialog may ask for painting several times, and each request runs a full Paint with a new
// layout, so drawing callbacks must be repeatable. The printer is declared before the dialog and
// therefore outlives it.
int TPageReport::Preview(QWidget *parent, const QString &caption)
{
    QPrinter printer(QPrinter::HighResolution);
    SetupDefaultPrinter(printer);
    SetupPage(printer);
    QPrintPreviewDialog dlg(&printer, parent);
    dlg.setObjectName(QStringLiteral("PageReportPreview"));
    dlg.setWindowTitle(caption);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [this](QPrinter *pr) { Paint(*pr); });
    return ExecModal(dlg);
}

TPageReport::TPrintOutcome TPageReport::Print(QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    SetupDefaultPrinter(printer);
    // Applied after the default setup so that the report's own page size, orientation and margins
    // win.
    SetupPage(printer);
    if (!ChoosePrintFile(printer, parent))
        return TPrintOutcome::Declined;
    return Paint(printer) > 0 ? TPrintOutcome::Printed : TPrintOutcome::Failed;
}

// Succeeds only if at least one page was painted and the file on disk is not empty. The size is
// read after Paint has ended the painter, since the PDF is not complete before that.
bool TPageReport::WritePdf(const QString &file)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    const bool painted = Paint(printer) > 0;
    return painted && QFileInfo(file).size() > 0;
}
