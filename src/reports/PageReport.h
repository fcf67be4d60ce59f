#pragma once
// Printed page reports: the one layer the program's own printouts are made on (pump
// characteristics, balancing reports, the wavelet page). A report is a list of bands laid down
// on A4 pages from the top: text (wrapped to the page, split between pages line by line), table
// rows (one cell per column, wrapped in its column, the row kept whole), drawings of a given
// height (graphs, kept whole: one that does not fit goes to the next page), spaces and page
// breaks. Every page carries a header band (title at the left, firm at the right, a rule under
// them) and, when asked, the page number in a footer band. Elements can also be placed at a
// fixed place of a page's body (fractions of its width and height), e.g. a graph where the user
// put it on the page model. Bands never overlap; every text drawn is recorded with its rectangle
// (PlacedTexts), so tests and callers can check that no two overlap.
//
// Output goes through the printer seam of the widget library: Preview shows Qt's print preview,
// Print prints on the program's printer, or, when the system has none, into a PDF file the
// user picks; WritePdf writes a file directly. Units: millimetres for the caller, the printer's
// device pixels inside (a drawing gets its rectangle and the dots per millimetre).
//
// Fonts: PageFont takes the family asked for when it is installed, else the installed
// monospace face for fixed-pitch families ("Lucida Console", "Courier New", "Consolas") and the
// installed sans face for the rest ("Segoe UI", "Arial", "Tahoma", ...).
//
//     TPageReport r;
//     r.Title = "Рабочие характеристики насоса";
//     r.AddText("Агрегат 1", PageFont("Segoe UI", 11, true));
//     r.AddRow({"N", "Q", "H"}, {0.2, 0.4, 0.4}, PageFont("Lucida Console", 9));
//     r.AddDrawing(120, [](QPainter &p, const QRectF &box, double dotsPerMm) { ... });
//     r.Preview(parent, caption);   // or r.Print(parent), r.WritePdf(file)
#include <QColor>
#include <QFont>
#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;

// The family when installed; otherwise the installed monospace or sans face (see above).
QString PageFontFamily(const QString &family);
// A font of that family (resolved by PageFontFamily), size in points.
QFont PageFont(const QString &family, double pointSize, bool bold = false);
// True for the families a report means as fixed pitch.
bool IsMonospaceFamily(const QString &family);

// Keeps the rectangles of labels already drawn: a new label is taken only where it overlaps
// none of them (and, with bounds, lies inside them). Graph code asks before it draws a label.
class TLabelPlacer {
public:
    TLabelPlacer() = default;
    explicit TLabelPlacer(const QRectF &bounds) : bounds_(bounds) {}
    bool Fits(const QRectF &rect) const;
    // True, and the rectangle kept, when it fits.
    bool Take(const QRectF &rect);
    // Keeps the rectangle whatever it overlaps (a label that must be drawn).
    void Reserve(const QRectF &rect) { taken_ << rect; }
    const QList<QRectF> &Taken() const { return taken_; }

private:
    QRectF bounds_;
    QList<QRectF> taken_;
};

// Draws into the rectangle of the printer's device; dotsPerMm converts millimetres.
using TPageDrawing = std::function<void(QPainter &painter, const QRectF &box, double dotsPerMm)>;

class TPageReport {
public:
    // Page set-up (A4).
    QString Title;       // header band, left
    QString FirmName;    // header band, right
    QString DocName;     // the printer's document name (the PDF file name offered)
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    QMarginsF MarginsMm{15, 10, 10, 10};
    bool PageNumbers = true;
    QFont HeaderFont = PageFont(QStringLiteral("Segoe UI"), 11, true);
    QColor HeaderColor = QColor(0, 0, 128);

    // Bands, in the order they go down the page.
    // Text: lines split at '\n', each wrapped to the body's width.
    void AddText(const QString &text, const QFont &font, Qt::Alignment align = Qt::AlignLeft, const QColor &color = Qt::black);
    // One table row: cells[i] in a column of widths[i] (fractions of the body's width; missing
    // widths share what is left), each wrapped in its column; the row's height is its highest cell.
    void AddRow(const QStringList &cells, const QList<double> &widths, const QFont &font, const QColor &color = Qt::black, bool frame = false);
    // A drawing of that height (millimetres; cut to a page body), as wide as the body.
    void AddDrawing(double heightMm, TPageDrawing draw);
    void AddSpace(double mm);
    void AddPageBreak();
    // An element at a fixed place of page `page` (0-based) of the body: fractions of its width
    // and height. Drawn after the bands of that page; the page exists even when the bands end
    // earlier.
    void Place(int page, const QRectF &fraction, TPageDrawing draw);
    // Text at a fixed place (fractions of the body), wrapped inside its rectangle.
    void PlaceText(int page, const QRectF &fraction, const QString &text, const QFont &font, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop, const QColor &color = Qt::black);
    // One line of text in a rectangle of the body given in millimetres from its top-left corner,
    // aligned in it and never wrapped (a longer text grows out of the rectangle on the side the
    // alignment leaves free). A face taller than the rectangle (a fallback for the family asked
    // for) is drawn smaller until it fits the rectangle's height.
    void PlaceLabel(int page, const QRectF &mm, const QString &text, const QFont &font, Qt::Alignment align = Qt::AlignLeft, const QColor &color = Qt::black);
    void Clear();
    bool IsEmpty() const { return bands_.empty() && placed_.empty(); }

    // Sets the printer to the report's page (A4, orientation, margins, document name).
    void SetupPage(QPrinter &printer) const;
    // Lays the report out for the printer and paints every page; the number of pages painted
    // (0 when the printer could not be painted on).
    int Paint(QPrinter &printer);
    // The number of pages the report takes on that printer (laid out, nothing painted).
    int PageCount(QPrinter &printer);
    // The body of a page (below the header, above the footer) in the printer's device pixels,
    // with the report's page set on the printer.
    QRectF BodyRect(QPrinter &printer) const;
    // Qt's print preview of the report through ExecModal; its result.
    int Preview(QWidget *parent, const QString &caption);
    // Prints on the program's printer; with no system printer into a PDF file the user picks.
    // Failed: nothing could be printed (the reason in the log; the caller tells the user).
    enum class TPrintOutcome { Printed, Declined, Failed };
    TPrintOutcome Print(QWidget *parent);
    // Writes the report as a PDF file; false when the file could not be written.
    bool WritePdf(const QString &file);

    // The texts of the last Paint with their rectangles (device pixels) and pages.
    struct TPlacedText {
        int Page = 0;
        QRectF Rect;
        QString Text;
    };
    const std::vector<TPlacedText> &PlacedTexts() const { return placedTexts_; }

private:
    enum class TKind { Text, Row, Drawing, Space, Break };
    struct TBand {
        TKind Kind = TKind::Space;
        QStringList Cells;
        QList<double> Widths;
        QFont Font;
        QColor Color;
        Qt::Alignment Align = Qt::AlignLeft;
        bool Frame = false;
        double HeightMm = 0;
        TPageDrawing Draw;
    };
    struct TPlaced {
        int Page = 0;
        QRectF Fraction;
        TPageDrawing Draw;
    };
    // One laid-out piece: a band (or a part of a text band) at its place on its page.
    struct TPiece {
        int Page = 0;
        QRectF Rect;
        const TBand *Band = nullptr;
        QStringList Lines;             // text: the wrapped lines of this piece
        QList<QStringList> CellLines;  // row: the wrapped lines of each cell
        QList<QRectF> CellRects;
    };
    std::vector<TPiece> LayOut(QPrinter &printer, int &pages) const;
    void PaintPage(QPainter &p, QPrinter &printer, int page, int pages, const std::vector<TPiece> &pieces);
    void DrawText(QPainter &p, int page, const QRectF &rect, const QString &text, Qt::Alignment align);

    std::vector<TBand> bands_;
    std::vector<TPlaced> placed_;
    std::vector<TPlacedText> placedTexts_;
};
