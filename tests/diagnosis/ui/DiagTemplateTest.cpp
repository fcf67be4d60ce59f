/*
 * Runs WriteDiagnosTemplate on a small measurement archive and checks what it writes. A
 * hand-filled TDiagMatrix and a measurement level from a temporary archive go in; in most tests a
 * recording writer takes the output as a flat list of strings, which is then cut up by bookmark
 * and compared. The archive must stay alive while the report is written, since the level belongs
 * to its tree. The last test sends the output through a real document instead and looks for
 * phrases in the text converted from it.
 */
#include "diagnosis/ui/DiagTemplate.h"

#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "reports/ReportTestSupport.h"
#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "platform/TextCodec.h"
#include "reports/Report.h"

#include <QImage>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A writer that records every call as a line of text; a bookmark in `missing` is not there.
class TRecordingReport : public TReport {
public:
    // Kept in call order, so tests can check both the content and the sequence.
    QStringList Calls;
    QStringList Missing;
    QImage Picture;

    // The call is noted before the name is looked up, so a missing bookmark still leaves its Goto
    // line. At then returns an empty part for it, because the next entry is another Goto or Set.
    void GotoBookmark(const QString &name, QVariant &range) override
    {
        Calls << "Goto " + name;
        if (Missing.contains(name)) {
            range = QVariant();
            throw EReportError("no bookmark");
        }
        range = name;
    }
    // Missing is not consulted here: only GotoBookmark fails for a name listed there.
    void SetBookmarkText(const QString &name, const QString &text) override { Calls << "Set " + name + "=" + text; }
    // This call and SetCellColor leave no entry, so the expected lists do not show them.
    void InsertFileAtBookmark(const QString &, const QString &) override {}
    void Paste() override { Calls << "Paste"; }
    void PasteImage(const QImage &image) override
    {
        Calls << "PasteImage";
        Picture = image;
    }
    void AddTable(int rows, int cols, int shade, QVariant &) override { Calls << QString("Table %1x%2 %3").arg(rows).arg(cols).arg(shade); }
    void NextLine() override { Calls << "NextLine"; }
    void SetCellWidth(int w) override { Calls << QString("Width %1").arg(w); }
    // Two bars in a row in the expected lists therefore mean a cell without text.
    void NextCell() override { Calls << "|"; }
    void TypeText(const QString &t) override { Calls << "Type " + t; }
    void SetCellColor(int) override {}
    void SetBold(bool b) override { Calls << (b ? "Bold" : "Plain"); }
    void WriteDirectionsHeader() override { Calls << "Directions"; }
    void MergeRowCells() override { Calls << "Merge"; }
    void WriteText(const QString &t) override { Calls << "Text " + t; }
    void WriteLine(const QString &t) override { Calls << "Line " + t; }

    // The calls from the bookmark's Goto up to the next Goto or bookmark text.
    QStringList At(const QString &bookmark) const
    {
        // The first visit counts. An empty result means either that the bookmark was never visited
        // or that nothing was written there.
        const int from = int(Calls.indexOf("Goto " + bookmark));
        if (from < 0)
            return {};
        QStringList part;
        for (int i = from + 1; i < Calls.size() && !Calls[i].startsWith("Goto ") && !Calls[i].startsWith("Set "); ++i)
            part << Calls[i];
        return part;
    }
};

// Members are destroyed in reverse order, so the tree in root goes before the archive folder in
// fx. zamer only points into that tree and must not outlive the case.
struct TTemplateCase {
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    TZamerDBLevel *zamer = nullptr;

    // A failed lookup leaves zamer null instead of failing here, so each test asserts zamer before
    // using it.
    explicit TTemplateCase(const std::vector<std::pair<int, QByteArray>> &items, int points = 3)
    {
        fixture::WriteBytes(fx.root + "/PSP/NS_PUMP.PSP", sample::BinaryPassport(QString::fromUtf8("Насос ЦН-1"), points, items));
        root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
        auto *pump = st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1")) : nullptr;
        if (!pump)
            return;
        pump->EnsureChildren();
        // Children of other kinds fail the cast and are passed over; the first measurement ends
        // the loop.
        for (int i = 0; i < pump->Children->Count() && !zamer; ++i)
            zamer = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i));
    }
};

// The third value is the one the norm row prints: 4.5 in the first test, not 2.8.
QByteArray Norms(double good, double limit) { return sample::Real48Items({0, good, limit}); }

}  // namespace

TEST(DiagTemplate, FillsTheBookmarksInOrderWithTheTextReportsContents)
{
    // The length is given explicitly. The hex escape before G ends there only because G is not a
    // hex digit; a letter from A to F would become part of the escape.
    TTemplateCase c({{65, QByteArray("\x01\x02G", 3)}, {201, Norms(2.8, 4.5)}, {203, Norms(2.8, 4.5)}, {231, QByteArray(1, '\x02')}});
    ASSERT_TRUE(c.zamer);
    TDiagMatrix m(3);
    // Values are in tenths: 30 is printed as 3.0 and 12 as 1.2. Point 2 is left at zero and shows
    // as 0.0.
    m.Row(1, 110) = {30, 10, 5, 0};
    m.Row(3, 110) = {12, 50, 0, 0};
    m.Row(1, 111) = {5, 0, 0, 1};
    m.Row(3, 111) = {0, 7, 0, 6};
    TRecordingReport r;
    ASSERT_TRUE(WriteDiagnosTemplate(m, 3, c.zamer, &r));

    // Cutting at the equals sign and then after the first space turns both "Goto RMS" and "Set
    // Machine=..." into the bare bookmark name.
    QStringList order;
    for (const QString &call : r.Calls)
        if (call.startsWith("Goto ") || call.startsWith("Set "))
            order << call.section(u'=', 0, 0).section(u' ', 1);
    EXPECT_EQ(order, QStringList({"Plant", "Machine", "Measure", "Scheme", "TParam", "RMS", "Bearinngs", "Muft", "Fund", "Mech", "Bear", "State"}));
    EXPECT_TRUE(r.Calls.contains("Set Machine=" + c.zamer->GetLevelName(7, 0, false, false) + ": " + c.zamer->GetLevelText(7)));
    EXPECT_EQ(r.Picture.size(), QSize(400, 100));

    // Point 2 has no norm: an empty cell and every value in bold; values at or above a norm are bold.
    const QStringList rms = r.At("RMS");
    // Three points plus the heading column give the 4 columns.
    EXPECT_EQ(rms.mid(0, 5), QStringList({"Plain", "Table 5x4 1", "Width 3", "Type Подшипник", "|"}));
    const int norm = int(rms.indexOf("Type Норма"));
    // indexOf gives -1 for an absent text, so this stops the test before a wrong slice is
    // compared.
    ASSERT_GE(norm, 0);
    EXPECT_EQ(rms.mid(norm, 7), QStringList({"Type Норма", "|", "Type   4.5", "|", "|", "Type   4.5", "|"}));
    const int vert = int(rms.indexOf("Type Вертикальная"));
    EXPECT_EQ(rms.mid(vert, 11), QStringList({"Type Вертикальная", "|", "Type   3.0", "|", "Bold", "Type   0.0", "Plain", "|", "Type   1.2", "|",
                                               "Type Поперечная"}));
    // The contains test comes first, so the index is valid when the entry before it is read. 50
    // tenths is 5.0, above the limit of 4.5, hence bold.
    EXPECT_TRUE(rms.contains("Type   5.0") && rms[rms.indexOf("Type   5.0") - 1] == "Bold");
    EXPECT_EQ(rms.last(), "NextLine");

    const QStringList shaft = r.At("Bearinngs");
    EXPECT_EQ(shaft.mid(0, 8), QStringList({"Table 2x5 1", "Width 3", "Type Подшипник", "|", "Width 6", "Type Дефект монтажа", "|", "Directions"}));
    EXPECT_TRUE(shaft.contains("Type  Горизонтальный излом осей"));
    EXPECT_EQ(shaft.mid(shaft.size() - 3), QStringList({"NextLine", "Line   Подшипники 1, 3", "Line   имеют отклонение от идеальной линии вала."}));

    EXPECT_EQ(r.At("Muft"), QStringList({"Line   Муфты смонтированы правильно."}));
    EXPECT_EQ(r.At("Mech"), QStringList({"Line   Неисправностей механизмов не обнаружено."}));
    EXPECT_EQ(r.Calls.last(), "Set State=неудовлетворительное.");  // 5.0 at point 3 is above 4.5
}

TEST(DiagTemplate, CouplingRowsMergeAndAMissingBookmarkEndsOnlyItsPart)
{
    TTemplateCase c({{65, QByteArray("\x02\x03Z", 3)}});
    ASSERT_TRUE(c.zamer);
    TDiagMatrix m(3);
    // Also tenths, but without padding and with a bare 0: 12, 0, 5 become 1.2, 0, 0.5 for bearing
    // 2, and 7, 8 become 0.7, 0.8 for bearing 3.
    m.Row(2, 115) = {12, 0, 5, 20};
    m.Row(3, 115) = {7, 8, 9, 0};
    TRecordingReport r;
    // Going to either of these throws, yet the function must still return true and fill the later
    // bookmarks.
    r.Missing = {"Scheme", "RMS"};
    ASSERT_TRUE(WriteDiagnosTemplate(m, 3, c.zamer, &r));
    EXPECT_TRUE(r.At("Scheme").isEmpty());  // no picture, and the parameters follow
    EXPECT_TRUE(r.At("RMS").isEmpty());
    EXPECT_FALSE(r.Calls.contains("PasteImage"));
    const QStringList muft = r.At("Muft");
    const int row = int(muft.indexOf("Type Зубчатая"));
    ASSERT_GE(row, 0);
    // Merge stands between the bearings: the row for 3 starts at its number and does not repeat
    // the coupling type or the defect name.
    EXPECT_EQ(muft.mid(row, 19), QStringList({"Type Зубчатая", "|", "Type Износ элементов", "|", "Type 2", "|", "Type 1.2", "|", "Type 0", "|",
                                               "Type 0.5", "|", "Merge", "Type 3", "|", "Type 0.7", "|", "Type 0.8", "|"}));
    EXPECT_EQ(muft.mid(muft.size() - 2), QStringList({"Line   Муфты у подшипников 2-3 ", "Line   имеют дефект монтажа."}));
    EXPECT_EQ(r.Calls.last(), "Set State= ");  // no grade without item 231
}

TEST(DiagTemplate, WithoutCouplingItemOneBlankParagraphAndTechnologicalParameters)
{
    // Parameter 1 is the shaft speed of row 108; parameter 2 has a value of its own.
    TTemplateCase c({{70, sample::TextItem(QString::fromUtf8("Частота вращения=000000 об/мин"))},
                     {71, sample::TextItem(QString::fromUtf8("Давление=000000 МПа"))}});
    ASSERT_TRUE(c.zamer);
    {
        // The value is stored between Hold and Release, and the block ends the file object before
        // the report is written.
        TZamerFile file(c.zamer->DiskPath());
        file.Hold();
        ASSERT_TRUE(file.SetTechParam(71, 250));
        file.Release();
    }
    TDiagMatrix m(3);
    // Printed divided by ten: 29850 gives 2985.
    m.Row(1, 108).V = 29850;
    TRecordingReport r;
    ASSERT_TRUE(WriteDiagnosTemplate(m, 3, c.zamer, &r));
    EXPECT_EQ(r.At("Muft"), QStringList({"Line  "}));
    // The value takes the place of the zeros in the item's text. The 250 stored for item 71 is
    // printed as it is, without the division by ten.
    EXPECT_EQ(r.At("TParam"), QStringList({"Line Частота вращения=2985 об/мин", "Line Давление=250 МПа"}));
}

TEST(DiagTemplate, ADocumentFromTheShippedTemplateReadsBackInARealReader)
{
    REQUIRE_DOCUMENT_READER();
    TTemplateCase c({{65, QByteArray("\x02\x03Z", 3)}});
    ASSERT_TRUE(c.zamer);
    QTemporaryDir out;
    ReportDocumentDir = out.path();
    QStringList opened;
    // The hook notes the document's path and reports success in place of opening it.
    OpenReportDocument = [&](const QString &f) {
        opened << f;
        return true;
    };
    TDiagMatrix m(3);
    m.Row(1, 110) = {31, 12, 4, 0};
    m.Row(2, 115) = {12, 0, 5, 20};
    m.Row(3, 115) = {7, 8, 9, 0};
    ASSERT_TRUE(OpenTemplateReport(rkWord, reporttest::ShippedIniDir() + "kestrel.dot", nullptr));
    // No writer is passed here; the output goes into the document opened just above.
    EXPECT_TRUE(WriteDiagnosTemplate(m, 3, c.zamer));
    CurReport->Close();
    // The hook refers to the local list opened, so it is cleared before that list goes out of
    // scope.
    OpenReportDocument = {};
    ReportDocumentDir.clear();
    ASSERT_EQ(opened.size(), 1);
    const QString txt = reporttest::ConvertWithReader(opened[0], "txt:Text", out.filePath("txt"));
    ASSERT_FALSE(txt.isEmpty());
    const QString text = QString::fromUtf8(reporttest::ReadAll(txt));
    // 3.1 comes from the 31 in row 110. The last two phrases are the texts for no finding, as the
    // shaft and bearing rows were left at zero.
    for (const char *expected : {"Подшипник", "Вертикальная", "3.1", "Зубчатая", "Износ элементов", "Муфты у подшипников 2-3",
                                 "Линия вала по подшипникам выставлена правильно.", "Неисправностей подшипников не обнаружено."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}
