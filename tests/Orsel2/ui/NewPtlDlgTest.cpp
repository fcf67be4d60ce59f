// The balancing protocol dialog over a machine unit of a small archive: a new protocol made from
// the machine unit's command and shown in the tree, the scheme's lists and kinds, the view of a
// protocol and its correction, the checks of a protocol before it is saved, and the scheme
// overlay drawn into an image.
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/BalansLevels.h"
#include "Orsel2/ui/BalansEntry.h"
#include "Orsel2/ui/NewPtlDlg.h"
#include "Orsel2/ui/SchemePicture.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

// The expected texts are Cyrillic UTF-8 literals; decoding them here lets them be compared with
// widget texts and stored names as QString.
QString U(const char *s) { return QString::fromUtf8(s); }

// The row must exist, since item() gives null past the end. Setting the state through the item
// raises the list's change signal, so the dialog reacts as it would to the user's tick.
void Tick(QListWidget *l, int row, bool on = true) { l->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
bool Ticked(QListWidget *l, int row) { return l->item(row)->checkState() == Qt::Checked; }

// Points and planes are given as numbers from 1 and stored at number minus 1: planes {1, 3} set
// PlaneFlags[0] and PlaneFlags[2]. The counts are the sizes of the two lists, not the highest
// numbers in them.
TBalansProtokolHeader Header(const QString &name, std::vector<int> points, std::vector<int> planes, int scheme)
{
    TBalansProtokolHeader h;
    h.Version = 2;
    h.Name.SetText(name);
    h.DateTime = EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9);
    h.PointCount = int(points.size());
    h.PlaneCount = int(planes.size());
    for (int p : points) {
        h.PointUsed[p - 1] = 1;
        // Each used point takes the first and third directions and leaves out the second, so that
        // a reader mixing up the order of the directions is noticed.
        h.DirFlags[p - 1] = {1, 0, 1};
    }
    for (int pos : planes)
        h.PlaneFlags[pos - 1] = 1;
    h.Scheme = std::uint8_t(scheme);
    return h;
}

// Drives the dialog without a user: a modal hook, set by each test, acts on the opened window and
// returns its result, while the dialog script collects message texts in the order they come. Tests
// compare that list whole, so an extra message fails them just as a missing one does.
class BalansProtokolDialog : public ::testing::Test {
protected:
    // Declared before root, so it is destroyed after it: the level tree stands on the folders of
    // this archive.
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    QStringList messages;

    void SetUp() override
    {
        // The unit's balancing settings are on disk before the level tree is built over the same
        // folder.
        TIniFile(Folder() + "UNIT_A.INF").WriteInteger("Bal", "Enabled", 1);
        TIniFile(Folder() + "UNIT_A.INF").WriteString("Bal", "Psp", "NS_PUMP.PSP");
        InstallBalansWindows();
        // Each message is recorded and answered with mrOk at once, so no test waits for a user.
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
        root = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, fx.root);
    }
    void TearDown() override
    {
        // The hooks and entry points are globals that outlive the fixture, and their lambdas hold
        // this and locals of the test by reference. Left in place, they would be called by the
        // next test with those objects gone.
        SetExecModalHook({});
        SetDialogScript({});
        ArchiveEntries.ProtokolLevel = {};
        ArchiveEntries.RaschetLevel = {};
        ArchiveEntries.NewBalansProtokol = {};
        BalansEntries = {};
        FreeBalansObjects();
    }
    // Ends with a slash, so that file names are appended directly.
    QString Folder() const { return fx.root + "/_ST1/_PUMP1/"; }
    TAgregatDBLevel *Pump()
    {
        auto *st = Child<TStantionDBLevel>(root.get(), U("Станция 1"));
        return Child<TAgregatDBLevel>(st, U("Насос 1"));
    }
    // Fills the unit's children if need be and picks the protocol levels out of them; the cast
    // drops levels of other kinds. The pointers belong to the tree and must not be deleted by the
    // caller.
    std::vector<TProtokolDBLevel *> Protokols()
    {
        std::vector<TProtokolDBLevel *> out;
        TAgregatDBLevel *pump = Pump();
        pump->EnsureChildren();
        for (int i = 0; i < pump->Children->Count(); ++i)
            if (auto *p = dynamic_cast<TProtokolDBLevel *>(pump->Children->Objects(i)))
                out.push_back(p);
        return out;
    }
};

}  // namespace

TEST_F(BalansProtokolDialog, ANewProtocolFromTheMachineUnitIsSavedAndShownInTheTree)
{
    // This also loads the unit's children, so the new level later has to appear in a list that was
    // already filled before the dialog ran.
    ASSERT_TRUE(Protokols().empty());
    int shown = 0;
    SetExecModalHook([&](QDialog &d) {
        // A cast to a reference throws if another dialog is opened, so a wrong window cannot pass
        // unnoticed.
        auto &dlg = dynamic_cast<TNewPtlDlg &>(d);
        ++shown;
        EXPECT_EQ(dlg.windowTitle(), U("Создание нового протокола"));
        dlg.EditNaim->setText(U("Ротор насоса"));
        dlg.EditPrim->setText(U("первый пуск"));
        dlg.EditDate->setText("06.05.2024");
        dlg.EditTime->setText("07:08:09");
        dlg.ComboBox->setCurrentIndex(1);  // four points and planes
        for (int i : {0, 1, 2})
            Tick(dlg.PointList, i);
        // Both plane lists end up in the one PlaneFlags array: row 0 of the P list is flag 0, and
        // row 1 of the M list is flag 3, as the saved header shows below.
        Tick(dlg.PloskPList, 0);
        Tick(dlg.PloskMList, 1);
        for (int i : {0, 1, 2})
            Tick(dlg.VBox, i);
        Tick(dlg.OBox, 3);  // point 4 takes no part: undone at once
        EXPECT_FALSE(Ticked(dlg.OBox, 3));
        dlg.SaveBtn->click();
        return dlg.result();
    });
    EXPECT_TRUE(NewBalansProtokol(Pump())) << "a level was added";
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    TBalansProtokolHeader h;
    TRotorBlock rotors{};
    // The result is read back from the file, because the model behind the dialog is already gone
    // when the call returns.
    ASSERT_TRUE(ReadProtokolFile(Folder() + "protokol.001", h, rotors));
    EXPECT_EQ(h.Name.Text(), U("Ротор насоса"));
    EXPECT_EQ(h.Note.Text(), U("первый пуск"));
    EXPECT_DOUBLE_EQ(h.DateTime, EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9));
    EXPECT_EQ(h.Scheme, 1);
    EXPECT_EQ(h.PointCount, 3);
    EXPECT_EQ(h.PlaneCount, 2);
    EXPECT_EQ(h.PlaneFlags[0], 1);
    EXPECT_EQ(h.PlaneFlags[3], 1);
    EXPECT_EQ(h.DirFlags[2][0], 1);
    // Point 4's third direction, ticked and undone in the dialog, must not have reached the file
    // either.
    EXPECT_EQ(h.DirFlags[3][2], 0);
    EXPECT_EQ(h.Kind, 0);
    ASSERT_EQ(Protokols().size(), 1u);
    EXPECT_EQ(Protokols()[0]->Name, U("Ротор насоса"));
    EXPECT_EQ(BalansData, nullptr) << "the context is freed";
}

TEST_F(BalansProtokolDialog, ARefusedSaveKeepsTheDialogOpenAndWritesNothing)
{
    ASSERT_TRUE(WriteProtokolFile(Folder() + "protokol.003", Header(U("Занято"), {1}, {1}, 0), TRotorBlock{}));
    SetExecModalHook([&](QDialog &d) {
        auto &dlg = dynamic_cast<TNewPtlDlg &>(d);
        // A save stops at its first failed check: here the points are missing too, yet the click
        // adds one message. Six refused clicks therefore give the six messages below, in the same
        // order.
        dlg.SaveBtn->click();  // no name
        dlg.EditNaim->setText(U("Занято"));
        dlg.SaveBtn->click();  // the name of protokol.003
        dlg.EditNaim->setText(U("Свободно"));
        dlg.SaveBtn->click();  // no points
        Tick(dlg.PointList, 0);
        Tick(dlg.PloskPList, 0);
        // P1 and M1 make two planes against the single point T01, which breaks the rule that there
        // are at least as many points as planes.
        Tick(dlg.PloskMList, 0);
        dlg.SaveBtn->click();  // two planes, one point
        Tick(dlg.PloskMList, 0, false);
        dlg.SaveBtn->click();  // point 1 without directions
        // The result stays 0 until the dialog is accepted, so a refused save must leave it there.
        EXPECT_EQ(dlg.result(), 0) << "still open";
        // Well formed but not a date, as February 2024 has 29 days. The direction is ticked in the
        // same step, so the date is the one thing left to refuse.
        dlg.EditDate->setText("31.02.2024");
        Tick(dlg.PBox, 0);
        dlg.SaveBtn->click();  // no such date
        return QDialog::Rejected;
    });
    EXPECT_FALSE(NewBalansProtokol(Pump()));
    EXPECT_EQ(messages, QStringList({U("Некорректное наименование протокола"), U("Такое наименование протокола уже существует"),
                                     U("Некорректное число \"точек контроля\"."),
                                     U("Число \"точек контроля\" должно быть\nне меньше числа \"плоскостей коррекции\""),
                                     U("Для точки T01 не указаны\n составляющие вибрации"), U("Некорректная дата или время создания протокола")}));
    EXPECT_EQ(QDir(Folder()).entryList({"protokol.*"}, QDir::Files), QStringList{"protokol.003"});
}

// A calculation keeps the rows of points 1..N: a protocol of points 1 and 3 is refused where the
// user can mend it, not at the calculation's save.
TEST_F(BalansProtokolDialog, UsedPointsMustBeTheFirstOnes)
{
    SetExecModalHook([&](QDialog &d) {
        auto &dlg = dynamic_cast<TNewPtlDlg &>(d);
        dlg.EditNaim->setText(U("Ротор насоса"));
        dlg.ComboBox->setCurrentIndex(1);
        // Rows 0 and 2 are T01 and T03. That makes two points, and T03 lies beyond the count of 2,
        // which is what the message names.
        for (int i : {0, 2}) {
            Tick(dlg.PointList, i);
            Tick(dlg.VBox, i);
        }
        Tick(dlg.PloskPList, 0);
        dlg.SaveBtn->click();
        EXPECT_EQ(dlg.result(), 0) << "still open";
        // The same dialog is mended to T01 and T02 and saved again, so the refusal must have left
        // it usable.
        Tick(dlg.PointList, 2, false);
        Tick(dlg.PointList, 1);
        Tick(dlg.VBox, 1);
        dlg.SaveBtn->click();
        return dlg.result();
    });
    EXPECT_TRUE(NewBalansProtokol(Pump()));
    EXPECT_EQ(messages, QStringList{U("Точки контроля нумеруются подряд от T01: точка T03 лежит за числом точек протокола (2).\nОтметьте точки T01..T02.")});
    TBalansProtokolHeader h;
    TRotorBlock rotors{};
    ASSERT_TRUE(ReadProtokolFile(Folder() + "protokol.001", h, rotors));
    EXPECT_EQ(h.PointCount, 2);
    EXPECT_EQ(h.PointUsed[1], 1);
    EXPECT_EQ(h.PointUsed[2], 0);
}

TEST_F(BalansProtokolDialog, SchemesResizeTheListsAndTheBalancingMachineTakesTheTwoPointScheme)
{
    // The dialog is built straight on a local model and not run modally, so no hook is needed. The
    // model is declared first because the dialog refers to it.
    TBalansData model(Pump());
    TNewPtlDlg dlg(model);
    EXPECT_EQ(dlg.PointList->count(), 2);
    // The sizes checked here fit 2 * (index + 1): index 0 gives 2 rows, index 1 gives 4 and index
    // 6 gives 14.
    dlg.ComboBox->setCurrentIndex(6);
    for (QListWidget *l : {dlg.PointList, dlg.PloskPList, dlg.PloskMList, dlg.VBox, dlg.PBox, dlg.OBox})
        EXPECT_EQ(l->count(), 14);
    EXPECT_EQ(dlg.PloskMList->item(13)->text(), U("Плоскость M14"));
    EXPECT_EQ(dlg.PointList->item(4)->text(), U("Точка T05"));
    // Row 1 is still there when the lists shrink to two rows and must keep its tick; row 9 goes
    // away with its item.
    Tick(dlg.PointList, 1);
    Tick(dlg.PointList, 9);
    dlg.ComboBox->setCurrentIndex(0);
    EXPECT_EQ(dlg.PointList->count(), 2);
    EXPECT_TRUE(Ticked(dlg.PointList, 1));
    dlg.ComboBox->setCurrentIndex(2);
    EXPECT_FALSE(Ticked(dlg.PointList, 5)) << "items made again start unticked";
    // The choice works both ways: the balancing machine forces scheme 0, and picking a larger
    // scheme afterwards puts the kind back to own bearings.
    dlg.BalancingMachine->setChecked(true);
    EXPECT_EQ(dlg.ComboBox->currentIndex(), 0);
    dlg.ComboBox->setCurrentIndex(3);
    EXPECT_TRUE(dlg.OwnBearings->isChecked());
    // Unticking a point clears its directions.
    Tick(dlg.PointList, 0);
    Tick(dlg.VBox, 0);
    Tick(dlg.PointList, 0, false);
    EXPECT_FALSE(Ticked(dlg.VBox, 0));
}

TEST_F(BalansProtokolDialog, AViewedProtocolIsCorrectedUnderItsOwnNameAndFile)
{
    // The upper-case file name checks that a correction goes back to the very file the protocol
    // came from.
    ASSERT_TRUE(WriteProtokolFile(Folder() + "PROTOKOL.002", Header(U("Ротор"), {1, 2, 3, 4}, {1, 3}, 1), TRotorBlock{}));
    ASSERT_TRUE(WriteProtokolFile(Folder() + "protokol.005", Header(U("Другой"), {1}, {1}, 0), TRotorBlock{}));
    auto protokols = Protokols();
    ASSERT_EQ(protokols.size(), 2u);
    // Found by name, so the test does not depend on the order in which the tree lists the two
    // files.
    TProtokolDBLevel *level = protokols[0]->Name == U("Ротор") ? protokols[0] : protokols[1];
    int step = 0;
    SetExecModalHook([&](QDialog &d) {
        auto &dlg = dynamic_cast<TNewPtlDlg &>(d);
        EXPECT_EQ(dlg.windowTitle(), U("Просмотр протокола балансировки"));
        EXPECT_EQ(dlg.SchemeLabel->text(), U("Схема агрегата (4 точки контроля/2 плоскости балансировки)"));
        EXPECT_FALSE(dlg.EditNaim->isEnabled());
        EXPECT_EQ(dlg.SaveBtn->text(), U("Исправить"));
        EXPECT_EQ(dlg.EditDate->text(), QStringLiteral("06.05.2024"));
        // The state counts from 0: PointUsed[3] is point 4, its directions {1, 0, 1} come from
        // Header(), and plane position 3 is Planes[2].
        const TSchemeState s = dlg.State();
        EXPECT_EQ(s.Scheme, 1);
        EXPECT_TRUE(s.PointUsed[3]);
        EXPECT_TRUE(s.Directions[3][2]);
        EXPECT_FALSE(s.Directions[3][1]);
        EXPECT_TRUE(s.Planes[2]);
        dlg.SaveBtn->click();  // "Исправить": the edits open
        EXPECT_TRUE(dlg.EditNaim->isEnabled());
        dlg.SaveBtn->click();  // the name kept: not a duplicate of its own file
        ++step;
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        return dlg.result();
    });
    ViewBalansProtokol(level);
    EXPECT_EQ(step, 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // A new name given in the view renames the level; the other protocol's name is refused.
    SetExecModalHook([&](QDialog &d) {
        auto &dlg = dynamic_cast<TNewPtlDlg &>(d);
        // In a view the first click on this button opens the fields for editing; the clicks after
        // it try to save.
        dlg.SaveBtn->click();
        dlg.EditNaim->setText(U("Другой"));
        dlg.SaveBtn->click();
        dlg.EditNaim->setText(U("Ротор после ремонта"));
        dlg.SaveBtn->click();
        return dlg.result();
    });
    EXPECT_TRUE(ViewBalansProtokol(level));
    EXPECT_EQ(messages, QStringList{U("Такое наименование протокола уже существует")});
    EXPECT_EQ(level->Name, U("Ротор после ремонта"));
    TBalansProtokolHeader h;
    TRotorBlock rotors{};
    ASSERT_TRUE(ReadProtokolFile(Folder() + "PROTOKOL.002", h, rotors));
    EXPECT_EQ(h.Name.Text(), U("Ротор после ремонта"));
    EXPECT_EQ(h.PointCount, 4) << "the scheme stays";
    // The name filter ignores case, so PROTOKOL.002 and protokol.005 both count. A third file
    // would mean that the correction was saved as a new protocol.
    EXPECT_EQ(QDir(Folder()).entryList({"protokol.*"}, QDir::Files).size(), 2);
}

TEST_F(BalansProtokolDialog, AProtocolThatCannotBeReadIsToldNotShown)
{
    ASSERT_TRUE(WriteProtokolFile(Folder() + "protokol.001", Header(U("Ротор"), {1, 2}, {1}, 0), TRotorBlock{}));
    // The level is taken while the file is whole. Cutting the file afterwards makes the view
    // itself meet the damage when it reads the protocol again.
    TProtokolDBLevel *level = Protokols().at(0);
    QFile::resize(Folder() + "protokol.001", 300);
    bool shown = false;
    SetExecModalHook([&](QDialog &) {
        shown = true;
        return QDialog::Rejected;
    });
    EXPECT_FALSE(ViewBalansProtokol(level));
    EXPECT_FALSE(shown);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("protokol.001"));
}

TEST(BalansSchemeOverlay, UsedPointsAndFlaggedPlanesAreRed)
{
    const QColor face(240, 240, 240);
    TSchemeState s;
    s.Scheme = 1;  // offset 140
    s.PointUsed[0] = true;
    s.Directions[0] = {true, false, false};
    s.Planes[0] = true;  // P1
    const QImage image = SchemeImage(s, face);
    ASSERT_EQ(image.size(), QSize(SchemePictureWidth, SchemePictureHeight));
    const int off = 140;
    EXPECT_EQ(image.pixelColor(off + 15, 20), QColor(Qt::red)) << "point 1's stem";
    // A point not in use leaves the background showing, whereas a plane not chosen is still drawn,
    // in black.
    EXPECT_EQ(image.pixelColor(off + 49, 20), face) << "point 2 is not used";
    EXPECT_EQ(image.pixelColor(off + 23, 25), QColor(Qt::red)) << "plane P1";
    EXPECT_EQ(image.pixelColor(off + 41, 25), QColor(Qt::black)) << "plane P2";
    EXPECT_EQ(image.pixelColor(off + 8, 40), QColor(Qt::black)) << "plane M1";
    EXPECT_EQ(image.pixelColor(off + 105 + 1, 25), face) << "points 4.. lie beyond the scheme";
    // Twice the size keeps the same drawing.
    const QImage big = SchemeImage(s, face, 2);
    EXPECT_EQ(big.size(), QSize(2 * SchemePictureWidth, 2 * SchemePictureHeight));
    // The same spot of plane P1 at double scale: x is 2 * (140 + 23) = 326 and y is 2 * 25 = 50.
    EXPECT_EQ(big.pixelColor(2 * (off + 23), 50), QColor(Qt::red));
}

TEST_F(BalansProtokolDialog, AnUnreadableProtocolFileIsNamedAndDoesNotStopTheSave)
{
    // A link to a file that does not exist: the folder lists protokol.007, but it cannot be
    // opened.
    ASSERT_TRUE(QFile::link(Folder() + "gone", Folder() + "protokol.007"));
    SetExecModalHook([&](QDialog &d) {
        auto &dlg = dynamic_cast<TNewPtlDlg &>(d);
        dlg.EditNaim->setText(U("Ротор"));
        Tick(dlg.PointList, 0);
        Tick(dlg.VBox, 0);
        Tick(dlg.PloskPList, 0);
        dlg.SaveBtn->click();
        return dlg.result();
    });
    EXPECT_TRUE(NewBalansProtokol(Pump()));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("protokol.007")) << messages[0].toStdString();
    // The unreadable file still holds its number, so the new protocol takes the next one, 008,
    // although 001 to 006 are free.
    EXPECT_TRUE(QFile::exists(Folder() + "protokol.008"));
}
