// The text report: the bytes of "report.txt", how BeginReport chooses and falls back, the
// preview's reading of a text file and its frame characters.
#include "reports/DiagReportForm.h"
#include "reports/Report.h"
#include "ReportTestSupport.h"
#include "core/Settings.h"

#include <algorithm>
#include <QImage>
#include <QPrintPreviewDialog>

namespace {

using namespace reporttest;

class TextReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        saved_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        QDir().mkpath(dir_.filePath(QStringLiteral("INI")));
        OpenMainIni(dir_.filePath(QStringLiteral("INI/")));
        ReportDocumentDir = dir_.filePath(QStringLiteral("docs"));
        OpenReportDocument = [this](const QString &f) {
            opened_ << f;
            return true;
        };
        SetExecModalHook([this](QDialog &d) {
            if (auto *p = qobject_cast<QPrintPreviewDialog *>(&d))
                previews_ << p->windowTitle();
            return 0;
        });
    }
    void TearDown() override
    {
        delete CurReport;
        CurReport = nullptr;
        SetExecModalHook({});
        OpenReportDocument = {};
        ReportDocumentDir.clear();
        CloseMainIni();
        QDir::setCurrent(saved_);
    }
    QString ReportFile() const { return dir_.filePath(QStringLiteral("report.txt")); }
    void CopyTemplate(const QString &base)
    {
        for (const char *ext : {".dotx", ".ott"})
            QFile::copy(ShippedIniDir() + base + QLatin1String(ext), IniDir + base + QLatin1String(ext));
    }

    QTemporaryDir dir_;
    QString saved_;
    QStringList opened_, previews_;
};

TEST_F(TextReport, WriteLineEndsWithLineFeedThenCarriageReturnInWindows1251)
{
    TScriptedPrinter printer(true);
    TMessageRecorder messages;
    TQRReport r;
    ASSERT_TRUE(r.Open(0, QString(), nullptr));
    r.WriteLine(QStringLiteral("abc"));
    r.WriteText(QStringLiteral("Ток"));
    r.WriteText(QStringLiteral(" 5"));
    r.WriteLine(QString());
    r.Close();
    EXPECT_EQ(r.FileHandle, -1);
    EXPECT_EQ(ReadAll(ReportFile()), QByteArray("abc\n\r\xd2\xee\xea 5\n\r"));
    // A second report truncates the file.
    ASSERT_TRUE(r.Open(0, QString(), nullptr));
    r.WriteLine(QStringLiteral("x"));
    r.Close();
    EXPECT_EQ(ReadAll(ReportFile()), QByteArray("x\n\r"));
    EXPECT_THROW(r.AddTable(1, 1, 1, *std::make_unique<QVariant>()), EReportError);
}

// How BeginReport chooses the writer and falls back to the text report; what EndReport shows.
TEST_F(TextReport, BeginReportChoosesTheWriterAndFallsBackToTheTextReport)
{
    const QString noPrinter = QStringLiteral("Не указан принтер по умолчанию или принтер не установлен !");
    struct TCase {
        const char *Name;
        int ReportInWord;
        bool TemplateThere;
        bool Printer;
        bool Result;
        const char *Writer;  // type of CurReport afterwards
        int Kind;
        int Messages;        // messages shown up to the end of the report
        int Previews;
        int Documents;
    } cases[] = {
        {"text", 0, true, true, true, "TQRReport", 0, 0, 1, 0},
        {"word", 1, true, true, true, "TWordReport", 1, 0, 0, 1},
        {"writer", 2, true, true, true, "TOOReport", 2, 0, 0, 1},
        // Any other setting is the text report, and so gets its preview.
        {"other kind", 7, true, true, true, "TQRReport", 0, 0, 1, 0},
        // No template: the template message, then the text report.
        {"word without template", 1, false, true, true, "TQRReport", 0, 1, 1, 0},
        {"writer without template", 2, false, true, true, "TQRReport", 0, 1, 1, 0},
        // No printer: the report is written and previewed all the same, without a word.
        {"no printer", 0, true, false, true, "TQRReport", 0, 0, 1, 0},
        // A document needs no printer.
        {"word without printer", 1, true, false, true, "TWordReport", 1, 0, 0, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        MainIni->WriteInteger(QStringLiteral("View"), QStringLiteral("ReportInWord"), c.ReportInWord);
        for (const char *ext : {".dotx", ".ott"})
            QFile::remove(IniDir + QStringLiteral("empty") + QLatin1String(ext));
        if (c.TemplateThere)
            CopyTemplate(QStringLiteral("empty"));
        TScriptedPrinter printer(c.Printer);
        TMessageRecorder messages;
        opened_.clear();
        previews_.clear();
        QDir::setCurrent(dir_.path());
        QFile::remove(ReportFile());

        EXPECT_EQ(BeginReport(QString(), nullptr), c.Result);
        ASSERT_NE(CurReport, nullptr);
        const char *type = dynamic_cast<TWordReport *>(CurReport) ? "TWordReport" : dynamic_cast<TOOReport *>(CurReport) ? "TOOReport" : "TQRReport";
        EXPECT_STREQ(type, c.Writer);
        EXPECT_EQ(CurReport->Kind, c.Kind);
        // Callers end only a report that began.
        if (c.Result) {
            CurReport->WriteLine(QStringLiteral("Строка"));
            EndReport();
        }
        EXPECT_EQ(messages.Messages.size(), c.Messages) << messages.Messages.join(u'|').toStdString();
        EXPECT_FALSE(messages.Messages.contains(noPrinter));
        if (!c.TemplateThere)
            EXPECT_TRUE(messages.Messages.value(0).startsWith(QStringLiteral("Файл шаблона ") + IniDir + QStringLiteral("empty")));
        EXPECT_EQ(previews_.size(), c.Previews);
        EXPECT_EQ(opened_.size(), c.Documents);
        if (c.Result && c.Kind == 0)
            EXPECT_EQ(ReadAll(ReportFile()), QByteArray("\xd1\xf2\xf0\xee\xea\xe0\n\r"));
        // The writer lives on after EndReport, until the next report.
        EXPECT_NE(CurReport, nullptr);
    }
}

TEST(FrameLines, TableCharactersBecomeDrawnLines)
{
    const QChar dash(0x2014);
    auto D = [&](int n) { return QString(n, dash); };
    const struct {
        QString In, Out;
    } cases[] = {
        {QStringLiteral("+---+"), u'|' + D(3) + u'|'},
        {QStringLiteral("+---+---+"), u'|' + D(7) + u'|'},
        {QStringLiteral("T--"), D(3)},
        {QStringLiteral("L-"), D(2)},
        {QStringLiteral("TL"), QStringLiteral("TL")},
        {QStringLiteral("\u00a6 a \u00a6"), QStringLiteral("| a |")},
        {QStringLiteral("\u00ac\u00ac"), D(2)},
        {QStringLiteral("a +-"), QStringLiteral("a |") + D(1)},
        {QStringLiteral("a+-"), QStringLiteral("a+") + D(1)},
        {QStringLiteral("+"), QStringLiteral("|")},
        {QStringLiteral("1+2"), QStringLiteral("1|2")},
        {QStringLiteral("Ток"), QStringLiteral("Ток")},
        // Hyphens inside names and numbers stay hyphens; a spaced dash and rules are frames.
        {QStringLiteral("Дымосос ДС-2, ТЭЦ-1"), QStringLiteral("Дымосос ДС-2, ТЭЦ-1")},
        {QStringLiteral("10-20 Гц"), QStringLiteral("10-20 Гц")},
        {QStringLiteral("агрегата - "), QStringLiteral("агрегата ") + D(1) + u' '},
        {QStringLiteral("|ДС-2|--"), QStringLiteral("|ДС-2|") + D(2)},
        {QStringLiteral("L-1"), QStringLiteral("L-1")},
        {QStringLiteral("a-+-b"), QStringLiteral("a") + D(3) + QStringLiteral("b")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConvertFrameLine(c.In), c.Out) << c.In.toStdString();
}

TEST(DiagReportPreview, ReadsLinesAsTheTextReportsEndThem)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("diag.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // LF CR line ends, a CR LF one, an empty line, a form feed line, a lone blank, a frame rule,
    // a line longer than 255 characters and a last line without an end.
    f.write("first\n\rsecond\r\n\n\x0cpage\n\r \n\r+--+\n\r" + QByteArray(300, 'x') + "\n\rlast");
    f.close();
    TDiagReportForm form;
    form.FileName = file;
    const QString dash(2, QChar(0x2014));
    EXPECT_EQ(form.ReadLines(), QStringList({"   first", "   second", "    ", "   |" + dash + "|", "   " + QString(255, u'x'), "   last"}));
    EXPECT_FALSE(form.NeedMore);
    form.RawText = true;
    EXPECT_EQ(form.ReadLines().mid(0, 4), QStringList({"   first", "   second", "   ", "   \x0cpage"}));
    form.FileName = dir.filePath(QStringLiteral("missing.txt"));
    EXPECT_TRUE(form.ReadLines().isEmpty());
}

// A report file of these bytes printed by the preview to a PDF, as text in its page layout.
QString PrintedText(const QByteArray &report)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(report) != report.size())
        return QString();
    f.close();
    TDiagReportForm form;
    form.FileName = file;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    printer.setOutputFileName(pdf);
    form.Print(printer);
    return RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

TEST(DiagReportPreview, PrintsTheLinesOnPages)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed: run scripts/install-deps.sh";
    QByteArray report;
    for (int i = 1; i <= 120; ++i)
        report += "\xd1\xf2\xf0\xee\xea\xe0 " + QByteArray::number(i) + "\n\r";  // "Строка i"
    const QString text = PrintedText(report);
    EXPECT_TRUE(text.contains(QStringLiteral("KESTREL+"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Строка 1\n")) || text.contains(QStringLiteral("Строка 1 "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Строка 120")));
    // More than one page, each numbered.
    const QStringList pages = text.split(QChar(12), Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(pages[1].contains(QStringLiteral("2")));
}

// The header rules, the firm name and the longest text lines end clear of the paper's right
// edge (at least 9 mm), as they start clear of its left one.
TEST(DiagReportPreview, NothingIsPrintedAtThePapersRightEdge)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed: run scripts/install-deps.sh";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("+" + QByteArray(200, '-') + "+\n\r" + QByteArray(200, 'W') + "\n\r");
    f.close();
    TDiagReportForm form;
    form.FileName = file;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    printer.setOutputFileName(pdf);
    form.Print(printer);
    constexpr int dpi = 100;
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
    const QImage page(dir.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    int rightmost = -1, topInk = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 160) {
                rightmost = std::max(rightmost, x);
                if (topInk < 0)
                    topInk = y;
            }
    ASSERT_GE(rightmost, 0);
    EXPECT_LT(topInk, 10 * dpi / 25.4) << "the header rule at the top";
    const double clearMm = (page.width() - 1 - rightmost) * 25.4 / dpi;
    EXPECT_GE(clearMm, 9) << "ink ends " << clearMm << " mm from the right edge";
    EXPECT_LE(clearMm, 14) << "the text uses the page's width";
}

// A table row wider than the page at the memo's own size (the RMS table's rows are 82
// characters) is printed on one line, its columns side by side, not wrapped under each other.
TEST(DiagReportPreview, TableRowsWiderThanThePageStayOnOneLine)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed: run scripts/install-deps.sh";
    const QByteArray pad(13, ' '), gap(17, ' ');
    QByteArray report = "\xd1\xca\xc7 (\xec\xec/c)\n\r";  // "СКЗ (мм/c)"
    for (int i = 1; i <= 4; ++i)
        report += pad + "\xd2\xee\xf7\xea\xe0 " + QByteArray::number(i) + gap + "3," + QByteArray::number(i) + gap + "1,7" + gap + "9,0" +
                  QByteArray::number(i) + " \n\r";  // "Точка i"
    const QStringList text = PrintedText(report).split(u'\n');
    for (int i = 1; i <= 4; ++i) {
        const QString point = QStringLiteral("Точка %1").arg(i);
        const auto row = std::find_if(text.begin(), text.end(), [&](const QString &l) { return l.contains(point); });
        ASSERT_NE(row, text.end()) << point.toStdString();
        EXPECT_TRUE(row->contains(QStringLiteral("3,%1").arg(i)) && row->contains(QStringLiteral("9,0%1").arg(i))) << row->toStdString();
    }
}

}  // namespace
