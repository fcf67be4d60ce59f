// The balancing main window on the sample archive's smoke exhauster: its protocol opened from the
// tree, its three runs assigned, Calculate, the corrections on the results page, Save writing
// RASCHET.001 that reads back with the same corrections; and the protocol list cancelled.
#include "Orsel2/BalansCalc.h"
#include "Orsel2/ui/BalansSampleFixture.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/BalansLevels.h"
#include "Orsel2/ui/BalansEntry.h"
#include "Orsel2/ui/GetKoeffDlg.h"
#include "Orsel2/ui/ListPtlDlg.h"
#include "Orsel2/ui/ListRstDlg.h"
#include "Orsel2/ui/OrselMainDlg.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "sample/SampleArchive.h"
#include "widgets/WidgetSeam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QFile>
#include <QAction>
#include <QButtonGroup>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

// Fixes the base fixture's constructor argument to mrYes for the tests of this window. What they
// use without declaring it, such as Unit(), Folder() and messages, comes from the base.
class BalansMainWindow : public TBalansSampleWindows {
protected:
    BalansMainWindow() : TBalansSampleWindows(int(mrYes)) {}
};

}  // namespace

TEST_F(BalansMainWindow, ABalancingJobOnTheSampleUnitIsCalculatedAndSaved)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    // The children have to be loaded before they are walked. The loop below keeps the last
    // protocol it meets; the name checked after it shows that it is the expected one.
    unit->EnsureChildren();
    TProtokolDBLevel *protokol = nullptr;
    for (int i = 0; i < unit->Children->Count(); ++i)
        if (auto *p = dynamic_cast<TProtokolDBLevel *>(unit->Children->Objects(i)))
            protokol = p;
    ASSERT_TRUE(protokol);
    EXPECT_EQ(protokol->Name, U("Ротор дымососа ДС-5"));

    // Filled inside the hook, because the window and its grids can no longer be read once the call
    // that opened it has returned.
    std::vector<std::pair<double, double>> shown;
    SetExecModalHook([&](QDialog &d) {
        auto &w = dynamic_cast<TOrselMainDlg &>(d);
        // The rows are used by number throughout these tests: 0 is the zero run, 1 and 2 the trial
        // runs, 3 the control run and 4 the final run.
        EXPECT_EQ(w.PuskList->rowCount(), 5) << "zero, two trial, control and final runs";
        EXPECT_EQ(w.ZamerList->count(), 4);
        // The selection is made once. Each click hands over the current measurement and moves on
        // to the next run, so three clicks fill rows 0 to 2 and leave 4 - 3 = 1 measurement in the
        // list.
        w.ZamerList->setCurrentRow(0);
        w.PuskList->selectRow(0);
        for (int i = 0; i < 3; ++i)
            w.ZamerToPusk->click();
        EXPECT_EQ(w.ZamerList->count(), 1) << "the final run is left";
        EXPECT_FALSE(w.BtnSetMass->isEnabled()) << "splitting waits for the results";
        EXPECT_EQ(w.PuskList->item(2, 2)->text(), QStringLiteral("P01-20.00/0.000; P02-20.00/90.00; "))
            << "each mass and angle in five characters";
        // A successful calculation turns to the results page, index 1. If it is refused, the page
        // stays and the collected messages explain the failure.
        w.RaschetBtn->click();
        EXPECT_EQ(w.Pages->currentIndex(), 1) << messages.join('|').toStdString();
        EXPECT_TRUE(w.BtnSetMass->isEnabled());
        // Column 1 is the mass and column 2 the angle, one row for each plane. The shown texts are
        // taken rather than the model's values, so the formatting is tested too.
        for (int r = 0; r < w.MassGrid->rowCount(); ++r)
            shown.push_back({w.MassGrid->item(r, 1)->text().toDouble(), w.MassGrid->item(r, 2)->text().toDouble()});
        // The file is written by this click, so the window can then be left with Rejected without
        // losing the calculation.
        w.SaveBtn->click();
        return int(QDialog::Rejected);
    });
    // The return value tells whether the tree gained a level and is independent of the Rejected
    // that the hook gave back.
    EXPECT_TRUE(OpenBalansProtokol(protokol)) << "the calculation level was added";
    // The unbalance of 40 g at 120 and 25 g at 300 degrees is taken away by its opposite.
    ASSERT_EQ(shown.size(), 2u);
    // A correction sits opposite the unbalance: 120 + 180 = 300 degrees for the first plane, and
    // 300 + 180 = 480, that is 120, for the second. The masses may differ by 2 percent, 0.8 of 40
    // and 0.5 of 25.
    EXPECT_NEAR(shown[0].first, 40, 0.8);
    EXPECT_NEAR(shown[0].second, 300, 1);
    EXPECT_NEAR(shown[1].first, 25, 0.5);
    EXPECT_NEAR(shown[1].second, 120, 1);
    ASSERT_TRUE(QFile::exists(Folder() + "RASCHET.001"));
    TBalansRaschet back;
    ASSERT_EQ(ReadRaschetFile(Folder() + "RASCHET.001", back), rrOk);
    // The grid shows two decimals here, so its text can be off by up to 0.005 from the stored
    // value; 0.006 leaves a little for the arithmetic.
    EXPECT_NEAR(back.Corrections[0].Amp.ToDouble(), shown[0].first, 0.006);
    EXPECT_EQ(back.ProtokolFile.Text(), QStringLiteral("protokol.001"));
    // The first 20 characters are the words, the date and the space after it; what follows the
    // date in the name is not compared.
    EXPECT_EQ(back.RunName(2).Text().left(20), U("Замер от 08.10.2024 "));
    EXPECT_EQ(back.Rotors[0].Mass, 1200);
}

TEST_F(BalansMainWindow, CancellingTheProtocolListOpensNoMainWindow)
{
    bool mainShown = false;
    SetExecModalHook([&](QDialog &d) {
        // Casts to pointers give null for another dialog instead of throwing, as this hook may be
        // handed either window.
        if (dynamic_cast<TOrselMainDlg *>(&d))
            mainShown = true;
        if (auto *list = dynamic_cast<TListPtlDlg *>(&d))
            EXPECT_EQ(list->PtlList->rowCount(), 1);
        // Rejecting the protocol list must end the whole command, with no level added and so a
        // false result.
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(RunBalansExpert(Unit()));
    EXPECT_FALSE(mainShown);
}

namespace {

// Every text of the results page, grid by grid.
QStringList ResultTexts(const TOrselMainDlg &w)
{
    // The order of the grids and cells is fixed, so two results pages can be compared as plain
    // lists, whether calculated, reopened from the tree or picked from the list.
    QStringList texts;
    for (const QTableWidget *g : {w.MassGrid, w.PointGrid, w.VibrVGrid, w.VibrPGrid, w.VibrOGrid, w.HeaderKoeffGrid, w.KoeffGrid, w.LineGrid, w.SensGrid,
                                  w.DostGrid}) {
        // The name and size go before the cells, so a grid of another shape is noticed even if its
        // cells are empty, and a failed comparison names the grid.
        texts << g->objectName() + QStringLiteral(" %1x%2").arg(g->rowCount()).arg(g->columnCount());
        for (int r = 0; r < g->rowCount(); ++r)
            for (int c = 0; c < g->columnCount(); ++c)
                texts << (g->item(r, c) ? g->item(r, c)->text() : QString());
    }
    texts << w.EditEffect1->text() << w.EditNaim->text();
    return texts;
}

// The sample job: the three runs assigned in order, Calculate, optionally Save.
void RunJob(TOrselMainDlg &w, bool save)
{
    // Expects a freshly opened window on its run list with at least three measurements. It checks
    // nothing itself: the callers look at the page, the file or the grids afterwards.
    w.ZamerList->setCurrentRow(0);
    w.PuskList->selectRow(0);
    for (int i = 0; i < 3; ++i)
        w.ZamerToPusk->click();
    w.RaschetBtn->click();
    if (save)
        w.SaveBtn->click();
}

}  // namespace

TEST_F(BalansMainWindow, ASavedCalculationReopensFromTheTreeAndFromTheListWithTheSameGrids)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    QStringList calculated;
    // Two windows pass through this hook in turn: the protocol list, accepted on the row it has
    // selected by itself, and then the main window.
    SetExecModalHook([&](QDialog &d) {
        if (auto *list = dynamic_cast<TListPtlDlg *>(&d)) {
            list->OkBtn->click();
            return list->result();
        }
        auto &w = dynamic_cast<TOrselMainDlg &>(d);
        RunJob(w, true);
        // Taken after the save, so the pages compared later are those of the calculation that went
        // into the file.
        calculated = ResultTexts(w);
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(RunBalansExpert(unit)) << "the calculation level was added";
    ASSERT_TRUE(QFile::exists(Folder() + "RASCHET.001")) << messages.join('|').toStdString();
    // The ten grid captions and two edit texts alone make 12 entries, so more than 20 means that
    // the grids really held cells. Otherwise two empty pages would compare as equal.
    ASSERT_GT(calculated.size(), 20);

    // From the tree: the calculation level's view opens the results page on the saved file.
    TRaschetDBLevel *level = RaschetLevel(unit);
    ASSERT_TRUE(level);
    QStringList fromTree;
    int reported = 0;
    // Stands in for the printing and counts its calls. It refers to a local of this test, which is
    // why BalansReports is emptied again below.
    BalansReports.PrintReport = [&](QWidget *, const TBalansRaschet &r, int kind) {
        EXPECT_EQ(kind, 3) << "no final run: the standard report";
        EXPECT_EQ(r.ProtokolFile.Text(), QStringLiteral("protokol.001"));
        ++reported;
    };
    SetExecModalHook([&](QDialog &d) {
        auto &w = dynamic_cast<TOrselMainDlg &>(d);
        EXPECT_EQ(w.Pages->currentIndex(), 1);
        EXPECT_FALSE(w.SaveBtn->isEnabled()) << "a saved calculation is not saved again";
        EXPECT_FALSE(w.BackBtn->isEnabled()) << "no protocol is open to go back to";
        fromTree = ResultTexts(w);
        // The report flow of the saved calculation is one button away on its results page.
        if (auto *report = w.findChild<QPushButton *>(QStringLiteral("BtnOtchet")))
            report->click();
        return int(QDialog::Rejected);
    });
    // Viewing adds no level to the tree, so the result is false although the window was shown.
    EXPECT_FALSE(ViewBalansRaschet(level));
    // The page built from the file must match, text for text, the page shown right after the
    // calculation.
    EXPECT_EQ(fromTree, calculated);
    EXPECT_EQ(reported, 1);
    BalansReports = {};

    // From the calculation list of the main window: read aside, the model's rotors untouched.
    QStringList fromList;
    // Counts the openings of the list, so that the first one can be cancelled and the second
    // accepted.
    int listShown = 0;
    SetExecModalHook([&](QDialog &d) {
        if (auto *list = dynamic_cast<TListRstDlg *>(&d)) {
            ++listShown;
            EXPECT_EQ(list->RstList->rowCount(), 1);
            EXPECT_EQ(list->RstList->item(0, 0)->text(), U("Расчет №001"));
            EXPECT_EQ(list->RstList->item(0, 3)->text(), U("Ротор дымососа ДС-5"));
            // Read before anything is clicked: the list comes up with a row already chosen.
            EXPECT_EQ(list->ChosenFile(), QStringLiteral("RASCHET.001"));
            // The first time the list is cancelled: nothing changes.
            if (listShown == 1)
                return int(QDialog::Rejected);
            list->OpenBtn->click();
            return list->result();
        }
        auto &w = dynamic_cast<TOrselMainDlg &>(d);
        // A mark that differs from the 1200 in the saved file. If picking a calculation read the
        // file into the model, the mark would be overwritten.
        BalansData->Rotors[0].Mass = 999;
        TBalansRaschet dummy;
        // This call opens the list for the first time, and the hook is entered again from within
        // itself. The click on BtnReport opens it the second time.
        EXPECT_FALSE(Inspecktor->ChooseRaschet(&w, dummy)) << "cancelling the list returns false";
        EXPECT_EQ(w.Pages->currentIndex(), 0);
        w.BtnReport->click();
        EXPECT_EQ(w.Pages->currentIndex(), 1);
        fromList = ResultTexts(w);
        EXPECT_EQ(BalansData->Rotors[0].Mass, 999) << "the list reads into a record of its own";
        EXPECT_FALSE(w.SaveBtn->isEnabled());
        // Back on the run list the model's own calculation is shown and saved again.
        w.BackBtn->click();
        EXPECT_EQ(w.Pages->currentIndex(), 0);
        EXPECT_TRUE(w.SaveBtn->isEnabled());
        return int(QDialog::Rejected);
    });
    TProtokolDBLevel *protokol = nullptr;
    for (int i = 0; i < unit->Children->Count(); ++i)
        if (auto *p = dynamic_cast<TProtokolDBLevel *>(unit->Children->Objects(i)))
            protokol = p;
    ASSERT_TRUE(protokol);
    // Opening from the protocol level goes straight to the main window, so the hook above expects
    // no protocol list.
    OpenBalansProtokol(protokol);
    EXPECT_EQ(listShown, 2);
    EXPECT_EQ(fromList, calculated);
}

TEST_F(BalansMainWindow, AnUnreadableCalculationIsNotViewedAndTheReportKindFollowsTheCalculationsOwnScheme)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    // No calculation yet: the list tells so and is not shown.
    int listShown = 0;
    SetExecModalHook([&](QDialog &d) {
        if (dynamic_cast<TListRstDlg *>(&d)) {
            ++listShown;
            return int(QDialog::Rejected);
        }
        if (auto *list = dynamic_cast<TListPtlDlg *>(&d)) {
            list->OkBtn->click();
            return list->result();
        }
        auto &w = dynamic_cast<TOrselMainDlg &>(d);
        // With nothing saved yet, this click must give a message and leave the run list on screen.
        // The job after it then writes the file that the rest of the test changes.
        w.BtnReport->click();
        EXPECT_EQ(w.Pages->currentIndex(), 0);
        RunJob(w, true);
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(RunBalansExpert(unit));
    EXPECT_EQ(listShown, 0);
    EXPECT_TRUE(messages.contains(U("Нет файлов с расчетными данными !"))) << messages.join('|').toStdString();

    // The saved file, as a calculation of two rotors with a final run.
    QFile f(Folder() + "RASCHET.001");
    // Opened for reading and writing without being truncated, so the saved bytes can be read first
    // and written back changed.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The bytes are changed by their place in the file, so a change in the layout of the
    // calculation record has to be followed here.
    bytes[11] = 1;
    bytes[14] = 1;
    // Reading left the position at the end; without going back, the changed copy would be appended
    // after the original.
    f.seek(0);
    f.write(bytes);
    f.close();
    struct Case {
        int choice;
        int printed;  // the report kind shown, 0 none
        bool refused;
    };
    // Choice 4 is refused with a message, 1 and 3 are printed under their own numbers, and 2
    // prints nothing yet is not refused either.
    for (const Case c : {Case{4, 0, true}, Case{1, 1, false}, Case{3, 3, false}, Case{2, 0, false}}) {
        SCOPED_TRACE(c.choice);
        // Cleared for each case, so that the refusal of choice 4 is not found again in the cases
        // after it.
        messages.clear();
        int printed = 0;
        BalansReports.ChooseReport = [&](QWidget *) { return c.choice; };
        BalansReports.PrintReport = [&](QWidget *, const TBalansRaschet &r, int kind) {
            printed = kind;
            EXPECT_EQ(r.FinalRunFlag, 1);
        };
        SetExecModalHook([&](QDialog &d) {
            auto &w = dynamic_cast<TOrselMainDlg &>(d);
            // The model's scheme says one rotor while the file says two. A report kind picked from
            // the model would be the wrong one, so the choice has to come from the calculation
            // shown.
            EXPECT_EQ(BalansData->Header.Scheme, 0) << "a model of a calculation level has no protocol";
            Inspecktor->ShowRaschetReport(&w, w.ShownRaschet());
            return int(QDialog::Rejected);
        });
        ViewBalansRaschet(RaschetLevel(unit));
        // A value still at 0 means that PrintReport was not called.
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(messages.contains(U("Не могу вывести отчет по данному протоколу балансировки")), c.refused);
    }
    // The lambdas refer to the case and the counter of the loop above, which no longer exist here.
    BalansReports = {};

    // Another version byte: the calculation cannot be viewed, no window opens.
    bytes[0] = 2;
    // Opening for writing only empties the file, so the whole record is written again from the
    // copy, which still holds the earlier changes.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    bool shown = false;
    SetExecModalHook([&](QDialog &) {
        shown = true;
        return int(QDialog::Rejected);
    });
    messages.clear();
    EXPECT_FALSE(ViewBalansRaschet(RaschetLevel(unit)));
    EXPECT_FALSE(shown);
    // Comparing the whole list also shows that the failure is told once.
    EXPECT_EQ(messages, QStringList{U("Невозможно просмотреть расчет")});
}

TEST_F(BalansMainWindow, ByCoefficientsOnlyTheZeroAndFinalRunsTakeMeasurements)
{
    TProtokolDBLevel *protokol = nullptr;
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    unit->EnsureChildren();
    for (int i = 0; i < unit->Children->Count(); ++i)
        if (auto *p = dynamic_cast<TProtokolDBLevel *>(unit->Children->Objects(i)))
            protokol = p;
    ASSERT_TRUE(protokol);
    SetExecModalHook([&](QDialog &d) {
        auto &w = dynamic_cast<TOrselMainDlg &>(d);
        w.ZamerList->setCurrentRow(0);
        w.PuskList->selectRow(0);
        for (int i = 0; i < 3; ++i)
            w.ZamerToPusk->click();
        // Damping is chosen first and raises HarmCount to 10. The change of kind below then has
        // something to undo: it must bring back both the balancing strategy and the single
        // harmonic.
        w.Strategy->button(1)->click();
        EXPECT_EQ(BalansData->Raschet.HarmCount, 10);
        w.Kind->button(1)->click();
        EXPECT_EQ(BalansData->Raschet.Kind, rkByKoeff);
        EXPECT_EQ(BalansData->Raschet.Strategy, bsBalancing) << "by coefficients balances";
        EXPECT_EQ(BalansData->Raschet.HarmCount, 1);
        EXPECT_FALSE(w.Strategy->button(1)->isEnabled());
        EXPECT_FALSE(w.PuskList->item(0, 1)->text().isEmpty()) << "the zero run keeps its measurement";
        // The trial rows 1 and 2 give their measurements back and the control row 3 had none. The
        // list therefore grows from 1 to 1 + 2 = 3.
        for (int r = 1; r <= 3; ++r)
            EXPECT_TRUE(w.PuskList->item(r, 1)->text().isEmpty()) << r;
        EXPECT_EQ(w.ZamerList->count(), 3);
        // A trial row takes nothing; the final row does.
        w.PuskList->selectRow(1);
        w.ZamerToPusk->click();
        EXPECT_EQ(w.ZamerList->count(), 3);
        // The final run still counts when working by coefficients: it takes a measurement, leaving
        // 3 - 1 = 2 in the list, and sets the final run flag in the calculation.
        w.PuskList->selectRow(4);
        w.ZamerToPusk->click();
        EXPECT_EQ(w.ZamerList->count(), 2);
        EXPECT_EQ(BalansData->Raschet.FinalRunFlag, 1);
        // Going back to the full kind opens the strategy choice again, and the popup's tick must
        // follow the button.
        w.Kind->button(0)->click();
        EXPECT_TRUE(w.Strategy->button(1)->isEnabled());
        EXPECT_TRUE(w.FullItem->isChecked());
        // The run grid's popup sets the same and ticks as the selectors show.
        w.ByKoeffItem->trigger();
        EXPECT_EQ(BalansData->Raschet.Kind, rkByKoeff);
        EXPECT_TRUE(w.ByKoeffItem->isChecked());
        EXPECT_FALSE(w.FullItem->isChecked());
        EXPECT_FALSE(w.DampingItem->isEnabled());
        // Triggered in spite of being disabled: neither the strategy in the model nor the tick may
        // change.
        w.DampingItem->trigger();
        EXPECT_EQ(BalansData->Raschet.Strategy, bsBalancing);
        EXPECT_FALSE(w.DampingItem->isChecked()) << "a refused choice is not ticked";
        // The order matters: the full kind has to be chosen first, because damping is refused for
        // as long as the job goes by coefficients.
        w.FullItem->trigger();
        w.DampingItem->trigger();
        EXPECT_EQ(BalansData->Raschet.Strategy, bsDamping);
        EXPECT_TRUE(w.Strategy->button(1)->isChecked());
        EXPECT_FALSE(w.BalansItem->isChecked());
        return int(QDialog::Rejected);
    });
    OpenBalansProtokol(protokol);
}

namespace {

// A cell that does not exist reads as an empty text, which differs from the dashes shown for a
// value left out.
QString Cell(const QTableWidget *g, int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); }

}  // namespace

TEST_F(BalansMainWindow, TheResidualGridsHoldARowPerPointOfTheCalculationWithItsDirections)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    TProtokolDBLevel *protokol = ProtokolLevel(unit);
    ASSERT_TRUE(protokol);
    const QString none = QStringLiteral("  --");
    struct Case {
        const char *name;
        // The first index is the point and the second the direction, in the order of the V, P and
        // O grids.
        std::array<std::array<std::uint8_t, 3>, 2> dirs;  // points 1 and 2 in the calculation
        QStringList points;
    };
    const Case cases[] = {
        {"all", {{{1, 1, 1}, {1, 1, 1}}}, {"T01", "T02"}},
        {"point 2 off, point 1 without axial", {{{1, 1, 0}, {0, 0, 0}}}, {"T01"}},
        {"point 1 off, point 2 without vertical", {{{0, 0, 0}, {0, 1, 1}}}, {"T02"}},
    };
    // Each case opens a window of its own and leaves without saving, so no case finds a
    // calculation of an earlier one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        SetExecModalHook([&](QDialog &d) {
            auto &w = dynamic_cast<TOrselMainDlg &>(d);
            w.ZamerList->setCurrentRow(0);
            w.PuskList->selectRow(0);
            for (int i = 0; i < 3; ++i)
                w.ZamerToPusk->click();
            // The flags are changed in the model after the runs are assigned and before Calculate,
            // so the calculation and the grids built from it both see them.
            TBalansRaschet &r = BalansData->Raschet;
            for (int p = 0; p < 2; ++p)
                for (int d = 0; d < 3; ++d)
                    r.DirFlags[std::size_t(p)][std::size_t(d)] = c.dirs[std::size_t(p)][std::size_t(d)];
            w.RaschetBtn->click();
            EXPECT_EQ(w.Pages->currentIndex(), 1) << messages.join('|').toStdString();
            // The point captions and the three direction grids stand side by side and must have
            // the same number of rows. A point without directions gets no row.
            for (const QTableWidget *g : {w.PointGrid, w.VibrVGrid, w.VibrPGrid, w.VibrOGrid})
                EXPECT_EQ(g->rowCount(), c.points.size()) << g->objectName().toStdString();
            EXPECT_EQ(w.PointGrid->horizontalHeaderItem(0)->text(), U("Точка"));
            // The V grid has one column more than the others, the overall value in front, so its
            // amplitude is in column 1 and its phase in column 2. In the P and O grids they are in
            // columns 0 and 1.
            EXPECT_EQ(w.VibrVGrid->columnCount(), 3);
            EXPECT_EQ(w.VibrVGrid->horizontalHeaderItem(0)->text(), U("СКЗ"));
            EXPECT_EQ(w.VibrVGrid->horizontalHeaderItem(2)->text(), U("Фаза (*)"));
            EXPECT_EQ(w.VibrPGrid->columnCount(), 2);
            EXPECT_EQ(w.VibrOGrid->columnCount(), 2);
            for (int row = 0; row < c.points.size(); ++row) {
                EXPECT_EQ(Cell(w.PointGrid, row, 0), c.points[row]);
                // The point number comes from the caption, not from the row: in the third case row
                // 0 is "T02", so p is 2 and its flags are dirs[1].
                const int p = c.points[row].mid(1).toInt();
                const auto &on = c.dirs[std::size_t(p - 1)];
                EXPECT_NE(Cell(w.VibrVGrid, row, 0), none) << "the overall value of a point with a direction";
                const QTableWidget *grids[3] = {w.VibrVGrid, w.VibrPGrid, w.VibrOGrid};
                for (int d = 1; d <= 3; ++d) {
                    const int col = d == 1 ? 1 : 0;
                    const TPolarVector &v = r.Residual(1, p, d);
                    if (on[std::size_t(d - 1)]) {
                        // The amplitude is shown with two decimals and compared within the
                        // rounding. The phase is shown in whole degrees, so the rounded value must
                        // match exactly.
                        EXPECT_NEAR(Cell(grids[d - 1], row, col).toDouble(), v.Amp.ToDouble(), 0.006) << p << " " << d;
                        EXPECT_EQ(Cell(grids[d - 1], row, col + 1).toDouble(), std::round(v.Faza.ToDouble())) << p << " " << d;
                    } else {
                        // A direction left out of the calculation keeps its cells, filled with
                        // dashes, so the columns do not shift.
                        EXPECT_EQ(Cell(grids[d - 1], row, col), none) << p << " " << d;
                        EXPECT_EQ(Cell(grids[d - 1], row, col + 1), none) << p << " " << d;
                    }
                }
            }
            // The grids are as high as their rows: nothing beyond them shows.
            const int rows = int(c.points.size());
            EXPECT_EQ(w.VibrPGrid->height(), w.VibrPGrid->horizontalHeader()->sizeHint().height() + 3 + rows * (w.VibrPGrid->rowHeight(0) + 1));
            // The coefficient tab: a caption per point-direction of the calculation over a modulus
            // and a phase column each, the non-linearity under the same captions.
            int pairs = 0;
            // The flags are 0 or 1, so their sum counts the directions in use: 6 in the first case
            // and 2 in each of the others. For 6 the caption grid has 6 + 1 = 7 columns and the
            // coefficient grid 2 * 6 + 1 = 13.
            for (const auto &p : c.dirs)
                for (std::uint8_t f : p)
                    pairs += f;
            EXPECT_EQ(w.HeaderKoeffGrid->columnCount(), pairs + 1);
            EXPECT_EQ(w.KoeffGrid->columnCount(), 2 * pairs + 1);
            // A caption row and then one row for each of the two planes, so P02 is in row 2.
            EXPECT_EQ(w.KoeffGrid->rowCount(), 3);
            EXPECT_EQ(Cell(w.KoeffGrid, 0, 0), U("Плоскость"));
            EXPECT_EQ(Cell(w.KoeffGrid, 2, 0), U("P02"));
            EXPECT_EQ(w.LineGrid->columnCount(), pairs + 1);
            for (int k = 1; k <= pairs; ++k)
                EXPECT_EQ(Cell(w.LineGrid, 0, k), Cell(w.HeaderKoeffGrid, 0, k));
            EXPECT_EQ(Cell(w.LineGrid, 1, 1), none) << "no control run";
            if (c.points.size() == 2) {
                EXPECT_EQ(Cell(w.HeaderKoeffGrid, 0, 1), U("Точка T01В"));
                // With every direction in use, point 2 axial is the sixth caption. Its modulus and
                // phase are in columns 2 * 6 - 1 = 11 and 12 of the coefficient grid, and P1 is
                // row 1.
                EXPECT_EQ(Cell(w.HeaderKoeffGrid, 0, 6), U("Точка T02О"));
                // The sample rotor's coefficient of P1 at point 2 axial: 0.014 m/s2 per g at 120
                // degrees, in velocity at 12.4 Hz 0.1797 mm/s per g at 210 degrees (the runs'
                // scatter a few percent and degrees).
                const double modulus = 0.014 * 1000 / (2 * M_PI * 12.4);
                EXPECT_NEAR(Cell(w.KoeffGrid, 1, 11).toDouble(), modulus, 0.05 * modulus);
                EXPECT_NEAR(Cell(w.KoeffGrid, 1, 12).toDouble(), 210, 4);
            }
            return int(QDialog::Rejected);
        });
        OpenBalansProtokol(protokol);
    }
}

TEST_F(BalansMainWindow, AJobByCoefficientsOfASavedCalculationNeedsOnlyTheZeroRun)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    // The full job first, saved: its coefficients are those of the sample rotor.
    SetExecModalHook([&](QDialog &d) {
        RunJob(dynamic_cast<TOrselMainDlg &>(d), true);
        return int(QDialog::Rejected);
    });
    OpenBalansProtokol(ProtokolLevel(unit));
    ASSERT_TRUE(QFile::exists(Folder() + "RASCHET.001")) << messages.join('|').toStdString();

    std::vector<std::pair<double, double>> shown;
    int koeffShown = 0;
    SetExecModalHook([&](QDialog &d) {
        // The coefficient dialog is opened by a click made further down in this hook, so the hook
        // is entered again while the main window is still being driven.
        if (auto *k = dynamic_cast<TGetKoeffDlg *>(&d)) {
            ++koeffShown;
            // Two points of three directions each and the caption column in front: 2 * 3 + 1 = 7.
            EXPECT_EQ(k->HeaderKoeffGrid->columnCount(), 7);
            // Loads the coefficients of the saved calculation; without the first job there would
            // be none to take.
            k->BtnLoadEndRaschet->click();
            k->OKBtn->click();
            return k->result();
        }
        auto &w = dynamic_cast<TOrselMainDlg &>(d);
        EXPECT_FALSE(w.KoeffBtn->isEnabled()) << "a full calculation makes its own coefficients";
        EXPECT_EQ(w.KoeffBtn->text(), U("Коэфф-ты"));
        EXPECT_EQ(w.KoeffBtn->toolTip(), U("Коэффициенты влияния"));
        // The kind has to be changed first, as the coefficient button is disabled during a full
        // calculation.
        w.Kind->button(1)->click();
        EXPECT_TRUE(w.KoeffBtn->isEnabled());
        w.KoeffBtn->click();
        // Shows that the accepted coefficients reached the model before they are needed by
        // Calculate.
        EXPECT_NE(BalansData->Raschet.Koeff(1, 1, 1, 1).Amp.ToDouble(), 0);
        w.ZamerList->setCurrentRow(0);
        w.PuskList->selectRow(0);
        // A single click this time: the zero run alone takes a measurement, since the coefficients
        // stand in for the trial runs.
        w.ZamerToPusk->click();
        w.RaschetBtn->click();
        EXPECT_EQ(w.Pages->currentIndex(), 1) << messages.join('|').toStdString();
        EXPECT_TRUE(w.BtnSetMass->isEnabled());
        for (int r = 0; r < w.MassGrid->rowCount(); ++r)
            shown.push_back({w.MassGrid->item(r, 1)->text().toDouble(), w.MassGrid->item(r, 2)->text().toDouble()});
        w.Kind->button(0)->click();
        EXPECT_FALSE(w.KoeffBtn->isEnabled());
        return int(QDialog::Rejected);
    });
    // Messages of the first job are dropped, so a failure below prints those of the second one.
    messages.clear();
    OpenBalansProtokol(ProtokolLevel(unit));
    EXPECT_EQ(koeffShown, 1);
    // The unbalance of 40 g at 120 and 25 g at 300 degrees, as the full job found it.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[0].first, 40, 0.8);
    EXPECT_NEAR(shown[0].second, 300, 1);
    EXPECT_NEAR(shown[1].first, 25, 0.5);
    EXPECT_NEAR(shown[1].second, 120, 1);
}

// "Небаланс" belongs to a protocol of one rotor balanced on a balancing machine.
TEST_F(BalansMainWindow, TheResidualUnbalanceButtonShowsOnlyForOneRotorOnABalancingMachine)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    TBalansData model(ProtokolLevel(unit));
    // The button needs both conditions: the balancing machine and scheme 0. Two cases break one of
    // them each and the last breaks both.
    struct Case {
        std::uint8_t kind, scheme;
        bool shown;
    };
    for (const Case c : {Case{bkOwnBearings, 0, false}, Case{bkBalancingMachine, 0, true}, Case{bkBalancingMachine, 1, false}, Case{bkOwnBearings, 2, false}}) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << int(c.scheme));
        model.Header.Kind = c.kind;
        model.Header.Scheme = c.scheme;
        // The header is set before the window is made, and a new window is built for each case, so
        // its buttons follow the values just given.
        TOrselMainDlg w(model);
        ASSERT_TRUE(w.BtnBalans);
        // The window is not shown, so isVisible() would be false for any of its buttons.
        // isHidden() tells whether the button itself was hidden.
        EXPECT_EQ(!w.BtnBalans->isHidden(), c.shown);
    }
}

// The help menu and the tool bar's search and mass splitting.
TEST_F(BalansMainWindow, TheHelpMenuAndTheToolBarHoldTheirCommands)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    TBalansData model(ProtokolLevel(unit));
    TOrselMainDlg w(model);
    QStringList help;
    // Separators are written as a dash, so the comparison covers the grouping of the commands as
    // well as their texts and order.
    for (QAction *menu : w.findChild<QMenuBar *>()->actions())
        if (menu->text() == U("&Помощь"))
            for (QAction *a : menu->menu()->actions())
                help << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(help, (QStringList{U("Содержание"), U("&Search for Help On..."), U("&Как использовать помощь"), QStringLiteral("-"), U("&О программе...")}));
    auto *search = w.findChild<QPushButton *>(QStringLiteral("SpeedButtonSearch"));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->toolTip(), U("Поиск справки о ..."));
    ASSERT_TRUE(w.BtnSetMass);
    EXPECT_EQ(w.BtnSetMass->toolTip(), U("Разложить груза"));
    EXPECT_FALSE(w.BtnSetMass->isEnabled());
    EXPECT_EQ(w.BtnSetMass->parentWidget(), &w) << "on the tool bar, not on a page";
}

// A damaged protocol is listed with its reason and cannot be opened; the lists come by number.
TEST_F(BalansMainWindow, AnUnreadableProtocolIsListedWithItsReasonAndNotOpened)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    // The files are made in the order 010, 003, 002, so a list in order of creation would not pass
    // for one sorted by number.
    QFile::copy(Folder() + "protokol.001", Folder() + "protokol.010");
    {
        // Starts with 2 and holds 0xFF in the rest: the file opens, but its content cannot be
        // taken as a protocol. The block around it closes the file before the list reads the
        // folder.
        QByteArray ff(562, '\xFF');
        ff[0] = 2;
        QFile f(Folder() + "protokol.003");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ff);
    }
    QFile::copy(Folder() + "protokol.001", Folder() + "protokol.002");
    QStringList files, names;
    // Tells a refused row, which leaves the result at 0, from a hook that never got as far as
    // trying one.
    int refusedStays = -1;
    QString opened;
    SetExecModalHook([&](QDialog &d) {
        if (auto *list = dynamic_cast<TListPtlDlg *>(&d)) {
            for (int r = 0; r < list->PtlList->rowCount(); ++r) {
                files << list->PtlList->item(r, 4)->text();
                names << list->PtlList->item(r, 0)->text();
            }
            const int bad = int(files.indexOf(QStringLiteral("protokol.003")));
            EXPECT_GE(bad, 0);
            // Without the bad row the next lines would use item(-1), which is null; leaving here
            // lets the checks after the call report the failure.
            if (bad < 0)
                return int(QDialog::Rejected);
            EXPECT_FALSE(list->PtlList->item(bad, 3)->text().isEmpty()) << "the reason in its row";
            list->PtlList->selectRow(bad);
            // Whatever was told while the list was being filled is dropped, so the one message
            // counted below is the refusal to open.
            messages.clear();
            list->OkBtn->click();
            refusedStays = list->result();
            // The same list is used again after the refusal: the first row is accepted and the
            // main window opens on it.
            list->PtlList->selectRow(0);
            list->OkBtn->click();
            return list->result();
        }
        opened = dynamic_cast<TOrselMainDlg &>(d).EditNaim->text();
        return int(QDialog::Rejected);
    });
    RunBalansExpert(unit);
    EXPECT_EQ(files, (QStringList{"protokol.001", "protokol.002", "protokol.003", "protokol.010"}));
    EXPECT_EQ(names.value(2), U("protokol.003: не читается"));
    // protokol.010 is a copy of protokol.001 and has its name. A row that took its neighbour's
    // texts would show the unreadable entry instead.
    EXPECT_EQ(names.value(3), U("Ротор дымососа ДС-5")) << "a row's texts are its own file's";
    EXPECT_EQ(refusedStays, 0) << "the list stays open";
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(U("Протокол protokol.003 не может быть открыт: "))) << messages[0].toStdString();
    EXPECT_EQ(opened, U("Ротор дымососа ДС-5"));
}

TEST_F(BalansMainWindow, TheCalculationListComesByNumber)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    SetExecModalHook([&](QDialog &d) {
        RunJob(dynamic_cast<TOrselMainDlg &>(d), true);
        return int(QDialog::Rejected);
    });
    OpenBalansProtokol(ProtokolLevel(unit));
    ASSERT_TRUE(QFile::exists(Folder() + "RASCHET.001")) << messages.join('|').toStdString();
    // Copied out of order and with gaps in the numbers, so the sorting is really tried and the
    // captions must come from the file numbers, not from the row positions.
    for (const char *copy : {"RASCHET.012", "RASCHET.004", "RASCHET.002"})
        ASSERT_TRUE(QFile::copy(Folder() + "RASCHET.001", Folder() + copy));
    // The list needs only a model over the unit, not an open protocol, and is filled when it is
    // constructed.
    TBalansData model(unit);
    TListRstDlg list(model);
    QStringList rows;
    for (int r = 0; r < list.RstList->rowCount(); ++r)
        rows << list.RstList->item(r, 0)->text();
    EXPECT_EQ(rows, (QStringList{U("Расчет №001"), U("Расчет №002"), U("Расчет №004"), U("Расчет №012")}));
}

// At the window's least size the measurement names stand whole in the list and in the run grid,
// and the weights of a run with two planes are not cut.
TEST_F(BalansMainWindow, AtItsLeastSizeTheNamesAndWeightsShowWhole)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    TBalansData model(ProtokolLevel(unit));
    TOrselMainDlg w(model);
    // The widths mean something only after the window has been shown and its events handled, as
    // the layout is worked out then. The second round of events below does the same after the runs
    // are filled.
    w.resize(w.minimumSize());
    w.show();
    QCoreApplication::processEvents();
    const QFontMetrics fm(w.ZamerList->font());
    for (int i = 0; i < w.ZamerList->count(); ++i)
        EXPECT_LE(fm.horizontalAdvance(w.ZamerList->item(i)->text()), w.ZamerList->viewport()->width()) << i;
    w.ZamerList->setCurrentRow(0);
    w.PuskList->selectRow(0);
    for (int i = 0; i < 3; ++i)
        w.ZamerToPusk->click();
    QCoreApplication::processEvents();
    const QFontMetrics gm(w.PuskList->font());
    EXPECT_LE(gm.horizontalAdvance(Cell(w.PuskList, 2, 1)), w.PuskList->columnWidth(1)) << "the measurement name";
    const QString weights = Cell(w.PuskList, 2, 2);
    // Stops here if the text is not the long one: a short or empty text would fit and prove
    // nothing.
    ASSERT_EQ(weights, QStringLiteral("P01-20.00/0.000; P02-20.00/90.00; "));
    // Measures the text wrapped at its words to the column's width less 6 pixels for the sides.
    // The height of 1000 is just more than enough; the height that comes back is what the row must
    // offer.
    const QRect needed = gm.boundingRect(QRect(0, 0, w.PuskList->columnWidth(2) - 6, 1000), Qt::TextWordWrap, weights);
    EXPECT_LE(needed.height(), w.PuskList->rowHeight(2)) << "the weights in their row, on two lines if need be";
    w.hide();
}
