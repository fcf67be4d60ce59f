// The pump test windows: entering and saving a test (one level per file, no file replaced without
// asking), the characteristics window's tests, graphs and cursor, and its printout read back
// from the PDF.
#include "KPD/KpdLevel.h"
#include "KPD/ui/PumpForms.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "core/Helpers.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "reports/GraphPrint.h"
#include "reports/PageReport.h"
#include "support/WriteFailure.h"
#include "widgets/SmallControls.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Drives the entry dialog and the characteristics window through their click handlers, without a
// user. The fixture builds an archive tree and replaces the message dialogs by a script that
// records each question and returns a preset answer. Tests fill the grid, calculate, save, and
// then look at the messages, the files in the pump's folder and the levels of the tree. Others
// hand ready-made points to the characteristics window and check its list, axes, cursor text and
// PDF. The hooks are global, so each fixture test ends by clearing them. The two plain TESTs call
// the drawing and readout functions directly and need no archive.
QString U(const char *s) { return QString::fromUtf8(s); }

class PumpForms : public ::testing::Test {
protected:
    // Declared before root, so it is destroyed after it: the level tree goes first, then the
    // archive fixture whose folder it was built on.
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    QStringList messages;
    // Every scripted dialog returns this value, so a test sets it before the action that asks.
    int answer = mrYes;

    void SetUp() override
    {
        InstallPumpWindows();
        root = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, fx.root);
        // The script captures this and therefore must not outlive the fixture; TearDown takes it
        // out. Only requests named MsgDlg leave their text in messages, though the others get the
        // same answer.
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg"))
                messages << r.Fields.value(QStringLiteral("Message")).toString();
            return answer;
        });
    }
    // Undoes what the test set globally. The modal hook, printer source and file asker may hold
    // references to locals of a test body, so none of them may stay for the next test.
    void TearDown() override
    {
        SetDialogScript({});
        SetExecModalHook({});
        SetPrinterSource({});
        SetSaveFileAsker({});
        ArchiveEntries.KpdLevel = {};
        ArchiveEntries.ShowPumpCharacteristics = {};
        ShowPumpCharacteristicsFor = {};
    }
    // Looks the pump up by its names, station first, and gives null when either is not found.
    // Folder() uses the result without a check, so it needs an archive that holds this pump.
    TAgregatDBLevel *Pump()
    {
        auto *st = Child<TStantionDBLevel>(root.get(), U("Станция 1"));
        return st ? Child<TAgregatDBLevel>(st, U("Насос 1")) : nullptr;
    }
    QString Folder() { return Pump()->DiskPath(); }
    // Builds the list anew from the unit's present children, skipping levels of other kinds. The
    // pointers stay owned by the tree, so tests call this again after each save instead of keeping
    // an old list.
    static QList<TKpdDBLevel *> Tests(TDBLevel *unit)
    {
        QList<TKpdDBLevel *> out;
        unit->EnsureChildren();
        for (int i = 0; i < unit->Children->Count(); ++i)
            if (auto *r = dynamic_cast<TKpdDBLevel *>(unit->Children->Objects(i)))
                out << r;
        return out;
    }
    static void Fill(TDataNasosDlg &dlg, const std::vector<QStringList> &rows)
    {
        // The grid only grows here. Rows beyond the given ones keep their content, and the loop
        // ends only because each insert adds a row.
        while (dlg.GridParam->rowCount() < int(rows.size()))
            dlg.BtnInsertClick();
        // Grid rows count from 0 but quantity columns from 1, hence j - 1 for the text. A row with
        // fewer than eight texts fills the rest with empty cells.
        for (int r = 0; r < int(rows.size()); ++r)
            for (int j = 1; j <= 8; ++j)
                dlg.SetCell(r, j, rows[std::size_t(r)].value(j - 1));
    }
    // Each triple is flow, head and efficiency. The inlet pressure is fixed at 5 and the outlet is
    // 5 + h, so the difference of the two gives back the head: h = 46 is stored as 5 and 51.
    static TKpdTestEntry Entry(const QString &file, std::vector<std::array<double, 3>> qhEta)
    {
        TKpdTestEntry e;
        e.UnitName = U("Насос 1");
        e.FileName = file;
        e.Date = U("01.06.25");
        e.Time = U("10:00");
        for (auto [q, h, eta] : qhEta) {
            TKpdPoint p;
            p.Values[kpdQ - 1] = q;
            p.Values[kpdP1 - 1] = 5;
            p.Values[kpdP2 - 1] = 5 + h;
            p.Values[kpdEta - 1] = eta;
            e.Points.push_back(p);
        }
        return e;
    }
    // The points lie exactly on H = 50 - 0.01·Q² and η = 0.02·Q - 0.0001·Q²: at Q = 40 that is 50
    // - 16 = 34 and 0.8 - 0.16 = 0.64. The scale stretches the flows alone, so heads and
    // efficiencies stay and the points still lie on a parabola.
    static TKpdTestEntry Good(const QString &file, double scale = 1)
    {
        return Entry(file, {{20 * scale, 46, 0.36}, {40 * scale, 34, 0.64}, {60 * scale, 14, 0.84}});
    }
};

TEST_F(PumpForms, EnteringAndSavingATest)
{
    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    // Seven tests of other days are there: the new one gets number 008.
    for (int k = 1; k <= 7; ++k) {
        // The names run from n010125.001 to n070125.007. The files stay empty: they count for the
        // numbering but give no level in the tree, which is why one level is expected after the
        // first save.
        QFile f(Folder() + QStringLiteral("/n0") + QString::number(k) + QStringLiteral("0125.00") + QString::number(k));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Declared before the dialog, which gets a pointer to it, so that the window outlives the
    // dialog.
    TCharacterDlg window(nullptr, pump, Folder());
    TDataNasosDlg dlg(&window, Folder());
    const QString proposed = u'n' + QDate::currentDate().toString(QStringLiteral("ddMMyy")) + QStringLiteral(".008");
    EXPECT_EQ(dlg.EditFile->text(), proposed);
    EXPECT_FALSE(dlg.BtnSave->isEnabled());
    EXPECT_EQ(dlg.GridParam->rowCount(), 2);
    dlg.BtnDeleteClick();
    EXPECT_EQ(dlg.GridParam->rowCount(), 2) << "two rows stay";

    // Calls the handler directly, past the disabled button: the handler itself must also refuse a
    // test that was not calculated.
    EXPECT_FALSE(dlg.BtnSaveClick());
    EXPECT_EQ(messages.takeLast(), U("Сначала должен быть проведен расчет."));

    // The first two rows hold the same pressures and flow. The first has its motor power computed
    // from voltage, current and cos φ, the second has it entered, and they are expected to give
    // 0.557 and 0.548.
    Fill(dlg, {{"220", "10", "0.8", "", "10", "40", "36", ""}, {"", "", "", "5.28", "10", "40", "36", ""}, {"220", "10", "0.8", "", "10", "30", "50", ""}});
    ASSERT_TRUE(dlg.BtnRaschetClick()) << messages.join(u'|').toStdString();
    EXPECT_EQ(dlg.GridParam->item(0, kpdEta)->text(), QStringLiteral("    0.557"));
    EXPECT_EQ(dlg.GridParam->item(1, kpdEta)->text(), QStringLiteral("    0.548"));
    EXPECT_TRUE(dlg.BtnSave->isEnabled());

    ASSERT_TRUE(dlg.BtnSaveClick());
    EXPECT_EQ(messages.takeLast(), U("Замер сохранен в файле ") + proposed + u'.');
    EXPECT_TRUE(window.TreeChanged);
    ASSERT_EQ(Tests(pump).size(), 1);
    EXPECT_EQ(Tests(pump).front()->Test.Points.size(), 3u);

    // Saving again writes the same file and keeps one level, which reads the new content.
    dlg.SetCell(2, kpdQ, QStringLiteral("55"));
    // Row 2 is the third grid row and becomes Points[2]. The new flow of 55 shows that the level
    // was read again, not merely kept from the first save.
    ASSERT_TRUE(dlg.BtnSaveClick());
    EXPECT_TRUE(messages.filter(U("уже существует")).isEmpty()) << "its own file is no other file";
    ASSERT_EQ(Tests(pump).size(), 1);
    EXPECT_EQ(Tests(pump).front()->Test.Points[2].Value(kpdQ), 55);

    // A typed name of another test is replaced only after a Yes; a name leading out of the folder
    // is refused.
    const QString existing = Folder() + QStringLiteral("/n010125.001");
    // This is one of the empty files made above, so its size tells the outcomes apart: still 0
    // after No, above 0 after Yes.
    dlg.EditFile->setText(QStringLiteral("n010125.001"));
    answer = mrNo;
    EXPECT_FALSE(dlg.BtnSaveClick());
    EXPECT_EQ(messages.takeLast(), U("Файл n010125.001 уже существует. Заменить его ?"));
    EXPECT_EQ(QFileInfo(existing).size(), 0) << "nothing written";
    answer = mrYes;
    EXPECT_TRUE(dlg.BtnSaveClick());
    EXPECT_GT(QFileInfo(existing).size(), 0);
    // The file just filled was empty before and gave no level; now it joins the first saved test
    // as the second one.
    EXPECT_EQ(Tests(pump).size(), 2);
    // One name for each reason: a path that leaves the folder, a first letter other than n, and no
    // name. The answer is still mrYes, so the refusal does not come from a declined question.
    for (const char *bad : {"../n1", "m1.txt", ""}) {
        dlg.EditFile->setText(QString::fromLatin1(bad));
        EXPECT_FALSE(dlg.BtnSaveClick()) << bad;
    }
    EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("/../n1")));
}

// Closing the entry with a calculated test that is not saved asks, as the program's other
// windows ask for unsaved work: Cancel stays, No closes, Yes saves and closes.
TEST_F(PumpForms, ClosingWithAnUnsavedCalculationAsks)
{
    TCharacterDlg window(nullptr, Pump(), Folder());
    const std::vector<QStringList> rows{{"220", "10", "0.8", "", "10", "40", "36", ""}, {"", "", "", "5.28", "10", "40", "36", ""}};
    {
        TDataNasosDlg dlg(&window, Folder());
        dlg.show();
        dlg.reject();
        EXPECT_TRUE(messages.isEmpty()) << "nothing calculated: nothing to ask";
        EXPECT_FALSE(dlg.isVisible());
    }
    struct TCase {
        int Answer;
        bool Closed, Saved;
    };
    // Cancel and No must leave no file, so Yes comes last: it is the one case that writes into the
    // folder the dialogs share.
    for (const TCase &c : {TCase{mrCancel, false, false}, TCase{mrNo, true, false}, TCase{mrYes, true, true}}) {
        SCOPED_TRACE(c.Answer);
        TDataNasosDlg dlg(&window, Folder());
        // Built before closing, while the edit field still holds the name proposed to this dialog.
        const QString file = Folder() + u'/' + dlg.EditFile->text();
        Fill(dlg, rows);
        ASSERT_TRUE(dlg.BtnRaschetClick());
        dlg.show();
        // Drops whatever came up before closing, so that front() below is the closing question.
        // Front is used because a Yes may be followed by the message of the save itself.
        messages.clear();
        answer = c.Answer;
        dlg.reject();
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.front(), U("Сохранить изменения в '") + dlg.EditFile->text() + U("' ?"));
        EXPECT_EQ(!dlg.isVisible(), c.Closed);
        EXPECT_EQ(QFile::exists(file), c.Saved);
        // Once saved, closing asks no more.
        if (c.Saved) {
            messages.clear();
            dlg.show();
            dlg.reject();
            EXPECT_TRUE(messages.isEmpty());
        }
    }
}

TEST_F(PumpForms, ATestWithRefusedValuesIsAddedWithTheirNames)
{
    TCharacterDlg window(nullptr, Pump(), Folder());
    TKpdTestEntry e = Good(QStringLiteral("n010625.001"));
    // The points themselves are complete; the names in Refused alone must bring up the message.
    // The second test has the same points and an empty Refused, and is added silently.
    e.Refused = QStringList{U("точка 2, Расход: nan")};
    ASSERT_TRUE(window.AddTest(e));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(U("n010625.001"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(U("точка 2, Расход: nan"))) << messages[0].toStdString();
    messages.clear();
    ASSERT_TRUE(window.AddTest(Good(QStringLiteral("n010625.002"))));
    EXPECT_TRUE(messages.isEmpty());
}

// The top tick value of the y axis is drawn, however close to the top of the plot area it lies:
// the axis's words stand above the plot area, not in the margin beside the tick values.
TEST(PumpGraphDrawing, TheTopTickValueIsDrawnBesideTheAxisWords)
{
    const QSize size(720, 240);
    const QRect plot = PumpPlotArea(size);
    // The top tick 10 to 30 pixels below the top of the plot area: the first of the maxima tried
    // that puts it there.
    auto topTick = [&](double maxY) {
        // Repeats the axis division to learn where the highest tick must lie, so its arguments
        // have to agree with those of the drawing. The interval count follows from 50 pixels each
        // and is at least 1.
        double first = 0, step = 0;
        CalcAxisStep(std::max(1, plot.height() / 50), 0, maxY, first, step);
        double top = first;
        // The small tolerance keeps a tick that equals maxY from being lost to rounding in the
        // repeated additions. The check on step prevents an endless loop when no step was found.
        while (step > 0 && top + step <= maxY + step * 1e-9)
            top += step;
        return top;
    };
    // The search has no upper limit and ends only on a hit. While the top tick stays the same, a
    // growth of 1% moves it by less than 1% of the plot height, too little to jump over the 20
    // pixel band. With a plot 200 pixels high, a tick at 50 and maxY = 55 give 200·(1 - 50/55),
    // about 18 pixels, which is accepted.
    auto nearTheTop = [&](double from) {
        for (double maxY = from;; maxY *= 1.01) {
            const double offset = plot.height() * (1 - topTick(maxY) / maxY);
            if (offset >= 10 && offset <= 30)
                return maxY;
        }
    };
    for (const auto &[kind, maxY] : {std::pair{TPumpGraphKind::Head, nearTheTop(50)}, std::pair{TPumpGraphKind::Efficiency, nearTheTop(0.5)}}) {
        SCOPED_TRACE(maxY);
        const double top = topTick(maxY);
        TPumpGraphData g;
        g.Kind = kind;
        g.MaxQ = 78;
        g.MaxY = maxY;
        // Only a surface to paint on. Its pixels are not examined; the checks use the text
        // rectangles that DrawPumpGraph returns.
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        const QList<QRect> texts = DrawPumpGraph(p, size, g);
        // Pixel rows count downwards, so the scaled tick value is taken off the bottom of the plot
        // area.
        const int y = plot.bottom() - int(std::lround(top * PumpScaleY(size, maxY)));
        ASSERT_LT(y, plot.top() + 50) << "the case puts the top tick near the top";
        bool drawn = false;
        // A tick value is recognised by its place: wholly left of the axis and centred on the
        // tick's row. One pixel of difference is allowed because rectangle centres and the row are
        // whole numbers.
        for (const QRect &r : texts)
            drawn = drawn || (r.right() < kPumpLeft && std::abs(r.center().y() - y) <= 1);
        EXPECT_TRUE(drawn);
        // The axis's words stand above the plot area.
        bool words = false;
        for (const QRect &r : texts)
            words = words || (r.left() < kPumpLeft && r.bottom() < plot.top());
        EXPECT_TRUE(words);
    }
}

TEST(PumpReadout, AValueRoundingToZeroHasNoSign)
{
    // The first two coefficients are 0, so the parabola is constant. At two decimals -0.001 and
    // -0.004 would print as -0.00 and must lose the sign, while -0.01 is still a visible negative
    // and keeps it.
    EXPECT_EQ(PumpReadoutText(TPumpGraphKind::Efficiency, TParabola{0, 0, -0.001}, 0).left(10), U("КПД=0.00, "));
    EXPECT_EQ(PumpReadoutText(TPumpGraphKind::Head, TParabola{0, 0, -0.004}, 0).left(7), U("P=0.00 "));
    EXPECT_EQ(PumpReadoutText(TPumpGraphKind::Efficiency, TParabola{0, 0, -0.01}, 0).left(10), U("КПД=-0.01,"));
}

// A save the disk refuses, of a new test and over a saved one: the saved file keeps its bytes, no
// new or work file is left, and the window says why instead of "saved".
TEST_F(PumpForms, AFailedSaveKeepsTheFilesAndSaysWhy)
{
    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    TCharacterDlg window(nullptr, pump, Folder());
    TDataNasosDlg dlg(&window, Folder());
    Fill(dlg, {{"220", "10", "0.8", "", "10", "40", "36", ""}, {"220", "10", "0.8", "", "10", "30", "50", ""}});
    ASSERT_TRUE(dlg.BtnRaschetClick()) << messages.join(u'|').toStdString();
    dlg.EditFile->setText(QStringLiteral("n010125.001"));
    ASSERT_TRUE(dlg.BtnSaveClick());
    // The bytes and the folder listing are taken after a good save. They are what each failed
    // attempt below must leave behind.
    const QByteArray saved = writefail::ReadBytes(Folder() + QStringLiteral("/n010125.001"));
    ASSERT_GT(saved.size(), 0);
    const QStringList before = writefail::Entries(Folder());
    // Makes the dialog's content differ from the saved file; otherwise a save that did overwrite
    // it would leave equal bytes and go unnoticed.
    dlg.SetCell(1, kpdQ, QStringLiteral("55"));
    // Each point of failure is tried on the file already saved and on a name not yet used, since
    // replacing and creating can leave different remains.
    for (const auto &p : writefail::Points)
        for (const char *name : {"n010125.001", "n010125.002"}) {
            SCOPED_TRACE(std::string(p.Name) + " " + name);
            dlg.EditFile->setText(QString::fromLatin1(name));
            // The lambda is true only if the save returns false and its reason is the single
            // message. An additional question or a notice of success would make the lists differ.
            const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
                messages.clear();
                return !dlg.BtnSaveClick() && messages == QStringList{U("Ошибка записи файла ") + QString::fromLatin1(name) + QStringLiteral(": ") + writefail::ReasonAt(p.Point)};
            });
            EXPECT_EQ(rc, 0) << "the save did not fail with its reason shown";
            EXPECT_EQ(writefail::ReadBytes(Folder() + QStringLiteral("/n010125.001")), saved);
            EXPECT_EQ(writefail::Entries(Folder()), before);
        }
}

TEST_F(PumpForms, ASavedTestIsShownReadOnly)
{
    TCharacterDlg window(nullptr, Pump(), Folder());
    TKpdTestEntry e = Good(QStringLiteral("n010625.001"));
    // -1 marks a missing value, which must not appear in the grid as a number.
    e.Points[1].Values[kpdU - 1] = -1;
    TDataNasosDlg dlg(&window, Folder());
    dlg.ShowTest(e);
    EXPECT_EQ(dlg.GridParam->rowCount(), 3);
    EXPECT_EQ(dlg.GridParam->item(0, kpdQ)->text(), QStringLiteral("    20.00"));
    EXPECT_EQ(dlg.GridParam->item(1, kpdU)->text(), QString()) << "a missing value is an empty cell";
    EXPECT_EQ(dlg.EditFile->text(), QStringLiteral("n010625.001"));
    for (QWidget *w : std::initializer_list<QWidget *>{dlg.BtnRaschet, dlg.BtnInsert, dlg.BtnDelete, dlg.GridParam, dlg.EditDate, dlg.BtnSave})
        EXPECT_FALSE(w->isEnabled());
}

TEST_F(PumpForms, TheWindowListsUpToSixFittedTests)
{
    TCharacterDlg window(nullptr, Pump(), Folder());
    window.resize(800, 760);
    window.show();
    QApplication::processEvents();
    // Three equal flows allow no parabola, so the test is refused before it can touch the list or
    // the axis maxima.
    EXPECT_FALSE(window.AddTest(Entry(QStringLiteral("n1"), {{30, 40, 0.5}, {30, 38, 0.5}, {30, 36, 0.5}})));
    EXPECT_EQ(messages.takeLast(), U("Некорректные данные в замере."));
    EXPECT_EQ(window.Count(), 0);
    EXPECT_EQ(window.MaxQ, 0) << "a refused test leaves the axes";

    ASSERT_TRUE(window.AddTest(Good(QStringLiteral("n010625.001"))));
    EXPECT_EQ(window.Current, 1);
    EXPECT_EQ(window.List->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(window.List->item(0)->text().trimmed(), U("Насос 1   n010625.001   01.06.25"));
    // The largest flow is 60 here, then 120 with scale 2, then 30 with scale 0.5. The maximum
    // therefore doubles once and has to stay there for the third test.
    const double q1 = window.MaxQ;
    // Larger flows rescale both graphs; the maxima never shrink.
    ASSERT_TRUE(window.AddTest(Good(QStringLiteral("n010625.002"), 2)));
    EXPECT_DOUBLE_EQ(window.MaxQ, 2 * q1);
    ASSERT_TRUE(window.AddTest(Good(QStringLiteral("n010625.003"), 0.5)));
    EXPECT_DOUBLE_EQ(window.MaxQ, 2 * q1);
    // Brings the list to its limit of six, so that the next test is refused for its number and not
    // for its points.
    for (int k = 4; k <= 6; ++k)
        ASSERT_TRUE(window.AddTest(Good(QStringLiteral("n010625.00%1").arg(k))));
    EXPECT_FALSE(window.AddTest(Good(QStringLiteral("n010625.007"))));
    EXPECT_EQ(messages.takeLast(), U("Максимальное число замеров = 6."));
    EXPECT_EQ(window.Count(), 6);
    EXPECT_EQ(window.List->count(), 6);
    // ColorAt takes a row from 0, so this is the colour of the second test; Current counts from 1.
    EXPECT_EQ(window.List->ColorAt(1), QColor(0, 128, 0).rgb());
    EXPECT_EQ(window.Current, 1) << "the first test stays the current one";
}

TEST_F(PumpForms, GraphLabelsAndTheCursorReadout)
{
    TCharacterDlg window(nullptr, Pump(), Folder());
    window.resize(800, 760);
    window.show();
    // Lets the pending layout and resize events run first, because the pixel positions below are
    // computed from the size of the views.
    QApplication::processEvents();
    ASSERT_TRUE(window.AddTest(Good(QStringLiteral("n010625.001"))));
    for (TPumpGraphView *view : {window.Image1, window.Image2}) {
        view->Redraw();
        EXPECT_EQ(view->CursorX, kPumpLeft);
        // A press on the margin leaves the cursor; one inside the plot area moves it.
        QMouseEvent margin(QEvent::MouseButtonPress, QPointF(30, 40), view->mapToGlobal(QPointF(30, 40)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &margin);
        EXPECT_EQ(view->CursorX, kPumpLeft);
        // The column where Q = 40 is drawn, rounded to a whole pixel. The press must put the
        // cursor exactly on it.
        const int x = kPumpLeft + int(std::lround(40 * PumpScaleX(view->size(), window.MaxQ)));
        QMouseEvent inside(QEvent::MouseButtonPress, QPointF(x, 40), view->mapToGlobal(QPointF(x, 40)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &inside);
        EXPECT_EQ(view->CursorX, x);
        const QList<QRect> texts = view->Texts();
        // Without enough texts the pairwise comparison below would pass with little or nothing
        // compared.
        ASSERT_GT(texts.size(), 6);
        for (int a = 0; a < texts.size(); ++a)
            for (int b = a + 1; b < texts.size(); ++b)
                EXPECT_FALSE(texts[a].intersects(texts[b])) << a << " " << b;
    }
    // At Q = 40 (to the pixel) the parabolas of the test pass its point: 34 m of water, 0.64.
    auto number = [](const QString &text, const QString &key) { return text.mid(text.indexOf(key) + key.size()).section(u' ', 0, 0).remove(u',').toDouble(); };
    // Both readouts depend on the cursor positions that the loop above left in the two views.
    const QString head = window.Image1->Readout(), eta = window.Image2->Readout();
    // The cursor may be half a pixel off Q = 40. The head falls there by 0.02·40 = 0.8 for each
    // unit of flow, so the tolerance has to cover this shift as well as the rounding of the text.
    EXPECT_NEAR(number(head, QStringLiteral("P=")), 34, 0.2) << head.toStdString();
    EXPECT_NEAR(number(head, QStringLiteral("Q=")), 40, 0.2) << head.toStdString();
    EXPECT_TRUE(head.contains(U(" м вод.ст.,    Q="))) << head.toStdString();
    EXPECT_NEAR(number(eta, U("КПД=")), 0.64, 0.01) << eta.toStdString();
}

TEST_F(PumpForms, ThePrintoutReadsBackFromThePdf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("pump.pdf"));
    // No system printer: the platform's printer is the PDF printer whose file the user picks.
    SetPrinterSource([](QPrinter &printer) { return PlatformPrinter(printer, QString()); });
    SetSaveFileAsker([pdf](QWidget *, const QString &, const QString &, const QString &) { return pdf; });
    TCharacterDlg window(nullptr, Pump(), Folder());
    ASSERT_TRUE(window.AddTest(Good(QStringLiteral("n010625.001"))));
    ASSERT_TRUE(window.AddTest(Good(QStringLiteral("n010625.002"), 1.5)));
    int layouts = 0;
    // Plays the user for each modal dialog in turn: the layout answers 3 for a preview, the
    // preview closes with 0, and the layout, shown a second time, answers 1 to print.
    SetExecModalHook([&](QDialog &d) {
        if (auto *layout = dynamic_cast<TPrintPosSetupForm *>(&d)) {
            ++layouts;
            if (layouts == 1)
                return 3;  // preview first
            // The note is set only in the second round, so finding it in the PDF shows that the
            // printout used the settings made after the preview.
            layout->NoteOn = true;
            layout->NoteText = U("Испытание после ремонта");
            return 1;
        }
        if (qobject_cast<QPrintPreviewDialog *>(&d))
            return 0;
        return 0;
    });
    window.BtnPrintClick();
    EXPECT_EQ(layouts, 2) << "a preview brings the layout back; printing ends it";
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    QProcess p;
    // The final "-" sends the text to standard output, so nothing but the PDF is written to the
    // temporary folder.
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const char *word : {"Рабочие характеристики насоса", "м вод.ст.", "КПД", "м3/час", "n010625.001", "n010625.002", "Испытание после ремонта"})
        EXPECT_TRUE(text.contains(U(word))) << word << "\n" << text.toStdString();
}

}  // namespace
