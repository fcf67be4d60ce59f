// The coefficients by hand on the sample archive's smoke exhauster (points 1 and 2, planes P1 and
// P2): the grid captions of a protocol's pairs, typed values stored into the first harmonic only,
// a cell that is no number refusing OK, and the coefficients copied from a saved calculation
// picked in the archive or from the newest matching one of the machine folder.
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/BalansLevels.h"
#include "Orsel2/ui/BalansEntry.h"
#include "Orsel2/ui/GetKoeffDlg.h"
#include "analysis/SelectLevel.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "sample/SampleArchive.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Decodes as UTF-8, because the expected texts are Cyrillic literals; each letter becomes one
// character of the result, so lengths and cuts such as mid(10) below count letters and not bytes.
QString U(const char *s) { return QString::fromUtf8(s); }

// A cell that has no item reads as empty text, so comparing with QString() passes both for a
// missing item and for an empty one.
QString Cell(const QTableWidget *g, int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); }

// Gives each test its own copy of the sample archive, but the settings, the module hooks, the
// dialog hooks and ArchiveRoot are global, so what SetUp and the tests install has to be taken
// down again in TearDown. A test first writes its RASCHET files, then calls Level or Model, which
// build the tree, and only then makes the dialog.
class KoeffEntry : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Grows with every message shown, so a test that compares the whole list clears it just before
    // the click it looks at.
    QStringList messages;
    std::vector<int> helpContexts;
    std::unique_ptr<TBalansData> model;

    void SetUp() override
    {
        ASSERT_TRUE(sample::WriteSampleArchive(dir.path()));
        OpenMainIni(dir.path() + "/INI/");
        ReadProgramList(*MainIni);
        ClearModuleHooks();
        for (int i : {1, 2, 4})
            RegisterModuleHook(i, [](int, void *) {});
        InstallBalansWindows();
        // Answers each message with OK, so no test waits for a user. Text and help context are
        // stored together, which makes the last entries of both lists belong to the same message.
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            helpContexts.push_back(r.Fields.value(QStringLiteral("HelpContext")).toInt());
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        // The hooks go first because those set by a test capture its local variables, which no
        // longer exist here. The model goes before the archive tree, since it was made from a
        // level of that tree.
        SetExecModalHook({});
        SetDialogScript({});
        model.reset();
        FreeArchiveRoot();
        CloseMainIni();
        ClearModuleHooks();
    }
    QString Folder() const { return dir.path() + "/archive/_TEC1/_KOTEL/_DS5/"; }
    // The archive read once the files of the test are in place.
    TAgregatDBLevel *Unit()
    {
        // Built on the first call and kept until TearDown, so later calls return levels of the
        // same tree and pointers taken from it stay usable through the test.
        if (!ArchiveRoot)
            ArchiveRoot = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, dir.path() + "/archive");
        auto *tec = Child<TStantionDBLevel>(ArchiveRoot.get(), U("ТЭЦ-1"));
        auto *shop = tec ? Child<TStantionDBLevel>(tec, U("Котельный цех")) : nullptr;
        return shop ? Child<TAgregatDBLevel>(shop, U("Дымосос ДС-5")) : nullptr;
    }
    // Returns the first child of the unit that is a T and whose path ends with the given name in
    // either letter case. The result is null when the unit or the file is not found, so callers
    // that need the level must check it.
    template <class T>
    T *Level(const QString &file)
    {
        TAgregatDBLevel *unit = Unit();
        if (!unit)
            return nullptr;
        unit->EnsureChildren();
        for (int i = 0; i < unit->Children->Count(); ++i)
            if (auto *l = dynamic_cast<T *>(unit->Children->Objects(i)))
                if (l->DiskPath().endsWith(file, Qt::CaseInsensitive))
                    return l;
        return nullptr;
    }
    // The model of the sample protocol with a fresh calculation.
    TBalansData &Model()
    {
        // A second call destroys the model of the first, so a reference or a dialog made on the
        // earlier one must be out of use by then. The loop in the first test keeps to this by
        // ending each dialog with its round.
        model = std::make_unique<TBalansData>(Level<TProtokolDBLevel>("protokol.001"));
        model->InitRaschet(model->Raschet);
        return *model;
    }
    // A saved calculation of the sample protocol's planes and directions, dated day.month.2025,
    // whose coefficients tell where they come from: modulus tag + plane + point / 2 + direction / 8
    // (exact in binary), phase 10 x harmonic.
    TBalansRaschet Saved(double tag, int day, int month)
    {
        // Made from the protocol file, not from the tree: the tree is read once the files are there.
        TBalansData m(nullptr);
        TBalansRaschet r;
        // On an unreadable protocol the calculation goes back without having been set up. The
        // header must be read before InitRaschet, which shapes the calculation after it.
        if (!ReadProtokolFile(Folder() + "protokol.001", m.Header, m.Rotors))
            return r;
        m.InitRaschet(r);
        r.DateTime = EncodeDate(2025, month, day) + EncodeTime(12, 0, 0);
        // A mark: the model's own calculation has 0 here, so a 5 turning up after a load would
        // show that rotor data were copied along with the coefficients.
        r.Rotors[0].Mass = 5;
        // With tag 20, plane 1, point 1 and direction 1 give 20 + 1 + 0.5 + 0.125 = 21.625. The
        // part added to the tag is at most 2 + 1 + 0.375 = 3.375, so tags ten apart cannot be
        // mistaken for one another. The harmonic shows only in the phase.
        for (int p = 1; p <= 2; ++p)
            for (int pt = 1; pt <= 2; ++pt)
                for (int h = 1; h <= MaxHarmonicsForTest; ++h)
                    for (int d = 1; d <= 3; ++d)
                        r.Koeff(p, pt, h, d) = {TReal48(tag + p + 0.5 * pt + 0.125 * d), TReal48(10.0 * h)};
        return r;
    }
    bool Write(const QString &file, const TBalansRaschet &r) { return WriteRaschetFile(Folder() + file, r); }

    static constexpr int MaxHarmonicsForTest = balans::MaxHarmonics;
};

}  // namespace

TEST_F(KoeffEntry, TheGridsHaveAColumnPerPointDirectionOfTheProtocol)
{
    struct Case {
        const char *name;
        TDirFlags dirs;
        QStringList captions;
    };
    // The first index is the point less one, the second the direction in the order В, П, О. The
    // braces set the remaining points to zero. The mixed case gives each point a different single
    // direction, so a grid built as points times directions would fail it.
    TDirFlags vp{}, all{}, mixed{};
    vp[0] = vp[1] = {1, 1, 0};
    all[0] = all[1] = {1, 1, 1};
    mixed[0] = {1, 0, 0};
    mixed[1] = {0, 0, 1};
    const Case cases[] = {
        {"В and П", vp, {U("Точка T01В"), U("Точка T01П"), U("Точка T02В"), U("Точка T02П")}},
        {"all", all, {U("Точка T01В"), U("Точка T01П"), U("Точка T01О"), U("Точка T02В"), U("Точка T02П"), U("Точка T02О")}},
        {"one each", mixed, {U("Точка T01В"), U("Точка T02О")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBalansData &m = Model();
        // The flags are changed after the model was made, so the calculation has to be set up
        // again to match them before the dialog lays out its grids.
        m.Header.DirFlags = c.dirs;
        m.InitRaschet(m.Raschet);
        TGetKoeffDlg dlg(m);
        EXPECT_EQ(dlg.windowTitle(), U("Ручной ввод коэфициентов влияния"));
        ASSERT_EQ(dlg.HeaderKoeffGrid->rowCount(), 1);
        ASSERT_EQ(dlg.HeaderKoeffGrid->columnCount(), c.captions.size() + 1);
        EXPECT_EQ(Cell(dlg.HeaderKoeffGrid, 0, 0), QString());
        for (int k = 0; k < c.captions.size(); ++k)
            EXPECT_EQ(Cell(dlg.HeaderKoeffGrid, 0, k + 1), c.captions[k]);
        // One column for the plane names and two for each pair: four captions give 9 columns, the
        // last of them the phase of the last pair.
        ASSERT_EQ(dlg.KoeffGrid->columnCount(), 2 * c.captions.size() + 1);
        ASSERT_EQ(dlg.KoeffGrid->rowCount(), 3) << "the caption row and planes P01, P02";
        EXPECT_EQ(Cell(dlg.KoeffGrid, 0, 0), U("Плоскость"));
        EXPECT_EQ(Cell(dlg.KoeffGrid, 0, 1), U("Модуль"));
        EXPECT_EQ(Cell(dlg.KoeffGrid, 0, 2), U("Фаза"));
        EXPECT_EQ(Cell(dlg.KoeffGrid, 0, dlg.KoeffGrid->columnCount() - 1), U("Фаза"));
        EXPECT_EQ(Cell(dlg.KoeffGrid, 1, 0), U("P01"));
        EXPECT_EQ(Cell(dlg.KoeffGrid, 2, 0), U("P02"));
        // A fresh calculation has no coefficients yet.
        EXPECT_EQ(Cell(dlg.KoeffGrid, 1, 1), U("0.0"));
        // A caption spans the modulus and phase columns below it; the grids are as wide as that.
        EXPECT_EQ(dlg.HeaderKoeffGrid->columnWidth(1), dlg.KoeffGrid->columnWidth(1) + dlg.KoeffGrid->columnWidth(2));
        EXPECT_EQ(dlg.HeaderKoeffGrid->width(), dlg.KoeffGrid->width());
        EXPECT_FALSE(dlg.KoeffGrid->item(0, 1)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(dlg.KoeffGrid->item(1, 0)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(dlg.KoeffGrid->item(1, 1)->flags() & Qt::ItemIsEditable);
    }
    std::vector<int> help;
    // The hook writes into a local variable, so it is removed right after the click, before
    // anything else could call it.
    SetHelpHook([&](int context) { help.push_back(context); });
    TGetKoeffDlg dlg(Model());
    dlg.HelpBtn->click();
    SetHelpHook({});
    EXPECT_EQ(help, std::vector<int>{117});
}

TEST_F(KoeffEntry, TypedValuesGoIntoTheFirstHarmonicAndACellThatIsNoNumberKeepsTheDialogOpen)
{
    TBalansData &m = Model();
    // A mark in the second harmonic, which the grid does not show; it must still be there once OK
    // has stored the typed values.
    m.Raschet.Koeff(1, 1, 2, 1) = {TReal48(7.5), TReal48(33)};
    TGetKoeffDlg dlg(m);
    ASSERT_EQ(dlg.Pairs().size(), 6u);
    // Every cell typed: plane i, pair j -> modulus "i,j" (a comma), phase " 1 0 j" with blanks.
    for (int i = 1; i <= 2; ++i)
        for (int j = 0; j < 6; ++j) {
            // Pair j, counted from 0, has its modulus in column 2j + 1 and its phase in column 2j
            // + 2. For plane 2 and the last pair, j = 5, columns 11 and 12 get "2,6" and " 1 0 6",
            // to be read as 2.6 and 106.
            dlg.KoeffGrid->item(i, 2 * j + 1)->setText(QStringLiteral("%1,%2").arg(i).arg(j + 1));
            dlg.KoeffGrid->item(i, 2 * j + 2)->setText(QStringLiteral(" 1 0 %1").arg(j + 1));
        }
    struct Bad {
        int row, column;
        const char *text;
        const char *where;
    };
    // An odd column is a modulus, an even one a phase. Column 6 belongs to pair (6 - 2) / 2 = 2,
    // the third direction of point 1, and column 12 to pair 5, the third direction of point 2.
    const Bad bad[] = {
        {1, 1, "", "Плоскость P01 - Точка T01В"},
        {2, 6, "1.2.3", "Плоскость P02 - Точка T01О"},
        {2, 12, "abc", "Плоскость P02 - Точка T02О"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.where);
        // The good text is put back at the end of the round, so there is one bad cell at a time
        // and each message can only be about its own.
        const QString kept = dlg.KoeffGrid->item(b.row, b.column)->text();
        dlg.KoeffGrid->item(b.row, b.column)->setText(QString::fromUtf8(b.text));
        messages.clear();
        // The dialog has to be on screen first, otherwise isVisible() would be false whether or
        // not OK closed it.
        dlg.show();
        dlg.OKBtn->click();
        EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open";
        // Cuts the ten characters of "Плоскость " from the expected place, since the literal
        // before it already ends with that word.
        EXPECT_EQ(messages, QStringList{U("Некорректное заначение коэффициента влияния\n\tПлоскость ") + U(b.where).mid(10)});
        EXPECT_EQ(dlg.KoeffGrid->currentRow(), b.row);
        EXPECT_EQ(dlg.KoeffGrid->currentColumn(), b.column);
        // In the last round the bad cell is the very last of the grid and all before it are good,
        // so a zero here shows that every cell is checked before the first is stored.
        EXPECT_EQ(m.Raschet.Koeff(1, 1, 1, 1), ZeroVector) << "nothing stored";
        dlg.KoeffGrid->item(b.row, b.column)->setText(kept);
    }
    messages.clear();
    dlg.OKBtn->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.isEmpty());
    for (int i = 1; i <= 2; ++i)
        for (int j = 0; j < 6; ++j) {
            const TKoeffPair pair = dlg.Pairs()[std::size_t(j)];
            const TPolarVector &k = m.Raschet.Koeff(i, pair.Point, 1, pair.Dir);
            // The tolerance is needed because tenths have no exact binary form and the values pass
            // through TReal48.
            EXPECT_NEAR(k.Amp.ToDouble(), i + 0.1 * (j + 1), 1e-9) << i << " " << j;
            EXPECT_NEAR(k.Faza.ToDouble(), 100 + j + 1, 1e-9);
        }
    EXPECT_NEAR(m.Raschet.Koeff(1, 1, 2, 1).Amp.ToDouble(), 7.5, 1e-9) << "other harmonics keep theirs";
    // Shown again in at most six characters.
    TGetKoeffDlg again(m);
    EXPECT_EQ(Cell(again.KoeffGrid, 1, 1), QStringLiteral("1.1000"));
    EXPECT_EQ(Cell(again.KoeffGrid, 2, 12), QStringLiteral("106.00"));
}

TEST_F(KoeffEntry, TheDefaultIsTheNewestCalculationOfTheSamePlanesAndDirections)
{
    ASSERT_TRUE(Write("RASCHET.001", Saved(10, 10, 1)));
    ASSERT_TRUE(Write("RASCHET.002", Saved(20, 12, 1)));
    // Equal date: the first found stays.
    ASSERT_TRUE(Write("RASCHET.003", Saved(30, 12, 1)));
    // Newer, but for other directions or planes.
    TBalansRaschet otherDir = Saved(40, 20, 1);
    otherDir.DirFlags[1][2] = 0;
    ASSERT_TRUE(Write("RASCHET.004", otherDir));
    // Dated 21.01, later than all the others, so it would be taken if the planes were not
    // compared.
    TBalansRaschet otherPlane = Saved(50, 21, 1);
    otherPlane.PlaneFlags[2] = 0;
    otherPlane.PlaneFlags[1] = 1;
    ASSERT_TRUE(Write("RASCHET.005", otherPlane));
    // Unreadable: skipped.
    QFile junk(Folder() + "raschet.006");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("short");
    junk.close();

    // The model is made only now because this builds the tree, and the files have to be in the
    // folder by then.
    TBalansData &m = Model();
    const double rotorMass = m.Rotors[0].Mass;
    m.Raschet.Koeff(1, 1, 1, 1) = {TReal48(1), TReal48(2)};
    TGetKoeffDlg dlg(m);
    dlg.BtnLoadEndRaschet->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    // 20 + 1 + 0.5 + 0.125, so the file with tag 20. The next line adds up to 20 + 2 + 1 + 0.375
    // for plane 2, point 2, direction 3, and its phase is 10 x 20 = 200.
    EXPECT_EQ(m.Raschet.Koeff(1, 1, 1, 1).Amp.ToDouble(), 21.625) << "the calculation of 12.01";
    EXPECT_EQ(m.Raschet.Koeff(2, 2, 20, 3).Amp.ToDouble(), 23.375) << "every harmonic";
    EXPECT_NEAR(m.Raschet.Koeff(2, 2, 20, 3).Faza.ToDouble(), 200, 1e-6);
    EXPECT_EQ(Cell(dlg.KoeffGrid, 1, 1), QStringLiteral("21.625"));
    EXPECT_EQ(Cell(dlg.KoeffGrid, 1, 2), QStringLiteral("10.000"));
    EXPECT_EQ(m.Rotors[0].Mass, rotorMass) << "the model's rotor data stay";
    EXPECT_EQ(m.Raschet.Rotors[0].Mass, 0);

    // With no matching file the user is told and nothing changes.
    for (const char *f : {"RASCHET.001", "RASCHET.002", "RASCHET.003"})
        ASSERT_TRUE(QFile::remove(Folder() + f));
    // The load above has overwritten the mark, so it is set again; otherwise a coefficient left
    // alone could not be told from one loaded.
    m.Raschet.Koeff(1, 1, 1, 1) = {TReal48(1), TReal48(2)};
    dlg.BtnLoadEndRaschet->click();
    EXPECT_EQ(messages, QStringList{U("Нет файлов с расчетными данными")});
    EXPECT_EQ(helpContexts.back(), 113);
    EXPECT_EQ(m.Raschet.Koeff(1, 1, 1, 1).Amp.ToDouble(), 1);
}

// A calculation loaded and then cancelled leaves the coefficients as they were.
TEST_F(KoeffEntry, CancelPutsBackTheCoefficientsALoadReplaced)
{
    ASSERT_TRUE(Write("RASCHET.001", Saved(10, 10, 1)));
    TBalansData &m = Model();
    if (!m.Raschet.HasBlocks())
        m.Raschet.AllocBlocks();
    m.Raschet.Koeff(1, 1, 1, 1) = {TReal48(1), TReal48(2)};
    // Harmonic 20 is not in the grid, so putting back only what the grid shows would not be enough
    // to pass.
    m.Raschet.Koeff(2, 2, 20, 3) = {TReal48(3), TReal48(4)};
    TGetKoeffDlg dlg(m);
    dlg.BtnLoadEndRaschet->click();
    // Shows that the load changes the model at once and not first on OK. Without this check the
    // test would also pass if the button did nothing.
    ASSERT_NE(m.Raschet.Koeff(1, 1, 1, 1).Amp.ToDouble(), 1) << "the load went into the calculation";
    dlg.CancelBtn->click();
    EXPECT_EQ(m.Raschet.Koeff(1, 1, 1, 1).Amp.ToDouble(), 1);
    EXPECT_EQ(m.Raschet.Koeff(1, 1, 1, 1).Faza.ToDouble(), 2);
    EXPECT_EQ(m.Raschet.Koeff(2, 2, 20, 3).Amp.ToDouble(), 3);
}

TEST_F(KoeffEntry, ACalculationPickedInTheArchiveIsCopiedOnlyWhenItFitsTheProtocol)
{
    ASSERT_TRUE(Write("RASCHET.001", Saved(10, 10, 1)));
    TBalansRaschet otherDir = Saved(40, 14, 1);
    otherDir.DirFlags[0][1] = 0;
    ASSERT_TRUE(Write("RASCHET.002", otherDir));
    TRaschetDBLevel *fits = Level<TRaschetDBLevel>("RASCHET.001");
    TRaschetDBLevel *other = Level<TRaschetDBLevel>("RASCHET.002");
    ASSERT_TRUE(fits && other);
    TBalansData &m = Model();
    m.Raschet.Koeff(1, 1, 1, 1) = {TReal48(1), TReal48(2)};
    TGetKoeffDlg dlg(m);

    TDBLevel *pick = nullptr;
    bool offered = false;
    // One hook serves all the clicks below: it holds pick by reference, so the test chooses the
    // outcome by setting pick, null standing for a cancelled picker.
    SetExecModalHook([&](QDialog &d) {
        auto &form = dynamic_cast<TSelectForm &>(d);
        offered = form.NodeOf(fits) && form.NodeOf(other);
        if (!pick)
            return int(QDialog::Rejected);
        form.OutlineAnything->setCurrentItem(form.NodeOf(pick));
        return int(QDialog::Accepted);
    });
    // Cancelled: nothing.
    dlg.BtnLoadRaschet->click();
    EXPECT_TRUE(offered) << "the picker offers the calculation levels";
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(m.Raschet.Koeff(1, 1, 1, 1).Amp.ToDouble(), 1);

    pick = other;
    dlg.BtnLoadRaschet->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], U("Расчет от 14.01.2025 в 12:00:00\nне подходит к текущему протоколу балансировки"));
    EXPECT_EQ(m.Raschet.Koeff(1, 1, 1, 1).Amp.ToDouble(), 1) << "nothing copied";

    // A file gone meanwhile cannot be read.
    messages.clear();
    // The level stays in the tree although its file is gone, so the picker can still return it and
    // the failure comes at reading.
    ASSERT_TRUE(QFile::remove(Folder() + "RASCHET.002"));
    dlg.BtnLoadRaschet->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(U("Не могу считать файл "))) << messages[0].toStdString();
    EXPECT_EQ(m.Raschet.Koeff(1, 1, 1, 1).Amp.ToDouble(), 1);

    messages.clear();
    pick = fits;
    dlg.BtnLoadRaschet->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    // 10 + 1 + 0.5 + 0.125, the file with tag 10. Row 2, column 3 of the grid is plane 2, point 1,
    // direction 2: 10 + 2 + 0.5 + 0.25 = 12.75.
    EXPECT_EQ(m.Raschet.Koeff(1, 1, 1, 1).Amp.ToDouble(), 11.625);
    EXPECT_NEAR(m.Raschet.Koeff(2, 1, 7, 2).Faza.ToDouble(), 70, 1e-6);
    EXPECT_EQ(Cell(dlg.KoeffGrid, 2, 3), QStringLiteral("12.750"));
    EXPECT_EQ(m.Raschet.Rotors[0].Mass, 0) << "the file's rotor data are not taken";
}
