/*
 * Turns a text file into printed pages. PreviewTextReport fills a form, and Preview opens a dialog
 * whose paint requests run Print. Print takes the lines from ReadLines, which decodes, filters and
 * converts them, then fits the font, wraps the lines and paints page by page. The file is read
 * again at every paint request, so it must stay in place while the preview is open. Layout is
 * computed in printer pixels, so page size and margins are set before anything is measured.
 */
#include "reports/DiagReportForm.h"

#include "core/Log.h"
#include "platform/TextCodec.h"
#include "widgets/WidgetSeam.h"
#include "core/Helpers.h"
#include "core/ResText.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr QChar kEmDash(0x2014);  // code 151 of Windows-1251
constexpr QChar kBrokenBar(0x00A6);  // code 0xA6
constexpr QChar kNotSign(0x00AC);  // code 0xAC
constexpr int kMaxLine = 255;

}  // namespace

QString ConvertFrameLine(const QString &line)
{
    QString s = line;
    // A hyphen inside a word or a number ("ДС-2", "ТЭЦ-1", "10-20") is text, not a frame line.
    auto hyphen = [&line](int i) {
        return line[i] == u'-' && i > 0 && i + 1 < line.size() && line[i - 1].isLetterOrNumber() && line[i + 1].isLetterOrNumber();
    };
    for (int i = 0; i < s.size(); ++i) {
        // The line is converted in place from left to right: s[i + 1] is still an original
        // character, while s[i - 1] is already converted. The hyphen test reads the untouched
        // line.
        const bool dashNext = i + 1 < s.size() && s[i + 1] == u'-' && !hyphen(i + 1);
        const QChar ch = s[i];
        if (ch == u'-' && hyphen(i)) {
            continue;
        } else if (ch == u'-' || ch == kNotSign) {
            s[i] = kEmDash;
        } else if (ch == kBrokenBar) {
            s[i] = u'|';
        } else if ((ch == u'T' || ch == u'L') && dashNext) {
            s[i] = kEmDash;
        } else if (ch == u'+') {
            // "+---+---+" becomes a bar, seven em dashes and a bar: the first plus has nothing
            // before it, the middle one stands between a converted dash and a coming one, the last
            // has no dash after it. A plus before a dash but after some other character stays, as
            // in "a+--".
            if (!dashNext || i == 0 || s[i - 1] == u' ')
                s[i] = u'|';
            else if (s[i - 1] == kEmDash)
                s[i] = kEmDash;
        }
    }
    return s;
}

TDiagReportForm::TDiagReportForm(QObject *owner) : QObject(owner)
{
    Caption = LoadResText(9001);
    FirmName = QStringLiteral("Keltor");
    try {
        SetProgramDir();
    } catch (...) {
        LogCaught("TDiagReportForm::TDiagReportForm");
    }
}

QStringList TDiagReportForm::ReadLines()
{
    NeedMore = true;
    QStringList out;
    try {
        RestoreProgramDir();
    } catch (...) {
        LogCaught("TDiagReportForm::ReadLines");
    }
    QFile f(FileName);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray data = f.readAll();
        qsizetype pos = 0;
        while (pos < data.size()) {
            // A last line without a line feed runs to the end of the data, and pos then passes the
            // size and ends the loop. A file that ends in a line feed gives no extra empty line.
            qsizetype end = data.indexOf('\n', pos);
            const bool last = end < 0;
            if (last)
                end = data.size();
            QByteArray raw = data.mid(pos, end - pos);
            if (raw.endsWith('\r'))
                raw.chop(1);
            pos = end + 1;
            // A carriage return right after the line feed belongs to that line end.
            if (!last && pos < data.size() && data[pos] == '\r')
                ++pos;
            // The cut is made on bytes before decoding, which is exact because Windows-1251 has
            // one byte per character. Text past the limit is dropped, not wrapped.
            const QString line = AnsiToString(raw.left(kMaxLine));
            if (RawText) {
                out << QStringLiteral("   ") + line;
                continue;
            }
            if (line.isEmpty() || line[0] == QChar(12))
                continue;
            out << QStringLiteral("   ") + ConvertFrameLine(line);
        }
    }
    NeedMore = false;
    lines_ = out;
    return out;
}

void TDiagReportForm::Print(QPrinter &printer)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // The right margin keeps the header rule, the firm name and the text off the paper's edge.
    printer.setPageMargins(QMarginsF(20, 5, 10, 3), QPageLayout::Millimeter);
    const QStringList lines = ReadLines();
    QPainter p;
    if (!p.begin(&printer))
        return;
    // The painter's origin is the corner of the printable area, so the rectangle is moved to start
    // at 0,0.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution()).translated(-printer.pageLayout().paintRectPixels(printer.resolution()).topLeft());
    const double mm = printer.resolution() / 25.4;

    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPointSizeF(12);
    titleFont.setBold(true);
    QFont firmFont(QStringLiteral("Arial"));
    firmFont.setPointSizeF(10);
    firmFont.setBold(true);
    QFont memoFont(QStringLiteral("Lucida Console"));
    // Should the named font be absent, the substitute must still have equal character widths, or
    // the table columns would not line up.
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setPointSizeF(12);
    QFont footFont(QStringLiteral("Arial"));
    footFont.setPointSizeF(9);

    // The margins leave 180 x 289 mm of an A4 sheet; less header and footer, the body is 273 mm
    // high.
    const double headerH = 10 * mm, footerH = 6 * mm;
    const QRectF body(page.left(), page.top() + headerH, page.width(), page.height() - headerH - footerH);

    // A text table is only readable with its rows whole: when the widest line does not fit the
    // page at the memo's size, the memo's font shrinks until it does (not below 7 pt); what is
    // still wider wraps.
    double widest = 0;
    {
        const QFontMetricsF full(memoFont, &printer);
        for (const QString &line : lines)
            widest = std::max(widest, full.horizontalAdvance(line));
    }
    if (widest > body.width())
        memoFont.setPointSizeF(std::max(7.0, std::floor(memoFont.pointSizeF() * body.width() / widest * 10) / 10));

    // Word-wrapped lines of the memo, laid out once, then spread over the pages.
    std::vector<QString> wrapped;
    const QFontMetricsF fm(memoFont, &printer);
    for (const QString &line : lines) {
        QTextLayout layout(line, memoFont, &printer);
        layout.beginLayout();
        for (;;) {
            QTextLine tl = layout.createLine();
            if (!tl.isValid())
                break;
            // The width decides where the line breaks, so the text range is read only after it is
            // set.
            tl.setLineWidth(body.width());
            wrapped.push_back(line.mid(tl.textStart(), tl.textLength()));
        }
        layout.endLayout();
        if (line.isEmpty())
            wrapped.push_back(QString());
    }
    const double lineH = fm.lineSpacing();
    const int perPage = std::max(1, int(body.height() / lineH));
    // Rounded up: 101 lines at 50 a page make 3 pages. A report without lines still gets one page,
    // with its header and number.
    const int pages = std::max(1, int((wrapped.size() + size_t(perPage) - 1) / size_t(perPage)));
    for (int pg = 0; pg < pages; ++pg) {
        if (pg > 0)
            printer.newPage();
        // Header: two thin rules, the title at the left, the firm at the right.
        p.setPen(QPen(Qt::black, 0.3 * mm));
        p.drawLine(QPointF(page.left(), page.top()), QPointF(page.right(), page.top()));
        p.drawLine(QPointF(page.left(), page.top() + headerH - mm), QPointF(page.right(), page.top() + headerH - mm));
        const QRectF headRect(page.left(), page.top(), page.width(), headerH - mm);
        p.setFont(titleFont);
        p.setPen(Qt::red);
        p.drawText(headRect, Qt::AlignLeft | Qt::AlignVCenter, ReportTitle);
        p.setFont(firmFont);
        p.setPen(Qt::blue);
        p.drawText(headRect, Qt::AlignRight | Qt::AlignVCenter, FirmName);
        // The memo.
        p.setFont(memoFont);
        p.setPen(Qt::black);
        double y = body.top();
        for (int i = pg * perPage; i < std::min(int(wrapped.size()), (pg + 1) * perPage); ++i) {
            p.drawText(QRectF(body.left(), y, body.width(), lineH), MemoAlignment | Qt::AlignTop, wrapped[size_t(i)]);
            y += lineH;
        }
        // Footer: the page number at the right.
        p.setFont(footFont);
        p.drawText(QRectF(page.left(), page.bottom() - footerH, page.width(), footerH), Qt::AlignRight | Qt::AlignBottom, QString::number(pg + 1));
    }
    p.end();
}

int TDiagReportForm::Preview(QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    SetupDefaultPrinter(printer);
    QPrintPreviewDialog dlg(&printer, parent);
    dlg.setObjectName(QStringLiteral("DiagReportPreview"));
    dlg.setWindowTitle(Caption);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [this](QPrinter *pr) { Print(*pr); });
    return ExecModal(dlg);
}

void PreviewTextReport(const QString &fileName, QWidget *parent)
{
    TDiagReportForm form;
    form.FileName = fileName;
    Delay(200);
    // An exception from the preview is logged here, so the second wait and the return to the
    // program directory still take place.
    try {
        form.Preview(parent);
    } catch (...) {
        LogCaught("PreviewTextReport");
    }
    Delay(200);
    try {
        RestoreProgramDir();
    } catch (...) {
        LogCaught("PreviewTextReport");
    }
}
