// The passport windows driven as a user would, through the dialog seams: the new-passport dialog
// with its row dialogs, its save, checks and template load; the passport editor in place and
// under a new name; the new machine unit made with a passport written in the dialog.
#include "NewPsp/NewPspWriter.h"
#include "NewPsp/PspEdit.h"
#include "NewPsp/PspFile.h"
#include "NewPsp/PspGroups.h"
#include "NewPsp/PspNames.h"
#include "NewPsp/ui/NewPspDlg.h"
#include "NewPsp/ui/PspEditDlg.h"
#include "NewPsp/ui/PspSmallDlgs.h"
#include "NewPsp/ui/PspWindows.h"
#include "Sabrel/BearingCatalogue.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "fixtures/ArchiveFixture.h"
#include "support/WriteFailure.h"
#include "platform/DialogSeam.h"
#include "platform/TextCodec.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <gtest/gtest.h>

using namespace psp;

namespace {

// Drives the passport dialogs without a user and checks the messages, the widgets and the bytes of
// the passport files. A Rig sets up the archive, the groups and the bearing catalogue, and hooks
// message boxes and modal dialogs. A test first queues a step for each dialog it expects, then
// calls the handler that opens it; the hook hands the dialogs to the steps in order, and a step
// may queue others for dialogs opened inside it. The hooks, the group table and the catalogue
// directory are global, so one Rig is in use at a time. The fixed moment lets whole files be
// compared.
const QDateTime kNow(QDate(2026, 12, 27), QTime(0, 30, 0));

// A file that cannot be opened reads as empty, just like an empty file, so tests that need the
// file to exist check that separately.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Bytes(std::initializer_list<int> v)
{
    QByteArray out;
    for (int b : v)
        out += char(b);
    return out;
}

// The archive fixture with the group table of its program 1, a bearing catalogue of two brands,
// the message answers noted, and the modal dialogs answered in turn by the steps queued.
struct Rig {
    fixture::TArchiveFixture fx;
    QTemporaryDir sabrel;
    // Texts of the message boxes in the order they came; tests clear it between cases.
    QStringList messages;
    int answer = mrOk;  // the answer to a question (Yes/No)
    // First in, first out: the front step belongs to the next modal dialog.
    std::deque<std::function<int(QDialog &)>> steps;

    Rig()
    {
        InitPspNameTables();
        // LoadPspGroups appends to the global table, so groups left by an earlier test have to go
        // first.
        PspGroups.Count = 0;
        LoadPspGroups(fx.iniDir + "prog1.ini");
        QDir(sabrel.path()).mkdir("INI");
        QFile cat(sabrel.path() + "/INI/bearings.dat");
        EXPECT_TRUE(cat.open(QIODevice::WriteOnly));
        // Each line starts with the brand, filled up with spaces; the dialogs are later expected
        // to show the brand without the rest of the line.
        cat.write("6312           rest of the line\r\n6205           rest\r\n");
        cat.close();
        TSabrelVars::SetSabrelBaseDir(sabrel.path());
        SetDialogScript([this](TDialogRequest &r) -> int {
            if (r.Name != "MsgDlg")
                return -1;
            messages << r.Fields.value("Message").toString();
            // Boxes with a Yes button are questions and get the answer set by the test; plain
            // notices are closed with OK.
            return (r.Fields.value("Buttons").toInt() & mbYes) ? answer : int(mrOk);
        });
        SetExecModalHook([this](QDialog &d) -> int {
            // A dialog nobody expected fails the test and is rejected, so that the run does not
            // hang waiting for a user.
            if (steps.empty()) {
                ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
                return QDialog::Rejected;
            }
            // The step is taken off the queue before it runs, because it may open a dialog of its
            // own, and that one must find its own step in front.
            auto step = std::move(steps.front());
            steps.pop_front();
            return step(d);
        });
    }
    ~Rig()
    {
        // The hooks capture this Rig, so they must be gone before it is. The brand picker is
        // dropped here as well, for tests that set one.
        SetDialogScript(nullptr);
        SetExecModalHook(nullptr);
        SetBrandPicker(nullptr);
        // The catalogue directory is about to be deleted together with its QTemporaryDir.
        TSabrelVars::SetSabrelBaseDir(".");
    }
    // Queues a step for a dialog of type D.
    template <typename D>
    void Then(std::function<int(D &)> f)
    {
        // The function is copied into the queued step, since it runs long after this call has
        // returned.
        steps.push_back([f](QDialog &d) -> int {
            // A dialog of another type means that the order of dialogs changed; it is reported and
            // rejected rather than handed to the wrong step.
            auto *dlg = dynamic_cast<D *>(&d);
            if (!dlg) {
                ADD_FAILURE() << "another dialog came: " << d.objectName().toStdString();
                return QDialog::Rejected;
            }
            return f(*dlg);
        });
    }
};

// Good entries for the dialog: one shaft, four bearings, a motor 1-2 and a pump 3-4.
TNewPspEntries GoodEntries(const QString &fileName)
{
    // Starts from the dialog's defaults, so only what the checks insist on is filled in here.
    // Points are given as texts, just as they stand in the dialog.
    TNewPspEntries e = DefaultNewPspEntries(PspGroups);
    e.Name = QStringLiteral("Новый насос");
    e.FileName = fileName;
    e.Speeds[0] = QStringLiteral("1480");
    e.Power = QStringLiteral("90");
    e.Mechanisms[0] = {int(TMehType::mtAsyncMotor), QStringLiteral("Двигатель"), QStringLiteral("1"), QStringLiteral("2"), {}};
    e.Mechanisms[1] = {int(TMehType::mtPump), QStringLiteral("Насос"), QStringLiteral("3"), QStringLiteral("4"), {}};
    e.Mechanisms[1].Cells[1] = QStringLiteral("5");
    return e;
}

}  // namespace

// Fills the dialog by hand, saves, and expects the file to be byte for byte what WriteNewPassport
// makes of the same machine described as a model.
TEST(NewPspDialog, FilledThroughItsRowDialogsSavesTheWrittenPassport)
{
    Rig rig;
    TNewPspDlg dlg(rig.fx.root + "/PSP");
    // The same moment is later given to the writer; with the real clock the two files could differ
    // in their time stamp.
    dlg.Clock = [] { return kNow; };
    EXPECT_EQ(dlg.LabelPspPrefix->text(), QStringLiteral("NS_"));
    dlg.EditName->setText(QStringLiteral("Насос ЦН"));
    dlg.EditPspFile->setText(QStringLiteral("PN1"));
    dlg.MaskEditPoewr->setText(QStringLiteral("250"));
    dlg.MaskEditMRZ->setText(QStringLiteral("180"));
    // The list counts from 0 and the model from 1: index 1 is RepairUnit 2 below.
    dlg.ComboBoxMRZ->setCurrentIndex(1);
    // Two shafts, so the third speed field is hidden.
    dlg.ValEdit->setValue(2);
    dlg.EditFreq[0]->setText(QStringLiteral("2970"));
    dlg.EditFreq[1]->setText(QStringLiteral("1485"));
    EXPECT_FALSE(dlg.EditFreq[2]->isVisibleTo(&dlg));

    // The step must be queued before the double click, because the row dialog opens and closes
    // inside that call.
    rig.Then<TNewMehDlg>([](TNewMehDlg &d) {
        EXPECT_EQ(d.ComboBoxP1->count(), 4);
        EXPECT_EQ(d.ComboBoxP1->currentIndex(), -1);  // never chosen
        d.ComboBox1->setCurrentIndex(int(TMehType::mtAsyncMotor));
        // The spaces around the name are trimmed on the way; the model below has the bare word.
        d.Edit1->setText(QStringLiteral(" Двигатель "));
        // Indexes 0 and 1 stand for points 1 and 2.
        d.ComboBoxP1->setCurrentIndex(0);
        d.ComboBoxP2->setCurrentIndex(1);
        return int(QDialog::Accepted);
    });
    dlg.ListBoxMehDblClick(0);
    rig.Then<TNewMehDlg>([](TNewMehDlg &d) {
        d.ComboBox1->setCurrentIndex(int(TMehType::mtPump));
        d.Edit1->setText(QStringLiteral("Насос"));
        d.ComboBoxP1->setCurrentIndex(2);
        d.ComboBoxP2->setCurrentIndex(3);
        return int(QDialog::Accepted);
    });
    dlg.ListBoxMehDblClick(1);
    EXPECT_EQ(dlg.ListBoxMeh->item(1, 1)->text(), MehTypeNames[int(TMehType::mtPump)].trimmed());
    // The coupling row between them follows the mechanisms' ends.
    EXPECT_EQ(dlg.ListBoxMuft->item(0, 0)->text(), QStringLiteral("2"));
    EXPECT_EQ(dlg.ListBoxMuft->item(0, 1)->text(), QStringLiteral("3"));

    // Bearing 4 sliding, at point 4 on shaft 2, only shaft 2's frequency present.
    rig.Then<TPodshInfoDlg>([](TPodshInfoDlg &d) {
        EXPECT_EQ(d.windowTitle(), LoadResText(9806) + "4");
        EXPECT_TRUE(d.ComboBoxF[1]->isVisibleTo(&d));
        EXPECT_FALSE(d.ComboBoxF[2]->isVisibleTo(&d));
        // Index 1 is sliding. Such a bearing has no brand, so the brand list and the catalogue
        // button disappear.
        d.ComboBox1->setCurrentIndex(1);
        EXPECT_FALSE(d.ComboBox2->isVisibleTo(&d));
        EXPECT_FALSE(d.BitBtnPodsh->isVisibleTo(&d));
        // Index 1 is shaft 2. In the frequency lists index 0 means present and 1 absent, so shaft
        // 1 is switched off and shaft 2 on.
        d.ComboBox4->setCurrentIndex(1);
        d.ComboBoxF[0]->setCurrentIndex(1);
        d.ComboBoxF[1]->setCurrentIndex(0);
        return int(QDialog::Accepted);
    });
    dlg.ListBoxPodshDblClick(3);
    // Bearing 1 gets its brand from the catalogue choice.
    SetBrandPicker([](QString &brand, QWidget *) {
        EXPECT_TRUE(brand.isEmpty());
        brand = QStringLiteral(" 6312 ");
        return true;
    });
    rig.Then<TPodshInfoDlg>([](TPodshInfoDlg &d) {
        EXPECT_EQ(d.ComboBox2->itemText(0), QString(15, u' '));
        // One blank entry of 15 spaces and the two brands of the Rig's catalogue.
        EXPECT_EQ(d.ComboBox2->count(), 3);
        d.BitBtnPodshClick();
        EXPECT_EQ(d.ComboBox2->currentText().trimmed(), QStringLiteral("6312"));
        return int(QDialog::Accepted);
    });
    dlg.ListBoxPodshDblClick(0);
    EXPECT_EQ(dlg.ListBoxPodsh->item(0, 2)->text().trimmed(), QStringLiteral("6312"));
    EXPECT_EQ(dlg.ListBoxPodsh->item(3, 1)->text().trimmed(), PodshKindNames[1].trimmed());
    rig.Then<TInpMuftDlg>([](TInpMuftDlg &d) {
        EXPECT_EQ(d.ComboBox1->currentText(), LoadResText(9802));
        d.ComboBox1->setCurrentIndex(3);  // zubchataya
        d.MaskEdit1->setValue(2);
        return int(QDialog::Accepted);
    });
    dlg.ListBoxMuftDblClick(0);
    // Row 2 is bearing 3. The leading space is dropped but the comma stays, so the norm arrives as
    // \"4,5\".
    rig.Then<TNormDlg>([](TNormDlg &d) {
        EXPECT_EQ(d.ComboBox1->count(), 10);
        EXPECT_EQ(d.ComboBox1->currentText(), QStringLiteral("7.1"));
        d.ComboBox1->setEditText(QStringLiteral(" 4,5"));
        return int(QDialog::Accepted);
    });
    dlg.ListBoxNormDblClick(2);
    // Rows are mechanisms. Column 1 is the number of blades, 2 the stator slots and 3 the rotor
    // slots, as the model below shows.
    dlg.StringGridMech->item(1, 1)->setText(QStringLiteral("7"));
    dlg.StringGridMech->item(0, 2)->setText(QStringLiteral("36"));
    dlg.StringGridMech->item(0, 3)->setText(QStringLiteral("28"));
    dlg.StringGridTemp->item(0, 1)->setText(QStringLiteral("500"));
    // The text goes to the writer as typed, and the writer leaves out what is no number: \" 2,
    // 5,x\" becomes the bytes 2 and 5 of item 52.
    dlg.EditOp->setText(QStringLiteral(" 2, 5,x"));
    dlg.EditFund->setText(QStringLiteral("1,4"));

    dlg.BitBtnPspSaveClick();
    // Just the notice of success: no file of that name existed, so there was no question about
    // replacing one.
    EXPECT_EQ(rig.messages, QStringList{LoadResText(9839)});
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    const QByteArray written = ReadAll(rig.fx.root + "/PSP/NS_PN1.PSP");

    // The same machine described to the writer directly.
    TNewPspModel m;
    m.Prefix = "NS_";
    m.FileName = "PN1";
    m.MachineName = QStringLiteral("Насос ЦН");
    m.Power = 250;
    m.ShaftSpeeds = {2970, 1485};
    m.RepairCycle = 180;
    m.RepairUnit = 2;
    m.PointCount = 4;
    for (int i = 1; i <= 4; ++i) {
        TNewPspBearing b;
        b.Point = i;
        // Bearing 1 has the 500 typed into the grid; the others keep the default of 1000.
        b.StandHeight = i == 1 ? 500 : 1000;
        b.Temperature = 50;
        b.Norm = i == 3 ? QStringLiteral("4,5") : QStringLiteral("7.1");
        b.Brand = i == 1 ? QStringLiteral("6312") : QString();
        m.Bearings.push_back(b);
    }
    m.Bearings[3].Sliding = true;
    m.Bearings[3].Shaft = 2;
    m.Bearings[3].ShaftPresent[0] = false;
    m.Bearings[3].ShaftPresent[1] = true;
    TNewPspMechanism motor;
    motor.Type = TMehType::mtAsyncMotor;
    motor.Name = QStringLiteral("Двигатель");
    motor.First = 1;
    motor.Last = 2;
    motor.StatorSlots = "36";
    motor.RotorSlots = "28";
    TNewPspMechanism pump;
    pump.Type = TMehType::mtPump;
    pump.Name = QStringLiteral("Насос");
    pump.First = 3;
    pump.Last = 4;
    pump.Blades = "7";
    m.Mechanisms = {motor, pump};
    // First point, last point, coupling type and the number typed in its dialog. Type 3 is the
    // index chosen there.
    m.Couplings = {{"2", "3", 3, "2"}};
    m.ThrustPoints = " 2, 5,x";
    m.FoundationPoints = "1,4";
    // No scheme was chosen in the dialog, which must then save a plain white picture.
    QImage white(400, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    m.Scheme = white;
    EXPECT_EQ(written, WriteNewPassport(m, kNow));
    const auto f = TPspFile::Parse(written);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Item(52), Bytes({2, 5}));
    // The gear coupling between points 2 and 3 puts both points into item 115.
    EXPECT_EQ(f->Item(115), Bytes({2, 3}));
}

TEST(NewPspDialog, TestShowsTheFirstFailureOnItsPage)
{
    Rig rig;
    TNewPspDlg dlg(rig.fx.root + "/PSP");
    // The edits add up: each one repairs the failure found before it, so the next check in order
    // becomes the first to fail. The first step changes nothing and meets the empty name.
    struct Step {
        std::function<void()> edit;
        int text;
        int page;
    } steps[] = {
        {[] {}, 9808, 0},
        {[&] { dlg.EditName->setText(QStringLiteral("Агрегат")); }, 9809, 0},
        {[&] { dlg.EditPspFile->setText(QStringLiteral("A-1")); }, 9810, 0},
        {[&] { dlg.EditPspFile->setText(QStringLiteral(" A1 ")); }, 9811, 0},
        {[&] { dlg.EditFreq[0]->setText(QStringLiteral("1500")); }, 9814, 0},
        {[&] { dlg.MaskEditPoewr->setText(QStringLiteral("75")); }, 9817, 1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.text);
        rig.messages.clear();
        s.edit();
        dlg.BitBtnTestClick();
        EXPECT_EQ(rig.messages, QStringList{LoadResText(s.text)});
        EXPECT_EQ(dlg.Pages->currentIndex(), s.page);
    }
    // The check wrote the trimmed name back into the field.
    EXPECT_EQ(dlg.EditPspFile->text(), QStringLiteral("A1"));
    // The last failure concerned the first mechanism, whose row is selected on the page shown.
    EXPECT_EQ(dlg.ListBoxMeh->currentRow(), 0);
    // Nothing was written by the checks.
    EXPECT_FALSE(QFile::exists(rig.fx.root + "/PSP/NS_A1.PSP"));
    // Raising the bearing count rebuilds the rows with their defaults.
    dlg.PodshCountEdit->setValue(5);
    EXPECT_EQ(dlg.ListBoxNorm->rowCount(), 5);
    EXPECT_EQ(dlg.StringGridTemp->item(4, 1)->text(), QStringLiteral("1000"));
    // There is one coupling fewer than mechanisms, so three mechanisms give two rows.
    dlg.MehCountEdit->setValue(3);
    EXPECT_EQ(dlg.ListBoxMuft->rowCount(), 2);
    EXPECT_EQ(dlg.ListBoxMuft->item(1, 2)->text(), LoadResText(9802));

    dlg.SetEntries(GoodEntries("A1"));
    rig.messages.clear();
    dlg.BitBtnTestClick();
    // With good entries the test button gives a single message, the one that all is well.
    EXPECT_EQ(rig.messages, QStringList{LoadResText(9832)});
}

TEST(NewPspDialog, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    Rig rig;
    // This passport comes with the archive fixture, so saving under its name has to raise the
    // question.
    const QString path = rig.fx.root + "/PSP/NS_PUMP.PSP";
    const QByteArray before = ReadAll(path);
    TNewPspDlg dlg(rig.fx.root + "/PSP");
    dlg.SetEntries(GoodEntries("PUMP"));
    rig.answer = mrNo;
    dlg.BitBtnPspSaveClick();
    ASSERT_EQ(rig.messages.size(), 1);
    // The question names the file relative to the archive, with a backslash whatever the platform.
    EXPECT_EQ(rig.messages[0], LoadResText(9833) + "PSP\\NS_PUMP.PSP" + LoadResText(9834));
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_NE(dlg.result(), int(QDialog::Accepted));
    rig.answer = mrYes;
    // After a No the dialog is still usable, and a second save with the same entries goes through.
    dlg.BitBtnPspSaveClick();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    const auto f = TPspFile::Load(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->MachineName(), QStringLiteral("Новый насос"));
}

TEST(NewPspDialog, TemplateLoadThroughTheFileDialog)
{
    Rig rig;
    PspGroups.Count = 2;
    PspGroups.Names[2] = QStringLiteral("Прочие");
    // Differs from the first group's NS_ in case alone. The template must select this second
    // group, which is index 1 in the list, so prefixes are compared with regard to case.
    PspGroups.Prefixes[2] = QStringLiteral("ns_");
    TNewPspModel m;
    m.Prefix = "ns_";
    m.FileName = "PUMP1";
    m.MachineName = QStringLiteral("Насос с редуктором");
    m.Power = 55;
    m.ShaftSpeeds = {1500, 750};
    m.PointCount = 6;
    for (int i = 1; i <= 6; ++i) {
        TNewPspBearing b;
        b.Point = i;
        b.Shaft = i <= 2 ? 1 : 2;
        m.Bearings.push_back(b);
    }
    TNewPspMechanism box;
    box.Type = TMehType::mtGearbox1;
    box.Name = QStringLiteral("Редуктор");
    box.First = 1;
    box.Last = 4;
    // 31 to 62 teeth fit the shaft speeds of 1500 and 750.
    box.Teeth[0] = "31";
    box.Teeth[1] = "62";
    TNewPspMechanism pump;
    pump.Type = TMehType::mtPump;
    pump.Name = QStringLiteral("Насос");
    pump.First = 5;
    pump.Last = 6;
    pump.Blades = "6";
    m.Mechanisms = {box, pump};
    const QString path = rig.fx.root + "/PSP/ns_PUMP1.PSP";
    {
        // The inner block closes the file, so that everything is on disk before the dialog reads
        // it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(WriteNewPassport(m, kNow));
    }
    TNewPspDlg dlg(rig.fx.root + "/PSP");
    // The standard file dialog comes through the same modal hook and is answered by a queued step
    // like the program's own.
    rig.Then<QFileDialog>([&](QFileDialog &d) {
        EXPECT_TRUE(d.nameFilters().value(0).contains("*.psp"));
        d.selectFile(path);
        return int(QDialog::Accepted);
    });
    dlg.BitBtnPspLoadClick();
    // The prefix and the extension are cut off the file name: ns_PUMP1.PSP gives PUMP1.
    EXPECT_EQ(dlg.EditPspFile->text(), QStringLiteral("PUMP1"));
    EXPECT_EQ(dlg.ComboBoxPspType->currentIndex(), 1);
    EXPECT_EQ(dlg.LabelPspPrefix->text(), QStringLiteral("ns_"));
    EXPECT_EQ(dlg.EditName->text(), QStringLiteral("Насос с редуктором"));
    EXPECT_EQ(dlg.ValEdit->value(), 2);
    EXPECT_EQ(dlg.PodshCountEdit->value(), 6);
    EXPECT_EQ(dlg.MehCountEdit->value(), 2);
    EXPECT_EQ(dlg.ListBoxMeh->item(0, 1)->text(), MehTypeNames[int(TMehType::mtGearbox1)].trimmed());
    EXPECT_EQ(dlg.StringGridMech->item(0, 4)->text(), QStringLiteral("31"));
    EXPECT_EQ(dlg.StringGridMech->item(1, 1)->text(), QStringLiteral("6"));
    // The pump's type comes back from the pumps' point list.
    EXPECT_EQ(dlg.ListBoxMeh->item(1, 1)->text(), MehTypeNames[int(TMehType::mtPump)].trimmed());
    // Column 4 is the shaft, filled to two characters; bearing 5 sits on shaft 2.
    EXPECT_EQ(dlg.ListBoxPodsh->item(4, 4)->text(), QStringLiteral(" 2"));
    EXPECT_TRUE(rig.messages.isEmpty());
}

// The unit dialog is shown twice: the first time its button for a new passport is pressed, the
// second time the passport just made is picked in it.
TEST(NewPspDialog, ANewMachineUnitUsesThePassportMadeInTheDialog)
{
    Rig rig;
    InstallPassportWindows();
    TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, rig.fx.root);
    root.EnsureChildren();
    TStantionDBLevel *st = nullptr;
    for (int i = 0; i < root.Children->Count(); ++i)
        if (auto *s = dynamic_cast<TStantionDBLevel *>(root.Children->Objects(i)))
            st = s;
    ASSERT_NE(st, nullptr);
    int round = 0;
    // Replaces the Rig's script, because the unit dialog has to be answered too; messages are
    // still noted in the Rig.
    SetDialogScript([&](TDialogRequest &r) -> int {
        if (r.Name == "MsgDlg") {
            rig.messages << r.Fields.value("Message").toString();
            return mrOk;
        }
        if (r.Name != "NewAgregat")
            return mrCancel;
        if (round++ == 0)
            return 4;  // "Новый"
        // Looked up while the dialog is open, so the passport must already be in the tree by the
        // second round. The name typed as \"new1\" is found in capitals.
        r.Fields["Psp"] = QVariant::fromValue<void *>(root.FindPsp("NS_NEW1.PSP"));
        r.Fields["Name"] = QStringLiteral("Насос 7");
        r.Fields["Directory"] = "_PUMP7";
        return mrOk;
    });
    rig.Then<TNewPspDlg>([](TNewPspDlg &d) {
        d.SetEntries(GoodEntries("new1"));
        d.BitBtnPspSaveClick();
        // Passes on the dialog's own result, which is Accepted only if the save went through.
        return d.result();
    });
    EXPECT_EQ(st->NewAgregat(), 0);
    EXPECT_EQ(round, 2);
    EXPECT_EQ(rig.messages, QStringList{LoadResText(9839)});
    TPspDBLevel *psp = root.FindPsp("NS_NEW1.PSP");
    ASSERT_NE(psp, nullptr);
    EXPECT_EQ(psp->GetDisplayName(), QStringLiteral("Новый насос"));
    // The unit's file refers to the passport by its file name, while the unit in memory points at
    // the same level object.
    EXPECT_EQ(TIniFile(rig.fx.root + "/_ST1/_PUMP7/UNIT_A.INF").ReadString("Diag", "Psp", ""), "NS_NEW1.PSP");
    TAgregatDBLevel *unit = nullptr;
    for (int i = 0; i < st->Children->Count(); ++i)
        if (auto *a = dynamic_cast<TAgregatDBLevel *>(st->Children->Objects(i)); a && a->GetDisplayName() == QStringLiteral("Насос 7"))
            unit = a;
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->Passport, psp);
    EXPECT_EQ(psp->GetPointCount(), 4);
}

namespace {

// A passport with a gear coupling, a motor and items the editor knows nothing of.
QByteArray EditorPassport(const QString &fileName, const QString &name)
{
    TPspAssembler a;
    a.SetHeader(fileName, name, kNow);
    a.Add(1, StringToOem(name));
    a.Add(3, Reals({1500}));
    a.Add(10, Bytes({1}));
    a.Add(20, Bytes({2}));
    a.Add(30, Bytes({1, 1}) + CountedOem(QStringLiteral("Двигатель")));
    a.Add(31, Bytes({2, 2}) + CountedOem(QStringLiteral("Насос")));
    a.Add(47, Bytes({30, 36, 28}));
    a.Add(51, QByteArray("kk"));
    // Three bytes for each coupling: two points and a type letter. Item 66 holds one number per
    // coupling in the same order, so Z has 3 and P has 4.
    a.Add(65, Bytes({1, 2, 'Z', 1, 2, 'P'}));
    a.Add(66, Bytes({3, 4}));
    // An item outside the editor's knowledge; it must survive each save unchanged.
    a.Add(99, QByteArray("keep me"));
    a.Add(115, Bytes({1, 2}));
    a.Add(117, Bytes({1, 2}));
    a.Add(170, Bytes({5, 6, 7}));
    QByteArray picture(kPictureSize, '\0');
    // The header of a 400 by 100 picture, low byte first: 0x18F is 399, and the height less one is
    // 99. One further byte is set so that a lost picture cannot pass for an empty one.
    picture[0] = char(0x8F);
    picture[1] = 1;
    picture[2] = 99;
    picture[500] = char(0xF0);
    return a.Finish(picture);
}

// Adds two passports and the archive tree to the Rig. The files are written before EnsureChildren,
// because the tree must find them when it reads the directory.
struct EditorRig : Rig {
    TProgDBLevel root;
    TPspDBLevel *psp = nullptr;
    QString path;
    EditorRig() : root(QString::fromUtf8("Архив"), nullptr, fx.root)
    {
        path = fx.root + "/PSP/NS_MOTOR.PSP";
        fixture::WriteBytes(path, EditorPassport("NS_MOTOR.PSP", QStringLiteral("Мотор-насос")));
        fixture::WriteBytes(fx.root + "/PSP/NS_OTHER.PSP", EditorPassport("NS_OTHER.PSP", QStringLiteral("Другой")));
        root.EnsureChildren();
        psp = root.FindPsp("NS_MOTOR.PSP");
        EXPECT_NE(psp, nullptr);
        InstallPassportWindows();
    }
};

}  // namespace

// A passport that cannot be stored (the disk takes no byte more) keeps its file, and the message
// keeps its text with the reason added.
TEST(PspEditor, AStoreThatFailsSaysWhyAndKeepsThePassport)
{
    EditorRig rig;
    const QByteArray before = writefail::ReadBytes(rig.path);
    // Queued outside the block that runs without disk space, and carried out within it.
    rig.Then<TPspEditDlg>([&](TPspEditDlg &d) {
        d.AgrNameEdit->setText(QStringLiteral("Мотор-насос 2"));
        d.OKBtnClick();
        return d.result();
    });
    const int rc = writefail::InChildWithNoRoom([&] {
        // The checks are joined into the returned bool, which reaches the test as code 0 when all
        // of them hold.
        ArchiveEntries.EditPspLevel(rig.psp);
        const QString lead = LoadResText(9538) + QString::fromUtf8(" Причина: ");
        // A message longer than its lead is proof that some reason follows, whatever the system
        // calls it. The name in the tree must be the old one as well.
        return rig.messages.size() == 1 && rig.messages[0].startsWith(lead) && rig.messages[0].size() > lead.size() &&
               rig.psp->GetDisplayName() == QStringLiteral("Мотор-насос");
    });
    EXPECT_EQ(rc, 0) << "the failure was not told with its reason";
    EXPECT_EQ(writefail::ReadBytes(rig.path), before);
}

// Changes the name and the thrust points and deletes one coupling, then compares the stored
// passport item by item with the one before.
TEST(PspEditor, InPlaceEditKeepsUnknownItemsAndDropsTheDeletedCouplingsDefectList)
{
    EditorRig rig;
    const auto before = TPspFile::Load(rig.path);
    ASSERT_TRUE(before);
    rig.answer = mrYes;
    rig.Then<TPspEditDlg>([&](TPspEditDlg &d) {
        EXPECT_TRUE(d.BitBtnDv->isEnabled());
        EXPECT_FALSE(d.StringGridZub->isVisibleTo(&d));
        EXPECT_EQ(d.ListBoxMuft->count(), 2);
        d.AgrNameEdit->setText(QStringLiteral(" Мотор-насос 2 "));
        d.EditUporPodsh->setText(QStringLiteral("1, 3, x, 5"));
        // Delete the gear coupling: the dialog's delete, then the confirmation answered Yes.
        rig.Then<TInpMuftDlg>([](TInpMuftDlg &m) {
            EXPECT_EQ(m.ComboBox1->currentIndex(), 2);  // P, L, Z: the gear coupling
            // The 3 is the first byte of item 66, which belongs to the first coupling.
            EXPECT_EQ(m.MaskEdit1->value(), 3);
            m.BitBtn1->click();
            return m.result();
        });
        d.ListBoxMuft->setCurrentRow(0);
        d.ListBoxMuftDblClick(0);
        EXPECT_EQ(d.ListBoxMuft->count(), 1);
        // After the first row is gone the selection rests on the row that moved up.
        EXPECT_EQ(d.ListBoxMuft->currentRow(), 0);
        d.OKBtnClick();
        return d.result();
    });
    EXPECT_TRUE(ArchiveEntries.EditPspLevel(rig.psp));
    // The question about the delete is the only message; an edit in place stores without asking.
    EXPECT_EQ(rig.messages, QStringList{LoadResText(9780)});
    const auto after = TPspFile::Load(rig.path);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->MachineName(), QStringLiteral("Мотор-насос 2"));
    EXPECT_EQ(rig.psp->GetDisplayName(), QStringLiteral("Мотор-насос 2"));
    EXPECT_EQ(after->Item(52), Bytes({1, 3, 5}));
    EXPECT_EQ(after->Item(65), Bytes({1, 2, 'P'}));
    // The number goes together with its coupling: of 3 and 4 only the 4 of coupling P is left.
    // Item 115 vanishes with the gear coupling, while 117 stays.
    EXPECT_EQ(after->Item(66), Bytes({4}));
    EXPECT_FALSE(after->Has(115));
    EXPECT_EQ(after->Item(117), Bytes({1, 2}));
    for (int item : {10, 20, 30, 31, 47, 99, 170})
        EXPECT_EQ(after->Item(item), before->Item(item)) << item;
    EXPECT_EQ(after->Picture(), before->Picture());
    // No temporary file may be left beside the passport after the store.
    EXPECT_FALSE(QFile::exists(rig.fx.root + "/PSP/$tmptmp.PSP"));
}

TEST(PspEditor, CancellingTheDeleteConfirmationKeepsTheCoupling)
{
    EditorRig rig;
    const QByteArray before = ReadAll(rig.path);
    rig.answer = mrNo;
    rig.Then<TPspEditDlg>([&](TPspEditDlg &d) {
        rig.Then<TInpMuftDlg>([](TInpMuftDlg &m) {
            m.BitBtn1->click();
            return m.result();
        });
        d.ListBoxMuftDblClick(1);
        EXPECT_EQ(d.ListBoxMuft->count(), 2);
        return int(QDialog::Rejected);
    });
    // True even though the editor was closed without saving, so the return value does not tell
    // that something was written.
    EXPECT_TRUE(ArchiveEntries.EditPspLevel(rig.psp));
    EXPECT_EQ(ReadAll(rig.path), before);
}

// A passport damaged after the tree was read: the editor's message names the damage; a passport
// that is gone is "Нет паспорта". Nothing is written either way.
TEST(PspEditor, ADamagedPassportIsNamedWithItsDamage)
{
    // A keep of 0 does not empty the file: the whole passport stays, with its first four bytes
    // replaced.
    const struct {
        const char *name;
        int keep;  // bytes kept; -1: the file is removed
        const char *message;
    } cases[] = {
        {"truncated", 400, "Паспорт NS_MOTOR.PSP повреждён: файл обрезан: 400 байт"},
        {"no signature", 0, "Паспорт NS_MOTOR.PSP повреждён: в начале файла нет подписи паспорта"},
        {"removed", -1, "Нет паспорта"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, since the case spoils the passport after the tree has read
        // it.
        EditorRig rig;
        QByteArray bytes = ReadAll(rig.path);
        if (c.keep < 0) {
            ASSERT_TRUE(QFile::remove(rig.path));
        } else {
            bytes = c.keep > 0 ? bytes.left(c.keep) : QByteArray("XSP\\") + bytes.mid(4);
            fixture::WriteBytes(rig.path, bytes);
        }
        // No step is queued, so an editor that opened all the same would fail the test as an
        // unexpected dialog.
        EXPECT_FALSE(ArchiveEntries.EditPspLevel(rig.psp));
        ASSERT_EQ(rig.messages.size(), 1);
        EXPECT_TRUE(rig.messages[0].startsWith(QString::fromUtf8(c.message))) << rig.messages[0].toStdString();
        if (c.keep >= 0)
            EXPECT_EQ(ReadAll(rig.path), bytes);
    }
}

TEST(PspEditor, AnEmptyNameIsRefusedAndNothingIsWritten)
{
    EditorRig rig;
    const QByteArray before = ReadAll(rig.path);
    rig.Then<TPspEditDlg>([&](TPspEditDlg &d) {
        // A name of spaces alone counts as empty. The editor stays open after each refusal, so
        // both can be tried in one step.
        for (const QString &name : {QString(), QStringLiteral("   ")}) {
            rig.messages.clear();
            d.AgrNameEdit->setText(name);
            d.OKBtn->click();
            EXPECT_EQ(rig.messages, QStringList{LoadResText(9808)});
            EXPECT_NE(d.result(), int(QDialog::Accepted));
        }
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(ArchiveEntries.EditPspLevel(rig.psp));
    EXPECT_EQ(ReadAll(rig.path), before);
    EXPECT_EQ(rig.psp->GetDisplayName(), QStringLiteral("Мотор-насос"));
}

TEST(PspEditor, SavingUnderAnExistingNameAsksFirst)
{
    EditorRig rig;
    const QString other = rig.fx.root + "/PSP/NS_OTHER.PSP";
    const QByteArray otherBefore = ReadAll(other);
    const QByteArray motorBefore = ReadAll(rig.path);
    // Queues the answer to the name dialog and checks that it opens with the prefix apart and the
    // edited passport's own name. The name is captured by value, as the step runs after this
    // lambda has returned.
    auto nameStep = [&](const QString &name) {
        rig.Then<TPspNameDlg>([name](TPspNameDlg &n) {
            EXPECT_EQ(n.Label2->text(), QStringLiteral("NS_"));
            EXPECT_EQ(n.MaskEdit1->text(), QStringLiteral("MOTOR"));
            n.MaskEdit1->setText(name);
            n.OKBtnClick();
            return n.result();
        });
    };
    // The first attempt is answered No, the second one, from the same open editor, Yes.
    rig.answer = mrNo;
    rig.Then<TPspEditDlg>([&](TPspEditDlg &d) {
        d.AgrNameEdit->setText(QStringLiteral("Копия"));
        nameStep(QStringLiteral("OTHER"));
        d.OKBtnClick();
        // Refused: nothing written, the editor stays open.
        EXPECT_NE(d.result(), int(QDialog::Accepted));
        EXPECT_EQ(ReadAll(other), otherBefore);
        rig.answer = mrYes;
        nameStep(QStringLiteral("OTHER"));
        d.OKBtnClick();
        return d.result();
    });
    EXPECT_TRUE(ArchiveEntries.EditPspForNewAgregat(rig.psp));
    // Both attempts asked, so the question is there twice.
    ASSERT_EQ(rig.messages.size(), 2);
    EXPECT_EQ(rig.messages[0], LoadResText(9833) + "PSP\\NS_OTHER.PSP" + LoadResText(9834));
    const auto f = TPspFile::Load(other);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->MachineName(), QStringLiteral("Копия"));
    // The name inside the file follows the new file name, while items unknown to the editor come
    // along unchanged.
    EXPECT_EQ(f->FileName(), QStringLiteral("NS_OTHER.PSP"));
    EXPECT_EQ(f->Item(99), QByteArray("keep me"));
    EXPECT_EQ(ReadAll(rig.path), motorBefore);
    // The level already in the tree is brought up to date, and the passport that was edited keeps
    // its file.
    EXPECT_EQ(rig.root.FindPsp("NS_OTHER.PSP")->GetDisplayName(), QStringLiteral("Копия"));

    // A fresh name makes a new passport level.
    rig.Then<TPspEditDlg>([&](TPspEditDlg &d) {
        // The spaces around the name are trimmed, which gives NS_M2.PSP.
        nameStep(QStringLiteral(" M2 "));
        d.OKBtnClick();
        return d.result();
    });
    EXPECT_TRUE(ArchiveEntries.EditPspForNewAgregat(rig.psp));
    ASSERT_NE(rig.root.FindPsp("NS_M2.PSP"), nullptr);
    EXPECT_EQ(rig.messages.size(), 2);  // a name no passport has is not asked about
    // Cancelling the name dialog writes nothing and leaves the editor open.
    rig.Then<TPspEditDlg>([&](TPspEditDlg &d) {
        rig.Then<TPspNameDlg>([](TPspNameDlg &) { return int(QDialog::Rejected); });
        d.OKBtnClick();
        EXPECT_NE(d.result(), int(QDialog::Accepted));
        return int(QDialog::Rejected);
    });
    // Here a cancelled edit returns false, unlike EditPspLevel, which returned true after one.
    EXPECT_FALSE(ArchiveEntries.EditPspForNewAgregat(rig.psp));
    EXPECT_EQ(ReadAll(rig.path), motorBefore);
}

namespace {

// Types the text into the field key by key, as a user would; the field's validator decides.
QString Typed(QLineEdit *edit, const QString &keys)
{
    edit->clear();
    edit->setFocus();
    for (QChar c : keys) {
        // Only the text of the event matters for input, so the key code can be 0. Sent one by one,
        // a refused character is dropped alone and the next ones still get their turn.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
    return edit->text();
}

}  // namespace

TEST(PassportNumberFields, LettersAndNumbersBeyondTheRangeCannotBeTyped)
{
    Rig rig;
    TNewPspDlg fresh(rig.fx.root + "/PSP");
    TPspEditDlg editor;
    struct Case {
        const char *name;
        QLineEdit *edit;
        const char *keys, *shown;
    };
    // A refused character does not end the input: in \"365.5\" only the point is lost, giving
    // 3655, and \"1e9\" becomes 19. Speeds take five digits, powers six, both with one decimal.
    const Case cases[] = {
        {"NewSpeedLetters", fresh.EditFreq[0], "12a3b", "123"},
        {"NewSpeedTooManyDigits", fresh.EditFreq[0], "1234567", "12345"},
        {"NewSpeedOneDecimal", fresh.EditFreq[0], "2970.55", "2970.5"},
        {"NewSpeedComma", fresh.EditFreq[1], "1480,5", "1480,5"},
        {"NewSpeedNoMinus", fresh.EditFreq[0], "-100", "100"},
        {"NewPowerLetters", fresh.MaskEditPoewr, "abc250", "250"},
        {"NewPowerHuge", fresh.MaskEditPoewr, "99999999", "999999"},
        {"NewCycleNoDecimals", fresh.MaskEditMRZ, "365.5", "3655"},
        {"EditSpeedLetters", editor.MaskEditFreq[0], "x2970", "2970"},
        {"EditSpeedExponent", editor.MaskEditFreq[0], "1e9", "19"},
        {"EditPowerDecimal", editor.MaskEditPoewr, "75.25", "75.2"},
        {"EditPowerHuge", editor.MaskEditPoewr, "12345678", "123456"},
        {"EditCycleLetters", editor.MaskEditMRZ, "1o0", "10"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Typed(c.edit, QString::fromLatin1(c.keys)), QString::fromLatin1(c.shown)) << c.name;
}

TEST(PspEditorDialogs, NormAndNameEntries)
{
    Rig rig;
    // The norm has to be above 0 and at most 99, with either a point or a comma; each refusal
    // gives one message.
    struct Norm {
        const char *text;
        bool accepted;
    } norms[] = {{"0", false}, {"99.5", false}, {"ab", false}, {"-3", false}, {"99", true}, {"4,5", true}, {"0.7", true}};
    for (const Norm &n : norms) {
        SCOPED_TRACE(n.text);
        rig.messages.clear();
        TInpNormDlg dlg;
        dlg.ComboBox1->setEditText(QString::fromUtf8(n.text));
        dlg.OKBtnClick();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, n.accepted);
        EXPECT_EQ(rig.messages.size(), n.accepted ? 0 : 1);
    }
    // Cyrillic letters and the hyphen are refused, even where the letter looks like a Latin one.
    // An empty name, outer spaces and a space inside are accepted.
    struct Name {
        const char *text;
        int message;  // 0: accepted
    } names[] = {{"НАС", 8601}, {"A-1", 8601}, {"", 0}, {" AB1 ", 0}, {"A B", 0}};
    QTemporaryDir cwd;
    const QString was = QDir::currentPath();
    // The name check tries the name out as a file in the current directory, so the test moves to
    // an empty one of its own.
    QDir::setCurrent(cwd.path());
    for (const Name &n : names) {
        SCOPED_TRACE(n.text);
        rig.messages.clear();
        TPspNameDlg dlg;
        dlg.Label2->setText("NS_");
        dlg.MaskEdit1->setText(QString::fromUtf8(n.text));
        dlg.OKBtnClick();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, n.message == 0);
        EXPECT_EQ(rig.messages, n.message ? QStringList{LoadResText(n.message)} : QStringList());
    }
    // The probe files are gone; a file that was there stays.
    fixture::WriteBytes(cwd.path() + "/NS_KEEP.PSP", "x");
    TPspNameDlg keep;
    keep.Label2->setText("NS_");
    keep.MaskEdit1->setText("KEEP");
    keep.OKBtnClick();
    EXPECT_EQ(keep.result(), int(QDialog::Accepted));
    EXPECT_EQ(QDir(cwd.path()).entryList(QDir::Files), QStringList{"NS_KEEP.PSP"});
    EXPECT_EQ(ReadAll(cwd.path() + "/NS_KEEP.PSP"), QByteArray("x"));
    // The current directory belongs to the whole process, and the temporary one is about to be
    // deleted.
    QDir::setCurrent(was);
}

TEST(PspEditorDialogs, ParameterGridBearingAndMotor)
{
    Rig rig;
    TEditTehParamDlg params;
    std::array<QString, 14> texts;
    texts[0] = TehParamText(QStringLiteral("Обороты вала 1"), "N1", "000000", QStringLiteral("об/мин"));
    // The 1 locks the first row: its name cell is read-only, while the next row can be edited.
    params.SetParams(texts, 1);
    EXPECT_FALSE(params.StringGridParam->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(params.StringGridParam->item(1, 0)->flags() & Qt::ItemIsEditable);
    // A row with a blank name is left out and the rows after it move up, so row 2 comes back at
    // index 1, under the new number 71.
    params.StringGridParam->item(1, 0)->setText("   ");
    params.StringGridParam->item(2, 0)->setText(QStringLiteral("Давление"));
    params.StringGridParam->item(2, 1)->setText("P");
    params.StringGridParam->item(2, 2)->setText("99.9x");
    params.StringGridParam->item(2, 3)->setText(QStringLiteral("атм"));
    std::array<int, 14> ids{};
    params.GetParams(ids, texts);
    EXPECT_EQ(ids[1], 71);
    // The name is filled to 16 characters and the sign to 2. The format typed as 99.9x turns into
    // 00.000: the point keeps its place and the rest become zeros.
    EXPECT_EQ(texts[1], QStringLiteral("Давление        P =00.000 атм"));
    EXPECT_EQ(ids[2], 0);
    EXPECT_TRUE(texts[2].isEmpty());

    TInpPodshDlg bearing;
    bearing.SetLine(PspBearingLine(3, false, QStringLiteral("NOTINLIST")));
    // The order here is the reverse of TPodshInfoDlg: index 0 is sliding and index 1 rolling.
    EXPECT_EQ(bearing.ComboBox1->currentIndex(), 1);
    EXPECT_EQ(bearing.ComboBoxMarka->currentIndex(), 0);  // a brand the catalogue lacks
    bearing.SetLine(PspBearingLine(3, false, QStringLiteral("6205")));
    EXPECT_EQ(bearing.ComboBoxMarka->currentText().trimmed(), QStringLiteral("6205"));
    EXPECT_EQ(bearing.Line(), PspBearingLine(3, false, QStringLiteral("6205")));
    bearing.ComboBox1->setCurrentIndex(0);
    EXPECT_FALSE(bearing.ComboBoxMarka->isVisibleTo(&bearing));
    // The number is right-aligned in three characters, and spaces fill the place of the brand that
    // a sliding bearing lacks.
    EXPECT_EQ(bearing.Line(), QStringLiteral("  3 - ") + LoadResText(9535) + QString(16, u' '));
    EXPECT_TRUE(PspBearingSliding(bearing.Line()));

    TPodshInfoDlg info;
    // Four points and one shaft.
    info.SetLimits(4, 1);
    EXPECT_EQ(info.ComboBox3->count(), 4);
    EXPECT_EQ(info.ComboBox3->itemText(0), QStringLiteral(" 1"));
    for (int s : {1, 2}) {
        EXPECT_FALSE(info.ComboBoxF[s]->isVisibleTo(&info));
        // The hidden lists are set to absent too, so that a shaft the machine lacks does not count
        // as present.
        EXPECT_EQ(info.ComboBoxF[s]->currentText(), PresenceNames[1].trimmed());
    }
}
