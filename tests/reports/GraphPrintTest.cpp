// Graph printing: the page model window, the page layout, the print dialogs and a page printed
// to PDF, checked with poppler's pdftoppm and pdftotext.
#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "platform/TextCodec.h"
#include "reports/GraphPrint.h"
#include "ReportTestSupport.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

using namespace reporttest;

// A graph that fills its whole area black and remembers what it was given.
struct TBlockGraph : TPrintableGraph {
    // Null unless a test sets it. The PDF test points it at a measurement's level so that the page
    // gets that measurement's texts.
    TDBLevel *Level = nullptr;
    // One entry for each PrintGraph call, so the list's size tells whether the graph was drawn and
    // how often.
    QList<QRectF> Areas;
    void PrintGraph(QPainter &p, const QRectF &area, double) override
    {
        Areas << area;
        // A solid block can be found again in the rendered page by its dark pixels, which gives
        // the printed position without knowing anything about curves.
        p.fillRect(area, Qt::black);
    }
    TDBLevel *PrintedLevel() const override { return Level; }
};

TEST(GraphPage, GraphAreaKeepsTheChildAreasAspectWithinTheDetailBand)
{
    QPrinter printer(QPrinter::HighResolution);
    // PDF output gives the printer a page to measure without a system printer.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Portrait);
    TFormGraphReport r;
    // Twice as wide as high: as wide as the detail band (times 0.99), half as high.
    r.PrepareReport(printer, QSize(1000, 500));
    EXPECT_NEAR(r.GraphArea.width(), r.DetailBand.width() * 0.99, 1);
    EXPECT_NEAR(r.GraphArea.height(), r.GraphArea.width() / 2, 1);
    // Tall: as high as the detail band (times 0.99).
    r.PrepareReport(printer, QSize(500, 1000));
    EXPECT_NEAR(r.GraphArea.height(), r.DetailBand.height() * 0.99, 1);
    EXPECT_NEAR(r.GraphArea.width(), r.GraphArea.height() / 2, 1);
    // The detail band fills the page inside 10 mm margins below the header band.
    EXPECT_NEAR(r.DetailBand.width() / r.DotsPerMm, 190, 1);
    // The expected sizes are those of an A4 sheet: 210 - 2 * 10 = 190 mm across and 297 - 2 * 10 =
    // 277 mm down, the latter shared by the header and detail bands.
    EXPECT_NEAR((r.HeaderBand.height() + r.DetailBand.height()) / r.DotsPerMm, 277, 1);
}

TEST(GraphPage, TechnologicalParameterLinesFollowTheirMask)
{
    // The mask after "=" sets the number of decimals and the least width, padded with spaces on
    // the left: 50 in "000.00" becomes " 50.00", and 1500.4 in "0000" loses its fraction. A line
    // without a mask, or with no unit after it, gives an empty string.
    const struct {
        const char *Line;
        double Value;
        const char *Out;
    } cases[] = {
        {"Частота=000.00 Гц", 50, "Частота= 50.00 Гц"},
        {"Обороты=0000 об/мин", 1500.4, "Обороты=1500 об/мин"},
        {"Давление=0.0 атм", 12.24, "Давление=12.2 атм"},  // wider than the mask: all digits kept
        {"Без маски", 5, ""},
        {"Нет единиц=000", 5, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatTechParamLine(QString::fromUtf8(c.Line), c.Value), QString::fromUtf8(c.Out)) << c.Line;
}

// Each test gets a form of its own over settings in a fresh temporary folder, so nothing saved by
// one test reaches the next.
class PageModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenMainIni(dir_.path() + u'/');
        form_ = std::make_unique<TPrintPosSetupForm>();
        form_->SetPage(2.0, 1.0);  // a square page: the width binds
    }
    void TearDown() override
    {
        // The form writes its settings when it is destroyed, so it has to go while the settings
        // file is still open. A test that has already reset it leaves nothing to do here.
        form_.reset();
        CloseMainIni();
    }
    QRect Window() const { return form_->GraphWindow->geometry(); }
    QTemporaryDir dir_;
    std::unique_ptr<TPrintPosSetupForm> form_;
};

TEST_F(PageModel, FirstPlacementCoversNearlyTheWholeGraphArea)
{
    const TPrintPosSetupForm &f = *form_;
    EXPECT_EQ(f.PageLeft, 10);
    EXPECT_EQ(f.PageWidth, 400);
    // The window stands 5 pixels inside the page on each side: 10 + 5 = 15 on the left, and 400 -
    // 2 * 5 = 390 wide.
    EXPECT_EQ(Window().left(), 15);
    EXPECT_EQ(Window().width(), 390);  // the page's width less 10: wider than high
    EXPECT_EQ(Window().height(), 190);  // 400 / 2 - 10
    double l, t, w, h;
    // Filled beforehand to show that GetPlacement clears the caption when no note is switched on,
    // and does not just leave the argument alone.
    QString caption = QStringLiteral("old");
    // The placement comes back as fractions of the page and not as screen pixels, so it can be
    // applied to paper of any resolution. The left edge is (15 - 10) / 400.
    f.GetPlacement(l, t, w, h, caption, 255);
    EXPECT_DOUBLE_EQ(l, 5.0 / 400);
    EXPECT_DOUBLE_EQ(w, 390.0 / 400);
    EXPECT_DOUBLE_EQ(h, 190.0 / 200);
    EXPECT_TRUE(caption.isEmpty());
}

TEST_F(PageModel, AlignKeepsTheTopAndTakesThePagesWidth)
{
    // A window off in both position and shape. Aligning changes its left edge, width and height to
    // those of the first placement, and the top of 140 is what must survive.
    form_->GraphWindow->setGeometry(60, 140, 120, 80);
    form_->AllignSpeedButtonClick();
    EXPECT_EQ(Window(), QRect(15, 140, 390, 190));
}

TEST_F(PageModel, WindowOutsideThePageKeepsTheDialogOpen)
{
    TMessageRecorder messages;
    // The right edge would be at 300 + 200 = 500, while the page ends at 10 + 400 = 410.
    form_->GraphWindow->setGeometry(300, 100, 200, 100);  // past the right edge
    // A value that neither accepting nor cancelling would set, so finding it unchanged after
    // done(1) shows that the dialog refused to close.
    form_->setResult(-1);
    form_->done(1);
    EXPECT_EQ(form_->result(), -1);
    EXPECT_EQ(messages.Messages, QStringList{QStringLiteral("Область графиков выходит за границу страницы")});
    form_->done(QDialog::Rejected);  // cancelling is always allowed
    EXPECT_EQ(form_->result(), int(QDialog::Rejected));
    // Now the right edge is at 220, well inside the page, and the same done(1) goes through. The
    // message count stays at one, so neither the cancel nor this call complained.
    form_->GraphWindow->setGeometry(20, 20, 200, 100);
    form_->done(1);
    EXPECT_EQ(form_->result(), 1);
    EXPECT_EQ(messages.Messages.size(), 1);
}

TEST_F(PageModel, CaptionButtonAsksForTheTextAndTheSettingsPersist)
{
    // The hook stands in for the modal run of the caption dialog: it types the text and answers as
    // if OK had been pressed.
    SetExecModalHook([](QDialog &d) {
        auto *edit = d.findChild<QLineEdit *>(QStringLiteral("EditNote"));
        edit->setText(QStringLiteral("Насос 1 после ремонта"));
        return int(QDialog::Accepted);
    });
    form_->BitBtnNote->click();
    SetExecModalHook({});
    // The button offers the opposite of the current state, so once a caption is on it reads as the
    // way to remove it. The second form below shows the text changing back when the note is
    // switched off.
    EXPECT_EQ(form_->BitBtnNote->text(), QStringLiteral("Без подписи"));
    double l, t, w, h;
    QString caption;
    // The last argument limits the caption's length: 7 characters of the text are "Насос 1". The
    // cut applies to the returned copy, as the settings below still hold the full text.
    form_->GetPlacement(l, t, w, h, caption, 7);
    EXPECT_EQ(caption, QStringLiteral("Насос 1"));
    form_.reset();  // the settings are written when the window goes
    EXPECT_TRUE(MainIni->ReadBool(QStringLiteral("Note"), QStringLiteral("Enabled"), false));
    EXPECT_EQ(MainIni->ReadString(QStringLiteral("Note"), QStringLiteral("Text"), QString()), QStringLiteral("Насос 1 после ремонта"));
    // A second form built over the same settings comes up with the note on, so its first click
    // turns the note off.
    TPrintPosSetupForm again;
    EXPECT_TRUE(again.NoteOn);
    again.BitBtnNote->click();
    EXPECT_FALSE(again.NoteOn);
    EXPECT_EQ(again.BitBtnNote->text(), QStringLiteral("Подпись"));
}

TEST(PrintMarks, SixBoxesShowAndWriteTheirBits)
{
    QTemporaryDir dir;
    OpenMainIni(dir.path() + u'/');
    {
        // This dialog lives in its own scope, so it is gone before the stored value is changed and
        // the next dialog reads it.
        TDlgPrintMark d;  // default: every bit
        for (QCheckBox *b : d.CheckBox)
            EXPECT_TRUE(b->isChecked());
        d.Save();
        // Box i stands for the bit 1 << i, so six ticked boxes give 1 + 2 + 4 + 8 + 16 + 32 = 63.
        EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("PrintParam"), 0), 63);
    }
    // 16 | 2 is 18, which ticks boxes 4 and 1. Below, clearing box 4 takes 16 away and ticking box
    // 5 adds 32, so 2 | 32 = 34 is saved.
    MainIni->WriteInteger(QStringLiteral("View"), QStringLiteral("PrintParam"), 16 | 2);
    TDlgPrintMark d;
    EXPECT_EQ(d.CheckBox[1]->isChecked(), true);
    EXPECT_EQ(d.CheckBox[4]->isChecked(), true);
    EXPECT_EQ(d.CheckBox[0]->isChecked(), false);
    d.CheckBox[4]->setChecked(false);
    d.CheckBox[5]->setChecked(true);
    d.Save();
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("PrintParam"), 0), 2 | 32);
    CloseMainIni();
}

// The answers a test gives to the windows of one print, in order.
struct TPrintScript {
    // Each step receives the window being shown, may work its controls, and returns the modal
    // result the program will see.
    QList<std::function<int(QDialog &)>> Steps;
    // Object names of the windows in the order they came up, including those for which no step was
    // left.
    QStringList Shown;
    // The hook holds a pointer to this object and there is one hook for the whole program, so two
    // scripts must not be alive at once: the later one would take over, and its end would remove
    // the hook for both. The destructor clears the hook before the pointer goes stale.
    TPrintScript()
    {
        SetExecModalHook([this](QDialog &d) {
            Shown << d.objectName();
            // A window beyond the script is cancelled, so an unexpected extra one shows up in
            // Shown instead of waiting for a user.
            if (Steps.isEmpty())
                return int(QDialog::Rejected);
            // Steps are used up as they run, so an empty list at the end of a test proves that
            // every scripted window appeared.
            return Steps.takeFirst()(d);
        });
    }
    ~TPrintScript() { SetExecModalHook({}); }
};

class GraphPrinting : public ::testing::Test {
protected:
    void SetUp() override { OpenMainIni(dir_.path() + u'/'); }
    void TearDown() override { CloseMainIni(); }
    QTemporaryDir dir_;
    TBlockGraph graph_;
};

TEST_F(GraphPrinting, CancelBeforeAnythingAsksAgainAfterAPreviewItDoesNot)
{
    TMessageRecorder messages;
    {
        TScriptedPrinter none(false);
        TPrintScript script;
        // True tells the caller to ask again what to print. With no printer it comes together with
        // one message and no window.
        EXPECT_TRUE(PrintGraphReport(false, {&graph_}, QSize(800, 400), QStringLiteral("Архив"), nullptr));
        EXPECT_TRUE(script.Shown.isEmpty());  // no printer: no windows
        EXPECT_EQ(messages.Messages.size(), 1);
    }
    TScriptedPrinter printer(true, dir_.filePath(QStringLiteral("unused.pdf")));
    {
        TPrintScript script;  // cancel at once
        // An empty script cancels the layout window at once. Nothing has been previewed or printed
        // yet, so the answer is again true, and the first argument is left in PrintAllViews.
        EXPECT_TRUE(PrintGraphReport(true, {&graph_}, QSize(800, 400), QStringLiteral("Архив"), nullptr));
        EXPECT_TRUE(PrintAllViews);
        EXPECT_EQ(script.Shown, QStringList{QStringLiteral("PrintPosSetupForm")});
    }
    {
        TPrintScript script;
        // The result 3 from the layout window opens the preview. When that closes the layout comes
        // back, and cancelling it now gives false, because the user has already seen a result.
        script.Steps = {[](QDialog &) { return 3; },  // preview
                        [](QDialog &) { return 0; },  // the preview closes
                        [](QDialog &) { return int(QDialog::Rejected); }};
        EXPECT_FALSE(PrintGraphReport(false, {&graph_}, QSize(800, 400), QStringLiteral("Архив"), nullptr));
        EXPECT_EQ(script.Shown, QStringList({"PrintPosSetupForm", "FormGraphReport", "PrintPosSetupForm"}));
    }
}

TEST_F(GraphPrinting, PrintLoopRunsTheChosenStepsUntilCancel)
{
    TMessageRecorder messages;
    TScriptedPrinter printer(true, dir_.filePath(QStringLiteral("unused.pdf")));
    TPrintScript script;
    int asked = 0;
    // The answers of the first window choose the branch: 5 opens the marks, 4 the page set-up, 1
    // prints the active view, and a rejection ends the loop. After each branch the window comes
    // back, so the script alternates between it and the window it led to.
    script.Steps = {[](QDialog &) { return 5; },
                    [](QDialog &d) {  // what to print: only the curve
                        // The cast to a reference throws if another window came up here, so a
                        // wrong order fails the test at this step.
                        auto &marks = dynamic_cast<TDlgPrintMark &>(d);
                        for (QCheckBox *b : marks.CheckBox)
                            b->setChecked(false);
                        marks.CheckBox[3]->setChecked(true);
                        // The real OK button is clicked because the hook's return value alone
                        // would not run the dialog's own handler. Box 3 alone is ticked, which is
                        // why 1 << 3 = 8 is expected in the settings.
                        marks.findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
                        return int(QDialog::Accepted);
                    },
                    [](QDialog &) { return 4; },
                    [](QDialog &d) { return dynamic_cast<QPageSetupDialog *>(&d) ? int(QDialog::Rejected) : -7; },
                    [](QDialog &) { return 1; },                           // print the active view
                    [](QDialog &) { return int(QDialog::Rejected); },      // cancel in the layout: ask again
                    [](QDialog &) { return int(QDialog::Rejected); }};     // then cancel the loop
    // This callback supplies the graphs, and the loop calls it when a print is chosen. The marks
    // and the page set-up do not need them, hence asked is 1 at the end.
    RunGraphPrinting([&](bool all) {
        EXPECT_FALSE(all);
        ++asked;
        return QList<TPrintableGraph *>{&graph_};
    },
                     QSize(800, 400), QStringLiteral("Архив"), nullptr);
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("PrintParam"), 0), 8);
    EXPECT_EQ(asked, 1);
    // Once before the marks, once before the page set-up, once before the print, and once more
    // after the layout was cancelled.
    EXPECT_EQ(script.Shown.count(QStringLiteral("PreparePrintDlg")), 4);
    EXPECT_TRUE(script.Steps.isEmpty());
}

// A grey-level picture of the PDF's first page, rendered by poppler.
QImage RenderPdf(const QString &pdf, int dpi, const QString &dir)
{
    const QString base = dir + QStringLiteral("/page");
    // With -singlefile pdftoppm writes just the first page and adds no page number to the name, so
    // the picture is found at base + ".png".
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base});
    // If the tool produced nothing, the image is null. Callers check for that before reading
    // pixels.
    return QImage(base + QStringLiteral(".png"));
}

TEST(GraphPrintingPdf, PagePrintedAtThePlacementWithCaptionParametersAndNote)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed: run scripts/install-deps.sh";
    fixture::TArchiveFixture fx;
    TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
    // Children are filled on demand, so EnsureChildren has to come before each step down the tree:
    // archive, station, pump, measurement.
    root.EnsureChildren();
    auto *st = dynamic_cast<TStantionDBLevel *>(root.Children->Objects(0));
    ASSERT_NE(st, nullptr);
    st->EnsureChildren();
    // The pump is looked up by its display name and not by index, so the order of the station's
    // children does not matter. The loop stops at the first match, and the pointer stays null if
    // there is none.
    TAgregatDBLevel *pump = nullptr;
    for (int i = 0; i < st->Children->Count() && !pump; ++i)
        if (st->Children->Objects(i)->GetDisplayName() == QString::fromUtf8("Насос 1"))
            pump = dynamic_cast<TAgregatDBLevel *>(st->Children->Objects(i));
    ASSERT_NE(pump, nullptr);
    pump->EnsureChildren();
    auto *zamer = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(0));
    ASSERT_NE(zamer, nullptr);
    {
        TZamerFile f(zamer->DiskPath());
        f.Hold();
        f.SetTechParam(70, 4.5);
        // The info is read, changed in one field and written back, so the measurement's other
        // fields keep their values.
        TZamerInfo info = f.GetInfo();
        info.Note = QStringLiteral("после ремонта");
        f.SetInfo(info);
        // A note of two lines in the ANSI code page, with zero bytes after the text. Both lines
        // are looked for separately in the printed page.
        const QByteArray note = StringToAnsi(QStringLiteral("Вибрация выросла\r\nпосле пуска")) + QByteArray(200, '\0');
        f.WriteBlock(6, note.constData(), std::int32_t(note.size()));
        f.Release();
    }
    MainIni->WriteBool(QStringLiteral("Note"), QStringLiteral("Enabled"), true);
    MainIni->WriteString(QStringLiteral("Note"), QStringLiteral("Text"), QStringLiteral("Подпись под графиком"));

    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("graphs.pdf"));
    TScriptedPrinter printer(true, pdf);
    TBlockGraph graph;
    graph.Level = zamer->First();  // a point of the measurement: its ancestor gives the texts
    TPrintScript script;
    script.Steps = {[](QDialog &d) {
        // The graph window on the left half of the page, from a quarter of its height down.
        auto &f = dynamic_cast<TPrintPosSetupForm &>(d);
        // As fractions of the page this is left 0, top 1/4, width 1/2 and height 1/4. The expected
        // millimetres below are these fractions of the graph area.
        f.GraphWindow->setGeometry(f.PageLeft, f.PageTop + f.PageHeight / 4, f.PageWidth / 2, f.PageHeight / 4);
        return 1;
    }};
    // The child area has the detail band's shape, so the graph area is the whole band.
    EXPECT_FALSE(PrintGraphReport(false, {&graph}, QSize(1900, 2680), QString::fromUtf8("Архив"), nullptr));
    ASSERT_TRUE(QFileInfo::exists(pdf));

    // The black block on a 50 dpi rendering, in millimetres from the paper's corner.
    const int dpi = 50;
    const QImage page = RenderPdf(pdf, dpi, out.path());
    ASSERT_FALSE(page.isNull());
    // The bounds start inside out, so the first dark pixel sets all four. If none is found they
    // stay that way and the position checks fail.
    int minX = page.width(), maxX = -1, minY = page.height(), maxY = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 40 && y * 25.4 / dpi > 19) {  // below the header band
                // Runs of dark pixels of the block (text strokes are thin and scattered).
                if (x + 3 < page.width() && qGray(page.pixel(x + 3, y)) < 40) {
                    // A pixel counts if the one 3 columns to its right is dark too, about 1.5 mm
                    // at 50 dpi, which is wider than a text stroke. The last 3 columns of the
                    // block have no such partner, so maxX falls about 1.5 mm short, and the
                    // tolerance on the right edge has to cover that.
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
            }
    // Millimetres per pixel, 0.508 at 50 dpi. The tolerances of 2 to 2.5 mm are therefore 4 to 5
    // pixels.
    const double mm = 25.4 / dpi;
    // Paper: 10 mm margins, an 8 mm header; the detail band is 190 x 269 mm.
    EXPECT_NEAR(minX * mm, 10, 2);
    // The graph area is 0.99 of the band's width and the window takes half of it: 10 + 94.05 =
    // 104.05 mm. The + 1 turns the index of the last pixel into the position of its far edge.
    EXPECT_NEAR((maxX + 1) * mm, 10 + 190 * 0.99 / 2, 2.5);
    // The top lies a quarter of the way down the graph area: 18 + 66.6 = 84.6 mm. The bottom, at
    // half of it, is at about 151.2 mm.
    EXPECT_NEAR(minY * mm, 18 + 269 * 0.99 / 4, 2.5);
    EXPECT_NEAR((maxY + 1) * mm, 18 + 269 * 0.99 / 2, 2.5);

    // The final "-" makes pdftotext write to standard output, which RunTool returns. With -layout
    // the text follows its place on the page, so the order of two strings in it tells which stands
    // higher.
    const QString text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Архив"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Подпись под графиком"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Технологические параметры:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("после ремонта"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Длинное примечание:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Вибрация выросла"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("после пуска"))) << text.toStdString();
    // The texts stand below the graphs.
    EXPECT_GT(text.indexOf(QStringLiteral("Вибрация выросла")), text.indexOf(QStringLiteral("Подпись под графиком")));
}

}  // namespace

// Without a system printer the platform's printer is a PDF file the user picks: the page set-up
// works on it, printing asks for the file and writes it; declining the file prints nothing.
TEST(GraphPrintingPdf, WithoutASystemPrinterPageSetupAndPrintingWriteAPdfTheUserPicks)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed: run scripts/install-deps.sh";
    QTemporaryDir dir;
    OpenMainIni(dir.path() + u'/');
    SetPrinterSource([](QPrinter &p) { return PlatformPrinter(p, QString()); });
    TMessageRecorder messages;
    const QString pdf = dir.filePath(QStringLiteral("picked.pdf"));
    struct Case {
        QString answer;
        // The declined case has to run first: both look for the same file, and one left by the
        // accepted case would make it seem that declining had written it.
        bool written;
    } cases[] = {{QString(), false}, {pdf, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        QStringList asked;
        // Replaces the save dialog: it notes the proposed name and gives the case's answer, where
        // an empty string means that the user declined.
        SetSaveFileAsker([&](QWidget *, const QString &, const QString &proposed, const QString &) {
            asked << proposed;
            return c.answer;
        });
        bool setupWorked = false;
        TBlockGraph graph;
        TPrintScript script;
        script.Steps = {[](QDialog &) { return 4; },  // page set-up
                        [&](QDialog &d) {
                            auto *setup = dynamic_cast<QPageSetupDialog *>(&d);
                            auto *landscape = d.findChild<QRadioButton *>(QStringLiteral("landscape"));
                            // The checks run left to right, so the printer is not touched unless
                            // the cast succeeded. If one fails, the step rejects the dialog and
                            // the flag reports it after the loop.
                            setupWorked = setup && setup->printer()->outputFormat() == QPrinter::PdfFormat && landscape;
                            if (!setupWorked)
                                return int(QDialog::Rejected);
                            // The dialog's own modal run, which hands its choices to the printer.
                            QTimer::singleShot(0, setup, [setup, landscape] {
                                landscape->click();
                                setup->accept();
                            });
                            // exec blocks in an event loop of its own. The zero timer was queued
                            // before it and fires inside that loop, so the click and the accept
                            // reach a dialog that is really running.
                            return setup->exec();
                        },
                        [](QDialog &) { return 1; },  // print the active view
                        [](QDialog &) { return 1; },  // print in the page layout
                        [](QDialog &) { return int(QDialog::Rejected); },
                        [](QDialog &) { return int(QDialog::Rejected); }};
        RunGraphPrinting([&](bool) { return QList<TPrintableGraph *>{&graph}; }, QSize(800, 400), QStringLiteral("Архив"), nullptr);
        // The asker refers to asked, which ends with this pass of the loop, so it must be removed
        // before then.
        SetSaveFileAsker({});
        EXPECT_TRUE(setupWorked);
        // One question per run: setting up the page does not ask for a file, printing does.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].endsWith(QStringLiteral(".pdf"))) << asked[0].toStdString();
        EXPECT_EQ(QFileInfo::exists(pdf), c.written);
        // Declining the file stops the print before the graph is drawn, and not merely before the
        // file is saved.
        EXPECT_EQ(graph.Areas.size(), c.written ? 1 : 0);
        if (c.written) {
            const QString text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
            EXPECT_TRUE(text.contains(QStringLiteral("Архив"))) << text.toStdString();
            // 20 dpi is enough here, since just the proportions of the page are compared.
            const QImage page = RenderPdf(pdf, 20, dir.path());
            ASSERT_FALSE(page.isNull());
            EXPECT_GT(page.width(), page.height());  // the landscape page of the set-up
        }
    }
    EXPECT_TRUE(messages.Messages.isEmpty()) << messages.Messages.join(u'|').toStdString();
    // The page set-up chose landscape for the later prints: back to portrait for other tests.
    TPrintScript reset;
    // Two steps are enough: after the page set-up the loop shows its first window again, finds the
    // script empty and is cancelled.
    reset.Steps = {[](QDialog &) { return 4; },
                   [](QDialog &d) {
                       // Queued before exec for the same reason as above. The accept stands
                       // outside the condition, so the dialog closes even if the button is not
                       // found.
                       QTimer::singleShot(0, &d, [&d] {
                           if (auto *portrait = d.findChild<QRadioButton *>(QStringLiteral("portrait")))
                               portrait->click();
                           d.accept();
                       });
                       return d.exec();
                   }};
    // Nothing is printed in this run, so an empty list of graphs will do.
    RunGraphPrinting([&](bool) { return QList<TPrintableGraph *>{}; }, QSize(800, 400), QString(), nullptr);
    // The printer source is restored after the run above, because that run has to reach the same
    // kind of printer whose orientation was changed.
    SetPrinterSource({});
    CloseMainIni();
}
