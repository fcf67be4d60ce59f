/*
 * Exercises the archive tree window against a fixture archive. Tests change the levels directly,
 * then call the form's handlers or send it key and mouse events, and read back nodes, menus,
 * executed commands and dialog requests. Rebuild turns levels into nodes; a command travels from
 * the form to the selected level, whose numeric answer decides how much is redrawn, while viewing
 * goes to a recording opener. Settings, program functions, the archive root and several hooks are
 * global, so the fixture or the test itself puts them back.
 */
#include "TreeFixture.h"
#include "fixtures/ArchiveFixture.h"

#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "platform/IniFile.h"
#include "shell/AboutBox.h"
#include "shell/MainForm.h"
#include "shell/SelAnythingForm.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

using namespace treefx;

namespace {

// Reads direct children only. A null node gives an empty list, so a missing node shows up as a
// failed comparison instead of a crash.
QStringList ChildTexts(QTreeWidgetItem *node)
{
    QStringList out;
    for (int i = 0; node && i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

// Yields entries such as "21:Новый замер" in menu order. Actions without a positive tag are
// skipped; a missing property reads as 0.
QStringList VisibleCaptions(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        if (a->isVisible() && a->property("tag").toInt() > 0)
            out << QStringLiteral("%1:%2").arg(a->property("tag").toInt()).arg(a->text());
    return out;
}

// Records what the tree's view command asks of the main window.
struct TRecordingOpener : TSignalViewOpener {
    // The levels are not owned here; a test may compare these pointers only while the levels live.
    std::vector<TDBLevel *> opened;
    // Keeps the order of the calls across all methods, which the list of levels alone cannot show.
    QStringList steps;
    void OpenSignalView(TDBLevel *level) override
    {
        opened.push_back(level);
        steps << "open";
    }
    void TileSignalViews() override { steps << "tile"; }
    void SignalViewsScreenUpdate(bool begin) override { steps << (begin ? "begin" : "end"); }
};

class SelAnythingFormTest : public ::testing::Test {
protected:
    // The form keeps a pointer to this object, so it is declared before form_ and outlives it.
    TRecordingOpener opener_;
    void SetUp() override
    {
        LoadProgramFunctions(nullptr);
        // Global settings return to their defaults here, so a test does not depend on what ran
        // before it.
        MainSettings = TMainSettings();
        IniDir.clear();
        fx_ = std::make_unique<TArchive>();
        fx_->ExpandAll();
    }
    void TearDown() override
    {
        // The form goes before the archive because its nodes refer to the archive's levels.
        form_.reset();
        fx_.reset();
        LoadProgramFunctions(nullptr);
        SetDialogScript(nullptr);
    }
    // Creates the form on first use, so a test can change levels or settings before the first tree
    // is built. The opener is set before that build.
    TSelAnythingForm &Form()
    {
        if (!form_) {
            form_ = std::make_unique<TSelAnythingForm>();
            form_->SetViewOpener(&opener_);
            form_->Rebuild();
        }
        return *form_;
    }
    // Null when the level has no node. Fetch the item again after a rebuild instead of keeping the
    // pointer.
    QTreeWidgetItem *Node(TDBLevel *l) { return Form().NodeOf(l); }
    // A failed assertion leaves this helper only; the calling test runs on.
    void Select(TDBLevel *l) { ASSERT_TRUE(Form().SelectLevel(l)); }

    std::unique_ptr<TArchive> fx_;
    std::unique_ptr<TSelAnythingForm> form_;
};

}  // namespace

TEST_F(SelAnythingFormTest, TreeTextsNumberMeasurementsPerMachineUnitInChosenOrder)
{
    // The number stays with its measurement whichever way the list is sorted: newest first begins
    // with №3, not №1. Counting starts again at 1 for the second pump.
    struct Case {
        bool newestFirst;
        QStringList pump1, pump2;
    } cases[] = {
        {false, {"  Замер 1  №1", "  Замер 2  №2", "  Замер 3  №3"}, {"  Замер 1  №1", "  Замер 2  №2"}},
        {true, {"  Замер 3  №3", "  Замер 2  №2", "  Замер 1  №1"}, {"  Замер 2  №2", "  Замер 1  №1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.newestFirst);
        MainSettings.NewMeasurementsFirst = c.newestFirst;
        Form().Rebuild();
        QTreeWidget *tree = Form().OutlineAnything();
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        EXPECT_EQ(tree->topLevelItem(0)->text(0), "  Archive");
        EXPECT_EQ(ChildTexts(tree->topLevelItem(0)), QStringList({"  Station A", "  Station B"}));
        EXPECT_EQ(ChildTexts(Node(fx_->StationA)), QStringList({"  Pump 1", "  Pump 2"}));
        EXPECT_EQ(ChildTexts(Node(fx_->Pump1)), c.pump1);
        EXPECT_EQ(ChildTexts(Node(fx_->Pump2)), c.pump2);
        // Measurements are collapsed: their directions have no nodes yet, only the expand button.
        EXPECT_EQ(Node(fx_->Measurements[0])->childCount(), 0);
        // The forced indicator lets the user open a measurement whose children have no nodes yet.
        // Station B has no children and gets no expand button.
        EXPECT_EQ(Node(fx_->Measurements[0])->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        EXPECT_EQ(Node(fx_->StationB)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
}

TEST_F(SelAnythingFormTest, LevelsWithoutTheShownBitGetNoNode)
{
    // Clears this one bit and leaves the other default capabilities alone, so nothing else can
    // explain the missing node.
    fx_->StationB->Caps = capNamedDefault & ~capShown;
    Form().Rebuild();
    EXPECT_EQ(ChildTexts(Form().OutlineAnything()->topLevelItem(0)), QStringList({"  Station A"}));
    EXPECT_EQ(Node(fx_->StationB), nullptr);
}

TEST_F(SelAnythingFormTest, ButtonsFollowTheCommandsOfTheSelectedLevel)
{
    // The command number decides the group: here 1 and 2 belong to edit, 21 to new and 41 to
    // delete. The view command 63 is not listed and still appears.
    fx_->Pump1->Setup.Commands = {{1, "Исправить название"}};
    // 41 stands before 21 on purpose: the popup must follow the order of its groups, not the order
    // of this list.
    fx_->Pump2->Setup.Commands = {{1, "Исправить название"}, {2, "Паспорт"}, {41, "Удалить агрегат"}, {21, "Новый замер"}};
    Select(fx_->Pump1);
    QToolButton *edit = Form().Button(TSelAnythingForm::grEdit);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->toolTip(), "Исправить название");
    // A group with a single command acts directly and shows its caption as the tooltip. The
    // drop-down menu appears once there are two, as for Pump 2 below.
    EXPECT_EQ(edit->menu(), nullptr);
    EXPECT_EQ(edit->property("tag").toInt(), 2000001);
    EXPECT_FALSE(Form().Button(TSelAnythingForm::grDelete)->isEnabled());
    EXPECT_FALSE(Form().PopupSeparator(TSelAnythingForm::grDelete)->isVisible());
    EXPECT_FALSE(Form().Button(TSelAnythingForm::grDiag)->isEnabled());
    EXPECT_TRUE(Form().Button(TSelAnythingForm::grView)->isEnabled());  // the base's 63
    EXPECT_EQ(Form().Button(TSelAnythingForm::grView)->toolTip(), "Просмотр информации");

    Select(fx_->Pump2);
    EXPECT_EQ(edit->menu(), Form().ButtonMenu(TSelAnythingForm::grEdit));
    EXPECT_EQ(VisibleCaptions(edit->menu()), QStringList({"1:Исправить название", "2:Паспорт"}));
    EXPECT_TRUE(Form().Button(TSelAnythingForm::grDelete)->isEnabled());
    EXPECT_TRUE(Form().PopupSeparator(TSelAnythingForm::grDelete)->isVisible());
    // The popup holds the groups in the order view, read, diagnosis, edit, new, delete.
    EXPECT_EQ(VisibleCaptions(Form().PopupMenu()),
              QStringList({"63:Просмотр информации", "1:Исправить название", "2:Паспорт", "21:Новый замер", "41:Удалить агрегат"}));

    // Back to a level with fewer commands: the others are hidden again.
    Select(fx_->Pump1);
    EXPECT_EQ(VisibleCaptions(Form().PopupMenu()), QStringList({"63:Просмотр информации", "1:Исправить название"}));
    EXPECT_FALSE(Form().Button(TSelAnythingForm::grNew)->isEnabled());
}

TEST_F(SelAnythingFormTest, DisabledProgramFunctionHidesItsCommand)
{
    QTemporaryDir dir;
    TIniFile ini(dir.path() + "/MAIN.INI");
    ini.WriteInteger("ProgramFunctions", "Enabled63", 0);
    // The functions are loaded before the form exists and the level is selected. TearDown loads
    // them again without a file, which undoes this for later tests.
    LoadProgramFunctions(&ini);
    fx_->Pump1->Setup.Commands = {{1, "Исправить название"}};
    Select(fx_->Pump1);
    // 63 was the one command in the view group, so the button is disabled along with it.
    EXPECT_FALSE(Form().Button(TSelAnythingForm::grView)->isEnabled());
    EXPECT_EQ(VisibleCaptions(Form().PopupMenu()), QStringList({"1:Исправить название"}));
}

TEST_F(SelAnythingFormTest, MenuManagerShowsEachCommandOnceWithTheLastCaptionAndMarksTheDefault)
{
    // The same command twice with different captions: one entry must remain, with the later
    // caption.
    fx_->Pump1->Setup.Commands = {{21, "Первый"}, {21, "Второй"}};
    fx_->Pump1->Setup.DefaultCommand = 21;
    Select(fx_->Pump1);
    EXPECT_EQ(VisibleCaptions(Form().ButtonMenu(TSelAnythingForm::grNew)), QStringList({"21:Второй"}));
    EXPECT_EQ(Form().Button(TSelAnythingForm::grNew)->toolTip(), "Второй");
    const QList<QAction *> items = Form().CommandItems(21);
    ASSERT_EQ(items.size(), 2);  // the popup's and the button menu's
    for (QAction *a : items)
        EXPECT_TRUE(a->font().bold());
    // 22 is not among the level's commands and still has menu items, so items exist apart from
    // what the level offers. It must not take over the bold font of the default command.
    EXPECT_FALSE(Form().CommandItems(22).first()->font().bold());
}

TEST_F(SelAnythingFormTest, CommandsGoToTheSelectedLevelAndItsAnswerDecidesTheRedraw)
{
    fx_->Pump1->Setup.Commands = {{2, "Паспорт"}, {3, "Название"}};
    Select(fx_->Pump1);
    // The button sends the first visible command of its group, a menu item its own.
    Form().AnySpeedButtonClick(Form().Button(TSelAnythingForm::grEdit));
    Form().AnySpeedMenuClick(Form().CommandItems(3).first());
    // The edit button sent 2, the first of its group, and the menu item sent its own 3.
    EXPECT_EQ(fx_->Pump1->Executed, std::vector<int>({2, 3}));

    // Answer 2 refreshes the node from the level.
    fx_->Pump1->Name = "Pump 1a";
    // ExecResult is what the level answers to the next command.
    fx_->Pump1->Setup.ExecResult = 2;
    Form().DoClick(3);
    EXPECT_EQ(Node(fx_->Pump1)->text(0), "  Pump 1a");

    // Answer 1 rebuilds: a child added meanwhile appears.
    Select(fx_->Pump1);
    // The tree already exists at this point, so the new pump has no node until something rebuilds
    // it.
    fx_->Add(fx_->StationB, "STB/AG3", "Pump 3", MakeSetup("AGR", 7));
    fx_->Pump1->Setup.ExecResult = 1;
    Form().DoClick(3);
    EXPECT_EQ(ChildTexts(Node(fx_->StationB)), QStringList({"  Pump 3"}));
    // The rebuild replaced the nodes but kept the selection.
    EXPECT_EQ(Form().SelectedLevel(), fx_->Pump1);

    // Enter sends command 0 (the level's default action).
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the result can be checked at once.
    QApplication::sendEvent(Form().OutlineAnything(), &enter);
    EXPECT_EQ(fx_->Pump1->Executed.back(), 0);
}

TEST_F(SelAnythingFormTest, RefreshShowsTheNameAloneUntilTheNextRebuild)
{
    TDatedLevel *z = fx_->Measurements[1];
    z->Setup.ExecResult = 2;
    Select(z);
    z->Name = "Замер 2b";
    Form().SpeedButtonClicked(5);
    // The number comes from counting siblings during a build. A refresh of one node writes the
    // bare name, and №2 is back after the full rebuild below.
    EXPECT_EQ(Node(z)->text(0), "  Замер 2b");
    Form().Rebuild();
    EXPECT_EQ(Node(z)->text(0), "  Замер 2b  №2");
}

TEST_F(SelAnythingFormTest, MarksToggleWithTheirCaptionAndImageAndClearEverywhere)
{
    TDatedLevel *z = fx_->Measurements[0];
    Select(z);
    QAction *mark = Form().PopupMark();
    EXPECT_TRUE(mark->isEnabled());
    EXPECT_EQ(mark->text(), "Отметить");
    Form().PopupMarkClick();
    EXPECT_TRUE(z->Marked);
    EXPECT_EQ(mark->text(), "Сбросить отметку");
    // This role holds the name of the node's image, which changes with the mark.
    EXPECT_EQ(Node(z)->data(0, Qt::UserRole + 3).toString(), "ZAM_M");

    // Insert toggles as well.
    QKeyEvent ins(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QApplication::sendEvent(Form().OutlineAnything(), &ins);
    EXPECT_FALSE(z->Marked);
    EXPECT_EQ(Node(z)->data(0, Qt::UserRole + 3).toString(), "ZAM");

    // A level without the mark bit cannot be marked.
    fx_->StationB->Caps = capNamedDefault & ~capMarkable;
    Select(fx_->StationB);
    EXPECT_FALSE(mark->isEnabled());
    // Calls the handler directly, past the disabled action, to show that the handler checks the
    // bit itself.
    Form().PopupMarkClick();
    EXPECT_FALSE(fx_->StationB->Marked);

    // Clearing reaches loaded levels without nodes too (directions of a collapsed measurement).
    fx_->Measurements[2]->Marked = true;
    // This direction lies under a collapsed measurement and has no node, so clearing has to walk
    // the levels and not the tree items.
    fx_->Directions[0]->Marked = true;
    Select(fx_->Pump1);
    Form().PopupClearMarkClick();
    EXPECT_FALSE(fx_->Measurements[2]->Marked);
    EXPECT_FALSE(fx_->Directions[0]->Marked);
    EXPECT_EQ(Form().SelectedLevel(), fx_->Pump1);
}

TEST_F(SelAnythingFormTest, DeletionAsksTheLevelsQuestionAndRemovesItsFileOnYes)
{
    TDatedLevel *z = fx_->Measurements[1];
    // The path is copied now because the level no longer exists after the confirmed deletion.
    const QString file = z->DiskPath();
    ASSERT_TRUE(QFile::exists(file));
    // The order matters: No comes first and must leave the level intact, as the second pass
    // deletes the same one.
    struct Case {
        int answer;
        bool deleted;
    } cases[] = {{mrNo, false}, {mrYes, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // A new log for each pass starts with no requests, so one question is expected both times.
        TDialogLog log;
        log.Answer = c.answer;
        Select(z);
        Form().DoClick(41);
        ASSERT_EQ(log.Count("MsgDlg"), 1);
        EXPECT_EQ(log.Requests[0].Fields.value("Message").toString(), "Удалить \"Замер 2\" ?");
        EXPECT_EQ(QFile::exists(file), !c.deleted);
    }
    // The tree was rebuilt without the level; numbering closes up; the selection fell back to the unit.
    EXPECT_EQ(ChildTexts(Node(fx_->Pump1)), QStringList({"  Замер 1  №1", "  Замер 3  №2"}));
    EXPECT_EQ(Form().SelectedLevel(), fx_->Pump1);
    // The deletion has already rebuilt the tree, so no further rebuild is pending.
    EXPECT_FALSE(Form().Dirty());
}

TEST_F(SelAnythingFormTest, DeletionNeedsTheDeleteBitAndTheDeleteKeyFollowsTheButton)
{
    TDialogLog log;
    // The command is offered but the capability is missing. DoClick reaches the handler without
    // the button, and the question must still not appear.
    fx_->Pump2->Caps = capNamedDefault & ~capDeletable;
    fx_->Pump2->Setup.Commands = {{41, "Удалить агрегат"}};
    Select(fx_->Pump2);
    Form().DoClick(41);
    EXPECT_EQ(log.Count("MsgDlg"), 0);
    // No delete command: the Delete key does nothing even on a deletable level.
    Select(fx_->Pump1);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(Form().OutlineAnything(), &del);
    EXPECT_EQ(log.Count("MsgDlg"), 0);
    fx_->Pump1->Setup.Commands = {{41, "Удалить агрегат"}};
    // Selecting again lets the delete button follow the changed command list; the Delete key
    // depends on that button.
    Select(fx_->Pump1);
    log.Answer = mrNo;
    QApplication::sendEvent(Form().OutlineAnything(), &del);
    EXPECT_EQ(log.Count("MsgDlg"), 1);
}

TEST_F(SelAnythingFormTest, RebuildRestoresTheSelectionOrItsDeepestSurvivingAncestor)
{
    Select(fx_->Measurements[2]);
    // The path consists of plain names, without the leading spaces or the numbers shown in the
    // tree.
    EXPECT_EQ(Form().SelectionPath(), QStringList({"Archive", "Station A", "Pump 1", "Замер 3"}));
    Form().Rebuild();
    EXPECT_EQ(Form().SelectedLevel(), fx_->Measurements[2]);
    fx_->Pump1->Name = "Renamed";
    Form().Rebuild();
    // The stored path still says "Pump 1", which no longer matches any child of Station A. The
    // search stops there and selects the last level found, although the pump object itself is the
    // same.
    EXPECT_EQ(Form().SelectedLevel(), fx_->StationA);
}

TEST_F(SelAnythingFormTest, ExpandingAndCollapsingChangeTheLevelAndRebuild)
{
    TDatedLevel *z = fx_->Measurements[0];
    QTreeWidgetItem *n = Node(z);
    // The level's flag changes at once, but the nodes are checked only after the event loop has
    // run. From then on the item n must not be used, so the test looks the node up again.
    n->setExpanded(true);
    EXPECT_TRUE(z->InitiallyExpanded);
    QApplication::processEvents();
    ASSERT_NE(Node(z), nullptr);
    EXPECT_EQ(ChildTexts(Node(z)), QStringList({"  Direction 1", "  Direction 2"}));
    EXPECT_EQ(Form().SelectedLevel(), z);

    Node(fx_->Pump1)->setExpanded(false);
    EXPECT_FALSE(fx_->Pump1->InitiallyExpanded);
    QApplication::processEvents();
    EXPECT_EQ(Node(z), nullptr);
    // A collapsed pump loses the nodes of its measurements, and with them the nodes further down.
    EXPECT_EQ(Node(fx_->Pump1)->childCount(), 0);

    // The root cannot be collapsed.
    QTreeWidgetItem *root = Form().OutlineAnything()->topLevelItem(0);
    // The root item is fetched again for the check below, since processing events may replace it.
    root->setExpanded(false);
    QApplication::processEvents();
    EXPECT_TRUE(Form().OutlineAnything()->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(fx_->Root->InitiallyExpanded);
}

TEST_F(SelAnythingFormTest, ViewingAsksAboveTwentyWindowsAndOpensInTreeOrder)
{
    std::vector<TDBLevel *> &opened = opener_.opened;
    // Pump 1: 3 measurements with 2 directions each = 9 viewable levels; the whole archive 15.
    Select(fx_->Pump1);
    {
        TDialogLog log;
        // The directions of collapsed measurements count although they have no nodes, so the
        // command collects levels rather than tree items.
        Form().DoClick(61);
        EXPECT_EQ(log.Count("MsgDlg"), 0);
    }
    ASSERT_EQ(opened.size(), 9u);
    // Children from the last to the first, each after its own children.
    EXPECT_EQ(opened[0], fx_->Directions[5]);
    // The last measurement gives directions 5 and 4 and then itself; the first measurement comes
    // last, at index 8.
    EXPECT_EQ(opened[1], fx_->Directions[4]);
    EXPECT_EQ(opened[2], fx_->Measurements[2]);
    EXPECT_EQ(opened[8], fx_->Measurements[0]);

    // 20 in scope: no question; 21: asked, and No opens nothing.
    auto addViewable = [&](int n) {
        for (int i = 0; i < n; ++i)
            fx_->Add(fx_->StationB, QString(), QStringLiteral("Extra %1").arg(i), MakeSetup("NAPR_SIGN", 10, capShown | capViewable));
    };
    // 15 viewable levels plus 5 make 20, the highest number opened without a question.
    addViewable(5);
    Select(fx_->Root);
    // The rows build on each other: 20 levels, then one more makes 21 and is refused, then the
    // same 21 are accepted.
    struct Case {
        int extra, answer;
        bool asked;
        size_t opens;
    } cases[] = {{0, mrYes, false, 20}, {1, mrNo, true, 0}, {0, mrYes, true, 21}};
    for (const Case &c : cases) {
        addViewable(c.extra);
        // The opener goes on collecting across commands, so each row starts from an empty list.
        opened.clear();
        TDialogLog log;
        log.Answer = c.answer;
        Form().DoClick(61);
        EXPECT_EQ(log.Count("MsgDlg") == 1, c.asked);
        if (c.asked)
            EXPECT_EQ(log.Requests[0].Fields.value("Message").toString(), "Вы выбрали слишком много окон. Показать их ?");
        EXPECT_EQ(opened.size(), c.opens);
    }
}

TEST_F(SelAnythingFormTest, ViewingMarkedLevelsTakesThemWithTheirSubtreesAndClearsTheMarks)
{
    std::vector<TDBLevel *> &opened = opener_.opened;
    fx_->Measurements[4]->Marked = true;  // Pump 2's second: itself and 2 directions
    fx_->Directions[0]->Marked = true;    // one direction alone
    Select(fx_->StationB);                // the selection does not matter with marks
    Form().SpeedButtonViewClick();
    // The order is the same as without marks, from last to first: Pump 2's measurement after its
    // directions 9 and 8, then the single direction from Pump 1. Neither Direction 2 nor the
    // measurement above that direction is taken along.
    EXPECT_EQ(opened, std::vector<TDBLevel *>({fx_->Directions[9], fx_->Directions[8], fx_->Measurements[4], fx_->Directions[0]}));
    EXPECT_FALSE(fx_->Measurements[4]->Marked);
    EXPECT_FALSE(fx_->Directions[0]->Marked);
}

TEST_F(SelAnythingFormTest, HintsShowTheLongNotesOfStationsAndMachineUnits)
{
    EXPECT_EQ(Form().HintText(fx_->StationA), "first line\nвторая");
    EXPECT_EQ(Form().HintText(fx_->StationB), "");
    EXPECT_EQ(Form().HintText(fx_->Directions[0]), "");
    // This hook is global and the fixture does not reset it, so the test clears it below.
    ZamerHintText = [](TDBLevel *l) { return l->GetDisplayName() + "\nnote"; };
    EXPECT_EQ(Form().HintText(fx_->Measurements[0]), "Замер 1\nnote");
    ZamerHintText = nullptr;
}

TEST_F(SelAnythingFormTest, NodesOfADestroyedLevelLoseTheirLevelUntilTheRebuild)
{
    Form();
    TDBLevel *z = fx_->Measurements[0];
    QTreeWidgetItem *n = Node(z);
    // Destroys the level while its node is still in the tree; z must not be dereferenced after
    // this.
    fx_->Pump1->DeleteChild(z);
    EXPECT_TRUE(Form().Dirty());
    EXPECT_EQ(Form().LevelOf(n), nullptr);
    // Makes the node without a level current, so that the command below finds nothing to act on.
    Form().OutlineAnything()->setCurrentItem(n);
    Form().SpeedButtonClicked(1);  // nothing to send it to
    // Activation leads to the pending rebuild, which is complete once the events are processed.
    // The item n is not used after that.
    Form().FormActivate();
    QApplication::processEvents();
    EXPECT_FALSE(Form().Dirty());
    EXPECT_EQ(ChildTexts(Node(fx_->Pump1)), QStringList({"  Замер 2  №1", "  Замер 3  №2"}));
}

TEST_F(SelAnythingFormTest, MdiWindowMinimisesOnCloseKeepsItsPlacementAndEndsTheSplash)
{
    // The form under test is created inside a main window here, so the fixture's own must not
    // exist beside it.
    form_.reset();
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/INI");
    // Takes the archive away from the global root and hands it to the main window through the
    // factory. The pointer is moved out, so the factory can deliver it only once.
    std::unique_ptr<TDBLevel> keep = std::move(ArchiveRoot);
    ArchiveRootFactory = [&](const QString &, QObject *, const QString &) { return std::move(keep); };
    {
        TMainFormAxs main(dir.path() + "/INI/", {});
        ASSERT_TRUE(StartupSplash);
        TSelAnythingForm *form = CreateSelAnythingForm(&main);
        main.show();
        QApplication::processEvents();
        EXPECT_FALSE(StartupSplash);  // the first build removed it
        ASSERT_NE(form->NodeOf(fx_->Pump1), nullptr);
        auto *window = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        ASSERT_NE(window, nullptr);
        window->setGeometry(10, 20, 300, 400);
        // Closing the window must leave it minimised and not hidden.
        window->close();
        EXPECT_TRUE(window->isMinimized());
        EXPECT_FALSE(window->isHidden());
        // The window goes back to its normal state and known geometry before the main window is
        // destroyed, because those are the values expected in the file.
        window->showNormal();
        window->setGeometry(10, 20, 300, 400);
        // Set before the closing brace destroys the main window, and reset afterwards so that
        // later tests do not run in the shutdown state.
        ShuttingDown = true;
    }
    ArchiveRootFactory = nullptr;
    ShuttingDown = false;
    // The tree level objects went with the main window's archive root.
    fx_->Root = nullptr;
    TIniFile placement(dir.path() + "/INI/MvMain.ini");
    // The default of -1 makes a missing entry differ from each stored value.
    EXPECT_EQ(placement.ReadInteger("SelAnythingForm", "Left", -1), 10);
    EXPECT_EQ(placement.ReadInteger("SelAnythingForm", "Top", -1), 20);
    EXPECT_EQ(placement.ReadInteger("SelAnythingForm", "Width", -1), 300);
    EXPECT_EQ(placement.ReadInteger("SelAnythingForm", "Height", -1), 400);

    // A second start places the window as stored.
    ArchiveRootFactory = [](const QString &, QObject *, const QString &) { return std::unique_ptr<TDBLevel>(); };
    {
        TMainFormAxs main(dir.path() + "/INI/", {});
        TSelAnythingForm *form = CreateSelAnythingForm(&main);
        // The second start has no archive at all, so the geometry can only come from the stored
        // file.
        EXPECT_EQ(form->parentWidget()->geometry(), QRect(10, 20, 300, 400));
        ShuttingDown = true;
    }
    ShuttingDown = false;
    ArchiveRootFactory = nullptr;
}

TEST_F(SelAnythingFormTest, TreeKeysRunEditAndClearMarks)
{
    fx_->Pump1->Setup.Commands = {{4, "Свойства"}, {5, "Ещё"}};
    Select(fx_->Pump1);
    // Alt+Enter sends 4, the first edit command, and not 5. The minus key clears marks only when
    // it comes from the keypad.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::vector<int> executed;
        bool marksCleared;
    } cases[] = {
        {Qt::Key_Return, Qt::AltModifier, {4}, false},
        {Qt::Key_Minus, Qt::NoModifier, {}, false},
        {Qt::Key_Minus, Qt::KeypadModifier, {}, true},
    };
    for (const Case &c : cases) {
        // Both the executed commands and the mark are set up again for each row, as the last row
        // clears the mark.
        fx_->Pump1->Executed.clear();
        fx_->Measurements[0]->Marked = true;
        QKeyEvent k(QEvent::KeyPress, c.key, c.mods);
        QApplication::sendEvent(Form().OutlineAnything(), &k);
        EXPECT_EQ(fx_->Pump1->Executed, c.executed) << int(c.key);
        EXPECT_EQ(!fx_->Measurements[0]->Marked, c.marksCleared) << int(c.key);
    }
    // Without an edit command Alt+Enter does nothing.
    fx_->Pump1->Setup.Commands.clear();
    Select(fx_->Pump1);
    fx_->Pump1->Executed.clear();
    QKeyEvent k(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
    QApplication::sendEvent(Form().OutlineAnything(), &k);
    EXPECT_TRUE(fx_->Pump1->Executed.empty());
}

TEST_F(SelAnythingFormTest, DoubleClickRunsTheDefaultCommandOrElseOpensTheNode)
{
    std::vector<TDBLevel *> &opened = opener_.opened;
    fx_->Pump1->Setup.Commands = {{21, "Новый замер"}};
    fx_->Pump1->Setup.DefaultCommand = 21;
    fx_->Measurements[0]->Setup.Commands = {{61, "Просмотр сигналов"}};
    fx_->Measurements[0]->Setup.DefaultCommand = 61;
    fx_->StationB->InitiallyExpanded = false;
    // The window needs a size and has to be shown, because the clicks below are aimed at the
    // item's position on screen.
    Form().resize(400, 700);
    Form().show();
    Form().Rebuild();
    auto doubleClick = [this](TDBLevel *level) {
        QTreeWidget *tree = Form().OutlineAnything();
        QTreeWidgetItem *node = Node(level);
        ASSERT_NE(node, nullptr);
        // Scrolling comes before the position is taken; otherwise the point could lie outside the
        // viewport.
        tree->scrollToItem(node);
        const QPoint at = tree->visualItemRect(node).center();
        // Qt reports a double click as press, release, double click, release. The full sequence
        // shows that the single clicks within it do not run the command as well.
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton, t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &e);
        }
        QApplication::processEvents();
    };
    // A default command that is a level command goes to the level.
    doubleClick(fx_->Pump1);
    EXPECT_EQ(fx_->Pump1->Executed, std::vector<int>({21}));
    EXPECT_TRUE(opened.empty());
    // The view command views the level and its subtree.
    doubleClick(fx_->Measurements[0]);
    EXPECT_EQ(opened, std::vector<TDBLevel *>({fx_->Directions[1], fx_->Directions[0], fx_->Measurements[0]}));
    // Viewing is done by the form through the opener, so the level itself receives no command.
    EXPECT_TRUE(fx_->Measurements[0]->Executed.empty());
    // A level without a default command opens (or closes) its node instead.
    opened.clear();
    doubleClick(fx_->StationB);
    QApplication::processEvents();
    // Station B has no children, yet its expanded state changes all the same.
    EXPECT_TRUE(fx_->StationB->InitiallyExpanded);
    EXPECT_TRUE(fx_->StationB->Executed.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(SelAnythingFormTest, ViewingOpensAllInsideOneScreenUpdateAndTilesOnce)
{
    Select(fx_->Measurements[3]);
    Form().SpeedButtonViewClick();
    // One measurement with its two directions gives three opens. Tiling comes after the last of
    // them and still inside the update, so the windows are arranged once.
    EXPECT_EQ(opener_.steps, QStringList({"begin", "open", "open", "open", "tile", "end"}));
}

TEST_F(SelAnythingFormTest, LevelsGetTheirImagesFromTheTreeThroughTheArchiveRoot)
{
    // Building the form installs the global image loader that the levels depend on.
    Form();
    ASSERT_TRUE(LevelImageLoader);
    fixture::TArchiveFixture archive;
    // This root belongs to a separate archive, so its levels have no nodes in the form's tree and
    // can reach the images only through the loader.
    TProgDBLevel root(QStringLiteral("Архив"), nullptr, archive.root);
    root.EnsureChildren();
    ASSERT_GT(root.Children->Count(), 0);
    // Every node's image handle is the one its level answers through the root by its name.
    int checked = 0;
    for (QTreeWidgetItemIterator it(Form().OutlineAnything()); *it; ++it) {
        TDBLevel *level = Form().LevelOf(*it);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(root.GetImageByName(level->GetImageName()), (*it)->data(0, Qt::UserRole + 2).toInt()) << level->GetImageName().toStdString();
        ++checked;
    }
    // Without this count an empty tree would pass the loop unnoticed.
    EXPECT_GT(checked, 0);
    // A level below the root reaches the tree's images through it; an empty name has none.
    TDBLevel *station = root.Children->Objects(0);
    const int handle = station->GetImageIndex();
    // 0 stands for no image, so a real handle has to be positive.
    EXPECT_GT(handle, 0);
    EXPECT_EQ(root.GetImageByName(station->GetImageName()), handle);
    EXPECT_EQ(root.GetImageByName(QString()), 0);
    form_.reset();
    EXPECT_FALSE(LevelImageLoader);
    // The same level had a handle a moment ago. With the form gone it answers 0, so it does not
    // hold on to a handle whose images no longer exist.
    EXPECT_EQ(station->GetImageIndex(), 0);
}
