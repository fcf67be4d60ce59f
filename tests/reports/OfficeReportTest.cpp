// The office document writers: what a report composer's calls build, and the finished .docx
// and .odt opened by a real reader (LibreOffice).
#include "reports/DocPackage.h"
#include "reports/Report.h"
#include "reports/ReportTable.h"
#include "reports/ReportTemplates.h"
#include "ReportTestSupport.h"
#include "core/Settings.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace {

using namespace reporttest;

struct TWriterCase {
    const char *Name;
    int Kind;
};
const TWriterCase kWriters[] = {{"Word", rkWord}, {"Writer", rkWriter}};
void PrintTo(const TWriterCase &c, std::ostream *os) { *os << c.Name; }

class OfficeReport : public ::testing::TestWithParam<TWriterCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ReportDocumentDir = dir_.filePath(QStringLiteral("docs"));
        OpenReportDocument = [this](const QString &f) {
            opened_ << f;
            return true;
        };
        CloseMainIni();
        IniDir = ShippedIniDir();
    }
    void TearDown() override
    {
        delete CurReport;
        CurReport = nullptr;
        OpenReportDocument = {};
        ReportDocumentDir.clear();
    }
    TOfficeReport *Writer() { return dynamic_cast<TOfficeReport *>(CurReport); }
    bool OpenKestrel()
    {
        return OpenTemplateReport(GetParam().Kind, ShippedIniDir() + QStringLiteral("kestrel.dot"), nullptr);
    }

    QTemporaryDir dir_;
    QStringList opened_;
    TMessageRecorder messages_;
};

// The coupling table of the machine diagnosis: a shaded header row with a three-direction
// header, then two rows per coupling whose first two cells span both rows.
void WriteCouplingTable(TReport &r)
{
    QVariant t;
    r.AddTable(2, 6, 1, t);
    const std::pair<int, const char *> header[] = {{3, "Тип полумуфты"}, {6, "Дефект монтажа"}, {2, "Подшипник"}};
    for (const auto &[w, title] : header) {
        r.SetCellWidth(w);
        r.TypeText(QString::fromUtf8(title));
        r.NextCell();
    }
    r.WriteDirectionsHeader();
    r.NextCell();
    for (const char *v : {"Зубчатая", "Излом оси", "3", "1.5", "2.5", "3.5"}) {
        r.TypeText(QString::fromUtf8(v));
        r.NextCell();
    }
    r.MergeRowCells();
    for (const char *v : {"4", "4.5", "5.5", "6.5"}) {
        r.TypeText(QString::fromUtf8(v));
        if (std::string(v) != "6.5")
            r.NextCell();
    }
}

TEST_P(OfficeReport, CouplingTableCallsBuildTheTwoLevelHeaderAndMergedRows)
{
    ASSERT_TRUE(OpenKestrel());
    QVariant range;
    CurReport->GotoBookmark(QStringLiteral("Muft"), range);
    WriteCouplingTable(*CurReport);
    const TReportTable *t = Writer()->CurrentTable();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->RowCount(), 4);
    auto text = [&](int r, int c) { return t->Cell(r, c).Text(); };
    // Header: three titles over both header rows, the value title over three columns.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(t->Cell(0, c).RowSpan, 2) << c;
        EXPECT_TRUE(t->Cell(1, c).Covered) << c;
    }
    EXPECT_EQ(text(0, 3), QStringLiteral("Вклад в СКЗ,мм/с"));
    EXPECT_EQ(t->Cell(0, 3).ColSpan, 3);
    EXPECT_TRUE(t->Cell(0, 4).Covered);
    EXPECT_EQ(QStringList({text(1, 3), text(1, 4), text(1, 5)}), QStringList({"Верт", "Попер", "Осев"}));
    // The coupling: type and defect span its two rows; point and values per row.
    EXPECT_EQ(text(2, 0), QStringLiteral("Зубчатая"));
    EXPECT_EQ(t->Cell(2, 0).RowSpan, 2);
    EXPECT_EQ(t->Cell(2, 1).RowSpan, 2);
    EXPECT_TRUE(t->Cell(3, 0).Covered);
    EXPECT_TRUE(t->Cell(3, 1).Covered);
    EXPECT_EQ(QStringList({text(2, 2), text(2, 3), text(2, 4), text(2, 5)}), QStringList({"3", "1.5", "2.5", "3.5"}));
    EXPECT_EQ(QStringList({text(3, 2), text(3, 3), text(3, 4), text(3, 5)}), QStringList({"4", "4.5", "5.5", "6.5"}));
    EXPECT_EQ(t->ColumnWidths, (std::vector<int>{3, 6, 2, 2, 2, 2}));
    CurReport->NextLine();
    EXPECT_EQ(Writer()->CurrentTable(), nullptr);
    CurReport->Close();
}

TEST_P(OfficeReport, NextCellInTheLastCellAppendsARowAndGoesToItsFirstCell)
{
    ASSERT_TRUE(OpenKestrel());
    QVariant t;
    CurReport->AddTable(1, 3, 1, t);
    CurReport->NextCell();
    CurReport->NextCell();
    CurReport->NextCell();
    const TReportTable *table = Writer()->CurrentTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->RowCount(), 2);
    EXPECT_EQ(table->CursorRow(), 1);
    EXPECT_EQ(table->CursorCol(), 0);
    CurReport->Close();
}

TEST_P(OfficeReport, MissingBookmarkRaisesFromGotoAndIsSkippedByTheOthers)
{
    ASSERT_TRUE(OpenKestrel());
    QVariant range = QStringLiteral("old");
    EXPECT_THROW(CurReport->GotoBookmark(QStringLiteral("NoSuchMark"), range), EReportError);
    EXPECT_FALSE(range.isValid());
    EXPECT_NO_THROW(CurReport->SetBookmarkText(QStringLiteral("NoSuchMark"), QStringLiteral("x")));
    EXPECT_NO_THROW(CurReport->InsertFileAtBookmark(QStringLiteral("NoSuchMark"), QStringLiteral("/no/file")));
    CurReport->Close();
    EXPECT_EQ(opened_.size(), 1);
}

TEST_P(OfficeReport, TemplateSettingsFindTheWritersOwnTemplateAndRefuseMissingOnes)
{
    // A ".dot" setting names the writer's own template of that base name, in any letter case.
    EXPECT_TRUE(OpenTemplateReport(GetParam().Kind, ShippedIniDir() + QStringLiteral("KESTREL.DOT"), nullptr));
    CurReport->Close();
    EXPECT_TRUE(messages_.Messages.isEmpty());
    // Missing or empty: false without a message, the new writer stays current and unopened.
    EXPECT_FALSE(OpenTemplateReport(GetParam().Kind, dir_.filePath(QStringLiteral("none.dot")), nullptr));
    EXPECT_NE(Writer(), nullptr);
    EXPECT_FALSE(OpenTemplateReport(GetParam().Kind, QString(), nullptr));
    EXPECT_TRUE(messages_.Messages.isEmpty());
    // Other kinds leave the current writer alone.
    TReport *before = CurReport;
    EXPECT_FALSE(OpenTemplateReport(0, ShippedIniDir() + QStringLiteral("kestrel.dot"), nullptr));
    EXPECT_EQ(CurReport, before);
    // Opened directly on a missing template, the writer tells the user which file it looked for.
    std::unique_ptr<TReport> w(GetParam().Kind == rkWord ? static_cast<TReport *>(new TWordReport) : new TOOReport);
    EXPECT_FALSE(w->Open(GetParam().Kind, dir_.filePath(QStringLiteral("gone.dot")), nullptr));
    ASSERT_EQ(messages_.Messages.size(), 1);
    EXPECT_TRUE(messages_.Messages[0].startsWith(QStringLiteral("Файл шаблона ") + dir_.filePath(QStringLiteral("gone"))));
    EXPECT_TRUE(messages_.Messages[0].endsWith(QStringLiteral(" не существует !\nВыберите файл в меню Файл->Формат отчетов")));
    EXPECT_EQ(w->Splash, nullptr);
}

TEST_P(OfficeReport, UnreadableTemplateIsAFailureOfTheWriter)
{
    for (const char *name : {"bad.dotx", "bad.ott"}) {
        QFile f(dir_.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a zip");
    }
    std::unique_ptr<TReport> w(GetParam().Kind == rkWord ? static_cast<TReport *>(new TWordReport) : new TOOReport);
    EXPECT_FALSE(w->Open(GetParam().Kind, dir_.filePath(QStringLiteral("bad.dot")), nullptr));
    EXPECT_EQ(messages_.Messages,
              QStringList{GetParam().Kind == rkWord ? QStringLiteral("Ошибка работы с MS Word!") : QStringLiteral("Ошибка запуска OpenOffice.org/LibreOffice Writer !")});
    EXPECT_EQ(w->Splash, nullptr);
}

// The finished document, opened by LibreOffice: bookmark texts in their places, the table with
// its merged two-level header and appended rows, the inserted file and the pasted picture.
TEST_P(OfficeReport, FinishedDocumentOpensInARealReaderWithItsContent)
{
    REQUIRE_DOCUMENT_READER();
    const QString inserted = dir_.filePath(QStringLiteral("userdiag.txt"));
    {
        QFile f(inserted);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xc4\xe8\xe0\xe3\xed\xee\xe7: \xed\xee\xf0\xec\xe0\r\n"));  // "Диагноз: норма" in Windows-1251
    }
    ASSERT_TRUE(OpenKestrel());
    CurReport->SetBookmarkText(QStringLiteral("Plant"), QStringLiteral("Станция 1"));
    CurReport->SetBookmarkText(QStringLiteral("Machine"), QStringLiteral("Агрегат: Насос 1"));
    CurReport->SetBookmarkText(QStringLiteral("State"), QStringLiteral("хорошее."));
    CurReport->InsertFileAtBookmark(QStringLiteral("TParam"), inserted);
    QImage picture(240, 60, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.fillRect(10, 10, 100, 40, Qt::red);
    }
    QApplication::clipboard()->setImage(picture);
    QVariant range;
    CurReport->GotoBookmark(QStringLiteral("Scheme"), range);
    ASSERT_TRUE(range.isValid());
    CurReport->Paste();
    CurReport->GotoBookmark(QStringLiteral("Muft"), range);
    WriteCouplingTable(*CurReport);
    CurReport->NextLine();
    CurReport->WriteLine(QStringLiteral("  Муфты у подшипников 3-4 имеют дефект монтажа."));
    CurReport->Close();
    ASSERT_EQ(opened_.size(), 1);
    const QString doc = opened_[0];
    EXPECT_TRUE(doc.endsWith(GetParam().Kind == rkWord ? ".docx" : ".odt")) << doc.toStdString();

    const QString txt = ConvertWithReader(doc, QStringLiteral("txt:Text"), dir_.filePath(QStringLiteral("txt")));
    ASSERT_FALSE(txt.isEmpty());
    const QString text = QString::fromUtf8(ReadAll(txt));
    EXPECT_TRUE(text.contains(QStringLiteral("Заключение о техническом состоянии агрегата"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Предприятие: Станция 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Агрегат: Агрегат: Насос 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Техническое состояние агрегата: хорошее."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Диагноз: норма"))) << text.toStdString();
    // The line written after the table follows it, before the next heading of the template.
    const qsizetype line = text.indexOf(QStringLiteral("имеют дефект монтажа."));
    EXPECT_GT(line, text.indexOf(QStringLiteral("Муфты:")));
    EXPECT_LT(line, text.indexOf(QStringLiteral("Фундамент:")));

    const QString html = ConvertWithReader(doc, QStringLiteral("html:HTML (StarWriter)"), dir_.filePath(QStringLiteral("html")));
    ASSERT_FALSE(html.isEmpty());
    const QString h = QString::fromUtf8(ReadAll(html));
    static const QRegularExpression cells(QStringLiteral("<td([^>]*)>(.*?)</td>"), QRegularExpression::DotMatchesEverythingOption);
    QStringList cellTexts;
    int spans3 = 0, spans2 = 0;
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    for (auto it = cells.globalMatch(h); it.hasNext();) {
        const auto m = it.next();
        const QString t = QString(m.captured(2)).remove(tags).simplified();
        cellTexts << t;
        if (m.captured(1).contains(QStringLiteral("colspan=\"3\"")) || m.captured(1).contains(QStringLiteral("colspan=3")))
            ++spans3;
        if (m.captured(1).contains(QStringLiteral("rowspan=\"2\"")) || m.captured(1).contains(QStringLiteral("rowspan=2")))
            ++spans2;
    }
    EXPECT_EQ(spans3, 1) << h.toStdString();
    EXPECT_EQ(spans2, 5) << h.toStdString();  // three header titles, the coupling's type and defect
    EXPECT_EQ(cellTexts, QStringList({"Тип полумуфты", "Дефект монтажа", "Подшипник", "Вклад в СКЗ,мм/с", "Верт", "Попер", "Осев", "Зубчатая",
                                      "Излом оси", "3", "1.5", "2.5", "3.5", "4", "4.5", "5.5", "6.5"}));
    EXPECT_TRUE(h.contains(QStringLiteral("<img"), Qt::CaseInsensitive)) << h.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Writers, OfficeReport, ::testing::ValuesIn(kWriters), [](const auto &info) { return std::string(info.param.Name); });

// Writer's column widths are relative weights over the table.
TEST(OfficeReportWidths, CellWidthInColumnBWeighsItAgainstTheDefaults)
{
    QTemporaryDir dir;
    ReportDocumentDir = dir.path();
    QString file;
    OpenReportDocument = [&](const QString &f) {
        file = f;
        return true;
    };
    ASSERT_TRUE(OpenTemplateReport(rkWriter, ShippedIniDir() + QStringLiteral("empty.dot"), nullptr));
    QVariant t;
    CurReport->AddTable(2, 4, 1, t);
    CurReport->NextCell();
    CurReport->SetCellWidth(3);
    CurReport->NextLine();
    CurReport->Close();
    TDocPackage pkg;
    ASSERT_TRUE(pkg.Load(file));
    const QString content = QString::fromUtf8(pkg.Part(QStringLiteral("content.xml")));
    static const QRegularExpression rel(QStringLiteral("style:rel-column-width=\"(\\d+)\\*\""));
    QStringList widths;
    // Column styles in the order the table's columns use them.
    static const QRegularExpression col(QStringLiteral("<table:table-column table:style-name=\"([^\"]+)\""));
    for (auto it = col.globalMatch(content); it.hasNext();) {
        const QString style = it.next().captured(1);
        const qsizetype at = content.indexOf(QStringLiteral("style:name=\"%1\"").arg(style));
        widths << rel.match(content, at).captured(1);
    }
    EXPECT_EQ(widths, QStringList({"2000", "3000", "2000", "2000"}));
    delete CurReport;
    CurReport = nullptr;
    OpenReportDocument = {};
    ReportDocumentDir.clear();
}

// The shipped templates are what the template writer makes, and carry the composers' bookmarks.
TEST(ShippedTemplates, AreCurrentAndHoldTheComposersBookmarks)
{
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(WriteReportTemplates(dir.path(), error)) << error.toStdString();
    const std::pair<const char *, QStringList> marks[] = {
        {"kestrel", {"Plant", "Machine", "Measure", "Scheme", "TParam", "RMS", "Bearinngs", "Muft", "Fund", "Mech", "Bear", "State"}},
        {"metodik", {"Plant", "Machine", "Measure", "Metodik"}},
        {"sabrel", {"Band0", "Band3", "Norm0y", "Norm3r", "Excess", "Excessy", "Excessr", "State", "Plant", "Machine", "Point", "Type", "Measure", "Notes", "Def1", "Def15"}},
        {"empty", {}},
    };
    for (const auto &[base, names] : marks) {
        for (const char *ext : {".dotx", ".ott"}) {
            const QString name = QLatin1String(base) + QLatin1String(ext);
            TDocPackage made, shipped;
            ASSERT_TRUE(made.Load(dir.filePath(name))) << name.toStdString();
            ASSERT_TRUE(shipped.Load(ShippedIniDir() + name)) << name.toStdString() << ": run KeltorTemplates resources/ini";
            ASSERT_EQ(shipped.Names(), made.Names()) << name.toStdString();
            for (const QString &part : made.Names())
                EXPECT_EQ(shipped.Part(part), made.Part(part)) << name.toStdString() << " " << part.toStdString() << ": run KeltorTemplates resources/ini";
            const QString body = QString::fromUtf8(made.Part(QLatin1String(ext) == QLatin1String(".ott") ? "content.xml" : "word/document.xml"));
            for (const QString &m : names)
                EXPECT_TRUE(body.contains(QStringLiteral("name=\"%1\"").arg(m))) << name.toStdString() << " " << m.toStdString();
        }
    }
    // The method report's composer writes the plant, machine and measurement with their own
    // labels; the bearing report names each defect as the state display does.
    for (const TReportTemplate &t : ReportTemplates()) {
        QStringList texts;
        for (const TTemplateParagraph &p : t.Paragraphs)
            texts << p.Text;
        if (t.BaseName == "metodik")
            for (const char *m : {"{Plant}", "{Machine}", "{Measure}"})
                EXPECT_TRUE(texts.contains(QLatin1String(m))) << m;
        if (t.BaseName == "sabrel") {
            EXPECT_TRUE(texts.contains(QStringLiteral("Износ поверхности внешней обоймы: {Def8}"))) << texts.join('\n').toStdString();
            EXPECT_TRUE(texts.contains(QStringLiteral("Обкатывание внешней обоймы: {Def15}")));
            EXPECT_FALSE(texts.join('\n').contains(QStringLiteral("Показатель")));
        }
    }
}

}  // namespace

namespace {

// Where Word and Writer behave differently, each writer keeps its own way.
TEST(OfficeReportKinds, WordAndWriterDifferWhereTheirProgramsDo)
{
    QTemporaryDir dir;
    ReportDocumentDir = dir.path();
    QString file;
    OpenReportDocument = [&](const QString &f) {
        file = f;
        return true;
    };
    for (int kind : {rkWord, rkWriter}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(OpenTemplateReport(kind, ShippedIniDir() + QStringLiteral("empty.dot"), nullptr));
        auto *w = dynamic_cast<TOfficeReport *>(CurReport);
        // Outside a table: Word ignores a width and sets bold for the body; Writer raises on the
        // width and ignores bold.
        if (kind == rkWord)
            EXPECT_NO_THROW(w->SetCellWidth(3));
        else
            EXPECT_THROW(w->SetCellWidth(3), EReportError);
        EXPECT_THROW(w->NextCell(), EReportError);
        QVariant t;
        w->AddTable(3, 2, 1, t);
        EXPECT_TRUE(t.isValid());
        // Typing twice into one cell: Word goes on typing, Writer replaces the cell's text.
        w->TypeText(QStringLiteral("a"));
        w->TypeText(QStringLiteral("b"));
        EXPECT_EQ(w->CurrentTable()->Cell(0, 0).Text(), kind == rkWord ? QStringLiteral("ab") : QStringLiteral("b"));
        w->NextCell();
        w->SetBold(true);
        // A colour value with red in the low byte: blue 0x33, green 0x66, red 0x99.
        w->SetCellColor(0x12336699);
        w->TypeText(QStringLiteral("bold"));
        w->SetBold(false);
        EXPECT_TRUE(w->CurrentTable()->Cell(0, 1).Bold);
        EXPECT_EQ(w->CurrentTable()->Cell(0, 1).Color, 0x996633);
        // Moving down from a row that is not the last: Word goes to the cell below, Writer leaves.
        w->NextLine();
        if (kind == rkWord) {
            ASSERT_NE(w->CurrentTable(), nullptr);
            EXPECT_EQ(w->CurrentTable()->CursorRow(), 1);
            w->NextLine();
            w->NextLine();
        }
        EXPECT_EQ(w->CurrentTable(), nullptr);
        w->SetBold(true);
        w->WriteLine(QStringLiteral("после таблицы"));
        w->Close();
        TDocPackage pkg;
        ASSERT_TRUE(pkg.Load(file));
        const QString xml = QString::fromUtf8(pkg.Part(kind == rkWord ? QStringLiteral("word/document.xml") : QStringLiteral("content.xml")));
        EXPECT_TRUE(xml.contains(kind == rkWord ? QStringLiteral("w:fill=\"996633\"") : QStringLiteral("fo:background-color=\"#996633\""))) << xml.toStdString();
        // The header row is shaded; the line after the table is bold in Word only.
        EXPECT_TRUE(xml.contains(kind == rkWord ? QStringLiteral("w:val=\"pct12\"") : QStringLiteral("#e6e6e6")));
        const qsizetype after = xml.indexOf(QStringLiteral("после таблицы"));
        ASSERT_GT(after, 0);
        const QString before = xml.mid(after - 120, 120);
        EXPECT_EQ(before.contains(kind == rkWord ? QStringLiteral("<w:b/>") : QStringLiteral("KeltorBold")), kind == rkWord) << before.toStdString();
        // Finished documents are documents, no longer templates.
        if (kind == rkWord)
            EXPECT_TRUE(pkg.Part(QStringLiteral("[Content_Types].xml")).contains("wordprocessingml.document.main+xml"));
        else
            EXPECT_EQ(pkg.Part(QStringLiteral("mimetype")), QByteArray("application/vnd.oasis.opendocument.text"));
    }
    delete CurReport;
    CurReport = nullptr;
    OpenReportDocument = {};
    ReportDocumentDir.clear();
}

}  // namespace

namespace {

// A finished document that the desktop cannot open is not lost: the user is told where it is.
TEST_P(OfficeReport, ADocumentThatCannotBeOpenedTellsWhereItWasWritten)
{
    struct Case {
        bool opens;
        int messages;
    } cases[] = {{true, 0}, {false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opens);
        QStringList tried;
        OpenReportDocument = [&](const QString &f) {
            tried << f;
            return c.opens;
        };
        messages_.Messages.clear();
        ASSERT_TRUE(OpenTemplateReport(GetParam().Kind, ShippedIniDir() + QStringLiteral("empty.dot"), nullptr));
        CurReport->WriteLine(QStringLiteral("Строка"));
        CurReport->Close();
        ASSERT_EQ(tried.size(), 1);
        EXPECT_TRUE(QFileInfo::exists(tried[0]));
        ASSERT_EQ(messages_.Messages.size(), c.messages);
        if (c.messages)
            EXPECT_TRUE(messages_.Messages[0].contains(tried[0])) << messages_.Messages[0].toStdString();
        delete CurReport;
        CurReport = nullptr;
    }
}

}  // namespace
