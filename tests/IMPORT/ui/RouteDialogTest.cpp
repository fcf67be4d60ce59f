// The route builder on the small archive: Add, Apply, Delete and Save make a file of 67 + 406·n
// bytes that loads back to the same tree; a route made through the station command shows in the
// archive tree; the collector choice and the name correction dialogs.
#include "IMPORT/ui/RouteDialog.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/FailedWrites.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

// The texts of a tree in pre-order, indented by depth (the root left out).
QStringList Outline(QTreeWidgetItem *node, int depth = 0)
{
    // A child of the starting node gets no dot, a grandchild one, and so on: a point "P" below
    // machine "M" gives "M", ".P".
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i) {
        out << QString(depth, u'.') + node->child(i)->text(0);
        out += Outline(node->child(i), depth + 1);
    }
    return out;
}

// Depth-first search below the node, which is not compared itself. The first match in pre-order
// wins, so for a text used under several machines the caller should start from the right machine.
// Returns null when nothing matches.
QTreeWidgetItem *FindNode(QTreeWidgetItem *node, const QString &text)
{
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->text(0) == text)
            return node->child(i);
        if (QTreeWidgetItem *n = FindNode(node->child(i), text))
            return n;
    }
    return nullptr;
}

// The channels of a machine that become route points: their short names.
QStringList PointNames(TDBLevel *machine)
{
    QStringList out;
    // Channels count from 1. One is left out when its info cannot be read or when it is marked
    // IsPoint.
    for (int c = 1; c <= machine->GetChannelCount(); ++c) {
        TNaprInfo info;
        if (machine->GetChannelInfo(c, info) && !info.IsPoint)
            out << machine->GetChannelText(c, 14);
    }
    return out;
}

// Gives the tests an archive where the pump hangs directly on the station and the fan sits one
// level deeper, under the shop. The two depths matter, because the route tree must add a shop node
// for the fan and none for the pump. The level pointers belong to ArchiveRoot and are dead once it
// is freed.
class RouteDialogTest : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    TDBLevel *station = nullptr, *shop = nullptr, *pump = nullptr, *fan = nullptr;
    QStringList messages;
    // What the script returns to a message box. A test sets it before the click that asks.
    int answer = mrYes;
    void SetUp() override
    {
        ArchiveRoot = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, fx.root);
        station = Child<TDBLevel>(ArchiveRoot.get(), U("Станция 1"));
        // A failed assertion here makes gtest skip the test body, so the tests use these pointers
        // without checking them.
        ASSERT_NE(station, nullptr);
        shop = Child<TDBLevel>(station, U("Цех 1"));
        pump = Child<TDBLevel>(station, U("Насос 1"));
        ASSERT_TRUE(shop && pump);
        fan = Child<TDBLevel>(shop, U("Вентилятор"));
        ASSERT_NE(fan, nullptr);
        SetDialogScript([this](TDialogRequest &r) {
            // Only message boxes are answered and recorded; other requests get -1.
            if (r.Name != "MsgDlg")
                return -1;
            messages << r.Fields.value("Message").toString();
            return answer;
        });
    }
    void TearDown() override
    {
        FreeArchiveRoot();
        // These are globals too. Cleared here, they cannot carry the route windows of one test
        // into the next.
        RouteEditorFactory = nullptr;
        ArchiveEntries.RouteLevel = nullptr;
        ArchiveEntries.NewRouteDBLevel = nullptr;
    }
    void Add(TRouteDialog &dlg, TDBLevel *machine)
    {
        // The picker stays set after the call, so the machine is captured by value. Returning null
        // from it stands for a cancelled choice.
        dlg.PickMachine = [machine](TDBLevel *) { return machine; };
        dlg.AddClick();
    }
};

}  // namespace

// One dialog is carried through the whole life of a route, so the blocks depend on their order:
// the selection, the field texts and the node pointers of one are used by the next.
TEST_F(RouteDialogTest, AddApplyDeleteSaveAndLoadBack)
{
    ASSERT_FALSE(PointNames(pump).isEmpty());
    ASSERT_FALSE(PointNames(fan).isEmpty());
    TRouteDialog dlg;
    dlg.Init(station, QString());
    EXPECT_EQ(dlg.Root->text(0), U("Маршрут"));
    EXPECT_EQ(dlg.TipComboBox->count(), 2);
    EXPECT_EQ(dlg.EdIzmComboBox->count(), 3);
    EXPECT_EQ(dlg.AvgCountComboBox->itemText(0), "-");
    EXPECT_FALSE(dlg.BitBtnDel->isEnabled());

    Add(dlg, pump);
    Add(dlg, fan);
    Add(dlg, shop);  // not a machine unit: nothing added
    dlg.PickMachine = [](TDBLevel *) { return nullptr; };  // picker cancelled
    dlg.AddClick();
    // The station gets no node of its own. The pump is therefore at the top with its points one
    // dot deep, while the fan is below the shop and its points are two dots deep.
    QStringList expected{U("Насос 1")};
    for (const QString &p : PointNames(pump))
        expected << "." + p;
    expected << U("Цех 1") << U(".Вентилятор");
    for (const QString &p : PointNames(fan))
        expected << ".." + p;
    EXPECT_EQ(Outline(dlg.Root), expected);

    // The machine item carries its kind and ancestors; a point its channel.
    TRouteItem item;
    QTreeWidgetItem *fanNode = FindNode(dlg.Root, U("Вентилятор"));
    // ItemOf fills a local variable, so it has to be called again after Apply to see new values.
    ASSERT_TRUE(TRouteDialog::ItemOf(fanNode, item));
    EXPECT_EQ(item.Kind(), 7);
    EXPECT_EQ(item.StationName(), U("Станция 1"));
    EXPECT_EQ(item.Level3Name(), U("Цех 1"));
    EXPECT_EQ(item.MachineName(), U("Вентилятор"));
    EXPECT_EQ(item.Int(TRouteItem::oLines), 800);
    ASSERT_TRUE(TRouteDialog::ItemOf(fanNode->child(0), item));
    EXPECT_EQ(item.Kind(), 10);
    // Counts from 1, as the channels do in PointNames.
    EXPECT_GE(item.Int(TRouteItem::oChannel), 1);
    EXPECT_EQ(item.ObjectName(), fanNode->child(0)->text(0));

    // Apply on the shop: its name and every point below it, not the pump's.
    dlg.TreeRoute->setCurrentItem(FindNode(dlg.Root, U("Цех 1")));
    EXPECT_TRUE(dlg.EditId->isEnabled());
    EXPECT_EQ(dlg.ComboBoxAllSpectr->currentText(), "800");  // shown from its first point
    EXPECT_EQ(dlg.ComboBoxFN->currentText(), "1000");
    // The spaces around the name are there to be trimmed: the node is expected to read without
    // them.
    dlg.EditId->setText(U("  Цех первый "));
    // The list index is not the stored code: index 0 is stored as signal type 2, while the
    // untouched pump points hold 4.
    dlg.TipComboBox->setCurrentIndex(0);  // time signal
    dlg.ComboBoxAllSpectr->setEditText("1600");
    // A decimal comma is accepted: this is stored as 200.5.
    dlg.ComboBoxFN->setEditText("200,5");
    // Index 3 is stored as 8 averages.
    dlg.AvgCountComboBox->setCurrentIndex(3);
    dlg.CheckBoxStamper->setChecked(true);
    dlg.ApplyClick();
    EXPECT_EQ(dlg.TreeRoute->currentItem()->text(0), U("Цех первый"));
    // The shop was selected, yet its points two levels down must have changed.
    ASSERT_TRUE(TRouteDialog::ItemOf(fanNode->child(0), item));
    EXPECT_EQ(item.Int(TRouteItem::oSignalType), 2);
    EXPECT_EQ(item.Int(TRouteItem::oLines), 1600);
    EXPECT_DOUBLE_EQ(item.Double(TRouteItem::oFN), 200.5);
    EXPECT_EQ(item.Int(TRouteItem::oAverages), 8);
    EXPECT_EQ(item.Bytes[TRouteItem::oTachoStart], 1);
    QTreeWidgetItem *pumpNode = FindNode(dlg.Root, U("Насос 1"));
    ASSERT_TRUE(TRouteDialog::ItemOf(pumpNode->child(0), item));
    // The pump lies outside the shop, so its points keep the values they were added with.
    EXPECT_EQ(item.Int(TRouteItem::oLines), 800);
    EXPECT_EQ(item.Int(TRouteItem::oSignalType), 4);

    // A line count that is no whole number changes nothing; Retry shows the applied values again.
    dlg.ComboBoxAllSpectr->setEditText("12a");
    // A valid new name typed beside a bad number. It must not be taken either: Apply changes
    // everything or nothing.
    dlg.EditId->setText("x");
    dlg.ApplyClick();
    EXPECT_EQ(dlg.TreeRoute->currentItem()->text(0), U("Цех первый"));
    // Reloads the fields from the selected item, which drops both the bad number and the unapplied
    // name.
    dlg.RetryClick();
    EXPECT_EQ(dlg.ComboBoxAllSpectr->currentText(), "1600");
    EXPECT_EQ(dlg.EditId->text(), U("Цех первый"));
    const int before = int(Outline(dlg.Root).size());
    // With an unreadable line count still in the field, Add must leave the tree as it was.
    dlg.ComboBoxAllSpectr->setEditText("7x");
    Add(dlg, pump);
    EXPECT_EQ(Outline(dlg.Root).size(), before);

    // Delete: No keeps the node, Yes takes the pump with its points; the root cannot go.
    dlg.TreeRoute->setCurrentItem(pumpNode);
    EXPECT_TRUE(dlg.BitBtnDel->isEnabled());
    answer = mrNo;
    dlg.DelClick();
    // Compares the pointer and not just the text: the node is the same one, not a rebuilt copy.
    EXPECT_EQ(FindNode(dlg.Root, U("Насос 1")), pumpNode);
    answer = mrYes;
    dlg.DelClick();
    EXPECT_EQ(FindNode(dlg.Root, U("Насос 1")), nullptr);
    // One question for No and one for Yes, both with the same text.
    EXPECT_EQ(messages, (QStringList{LoadResText(20009), LoadResText(20009)}));
    dlg.TreeRoute->setCurrentItem(dlg.Root);
    EXPECT_FALSE(dlg.BitBtnDel->isEnabled());
    // The handler is called directly, past the disabled button, so it has to refuse the root by
    // itself.
    dlg.DelClick();
    EXPECT_EQ(dlg.TreeRoute->topLevelItemCount(), 1);

    // Save: an empty name keeps the dialog open.
    messages.clear();
    // A name of spaces alone counts as empty.
    dlg.EditName->setText("   ");
    dlg.OkClick();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(messages, QStringList{LoadResText(20010)});
    dlg.EditName->setText(U("Обход цеха"));
    dlg.OkClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Accepting the dialog and writing the file are separate steps, and the caller does the
    // second. The dialog was opened without a path, so RoutePath is read only after the save.
    ASSERT_TRUE(dlg.SaveRoute());
    const QString path = dlg.RoutePath();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("R"));
    // Both sides are made absolute, so a difference in spelling cannot fail the comparison.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(fx.root + "/_ST1").absoluteFilePath());
    const QStringList outline = Outline(dlg.Root);
    // One record for each node below the root. With three fan points that would be shop, fan and
    // points, five records: 67 + 406 * 5 = 2097 bytes.
    EXPECT_EQ(QFileInfo(path).size(), 67 + 406 * outline.size());

    TRouteDBLevel route(station, path);
    EXPECT_EQ(route.GetDisplayName(), U("Обход цеха"));
    ASSERT_TRUE(route.LoadItems());
    ASSERT_EQ(route.ItemCount(), outline.size());
    EXPECT_EQ(route.MachineCount(), 1);
    // MachineIndex turns a machine number, counted from 1, into an item index. The fan is still
    // found in the archive although its shop node was renamed in the route.
    EXPECT_EQ(route.FindArchiveLevel(route.MachineIndex(1)), fan);
    EXPECT_EQ(route.PointCount(route.MachineIndex(1)), PointNames(fan).size());
    TRouteDialog again;
    again.Init(station, path);
    EXPECT_EQ(Outline(again.Root), outline);
    EXPECT_EQ(again.EditName->text(), U("Обход цеха"));
    // Saving the loaded tree again writes the same bytes.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readAll();
    // Closed before the save and opened again after it, so that the second read sees the file now
    // at this path.
    f.close();
    ASSERT_TRUE(again.SaveRoute());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), first);
}

// Names up to the 60 characters the route file keeps and band edges of 7 characters survive
// being shown and applied: nothing is cut on the way back.
TEST_F(RouteDialogTest, LongNamesAndWideBandEdgesComeBackWhole)
{
    // 55 letters and 4 more make 59 characters, just inside the limit.
    const QString routeName = QString(55, u'М') + QStringLiteral("аршр");
    // 52 characters: longer than 40, still within 60.
    const QString itemName = QStringLiteral("Подшипник опорный со стороны привода, вертикально 50");
    ASSERT_GT(itemName.size(), 40);
    QString path;
    {
        // Lives only in this block, so what the second dialog shows can only have come from the
        // file.
        TRouteDialog dlg;
        dlg.Init(station, QString());
        Add(dlg, pump);
        dlg.EditName->setText(routeName);
        QTreeWidgetItem *point = FindNode(dlg.Root, U("Насос 1"))->child(0);
        // Selected before the fields are typed into, as selecting fills them from the item.
        dlg.TreeRoute->setCurrentItem(point);
        dlg.EditId->setText(itemName);
        // Seven characters with the decimal point counted, like the upper edge below.
        dlg.ComboBoxF0->setEditText(QStringLiteral("12.3456"));
        dlg.ComboBoxFN->setEditText(QStringLiteral("12345.6"));
        dlg.ApplyClick();
        ASSERT_TRUE(dlg.SaveRoute());
        path = dlg.RoutePath();
    }
    TRouteDialog dlg;
    dlg.Init(station, path);
    EXPECT_EQ(dlg.EditName->text(), routeName);
    QTreeWidgetItem *point = FindNode(dlg.Root, itemName);
    ASSERT_NE(point, nullptr);
    dlg.TreeRoute->setCurrentItem(point);
    EXPECT_EQ(dlg.EditId->text(), itemName);
    EXPECT_EQ(dlg.ComboBoxF0->currentText(), QStringLiteral("12.3456"));
    EXPECT_EQ(dlg.ComboBoxFN->currentText(), QStringLiteral("12345.6"));
    dlg.ApplyClick();  // shown and applied again: unchanged
    TRouteItem item;
    ASSERT_TRUE(TRouteDialog::ItemOf(point, item));
    EXPECT_EQ(item.Name(), itemName);
    // The value has gone through text and back to a number, so it is compared with a tolerance.
    EXPECT_NEAR(item.Double(TRouteItem::oF0), 12.3456, 1e-9);
    EXPECT_NEAR(item.Double(TRouteItem::oFN), 12345.6, 1e-9);
    EXPECT_EQ(dlg.RouteName(), routeName);
}

TEST_F(RouteDialogTest, EmptyAndLegacyRoutesAndWriteFailures)
{
    TRouteDialog dlg;
    dlg.Init(station, QString());
    dlg.EditName->setText("r");
    ASSERT_TRUE(dlg.SaveRoute());
    // A route without items is still written, as the 67-byte header alone.
    EXPECT_EQ(QFileInfo(dlg.RoutePath()).size(), 67);

    // A legacy route edited and saved becomes a current one with today's kinds.
    QByteArray legacy(67, '\0');
    memcpy(legacy.data(), "MvR10", 5);
    legacy[6] = 1;
    legacy[7] = 'L';
    QByteArray machine(406, '\0'), point(406, '\0');
    machine[0] = 1;
    // The name is a length byte followed by its characters, here one letter.
    machine[2] = 1;
    machine[3] = 'M';
    // The old kind of a machine, which comes back as 7 after the save. The point's 8 comes back as
    // 10.
    machine[124] = 5;
    point[2] = 1;
    point[3] = 'P';
    point[124] = 8;
    const QString legacyPath = fx.root + "/_ST1/R1990101.001";
    fixture::WriteBytes(legacyPath, legacy + machine + point);
    TRouteDialog old;
    old.Init(station, legacyPath);
    // Read by the old rules, the point still goes under the machine before it.
    EXPECT_EQ(Outline(old.Root), (QStringList{"M", ".P"}));
    ASSERT_TRUE(old.SaveRoute());
    // Opened with no parent level: reading the items needs only the path.
    TRouteDBLevel route(nullptr, legacyPath);
    ASSERT_TRUE(route.LoadItems());
    ASSERT_EQ(route.ItemCount(), 2);
    EXPECT_EQ(route.GetItem(1)->Kind(), 7);
    EXPECT_EQ(route.GetItem(2)->Kind(), 10);
    QFile f(legacyPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Six bytes, so the zero after the signature is compared as well.
    EXPECT_TRUE(f.read(6) == QByteArray("MvR11\0", 6));

    // A file that cannot be created.
    TRouteDialog bad;
    // The missing folder does not show until the save, which must return false and give the reason
    // on a second line.
    bad.Init(station, fx.root + "/no/such/dir/R1.001");
    messages.clear();
    EXPECT_FALSE(bad.SaveRoute());
    EXPECT_EQ(messages, QStringList{LoadResText(20008) + QStringLiteral("\nпапка не найдена")});

    // A route that cannot be written whole (the disk full at once or part way, stopped before its
    // rename) keeps the file byte for byte and says why.
    const QByteArray saved = failed_writes::ReadAll(legacyPath);
    for (const failed_writes::TFailure failure : failed_writes::kFailures) {
        SCOPED_TRACE(failed_writes::FailureName(failure));
        TRouteDialog again;
        again.Init(station, legacyPath);
        // The new name makes the attempted file differ from the old one, so equal bytes afterwards
        // mean that nothing was replaced.
        again.EditName->setText(U("Другое имя"));
        // Half of 879 is 439, which is past the header but inside the first record, so a write
        // stopped there would leave a broken route. The body judges its own save and message; only
        // its verdict comes back, with 0 for success.
        const int rc = failed_writes::InFailingChild(failure, rlim_t(saved.size() / 2), [&] {
            messages.clear();
            return !again.SaveRoute() && messages == QStringList{LoadResText(20008) + u'\n' + failed_writes::FailureReason(failure)};
        });
        EXPECT_EQ(rc, 0) << "the save did not fail with its message";
        EXPECT_EQ(failed_writes::ReadAll(legacyPath), saved);
        // Also shows that no half-written file is left beside the route.
        EXPECT_EQ(failed_writes::Entries(fx.root + "/_ST1").filter(QStringLiteral("R1990101")), QStringList{"R1990101.001"});
    }
}

TEST_F(RouteDialogTest, RouteMadeThroughTheStationCommandShowsInTheTree)
{
    InstallRouteWindows();
    // Plays the user: picks the pump, names the route and accepts. A modal window other than the
    // route builder is rejected.
    SetExecModalHook([this](QDialog &d) {
        auto *dlg = dynamic_cast<TRouteDialog *>(&d);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->PickMachine = [this](TDBLevel *) { return pump; };
        dlg->AddClick();
        dlg->EditName->setText(U("Насосы"));
        return int(QDialog::Accepted);
    });
    int command = 32;
    EXPECT_EQ(station->ExecCommand(command), 1);
    // The new route is a child of the station at once, without a rescan.
    auto *route = Child<TRouteDBLevel>(station, U("Насосы"));
    ASSERT_NE(route, nullptr);
    ASSERT_TRUE(route->LoadItems());
    // The pump hangs directly on the station, so the route holds the machine, its points and no
    // level between them.
    EXPECT_EQ(route->ItemCount(), 1 + PointNames(pump).size());
    // The same name again is refused (text 20004) and the builder shown once more.
    int shown = 0;
    // Accepts the taken name once and gives up the second time. A hook that went on accepting
    // would be refused and shown again without end.
    SetExecModalHook([&](QDialog &d) {
        auto *dlg = dynamic_cast<TRouteDialog *>(&d);
        dlg->EditName->setText(U("Насосы"));
        return ++shown == 1 ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    messages.clear();
    // The command is passed in a variable, so it is set again before the second call.
    command = 32;
    station->ExecCommand(command);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(messages, QStringList{LoadResText(20004)});
    // A fresh scan of the archive finds the route file too.
    FreeArchiveRoot();
    ArchiveRoot = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, fx.root);
    // Freeing the root ended the fixture's station and pump pointers, so the search starts again
    // from the new root.
    EXPECT_NE(Child<TRouteDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), U("Станция 1")), U("Насосы")), nullptr);
    // The hook refers to locals of this test and must not outlive them.
    SetExecModalHook(nullptr);
}

TEST_F(RouteDialogTest, CollectorChoiceKeepsItsIndexInMainIni)
{
    // The setting is a list row counted from 0, while Value() counts from 1: row 2 gives 3, and
    // row 5 gives 6.
    MainIni->WriteInteger("Import", "RouteDevice", 2);
    TSelectPriborRouteDlg dlg;
    ASSERT_EQ(dlg.SourceListBox->count(), 7);
    EXPECT_EQ(dlg.windowTitle(), U("Источник информации по сигналам"));
    EXPECT_EQ(dlg.SourceListBox->item(3)->text(), U("СК-1100 (СКС)"));
    EXPECT_EQ(dlg.SourceListBox->currentRow(), 2);
    EXPECT_EQ(dlg.Value(), 3);
    dlg.SourceListBox->setCurrentRow(5);
    dlg.OkClick();
    EXPECT_EQ(dlg.Value(), 6);
    EXPECT_EQ(MainIni->ReadInteger("Import", "RouteDevice", 0), 5);
    // The list has 7 rows, so 99 is out of range and the first row is chosen.
    MainIni->WriteInteger("Import", "RouteDevice", 99);
    TSelectPriborRouteDlg out;
    EXPECT_EQ(out.SourceListBox->currentRow(), 0);
}

TEST_F(RouteDialogTest, NameCorrectionRefusesEmptyAndEqualNames)
{
    struct Case { const char *typed; const char *message; };
    // Names are compared after trimming, so the one with spaces around it equals the existing
    // name. A null message marks the input that is accepted.
    const Case cases[] = {{"   ", "Имя не должно быть пустым !"}, {" Насос ", "Имена не должны совпадать !"}, {"Насос 2", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        messages.clear();
        TFormCorrectRouteItem dlg;
        dlg.EditName1->setText(U("Насос"));
        dlg.EditName2->setText(U(c.typed));
        dlg.OkClick();
        EXPECT_EQ(dlg.result(), c.message ? QDialog::Rejected : QDialog::Accepted);
        EXPECT_EQ(messages, c.message ? QStringList{U(c.message)} : QStringList{});
    }
}

// The two names are what the user compares: shown, the fields hold the existing name whole.
TEST_F(RouteDialogTest, NameCorrectionShowsTheNamesWhole)
{
    for (const char *name : {"Насос", "Питательный насос ПН-1 резервный", "Дымосос ДС-2 котельного цеха, левый"}) {
        SCOPED_TRACE(name);
        TFormCorrectRouteItem dlg;
        dlg.EditName1->setText(U(name));
        // Cut to 15 characters, so a long name is compared with a shorter one. The field must be
        // as wide all the same.
        dlg.EditName2->setText(U(name).left(15));
        dlg.show();
        // Lets the layout run, as the widths are not final before the window has been shown.
        QApplication::processEvents();
        const QFontMetrics fm(dlg.EditName1->font());
        // Compares the room inside the frame with the pixel width of the text in the field's own
        // font.
        EXPECT_GE(dlg.EditName1->contentsRect().width(), fm.horizontalAdvance(U(name)));
        EXPECT_GE(dlg.EditName2->width(), dlg.EditName1->width());
    }
}
