/*
 * Checks the tree side of levels: sorted and filtered child lists, events sent to attached views,
 * command dispatch, deletion of children, and the image and display names. Children made with new
 * pass to the parent's list on AddChild and are destroyed with the tree unless extracted. Views
 * are not owned: they must leave a level before they die, by DetachView or by answering
 * evDestroyed. Some tests change global state (ShuttingDown, the dialog script, the main settings
 * file) and put it back so that later tests start clean.
 */
#include "archive/DBLevel.h"
#include "platform/DialogSeam.h"
#include "core/Settings.h"

#include <QTemporaryDir>
#include <QFile>
#include <functional>

#include <gtest/gtest.h>

namespace {

// A level whose number, kind and name the test chooses.
class TTestLevel : public TDBLevel {
public:
    TTestLevel(TDBLevel *parent, int level, int kind, QString name = QString()) : TDBLevel(parent), name_(std::move(name))
    {
        Level = std::uint8_t(level);
        Kind = std::uint8_t(kind);
    }
    QString GetDisplayName() override { return name_; }
    bool NewChild(int kind) override
    {
        // Records the requested kind and reports that nothing was created, so dispatch can be
        // tested without real children.
        newChildKinds.push_back(kind);
        return false;
    }
    void DeleteFiles() override { ++deleteFilesCalls; }
    std::vector<int> newChildKinds;
    int deleteFilesCalls = 0;

private:
    QString name_;
};

// Several views write to one shared log, which makes the order in which they are told visible. The
// log is held by reference and must outlive them.
class TRecordingView : public TLevelView {
public:
    explicit TRecordingView(std::vector<std::pair<TRecordingView *, int>> &log, bool detachOnEvent = false)
        : log_(log), detach_(detachOnEvent) {}
    bool LevelNotify(TDBLevel *level, int event, void *) override
    {
        log_.push_back({this, event});
        // A destroyed level is left in any case; true tells the notifying loop that this view has
        // removed itself from the list it is walking.
        if (detach_ || event == evDestroyed) {
            level->DetachView(this);
            return true;
        }
        return false;
    }

private:
    std::vector<std::pair<TRecordingView *, int>> &log_;
    bool detach_;
};

// Walks the children with the cursor kept inside the parent, so the result follows the parent's
// current filter and a walk already under way on that parent would be disturbed.
QStringList Names(TDBLevel &parent)
{
    QStringList out;
    for (TDBLevel *c = parent.First(); !parent.Eof(); c = parent.MoveBy(1))
        out << c->GetDisplayName();
    return out;
}

}  // namespace

TEST(ChildList, SortsByLevelThenKindAndKeepsEqualsInInsertionOrder)
{
    TDBLevel root(nullptr);
    root.AddChild(new TTestLevel(&root, 8, 0, "m1"));
    root.AddChild(new TTestLevel(&root, 7, 2, "a-kind2"));
    root.AddChild(new TTestLevel(&root, 8, 0, "m2"));
    root.AddChild(new TTestLevel(&root, 7, 0, "a-kind0"));
    root.AddChild(new TTestLevel(&root, 8, 0, "m3"));
    // Level decides first (7 before 8), then kind (0 before 2); m1, m2 and m3 tie on both and keep
    // the order they were added in.
    EXPECT_EQ(Names(root), QStringList({"a-kind0", "a-kind2", "m1", "m2", "m3"}));
    EXPECT_EQ(root.Children->Strings(2), "m1");
    // A null child is refused with -1 and not stored.
    EXPECT_EQ(root.AddChild(nullptr), -1);
}

TEST(ChildList, FilteredIterationHidesKindsOutsideTheFilter)
{
    TDBLevel root(nullptr);
    for (int kind : {0, 9, 3, 16, 15, 8})
        root.AddChild(new TTestLevel(&root, 8, kind, QString("k%1").arg(kind)));
    // Default filter: kinds 0..8 only; kind 16 can never pass.
    EXPECT_EQ(Names(root), QStringList({"k0", "k3", "k8"}));
    // The filter affects iteration only; the list still counts all six children.
    EXPECT_EQ(root.Children->Count(), 6);

    // Each bit of the filter admits the kind of that number, so sixteen set bits cover kinds 0 to
    // 15 and leave 16 out.
    root.SetFilter(0xFFFF);
    EXPECT_EQ(Names(root), QStringList({"k0", "k3", "k8", "k9", "k15"}));

    root.SetFilter(DefaultKindFilter);
    QStringList backwards;
    // Eof also ends a backward walk, when MoveBy(-1) steps past the first visible child.
    for (TDBLevel *c = root.Last(); !root.Eof(); c = root.MoveBy(-1))
        backwards << c->GetDisplayName();
    EXPECT_EQ(backwards, QStringList({"k8", "k3", "k0"}));
}

// Child lists grow by reallocation across the pooled sizes and the allocator's (above 1 KiB of
// entries); blocks freed by one tree are handed to the next. Each round must keep every child in
// its sorted place.
TEST(ChildList, LargeListsKeepTheirOrderAcrossGrowthAndReuse)
{
    for (int round = 0; round < 3; ++round) {
        for (int count : {1, 7, 25, 26, 60, 300}) {
            TDBLevel root(nullptr);
            std::vector<TDBLevel *> parents;
            for (int p = 0; p < 4; ++p) {
                auto *parent = new TTestLevel(&root, 7, 0, QString("p%1").arg(p));
                root.AddChild(parent);
                parents.push_back(parent);
            }
            for (TDBLevel *parent : parents) {
                // Kinds descending in blocks, so most children go in before earlier ones.
                std::vector<std::pair<int, QString>> made;
                for (int i = 0; i < count; ++i) {
                    // Spreads kinds 8 down to 0 evenly over the children. With count 60, i = 0
                    // gives 8, i = 7 gives 8 - 63 / 60 = 7, and i = 59 gives 8 - 531 / 60 = 0. All
                    // of them pass the default filter, so Names sees every child.
                    const int kind = 8 - (i * 9 / std::max(count, 1)) % 9;
                    const QString name = QString("%1/%2").arg(parent->GetDisplayName()).arg(i);
                    parent->AddChild(new TTestLevel(parent, 8, kind, name));
                    made.push_back({kind, name});
                }
                // All these children share level 8, so a stable sort by kind alone gives the
                // expected order, ties staying in insertion order.
                std::stable_sort(made.begin(), made.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
                QStringList want;
                for (const auto &m : made)
                    want << m.second;
                EXPECT_EQ(Names(*parent), want) << "round " << round << ", " << count << " children";
            }
            // One child taken out and destroyed by hand, the rest by the tree.
            TDBLevel *first = parents[0]->First();
            // Extract takes the child out without destroying it, so the test owns it and must
            // delete it; left in the list, it would be destroyed again with the tree.
            ASSERT_TRUE(parents[0]->Children->Extract(first));
            delete first;
            EXPECT_EQ(parents[0]->Children->Count(), count - 1);
        }
    }
}

TEST(Broadcast, ViewRemovingItselfDoesNotSkipTheNextAndRenameReachesTheSubtree)
{
    std::vector<std::pair<TRecordingView *, int>> log;
    TDBLevel root(nullptr);
    auto *child = new TTestLevel(&root, 7, 0, "a");
    root.AddChild(child);
    // The leaving view detaches during its first event. The next view then moves into its slot,
    // and a loop that advanced its index regardless would skip it.
    TRecordingView leaving(log, true), staying(log), inChild(log);
    root.AttachView(&leaving);
    root.AttachView(&staying);
    child->AttachView(&inChild);

    root.Notify(evSamplesChanged, nullptr);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].first, &leaving);
    EXPECT_EQ(log[1].first, &staying);
    EXPECT_EQ(root.IndexOfView(&leaving), -1);
    EXPECT_EQ(root.IndexOfView(&staying), 0);

    log.clear();
    root.Notify(evRenamed, nullptr);
    // The rename goes to the root's remaining view and then down to the child's; the sample event
    // above stayed with the root.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].first, &inChild);
    EXPECT_EQ(log[1].second, evRenamed);

    log.clear();
    // During shutdown ordinary events are dropped. The flag is global and is cleared at once,
    // before the checks.
    ShuttingDown = true;
    root.Notify(evSamplesChanged, nullptr);
    ShuttingDown = false;
    EXPECT_TRUE(log.empty());
    // Both views are declared after the root and so die before it; left attached, they would be
    // notified by its destructor after they were gone.
    root.DetachView(&staying);
    child->DetachView(&inChild);
}

TEST(Broadcast, DestroyedLevelClosesItsViewsEvenDuringShutdown)
{
    for (bool shutting : {false, true}) {
        std::vector<std::pair<TRecordingView *, int>> log;
        TRecordingView a(log), b(log);
        {
            TDBLevel level(nullptr);
            level.AttachView(&a);
            level.AttachView(&b);
            // Set just before the block ends, so the level's destructor runs with the flag already
            // in place.
            ShuttingDown = shutting;
        }
        ShuttingDown = false;
        // Views close themselves on evDestroyed, so shutdown must not suppress it; otherwise they
        // would keep pointing at a level that is gone.
        ASSERT_EQ(log.size(), 2u) << "shutting down: " << shutting;
        EXPECT_EQ(log[0].second, evDestroyed);
        EXPECT_EQ(log[1].first, &b);
    }
}

// A view that answers "removed" but stays attached: every notification loop must pass it once
// and end, for ordinary events as for the destruction notice.
class TClaimingView : public TLevelView {
public:
    bool LevelNotify(TDBLevel *, int event, void *) override
    {
        events.push_back(event);
        return true;
    }
    std::vector<int> events;
};

// If the loop trusted the returned true and stayed at the same index, it would call the claiming
// view forever. Each case therefore expects one event there and one at the view behind it.
TEST(Broadcast, AViewThatClaimsToLeaveButStaysIsToldOnceAndTheLoopEnds)
{
    struct Case {
        const char *name;
        std::function<void(TDBLevel &)> send;
        int event;
    } cases[] = {
        {"broadcast", [](TDBLevel &l) { l.Notify(evSamplesChanged, nullptr); }, evSamplesChanged},
        {"destruction", [](TDBLevel &l) { l.Notify(evDestroyed, &l); }, evDestroyed},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<TRecordingView *, int>> log;
        TClaimingView claiming;
        TRecordingView after(log);
        TDBLevel level(nullptr);
        level.AttachView(&claiming);
        level.AttachView(&after);
        c.send(level);
        EXPECT_EQ(claiming.events, std::vector<int>({c.event})) << c.name;
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0].second, c.event) << c.name;
        level.DetachView(&claiming);
        // In the destruction case this view has already detached itself, so the call finds nothing
        // to remove.
        level.DetachView(&after);
    }
}

TEST(ExecCommand, DispatchesRenameAndNewChildKinds)
{
    TDBLevel root(nullptr);
    TTestLevel level(&root, 7, 0);
    const std::vector<std::pair<int, int>> cases = {{21, 2}, {22, 3}, {23, 4}, {24, 5}, {25, 6}, {26, 10}, {27, 0}};
    for (auto [command, kind] : cases) {
        int c = command;
        // The result 1 means the command was recognised; it comes back even though NewChild
        // returned false.
        EXPECT_EQ(level.ExecCommand(c), 1) << command;
        EXPECT_EQ(level.newChildKinds.back(), kind) << command;
    }
    int rename = 219, other = 999;
    EXPECT_EQ(level.ExecCommand(rename), 0);  // the base rename changes nothing
    EXPECT_EQ(level.ExecCommand(other), 0);
}

TEST(DeleteChild, DeletesFilesOnlyOfLevelsUpToEight)
{
    TDBLevel root(nullptr);
    auto *measurement = new TTestLevel(&root, 8, 0, "m");
    auto *point = new TTestLevel(&root, 9, 0, "p");
    root.AddChild(measurement);
    root.AddChild(point);
    measurement->AddChild(new TTestLevel(measurement, 9, 0, "inner"));

    // -1 means the destructor has not run, which keeps a surviving level apart from one destroyed
    // without a DeleteFiles call.
    int measurementDeletes = -1, pointDeletes = -1;
    struct Probe : TTestLevel {
        int *out;
        Probe(TDBLevel *p, int lvl, int *o) : TTestLevel(p, lvl, 0), out(o) {}
        // The level is gone once DeleteChild returns, so its call count is handed out at the last
        // moment it can be read.
        ~Probe() override { *out = deleteFilesCalls; }
    };
    auto *m2 = new Probe(&root, 8, &measurementDeletes);
    auto *p2 = new Probe(&root, 9, &pointDeletes);
    root.AddChild(m2);
    root.AddChild(p2);
    root.DeleteChild(m2);
    root.DeleteChild(p2);
    // Level 8 is the last whose files are deleted; the level 9 probe is destroyed as well, but
    // with no such call.
    EXPECT_EQ(measurementDeletes, 1);
    EXPECT_EQ(pointDeletes, 0);
    EXPECT_EQ(root.Children->Count(), 2);
    // This child has a child of its own, so the whole branch goes and only the level 9 point is
    // left.
    root.DeleteChild(measurement);
    EXPECT_EQ(root.Children->Count(), 1);
}

TEST(AskDeleteChild, DeletesOnlyOnYes)
{
    TDBLevel root(nullptr);
    auto *child = new TTestLevel(&root, 8, 0, "m");
    root.AddChild(child);
    // Answers the confirmation box with No; any other dialog gets -1.
    SetDialogScript([](TDialogRequest &r) { return r.Name == "MsgDlg" ? int(mrNo) : -1; });
    // True means the child was kept, false that it was deleted.
    EXPECT_TRUE(root.AskDeleteChild(child));
    EXPECT_EQ(root.Children->Count(), 1);
    SetDialogScript([](TDialogRequest &r) { return r.Name == "MsgDlg" ? int(mrYes) : -1; });
    EXPECT_FALSE(root.AskDeleteChild(child));
    EXPECT_EQ(root.Children->Count(), 0);
    SetDialogScript(nullptr);
}

TEST(ImageName, TagStateAndMarkSuffixes)
{
    TDBLevel level(nullptr);
    // Without a tag there is no image name at all.
    EXPECT_EQ(level.GetImageName(), "");
    level.Tag = "AGR";
    level.Marked = true;
    EXPECT_EQ(level.GetImageName(), "AGR_M");
    // The state suffix comes before the mark: state 3 gives AGR, then _Y, then _M. A state without
    // a colour, such as 5, adds nothing.
    const std::vector<std::pair<int, QString>> cases = {{0, "AGR_G_M"}, {3, "AGR_Y_M"}, {6, "AGR_R_M"}, {9, "AGR_B_M"}, {5, "AGR_M"}};
    for (auto &[state, name] : cases) {
        level.State = state;
        EXPECT_EQ(level.GetImageName(), name);
    }
}

TEST(LevelName, DefaultsAndProgramOverrides)
{
    QTemporaryDir dir;
    const QString iniDir = dir.path() + "/";
    OpenMainIni(iniDir);
    TDBLevel level(nullptr);
    // No MAIN.INI: the built-in defaults.
    EXPECT_EQ(level.GetLevelName(2, 0, false, false), "Cтанция");
    // The last argument asks for a lower-case first letter.
    EXPECT_EQ(level.GetLevelName(2, 0, false, true), "cтанция");
    EXPECT_EQ(level.GetLevelName(7, 2, false, false), "Агрегату");
    // The third argument selects the plural, which yields the instrumental form here although the
    // case index is 0.
    EXPECT_EQ(level.GetLevelName(7, 0, true, true), "агрегатами");
    EXPECT_EQ(level.GetLevelName(5, 1, false, true), "участка");
    // A case index or a level without a name gives an empty string.
    EXPECT_EQ(level.GetLevelName(3, 4, false, false), "");
    EXPECT_EQ(level.GetLevelName(8, 0, false, false), "");

    // MAIN.INI appears only after OpenMainIni has run, so names must be looked up at the time of
    // the call for the overrides to show.
    QFile main(iniDir + "MAIN.INI");
    ASSERT_TRUE(main.open(QIODevice::WriteOnly));
    main.write("[Main]\r\nProgram2=prog2.ini\r\n");
    main.close();
    TIniFile prog(iniDir + "prog2.ini");
    prog.WriteString("LevelNames", "Stan1IE", QString::fromUtf8("ёлка"));
    prog.WriteString("LevelNames", "AgrTM", QString::fromUtf8("машинами"));
    // Bit n stands for the entry Program n: bit 2 leads to prog2.ini, while bit 5 has no entry and
    // must do no harm.
    level.ProgSet = (1u << 2) | (1u << 5);
    EXPECT_EQ(level.GetLevelName(2, 0, false, false), QString::fromUtf8("ёлка"));  // ё is not raised
    // The stored name is lower case; its first letter is raised because lower case was not asked
    // for.
    EXPECT_EQ(level.GetLevelName(7, 3, true, false), QString::fromUtf8("Машинами"));
    // prog2.ini has no entry for this form, so the built-in name is used.
    EXPECT_EQ(level.GetLevelName(2, 1, false, true), QString::fromUtf8("станции"));
    CloseMainIni();
}
