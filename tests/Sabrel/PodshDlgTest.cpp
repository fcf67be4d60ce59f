/*
 * Drives the bearing list, the form for new and changed bearings, the threshold dialogs and the
 * shaft speed dialog by calling their handlers directly. The Catalogue helper gives a test its own
 * bearing file in a temporary base folder and records the messages shown, while the modal hook
 * fills in the forms that the list opens. Edits are checked by reading the catalogue again, not
 * only by looking at the grid. CurPodsh and PorogActive are globals shared with the dialogs, so
 * tests that depend on their contents set or save them first.
 */
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/Porog.h"
#include "Sabrel/ui/InpOborDlg.h"
#include "Sabrel/ui/PodshDlg.h"
#include "Sabrel/ui/PorogDlg.h"
#include "platform/DialogSeam.h"
#include "platform/TextCodec.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Makes a catalogue line with the program's own calculation and formatting. The rolling element
// diameter is a fifth of the difference between the ring diameters: 25 and 52 give 5.4, with 9
// elements.
QString Line(const QString &marka, int din, int dout)
{
    TPodshRec r;
    r.Marka = marka;
    r.Din = std::int16_t(din);
    r.Dout = std::int16_t(dout);
    r.Ns = 9;
    r.Ds = 0.2 * (dout - din);
    ComputePodshFactors(din, dout, 9, r.Ds, 0, r);
    return FormatPodshLine(r);
}

// Owns a bearing file for the length of one test. An empty list with withFile set gives an empty
// file, which the dialogs treat differently from a missing one.
struct Catalogue {
    QTemporaryDir tmp;
    QStringList messages;
    explicit Catalogue(const QStringList &lines, bool withFile = true)
    {
        QDir(tmp.path()).mkdir("INI");
        // From here on the catalogue is read from and written to the temporary folder, not the
        // working one.
        TSabrelVars::SetSabrelBaseDir(tmp.path());
        if (withFile) {
            QFile f(tmp.path() + "/INI/bearings.dat");
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            for (const QString &l : lines)
                f.write(StringToAnsi(l) + "\r\n");
        }
    }
    // Answers every message with the given button and notes its text.
    void Answer(int button)
    {
        SetDialogScript([this, button](TDialogRequest &r) {
            messages << r.Fields.value("Message").toString();
            return button;
        });
    }
    // The script points to this object and the hooks to locals of the test, so both are removed
    // before the folder goes.
    ~Catalogue()
    {
        SetDialogScript(nullptr);
        SetExecModalHook(nullptr);
        TSabrelVars::SetSabrelBaseDir(".");
    }
};

// The brand is the first column of a row.
QStringList Brands(const TPodshRows &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.value(0);
    return out;
}

}  // namespace

TEST(PodshDlgTest, SortingAndTypeAhead)
{
    // 620 is a prefix of 6205, which lets the typing below tell a short match from a longer one.
    Catalogue cat({Line("6205", 25, 52), Line("620", 100, 150), Line("6310", 50, 110), Line("1205", 25, 52)});
    TPodshDlg dlg;
    ASSERT_TRUE(LoadPodshGrid(dlg.Rows));
    dlg.ShowRows();
    // Columns count from 1 here, while SortButtons counts from 0, so the brand is SortBy(1) and
    // SortButtons[0].
    dlg.SortBy(1);
    EXPECT_EQ(Brands(dlg.Rows), (QStringList{"1205", "620", "6205", "6310"}));
    // By the inner diameter, as text: "100" before "25"; equal diameters by brand.
    dlg.SortButtons[1]->click();
    EXPECT_EQ(Brands(dlg.Rows), (QStringList{"620", "1205", "6205", "6310"}));
    // Typing selects nothing while the list is not sorted by brand.
    dlg.SelectRow(3);
    dlg.lbPodshKeyPress(u'6');
    EXPECT_EQ(dlg.SelectedRow(), 3);

    // Typing works once the list is sorted by brand again. The keys build up a prefix, and the
    // first row that starts with it is chosen: 6, 62 and 620 stay on 620, and 6205 moves on.
    dlg.SortButtons[0]->click();
    dlg.lbPodshKeyPress(u'6');
    EXPECT_EQ(dlg.Rows[dlg.SelectedRow()][0], "620");
    dlg.lbPodshKeyPress(u'2');
    EXPECT_EQ(dlg.Rows[dlg.SelectedRow()][0], "620");
    dlg.lbPodshKeyPress(u'0');
    dlg.lbPodshKeyPress(u'5');
    EXPECT_EQ(dlg.Rows[dlg.SelectedRow()][0], "6205");
    // No match clears the prefix: the next key starts afresh.
    dlg.lbPodshKeyPress(u'9');
    dlg.lbPodshKeyPress(u'1');
    EXPECT_EQ(dlg.Rows[dlg.SelectedRow()][0], "1205");
    // The click after a key puts the selection back on the row the key chose.
    dlg.SelectRow(3);
    dlg.lbPodshClick();
    EXPECT_EQ(dlg.Rows[dlg.SelectedRow()][0], "1205");
}

TEST(PodshDlgTest, SelectPodshMarka)
{
    // The list opens sorted by brand, so 6310 is row 1 although it comes first in the file. An
    // unknown brand opens the list on row 0.
    struct Case {
        QStringList lines;
        bool file;
        QString start;
        int openRow;  // -1: nothing opens
    } cases[] = {
        {{Line("6310", 50, 110), Line("6205", 25, 52)}, true, "6310", 1},
        {{Line("6310", 50, 110), Line("6205", 25, 52)}, true, "unknown", 0},
        {{}, true, "6205", -1},
        {{}, false, "6205", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start.toStdString());
        Catalogue cat(c.lines, c.file);
        cat.Answer(mrOk);
        // Stays -1 if the hook is never called, which is how a list that did not open is
        // recognised.
        int shownRow = -1;
        QString title;
        SetExecModalHook([&](QDialog &d) {
            auto &list = dynamic_cast<TPodshDlg &>(d);
            shownRow = list.SelectedRow();
            title = list.windowTitle();
            list.OKBtnClick();
            return d.result();
        });
        QString marka = c.start;
        const bool chosen = SelectPodshMarka(marka);
        EXPECT_EQ(shownRow, c.openRow);
        EXPECT_EQ(chosen, c.openRow >= 0);
        if (c.openRow >= 0) {
            EXPECT_EQ(title, "Основная база подшипников");
            EXPECT_EQ(marka, c.openRow == 0 ? "6205" : "6310");
            // Choosing a bearing also makes it the current one, not just the brand handed back.
            EXPECT_EQ(CurPodsh.Marka, marka);
        } else {
            EXPECT_EQ(marka, c.start);
        }
        // Only a missing file is reported; an empty one ends the selection without a message.
        EXPECT_EQ(cat.messages, c.file ? QStringList() : QStringList{"Нет данных по подшипникам!"});
    }
}

TEST(PodshDlgTest, NewChangeAndDelete)
{
    Catalogue cat({Line("6205", 25, 52)});
    TPodshDlg list;
    ASSERT_TRUE(LoadPodshGrid(list.Rows));
    list.ShowRows();
    // Kept to show that adding a bearing through the form leaves the current one alone.
    const TPodshRec before = CurPodsh;

    // A new bearing from its geometry; its frequencies are computed.
    SetExecModalHook([&](QDialog &d) {
        auto &f = dynamic_cast<TNewPodshDlg &>(d);
        EXPECT_TRUE(f.meDIRing->isEnabled());
        EXPECT_TRUE(f.meBPFO->isEnabled());
        // The spaces are there to be trimmed: the brand is found below as 6206.
        f.eMarka->setText(" 6206 ");
        f.meDIRing->setValue(30);
        f.meDORing->setValue(62);
        f.meNRoll->setValue(9);
        f.meDRoll->setValue(9.53);
        f.meBPFO->setValue(50);  // overridden by the geometry
        f.OKBtnClick();
        return d.result();
    });
    cat.Answer(mrOk);
    list.bbNewClick();
    EXPECT_EQ(CurPodsh, before);  // the form never changes the current bearing
    ASSERT_EQ(Brands(list.Rows), (QStringList{"6205", "6206"}));
    TPodshRec r;
    ASSERT_EQ(ParsePodshLine(FindPodshLine("6206"), r), 0);
    // The pitch diameter is (30 + 62) / 2 = 46, so the outer-race factor is 9 / 2 * (1 - 9.53 /
    // 46), about 3.568. The 50 typed above is therefore not what was stored.
    EXPECT_NEAR(r.BPFO, 9 * (0.5 - 9.53 / 92), 0.001);

    // The same brand again is refused and the form stays open.
    int tries = 0;
    SetExecModalHook([&](QDialog &d) {
        auto &f = dynamic_cast<TNewPodshDlg &>(d);
        f.eMarka->setText("6206");
        f.meDIRing->setValue(30);
        f.meDORing->setValue(62);
        f.meNRoll->setValue(9);
        f.meDRoll->setValue(9.53);
        f.OKBtnClick();
        ++tries;
        return d.result();
    });
    list.bbNewClick();
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(cat.messages.back(), "Подшипник такой марки уже есть в базе !");

    // Only frequencies and no bore: the bore is asked for, then whether to keep incomplete data.
    cat.messages.clear();
    // Yes answers both messages, so a single OK passes the missing bore and then agrees to keep
    // the incomplete data.
    cat.Answer(mrYes);
    SetExecModalHook([&](QDialog &d) {
        auto &f = dynamic_cast<TNewPodshDlg &>(d);
        f.eMarka->setText("FREQ");
        f.meBPFO->setValue(3.6);
        f.meBPFI->setValue(5.4);
        f.meBSF->setValue(2.3);
        f.meFTF->setValue(0.4);
        f.OKBtnClick();
        return d.result();
    });
    list.bbNewClick();
    ASSERT_EQ(cat.messages.size(), 2);
    EXPECT_EQ(cat.messages[0], "Введите внутренний диаметр!");
    EXPECT_TRUE(cat.messages[1].startsWith("Геометрические параметры введены неверно !"));
    ASSERT_EQ(ParsePodshLine(FindPodshLine("FREQ"), r), 0);
    // The missing bore is stored as 0 and the typed factor is kept as it is, since there is no
    // geometry to compute it from.
    EXPECT_EQ(r.Din, 0);
    EXPECT_DOUBLE_EQ(r.BPFO, 3.6);

    // Change the selected bearing: the form opens filled, the brand read-only.
    list.SelectRow(FindPodshRow(list.Rows, "6205"));
    SetExecModalHook([&](QDialog &d) {
        auto &f = dynamic_cast<TNewPodshDlg &>(d);
        EXPECT_EQ(f.windowTitle(), "Изменение параметров подшипника");
        EXPECT_TRUE(f.eMarka->isReadOnly());
        EXPECT_EQ(f.meDIRing->value(), 25);
        // An existing bearing opens with its geometry locked; sbGeom has to be clicked before the
        // roller count is changed.
        EXPECT_FALSE(f.meDIRing->isEnabled());
        f.sbGeom->click();
        f.meNRoll->setValue(8);
        f.sbFrec->click();  // shows the frequencies of the changed geometry
        // The outer-race factor is the roller count times the cage factor: for 25 and 52 with 5.4
        // mm rollers the cage gives about 0.43, and 8 rollers about 3.44.
        EXPECT_NEAR(f.meBPFO->value(), 8 * f.meFTF->value(), 0.002);
        f.OKBtnClick();
        return d.result();
    });
    list.bbChangeClick();
    ASSERT_EQ(ParsePodshLine(FindPodshLine("6205"), r), 0);
    EXPECT_EQ(r.Ns, 8);

    // Delete: asked first; No keeps it, Yes removes it.
    cat.Answer(mrNo);
    list.SelectRow(FindPodshRow(list.Rows, "6205"));
    list.bbDeleteClick();
    EXPECT_FALSE(FindPodshLine("6205").isEmpty());
    cat.Answer(mrYes);
    // No second SelectRow is needed: after a No the row is still selected.
    list.bbDeleteClick();
    EXPECT_TRUE(FindPodshLine("6205").isEmpty());
    EXPECT_EQ(FindPodshRow(list.Rows, "6205"), -1);
    // With no row selected nothing happens.
    list.lbPodsh->clearSelection();
    // A Qt table keeps its current cell apart from its selection, so both are cleared to leave no
    // row chosen.
    list.lbPodsh->setCurrentCell(-1, -1);
    cat.messages.clear();
    list.bbDeleteClick();
    EXPECT_TRUE(cat.messages.isEmpty());
}

TEST(PodshDlgTest, ChangingADiagnosedBearingClearsItsResults)
{
    Catalogue cat({Line("6205", 25, 52)});
    const QDir base(cat.tmp.path());
    base.mkpath("_6205");
    // An empty file is enough as an old result, because the test only asks whether it still
    // exists.
    QFile(base.filePath("_6205/old.dgn")).open(QIODevice::WriteOnly);
    CurPodsh = TPodshRec();
    ASSERT_EQ(ParsePodshLine(Line("6205", 25, 52), CurPodsh), 0);
    // Set after the parsing and before WriteMarkInf, so that the record ties the bearing to the
    // folder holding its results.
    CurPodsh.DirName = "_6205";
    ASSERT_TRUE(WriteMarkInf());
    // Emptied so that the roller count checked at the end cannot come from this setup.
    CurPodsh = TPodshRec();

    TPodshDlg list;
    ASSERT_TRUE(LoadPodshGrid(list.Rows));
    list.ShowRows();
    list.SelectRow(0);
    // Yes agrees to the question about the earlier diagnosis, and with it to the loss of its
    // results.
    cat.Answer(mrYes);
    SetExecModalHook([&](QDialog &d) {
        auto &f = dynamic_cast<TNewPodshDlg &>(d);
        f.sbGeom->click();
        f.meNRoll->setValue(10);
        f.OKBtnClick();
        return d.result();
    });
    list.bbChangeClick();
    ASSERT_FALSE(cat.messages.isEmpty());
    EXPECT_TRUE(cat.messages.back().startsWith("По подшипнику данной марки проводилась диагностика."));
    EXPECT_FALSE(QFile::exists(base.filePath("_6205/old.dgn")));
    // The old result is gone, but the folder's bearing record remains and now carries the new
    // roller count.
    ASSERT_TRUE(ReadMarkInf("_6205"));
    EXPECT_EQ(CurPodsh.Ns, 10);
}

TEST(PorogDlgTest, ProposalAndEditor)
{
    CurPodsh = TPodshRec();
    // Thresholds are stored in tenths: 28 appears as 2.8 in the dialog.
    PorogActive.fill(0);
    PorogActive[0] = 28;
    TSetPorogDlg calc(100.0 / 60);
    EXPECT_EQ(calc.RxSlDo->value(), 100);  // an outer diameter of 0 shows the minimum
    EXPECT_EQ(calc.RxSlNob->value(), 100);
    EXPECT_EQ(calc.lUdal->text(), "0.25");
    EXPECT_EQ(calc.cbNormSKZ->currentText(), "2.8");
    // OK works out new thresholds from the slider positions but leaves the chosen entry 0 alone.
    // Entry 3 becomes 42, which the editor then shows as 4.2.
    calc.RxSlUdal->setValue(50);
    calc.OKBtnClick();
    EXPECT_EQ(PorogActive[0], 28);
    EXPECT_EQ(PorogActive[3], 42);
    EXPECT_EQ(calc.result(), QDialog::Accepted);

    TEditPorogDlg editor(25);
    EXPECT_DOUBLE_EQ(editor.Edits[3]->value(), 4.2);
    // The editor takes no more than the stored three digits hold.
    editor.Edits[1]->setValue(320.0);
    // 320.0 is cut to 99.9, which is stored as 999; 12.3 is stored as 123.
    EXPECT_DOUBLE_EQ(editor.Edits[1]->value(), 99.9);
    editor.Edits[2]->setValue(12.3);
    editor.OKBtnClick();
    EXPECT_EQ(PorogActive[1], 999);
    EXPECT_EQ(PorogActive[2], 123);
    EXPECT_EQ(PorogActive[0], 28);
    QTemporaryDir tmp;
    ASSERT_TRUE(SavePorog(tmp.path() + "/UNIT_A.INF", 1));
    // Cleared between saving and loading, so the 999 below can only come from the file.
    PorogActive.fill(0);
    ASSERT_TRUE(LoadPorog(tmp.path() + "/UNIT_A.INF", 1));
    EXPECT_EQ(PorogActive[1], 999);
}

TEST(InpOborDlgTest, SpeedInHzOrRpm)
{
    TInpOborDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "Частота вращения подшипника");
    // The dialog takes and returns revolutions per minute but starts in Hz: 1500 / 60 = 25.
    dlg.SetParam(1500);
    EXPECT_DOUBLE_EQ(dlg.eObor->value(), 25);
    double rpm = 0;
    dlg.GetParam(rpm);
    EXPECT_DOUBLE_EQ(rpm, 1500);
    dlg.cbEdIzm->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(dlg.eObor->value(), 25);  // the unit switch converts nothing
    // With the second unit chosen, the field already holds revolutions per minute, so 1500 comes
    // back without a factor of 60.
    dlg.eObor->setValue(1500);
    dlg.GetParam(rpm);
    EXPECT_DOUBLE_EQ(rpm, 1500);
    dlg.OKBtnClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// An unchanged OK gives the speed back as it came, not its Hz rounded to two decimals
// (1490 rpm shows as 24.83 Hz, which is 1489.8 rpm); a changed field gives what it shows.
TEST(InpOborDlgTest, AnUnchangedSpeedComesBackExactly)
{
    TInpOborDlg dlg;
    dlg.SetParam(1490);
    EXPECT_DOUBLE_EQ(dlg.eObor->value(), 24.83);
    double rpm = 0;
    dlg.GetParam(rpm);
    // Compared exactly, because the value must be the one passed in and not one computed back from
    // the field.
    EXPECT_EQ(rpm, 1490);
    // A different number in the field ends the use of the original value: 24.9 * 60 gives 1494.
    dlg.eObor->setValue(24.9);
    dlg.GetParam(rpm);
    EXPECT_DOUBLE_EQ(rpm, 24.9 * 60);
}
