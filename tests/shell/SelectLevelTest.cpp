#include "TreeFixture.h"

#include "analysis/SelectLevel.h"
#include "core/Settings.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace treefx;

namespace {

// Texts of all nodes, depth-first, indented by two dots per depth.
QStringList TreeLines(QTreeWidget *tree)
{
    QStringList out;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *n, int depth) {
        out << QString(depth * 2, u'.') + n->text(0);
        for (int i = 0; i < n->childCount(); ++i)
            walk(n->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
}

class SelectLevelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IniDir.clear();
        // Files of the machine units at level 8 with other kinds; kind 9 never passes the walk.
        fx_.Add(fx_.Pump1, "", "Protocol", MakeSetup("PROT", 8, capNamedDefault, 2));
        fx_.Add(fx_.Pump1, "", "Hidden kind", MakeSetup("ROUTE", 8, capNamedDefault, 9));
        fx_.Add(fx_.StationB, "STB/AG3", "Pump 3", MakeSetup("AGR", 7));
    }
    void Fill(std::uint16_t kinds, std::uint8_t depth, TDBLevel *current = nullptr)
    {
        PickKindFilter = kinds;
        PickMaxLevel = depth;
        PickProgMask = fx_.Root->ProgSet;
        form_.Fill(fx_.Root, current);
    }
    TArchive fx_;
    TSelectForm form_;
};

}  // namespace

TEST_F(SelectLevelTest, DepthAndKindFilterDecideWhatIsShown)
{
    struct Case {
        std::uint16_t kinds;
        std::uint8_t depth;
        QStringList lines;
    } cases[] = {
        {DefaultKindFilter, 7, {"  Archive", "..  Station A", "....  Pump 1", "....  Pump 2", "..  Station B", "....  Pump 3"}},
        // Only kind 2 at level 8: the protocol, no measurements (kind 0).
        {1u << 2, 8, {"  Archive", "..  Station A", "....  Pump 1", "......  Protocol", "....  Pump 2", "..  Station B", "....  Pump 3"}},
        // Kind 9 is asked for, but the walk below the root uses the default filter.
        {0xFFFF, 8, {"  Archive", "..  Station A", "....  Pump 1", "......  Замер 1  №1", "......  Замер 2  №2", "......  Замер 3  №3",
                     "......  Protocol", "....  Pump 2", "......  Замер 1  №1", "......  Замер 2  №2", "..  Station B", "....  Pump 3"}},
        // Machine units of a kind outside the filter are left out with their subtrees.
        {1u << 3, 7, {"  Archive", "..  Station A", "..  Station B"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        Fill(c.kinds, c.depth);
        EXPECT_EQ(TreeLines(form_.OutlineAnything), c.lines);
    }
}

TEST_F(SelectLevelTest, OkOnlyForALevelOfTheAskedDepthAndTheCurrentLevelIsSelected)
{
    Fill(DefaultKindFilter, 8, fx_.Measurements[1]);
    EXPECT_EQ(form_.SelectedLevel(), fx_.Measurements[1]);
    EXPECT_TRUE(form_.BitBtn1->isEnabled());
    form_.OutlineAnything->setCurrentItem(form_.NodeOf(fx_.Pump1));
    EXPECT_FALSE(form_.BitBtn1->isEnabled());
    form_.OutlineAnything->setCurrentItem(form_.NodeOf(fx_.Measurements[4]));
    EXPECT_TRUE(form_.BitBtn1->isEnabled());
}

TEST_F(SelectLevelTest, LevelsOfOtherProgramsOrNotShownInTreesAreLeftOut)
{
    fx_.StationB->ProgSet = 0b1000;  // program 3 only
    fx_.Pump2->Caps = 0;
    Fill(DefaultKindFilter, 7);
    EXPECT_EQ(TreeLines(form_.OutlineAnything), QStringList({"  Archive", "..  Station A", "....  Pump 1"}));
}

TEST_F(SelectLevelTest, ModalPickerReturnsThePickedLevelOnlyOnOk)
{
    struct Case {
        bool ok;
        TDBLevel *current;
        TDBLevel *expected;
    } cases[] = {{true, fx_.Pump2, fx_.Pump2}, {false, fx_.Pump2, nullptr}};
    for (const Case &c : cases) {
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<TSelectForm *>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            (c.ok ? form->BitBtn1 : form->BitBtn2)->click();
        });
        TDBLevel *picked = fx_.Root;
        EXPECT_EQ(SelectArchiveLevel(nullptr, c.current, 7, picked, DefaultKindFilter), c.ok);
        EXPECT_EQ(picked, c.expected);
    }
}

TEST_F(SelectLevelTest, EmptyRootLeavesOkDisabledAndCancelReturnsNothing)
{
    TNodeLevel empty(nullptr, fx_.Dir.path(), "Empty", MakeSetup("PROG", 1, 3));
    empty.ProgSet = 0b10;
    QTimer::singleShot(0, [] {
        auto *form = qobject_cast<TSelectForm *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(form->BitBtn1->isEnabled());
        form->BitBtn1->click();  // disabled: nothing
        form->BitBtn2->click();
    });
    TDBLevel *picked = fx_.Root;
    EXPECT_FALSE(SelectLevel(nullptr, &empty, nullptr, picked, DefaultKindFilter, 7));
    EXPECT_EQ(picked, nullptr);
}

// The tree starts collapsed below levels that are not expanded at first, so even the top node
// draws its expander: a picker started at one station shows that the station can be opened.
TEST_F(SelectLevelTest, TheTopNodeShowsItsExpander)
{
    Fill(DefaultKindFilter, 7);
    form_.resize(400, 300);
    form_.show();
    QApplication::processEvents();
    QTreeWidgetItem *top = form_.OutlineAnything->topLevelItem(0);
    ASSERT_NE(top, nullptr);
    ASSERT_GT(top->childCount(), 0);
    EXPECT_GE(form_.OutlineAnything->visualItemRect(top).left(), form_.OutlineAnything->indentation());
}
