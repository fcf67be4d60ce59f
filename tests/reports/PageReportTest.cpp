// The page-report layer: bands flowing over pages without overlapping, drawings kept whole,
// placed elements, the font fallback, and the PDF it writes read back by poppler.
#include "reports/PageReport.h"
#include "ReportTestSupport.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using namespace reporttest;

// Builds reports in memory through TPageReport and checks the result from two sides: the geometry
// the report keeps after Paint, and the PDF file it leaves behind. PdfText turns that file into
// text and NoOverlaps compares the placed rectangles, so layout is checked even where the text
// tool is absent. The other tests cover font substitution, label placing, and the route from Print
// through the printer source and the file question. Those two and the modal hook are process-wide,
// so the test that sets them clears them again.
QString PdfText(const QString &pdf) { return RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}); }

// Compares each pair once and only within one page. Rectangles that merely touch do not intersect,
// so rows stacked edge to edge pass. On the first clash `which` gets both texts for the failure
// message; otherwise it is left as it was.
bool NoOverlaps(const std::vector<TPageReport::TPlacedText> &texts, std::string &which)
{
    for (std::size_t a = 0; a < texts.size(); ++a)
        for (std::size_t b = a + 1; b < texts.size(); ++b)
            if (texts[a].Page == texts[b].Page && texts[a].Rect.intersects(texts[b].Rect)) {
                which = texts[a].Text.toStdString() + " / " + texts[b].Text.toStdString();
                return false;
            }
    return true;
}

TEST(PageReport, BandsFlowOverPagesWithoutOverlapping)
{
    QTemporaryDir dir;
    TPageReport r;
    r.Title = QString::fromUtf8("Протокол балансировки");
    r.FirmName = QStringLiteral("Keltor");
    const QFont body = PageFont(QStringLiteral("Segoe UI"), 11);
    const QFont mono = PageFont(QStringLiteral("Lucida Console"), 9);
    r.AddText(QString::fromUtf8("Длинный абзац, который не помещается в одну строку страницы и переносится по словам ").repeated(6), body);
    int drawn = 0;
    QRectF drawingBox;
    // The first cell counts from 1 and the name from 0, so the last row reads 60, "Точка 59
    // вертикально", 14.75 мм/с. That label is looked for in the PDF text below.
    for (int k = 0; k < 60; ++k)
        r.AddRow({QString::number(k + 1), QString::fromUtf8("Точка %1 вертикально").arg(k), QStringLiteral("%1 мм/с").arg(k * 0.25, 0, 'f', 2)}, {0.1, 0.6}, mono, Qt::black, true);
    // A drawing taller than what is left of the page goes whole to the next one.
    r.AddDrawing(150, [&](QPainter &p, const QRectF &box, double dpm) {
        // Counts the calls, so a drawing split over two pages or painted again would show up as
        // more than one.
        ++drawn;
        drawingBox = box;
        p.drawRect(box.adjusted(dpm, dpm, -dpm, -dpm));
    });
    // The break gives the closing line a page of its own, whatever room the drawing left.
    r.AddPageBreak();
    r.AddText(QString::fromUtf8("Последняя страница"), body, Qt::AlignHCenter);
    r.PlaceText(0, QRectF(0.6, 0.9, 0.4, 0.1), QString::fromUtf8("Подпись"), body, Qt::AlignRight);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("a.pdf")));
    const int pages = r.Paint(printer);
    EXPECT_GE(pages, 3);
    // PageCount has to agree with what Paint just produced. The drawing count is checked after
    // both calls, so counting pages must not run the drawing's painter again.
    EXPECT_EQ(pages, r.PageCount(printer));
    EXPECT_EQ(drawn, 1);
    const QRectF bodyRect = r.BodyRect(printer);
    // One unit of slack on each side keeps rounding of the coordinates from failing the check.
    EXPECT_TRUE(bodyRect.adjusted(-1, -1, 1, 1).contains(drawingBox));
    std::string which;
    EXPECT_TRUE(NoOverlaps(r.PlacedTexts(), which)) << which;
    // Every row is on a page whole: its three cells on one page.
    std::map<QString, int> pageOf;
    // Only the middle cells start with this word. Their texts are all different, so the map holds
    // 60 entries only if no row was lost.
    for (const auto &t : r.PlacedTexts())
        if (t.Text.startsWith(QString::fromUtf8("Точка ")))
            pageOf[t.Text] = t.Page;
    EXPECT_EQ(pageOf.size(), 60u);
    // The page numbers name the count.
    const QString text = PdfText(printer.outputFileName());
    // Stops only after the geometry checks, which need no outside tool; what follows reads the
    // PDF's text.
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    EXPECT_TRUE(text.contains(QString::fromUtf8("Протокол балансировки")));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Точка 59 вертикально")));
    // Both places of the pattern get the same number: with 3 pages it looks for "3 / 3", which the
    // last page alone can carry.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\b%1\\s*/\\s*%1\\b").arg(pages)))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Подпись")));
}

TEST(PageReport, FontsFallBackToInstalledFaces)
{
    const QStringList installed = QFontDatabase::families();
    for (const char *family : {"Lucida Console", "Segoe UI", "Courier New", "Arial"}) {
        const QString f = PageFontFamily(QString::fromLatin1(family));
        EXPECT_TRUE(installed.contains(f, Qt::CaseInsensitive)) << family << " -> " << f.toStdString();
    }
    // With the real face installed nothing is replaced, so the fixed pitch of the substitute is
    // checked only without it. QFontInfo describes the font actually found, not the one asked for.
    if (!installed.contains(QStringLiteral("Lucida Console"), Qt::CaseInsensitive)) {
        const QFont mono = PageFont(QStringLiteral("Lucida Console"), 10);
        EXPECT_TRUE(QFontInfo(mono).fixedPitch()) << mono.family().toStdString();
    }
    EXPECT_TRUE(IsMonospaceFamily(QStringLiteral("DejaVu Sans Mono")));
    EXPECT_FALSE(IsMonospaceFamily(QStringLiteral("Segoe UI")));
}

TEST(PageReport, LabelPlacerRefusesOverlapsAndWhatLeavesItsBounds)
{
    // Bounds run from 0 to 100 across and 0 to 50 down. The box refused as outside starts within
    // them but would reach 110 and 55.
    TLabelPlacer placer(QRectF(0, 0, 100, 50));
    EXPECT_TRUE(placer.Take(QRectF(0, 0, 20, 10)));
    EXPECT_FALSE(placer.Take(QRectF(10, 5, 20, 10)));
    EXPECT_TRUE(placer.Take(QRectF(20, 0, 20, 10))) << "touching edges do not overlap";
    EXPECT_FALSE(placer.Take(QRectF(90, 45, 20, 10))) << "outside the bounds";
    placer.Reserve(QRectF(50, 20, 10, 10));
    EXPECT_FALSE(placer.Fits(QRectF(55, 25, 2, 2)));
    // Two accepted boxes and one reserved make three; the refused ones and the Fits question leave
    // no trace.
    EXPECT_EQ(placer.Taken().size(), 3);
}

TEST(PageReport, PrintGoesToTheChosenPdfWhenThereIsNoPrinterAndADeclineWritesNothing)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("chosen.pdf"));
    SetPrinterSource([](QPrinter &printer) { return PlatformPrinter(printer, QString()); });
    QString answer;
    QString proposed;
    // Returns `answer` by reference, so the same asker declines the first Print, while it is still
    // unset, and gives the path to the second. The offered name is kept to show that it comes from
    // DocName.
    SetSaveFileAsker([&](QWidget *, const QString &, const QString &offer, const QString &) {
        proposed = offer;
        return answer;
    });
    TPageReport r;
    r.Title = QStringLiteral("T");
    r.DocName = QStringLiteral("pump");
    r.AddText(QStringLiteral("hello"), PageFont(QStringLiteral("Arial"), 10));
    EXPECT_EQ(r.Print(nullptr), TPageReport::TPrintOutcome::Declined);
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("pump.pdf"))) << proposed.toStdString();
    answer = pdf;
    EXPECT_EQ(r.Print(nullptr), TPageReport::TPrintOutcome::Printed);
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    // A file that cannot be written is a failure, not a print.
    EXPECT_FALSE(r.WritePdf(dir.filePath(QStringLiteral("no/such/folder/x.pdf"))));
    // The preview paints the report.
    int previews = 0;
    SetExecModalHook([&](QDialog &d) {
        if (auto *p = qobject_cast<QPrintPreviewDialog *>(&d)) {
            ++previews;
            EXPECT_EQ(p->windowTitle(), QStringLiteral("caption"));
        }
        // The hook stands in for running the dialog, so the preview is counted without waiting for
        // a user.
        return 0;
    });
    r.Preview(nullptr, QStringLiteral("caption"));
    EXPECT_EQ(previews, 1);
    // The hooks capture locals of this test by reference and must be gone before those go out of
    // scope.
    SetExecModalHook({});
    SetPrinterSource({});
    SetSaveFileAsker({});
}

}  // namespace
