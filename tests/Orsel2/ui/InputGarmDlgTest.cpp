// The harmonics dialog on the sample archive's smoke exhauster: reached by "Гармоники" of the
// balancing main window, viewing a run's harmonics in other units and orders, and taking typed
// harmonics for an empty run that become a measurement of the unit; bad entries refused with the
// dialog still editing, a file that cannot be made told with nothing added.
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansLevels.h"
#include "Orsel2/ui/BalansEntry.h"
#include "Orsel2/ui/InputGarmDlg.h"
#include "Orsel2/ui/OrselMainDlg.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "sample/SampleArchive.h"
#include "signal/NumberText.h"
#include "signal/PreobrTable.h"
#include "platform/IniFile.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QButtonGroup>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

// Column G + k holds harmonic k + 1, so G is the 1x and G + 2 the 3x. In the rows below the
// caption, channel c counted from 0 has its amplitude in row 1 + 2c and its phase in row 2 + 2c.
constexpr int G = TInputGarmDlg::FirstGarmColumn;

QString Cell(const QTableWidget *g, int row, int col)
{
    const QTableWidgetItem *item = g->item(row, col);
    return item ? item->text() : QString();
}

// setText works on read-only cells too, so the flag is checked first to keep a test from typing
// where a user could not. A failed ASSERT leaves this helper only; the calling test runs on.
void Type(QTableWidget *g, int row, int col, const QString &text)
{
    ASSERT_TRUE(g->item(row, col));
    ASSERT_TRUE(g->item(row, col)->flags() & Qt::ItemIsEditable) << row << " " << col;
    g->item(row, col)->setText(text);
}

// The grid keeps the columns of harmonics that are not shown and hides them, so columnCount alone
// does not tell what the user sees.
int ShownColumns(const QTableWidget *g)
{
    int n = 0;
    for (int c = G; c < g->columnCount(); ++c)
        n += !g->isColumnHidden(c);
    return n;
}

// Each test runs on its own copy of the archive with its own tree, while the entries, BalansData
// and the hooks are global and are emptied in TearDown. Most of the checks sit inside the modal
// hook, because the dialogs exist only while it runs; the lines after the call look at what was
// left behind.
class InputGarm : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TProgDBLevel> root;
    QStringList messages;
    // Read when a message comes up, so a test can change the reply between two clicks, even from
    // inside the modal hook.
    int answer = mrYes;

    void SetUp() override
    {
        ASSERT_TRUE(sample::WriteSampleArchive(dir.path()));
        OpenMainIni(dir.path() + "/INI/");
        ReadProgramList(*MainIni);
        ClearModuleHooks();
        for (int i : {1, 2, 4})
            RegisterModuleHook(i, [](int, void *) {});
        InstallBalansWindows();
        // The program's own transform table, as the program reads it at start.
        LoadPreobrTable(TIniFile(QDir::cleanPath(QStringLiteral(KELTOR_FIXTURES) + "/../../resources/ini/PREOBR.INI")));
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            return answer;
        });
        root = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, dir.path() + "/archive");
    }
    void TearDown() override
    {
        // Puts the unit's folder back if a test ended between its two renames; when there is no
        // such folder the call just fails. chopped(1) drops the closing slash, so ".away" is added
        // to the folder's name and not placed inside it.
        QDir().rename(Folder().chopped(1) + ".away", Folder().chopped(1));
        SetExecModalHook({});
        SetDialogScript({});
        SetHelpHook({});
        ArchiveEntries.ProtokolLevel = {};
        ArchiveEntries.RaschetLevel = {};
        ArchiveEntries.NewBalansProtokol = {};
        ArchiveEntries.RunBalansExpert = {};
        BalansEntries = {};
        // The balancing objects were made from a level of this tree, so they are freed before the
        // tree is.
        FreeBalansObjects();
        root.reset();
        CloseMainIni();
        ClearModuleHooks();
    }
    QString Folder() const { return dir.path() + "/archive/_TEC1/_KOTEL/_DS5/"; }
    TAgregatDBLevel *Unit()
    {
        auto *tec = Child<TStantionDBLevel>(root.get(), U("ТЭЦ-1"));
        auto *shop = tec ? Child<TStantionDBLevel>(tec, U("Котельный цех")) : nullptr;
        return shop ? Child<TAgregatDBLevel>(shop, U("Дымосос ДС-5")) : nullptr;
    }
    // Takes the first protocol among the unit's children, and null if the unit or a protocol is
    // not found.
    TProtokolDBLevel *Protokol()
    {
        TAgregatDBLevel *unit = Unit();
        if (!unit)
            return nullptr;
        unit->EnsureChildren();
        for (int i = 0; i < unit->Children->Count(); ++i)
            if (auto *p = dynamic_cast<TProtokolDBLevel *>(unit->Children->Objects(i)))
                return p;
        return nullptr;
    }
    // Counts the measurement levels in the tree, not the files on disk. The unit has to exist, as
    // its pointer is used without a check.
    int Measurements()
    {
        TAgregatDBLevel *unit = Unit();
        unit->EnsureChildren();
        int n = 0;
        for (int i = 0; i < unit->Children->Count(); ++i)
            n += dynamic_cast<TZamerDBLevel *>(unit->Children->Objects(i)) != nullptr;
        return n;
    }
    // Listed before and after a test, so that a new measurement file shows up as the difference of
    // the two lists.
    QStringList Files() const { return QDir(Folder()).entryList({QStringLiteral("M*")}, QDir::Files); }
};

}  // namespace

TEST_F(InputGarm, AnEmptyRunTakesTypedHarmonicsSavedAsAMeasurement)
{
    TProtokolDBLevel *protokol = Protokol();
    ASSERT_TRUE(protokol);
    const QStringList before = Files();
    QString saved;
    QStringList asked;
    int dialogs = 0;
    // Called twice, one call within the other: the main window comes first and takes the lower
    // part, where the click on BtnGarm opens the harmonics dialog, which takes the upper part. The
    // first part returns before the click in the lower part does.
    SetExecModalHook([&](QDialog &d) {
        if (auto *g = dynamic_cast<TInputGarmDlg *>(&d)) {
            ++dialogs;
            // Keeps the question that led here, since the list is cleared several times below
            // before the outer part can compare it.
            asked = messages;
            QTableWidget *grid = g->GridGarm;
            EXPECT_EQ(g->Mode(), TInputGarmDlg::gmEntry);
            EXPECT_EQ(grid->rowCount(), 1 + 2 * 6) << "points 1 and 2 in three directions";
            EXPECT_EQ(g->EditState(), 1);
            EXPECT_EQ(g->BtnInput->text(), U("Сохранить"));
            EXPECT_FALSE(g->BtnInput->icon().isNull());
            EXPECT_EQ(ShownColumns(grid), 1) << "оборотная (1) first";
            EXPECT_TRUE(g->BtnPrint->isHidden());
            // Input, cancel and help spread evenly: their centres at a quarter, a half and three quarters.
            for (auto [b, k] : {std::pair{g->BtnInput, 1}, std::pair{g->BtnCancel, 2}, std::pair{g->BtnHelp, 3}}) {
                EXPECT_FALSE(b->isHidden());
                EXPECT_NEAR(b->geometry().center().x(), k * g->width() / 4.0, 2) << k;
            }
            g->GroupShow->button(1)->click();
            EXPECT_EQ(ShownColumns(grid), 10);

            // No rotation frequency yet.
            Type(grid, 1, G, QStringLiteral("3,5"));
            messages.clear();
            g->BtnInput->click();
            EXPECT_EQ(messages, QStringList{U("Некорректная оборотная частота")});
            EXPECT_EQ(g->EditState(), 1);
            EXPECT_FALSE(g->Result());

            // The caption of column G + 1 is twice the frequency, 2 x 12.4 = 24.8 Hz, and the
            // speed is 12.4 x 60 = 744 rpm. Both must follow the value at once, without a save.
            g->EditOborChast->setValue(12.4);
            EXPECT_EQ(Cell(grid, 0, G + 1), U("24.80 Гц"));
            EXPECT_EQ(g->LabelObor->text(), U("Частота вращения    744.0 Об/мин."));
            // A cell that is no number, then no harmonic at all.
            Type(grid, 2, G, QStringLiteral("4o"));
            messages.clear();
            g->BtnInput->click();
            EXPECT_EQ(messages, QStringList{U("Ошибка ввода гармоник")});
            EXPECT_EQ(grid->currentRow(), 2);
            // Row 2 is a phase, where a negative number is allowed, and row 3 the amplitude of the
            // second channel, where it is not. The refusal must therefore move the cursor on to
            // row 3.
            Type(grid, 2, G, QStringLiteral("-45"));
            Type(grid, 3, G, QStringLiteral("-1"));
            messages.clear();
            g->BtnInput->click();
            EXPECT_EQ(messages, QStringList{U("Ошибка ввода гармоник")}) << "a negative amplitude";
            EXPECT_EQ(grid->currentRow(), 3);
            // With one amplitude emptied and the other zero, only the phase of -45 is left, and a
            // phase alone does not count as a harmonic.
            Type(grid, 3, G, QString());
            Type(grid, 1, G, QStringLiteral("0"));
            messages.clear();
            g->BtnInput->click();
            EXPECT_EQ(messages, QStringList{U("Ошибка ввода гармоник")});
            EXPECT_EQ(g->EditState(), 1);
            EXPECT_EQ(Files(), before) << "nothing written";

            // Harmonics 1 and 3 of the first channel, the 1x of the others.
            Type(grid, 1, G, QStringLiteral("3,5"));
            Type(grid, 1, G + 2, QStringLiteral("0.8"));
            Type(grid, 2, G + 2, QStringLiteral("300"));
            // Channels 2 to 6 get amplitudes 2 to 6 and phases 40 to 200, in the 1x only; the last
            // pair lands in rows 11 and 12.
            for (int c = 1; c < 6; ++c) {
                Type(grid, 1 + 2 * c, G, QString::number(1 + c));
                Type(grid, 2 + 2 * c, G, QString::number(40 * c));
            }
            messages.clear();
            g->BtnInput->click();
            EXPECT_TRUE(g->Result());
            EXPECT_EQ(messages.size(), 1);
            if (g->Result())
                saved = g->Result()->GetLevelText(8);
            EXPECT_EQ(messages.value(0), saved + U(" сохранен !"));
            EXPECT_EQ(g->EditState(), 0);
            EXPECT_EQ(g->BtnInput->text(), U("Исправить"));
            // Columns are shown up to the highest harmonic typed, the 3x, so the 2x counts
            // although nothing was entered for it.
            EXPECT_EQ(ShownColumns(grid), 3);
            EXPECT_FALSE(grid->item(1, G)->flags() & Qt::ItemIsEditable);
            // The dialog is closed as rejected, yet the measurement is already saved: the main
            // window below still finds it in its row.
            return int(QDialog::Rejected);
        }
        auto &w = dynamic_cast<TOrselMainDlg &>(d);
        EXPECT_EQ(w.ZamerList->count(), 4);
        auto *btn = w.findChild<QPushButton *>(QStringLiteral("BtnGarm"));
        EXPECT_TRUE(btn);
        if (!btn)
            return int(QDialog::Rejected);
        EXPECT_EQ(btn->text(), U("Гармоники"));
        EXPECT_EQ(btn->toolTip(), U("Просмотр гармоник конкретного пуска"));
        // The control row asked for, refused.
        w.PuskList->selectRow(3);
        // Refusing the question must not open the dialog, which the count of dialogs shows.
        answer = mrNo;
        btn->click();
        EXPECT_EQ(messages, QStringList{U("Не определен замер для контрольного пуска !\nЖелаете ввести параметры гармоник к клавиатуры ?")});
        EXPECT_EQ(dialogs, 0);
        // The zero run: typed in.
        BalansData->Raschet.Mass(0, 1) = TPolarVector::FromBytes(QByteArray(12, '\x01').constData());
        w.PuskList->selectRow(0);
        answer = mrYes;
        messages.clear();
        btn->click();
        EXPECT_EQ(asked, QStringList{U("Не определен замер для нулевого пуска !\nЖелаете ввести параметры гармоник к клавиатуры ?")});
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(w.PuskList->item(0, 1)->text(), saved);
        EXPECT_EQ(BalansData->Raschet.RunName(0).Text(), saved.left(30));
        EXPECT_EQ(BalansData->Raschet.Mass(0, 1), TPolarVector{}) << "a typed run was measured without weights";
        EXPECT_EQ(w.ZamerList->count(), 4) << "the new measurement is in its row, not in the list";
        EXPECT_EQ(BalansData->Zamers.size(), 5u);
        EXPECT_TRUE(w.PuskToZamer->isEnabled());
        return int(QDialog::Rejected);
    });
    // Everything up to here ran inside this call. Its result tells whether the archive has
    // changed, which the viewing test expects to be false.
    EXPECT_TRUE(OpenBalansProtokol(protokol)) << "a measurement was added";
    ASSERT_EQ(dialogs, 1);
    const QStringList after = Files();
    ASSERT_EQ(after.size(), before.size() + 1);
    QString file;
    // Exactly one file has been added, as checked above, so the loop finds just the new one.
    for (const QString &f : after)
        if (!before.contains(f))
            file = f;
    TZamerFile z(Folder() + file);
    EXPECT_EQ(z.ChannelCount(), 12) << "three channels for each of the unit's four points";
    EXPECT_EQ(z.GetInfo().Note, QStringLiteral("protokol.001"));
    for (int c = 1; c <= 12; ++c) {
        TZamerChannelHeader h;
        z.GetChannelHeader(c, h);
        EXPECT_EQ(h.Used, c <= 6 ? 1 : 0) << c;
        if (c <= 6) {
            EXPECT_EQ(h.PointCount, 3) << "harmonics 1 and 3 in one channel: three in every channel";
            EXPECT_EQ(h.Units, 4) << "the sample's runs are accelerations";
        }
    }
    // Each harmonic takes four numbers: in its group the frequency is at 0, the amplitude at 1 and
    // the phase at 2. Three harmonics make the 12 numbers, and the 3x starts at index 8 with 3 x
    // 12.4 = 37.2 Hz.
    std::array<double, 12> s{};
    ASSERT_EQ(z.ReadSamples(1, s.data(), std::int32_t(sizeof s)), std::int32_t(sizeof s));
    EXPECT_DOUBLE_EQ(s[1], 3.5);
    // Phases are stored from 0 up to 360 degrees, hence -45 + 360 = 315.
    EXPECT_DOUBLE_EQ(s[2], 315) << "a phase of -45 degrees";
    EXPECT_DOUBLE_EQ(s[5], 0.0) << "the missing 2x is zero";
    EXPECT_DOUBLE_EQ(s[8], 3 * 12.4);
    EXPECT_DOUBLE_EQ(s[9], 0.8);
    EXPECT_DOUBLE_EQ(s[10], 300);
}

// Every row of the entry names its point and direction, also a point the unit's naming table
// does not name.
TEST_F(InputGarm, EveryEntryRowNamesItsPointAndDirection)
{
    TProtokolDBLevel *protokol = Protokol();
    ASSERT_TRUE(protokol);
    CreateBalansObjects(protokol);
    BalansData->Header.PointUsed[5] = 1;  // T06: the unit has four points
    // Only the second direction, so the point adds one channel to the six of the protocol and the
    // entry has seven captions.
    BalansData->Header.DirFlags[5] = {0, 1, 0};
    QStringList captions;
    SetExecModalHook([&](QDialog &d) {
        auto &g = dynamic_cast<TInputGarmDlg &>(d);
        // Steps over the amplitude rows, 1, 3, 5 and so on, whose first column holds the channel's
        // caption.
        for (int c = 0; 1 + 2 * c < g.GridGarm->rowCount(); ++c)
            captions << Cell(g.GridGarm, 1 + 2 * c, 0);
        return int(QDialog::Rejected);
    });
    // With no measurement given the dialog opens for entry, and closing it without saving returns
    // null.
    EXPECT_EQ(Inspecktor->InputGarm(nullptr, nullptr), nullptr);
    ASSERT_EQ(captions.size(), 7);
    for (const QString &c : captions)
        EXPECT_FALSE(c.trimmed().isEmpty()) << captions.join('|').toStdString();
    EXPECT_EQ(captions.last(), U("T06 П"));
}

TEST_F(InputGarm, ARunsMeasurementIsViewedInTheOrdersAndUnitsChosen)
{
    TProtokolDBLevel *protokol = Protokol();
    ASSERT_TRUE(protokol);
    int dialogs = 0, help = 0;
    SetHelpHook([&](int context) { help = context; });
    SetExecModalHook([&](QDialog &d) {
        if (auto *g = dynamic_cast<TInputGarmDlg *>(&d)) {
            ++dialogs;
            QTableWidget *grid = g->GridGarm;
            EXPECT_EQ(g->Mode(), TInputGarmDlg::gmView);
            EXPECT_EQ(grid->rowCount(), 1 + 2 * 12) << "the four points of the unit in three directions";
            EXPECT_TRUE(g->BtnInput->isHidden());
            EXPECT_FALSE(g->BtnCancel->isHidden());
            // With the input button hidden two buttons are left, so they are spread at thirds of
            // the width instead of quarters.
            EXPECT_NEAR(g->BtnCancel->geometry().center().x(), g->width() / 3.0, 2);
            EXPECT_NEAR(g->BtnHelp->geometry().center().x(), 2 * g->width() / 3.0, 2);
            g->BtnHelp->click();
            EXPECT_EQ(help, 106);
            EXPECT_EQ(g->LabelObor->text(), U("Частота вращения    744.0 Об/мин."));
            EXPECT_EQ(g->BoxEdIzm->checkedId(), 0) << "the runs are accelerations";
            EXPECT_EQ(ShownColumns(grid), 1);
            EXPECT_FALSE(Cell(grid, 1, 0).isEmpty()) << "the channel's caption";
            const double acc = g->Lines().at(0).Amp[0];
            // 2 pi x 12.4 is about 77.9, so 6 mm/s makes 6 x 77.9 / 1000, about 0.47 m/s²; the
            // bound leaves ample room below that.
            EXPECT_GT(acc, 0.2) << "the zero run's 1x: some 6 mm/s at 12.4 Hz";
            EXPECT_EQ(Cell(grid, 1, G), DoubleToStrFit(6, acc));
            EXPECT_EQ(Cell(grid, 0, G), U("12.40 Гц"));
            g->GroupShow->button(1)->click();
            EXPECT_EQ(ShownColumns(grid), 10) << "1.6 s of 12.4 Hz at 2560 Hz hold ten orders";
            EXPECT_EQ(Cell(grid, 0, G + 9), U("124.0 Гц"));
            EXPECT_FALSE(grid->item(1, G)->flags() & Qt::ItemIsEditable);
            g->GroupShow->button(0)->click();
            EXPECT_EQ(ShownColumns(grid), 1) << "only the 1x even when ten were found";

            // Acceleration in m/s² into velocity in mm/s: divided by 2 pi f, over a thousand.
            g->BoxEdIzm->button(1)->click();
            EXPECT_EQ(g->Units(), 2);
            // The factor 1000 / 77.9 is about 12.8, which turns 0.47 m/s² back into some 6 mm/s. A
            // difference of two percent is allowed.
            EXPECT_NEAR(g->Lines().at(0).Amp[0], acc * 1000 / (2 * M_PI * 12.4), 0.02 * acc * 1000 / (2 * M_PI * 12.4));
            EXPECT_EQ(Cell(grid, 1, G), DoubleToStrFit(6, g->Lines().at(0).Amp[0]));

            // Another rotation frequency: its orders and the speed in rpm.
            g->EditOborChast->setValue(24.8);
            EXPECT_EQ(g->LabelObor->text(), U("Частота вращения   1488.0 Об/мин."));
            // The first column now stands for 24.8 Hz, so its amplitude must fall below a fifth of
            // the velocity found at 12.4 Hz.
            EXPECT_LT(g->Lines().at(0).Amp[0], 0.2 * acc * 1000 / (2 * M_PI * 12.4)) << "no vibration at twice the speed";
            return int(QDialog::Rejected);
        }
        auto &w = dynamic_cast<TOrselMainDlg &>(d);
        w.ZamerList->setCurrentRow(0);
        w.PuskList->selectRow(0);
        w.ZamerToPusk->click();
        // Selected again so that BtnGarm acts on the zero run whatever the assignment did to the
        // selection.
        w.PuskList->selectRow(0);
        messages.clear();
        w.findChild<QPushButton *>(QStringLiteral("BtnGarm"))->click();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        // One of the four measurements went to the zero run, which leaves three; opening the
        // dialog must not take or return another.
        EXPECT_EQ(w.ZamerList->count(), 3) << "viewing changes no list";
        // By coefficients a trial run takes no measurement, typed or not.
        w.Kind->button(1)->click();
        w.PuskList->selectRow(1);
        w.findChild<QPushButton *>(QStringLiteral("BtnGarm"))->click();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        EXPECT_TRUE(w.PuskList->item(1, 1)->text().isEmpty());
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(OpenBalansProtokol(protokol));
    EXPECT_EQ(dialogs, 1);
}

TEST_F(InputGarm, AFileThatCannotBeMadeIsToldAndTheDialogKeepsTheEntry)
{
    TProtokolDBLevel *protokol = Protokol();
    ASSERT_TRUE(protokol);
    CreateBalansObjects(protokol);
    const int before = Measurements();
    int dialogs = 0;
    SetExecModalHook([&](QDialog &d) {
        auto &g = dynamic_cast<TInputGarmDlg &>(d);
        ++dialogs;
        g.EditOborChast->setValue(12.4);
        Type(g.GridGarm, 1, G, QStringLiteral("2"));
        // With the folder away the file cannot be created. It is put back straight after the
        // click, since the tree and the later checks need it in place.
        EXPECT_TRUE(QDir().rename(Folder().chopped(1), Folder().chopped(1) + ".away"));
        messages.clear();
        g.BtnInput->click();
        EXPECT_TRUE(QDir().rename(Folder().chopped(1) + ".away", Folder().chopped(1)));
        EXPECT_EQ(messages, QStringList{U("Ошибка при создании файла замера !")});
        EXPECT_EQ(g.EditState(), 1);
        EXPECT_EQ(Cell(g.GridGarm, 1, G), QStringLiteral("2")) << "the typed harmonics stay for another try";
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(Inspecktor->InputGarm(nullptr, nullptr), nullptr);
    EXPECT_EQ(dialogs, 1);
    // The failure must leave no trace in the tree: as many measurements as before and no mark that
    // it has changed.
    EXPECT_EQ(Measurements(), before);
    EXPECT_EQ(BalansData->TreeChanged, 0);
}

// Runs without the class above, as it needs another archive, so it installs and takes down its
// hooks and entries by itself.
TEST(InputGarmNoSpeed, AMeasurementWithoutRotationFrequencyIsRefused)
{
    fixture::TArchiveFixture fx;
    InstallBalansLevels();
    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) {
        messages << r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });
    int dialogs = 0;
    // Counts the dialogs and turns each away, so one opened by mistake fails the check below
    // instead of waiting for a user.
    SetExecModalHook([&](QDialog &) { return ++dialogs, int(QDialog::Rejected); });
    TProgDBLevel root(U("Архив"), nullptr, fx.root);
    auto *st = Child<TStantionDBLevel>(&root, U("Станция 1"));
    auto *fan = Child<TAgregatDBLevel>(Child<TStantionDBLevel>(st, U("Цех 1")), U("Вентилятор"));
    ASSERT_TRUE(fan);
    fan->EnsureChildren();
    TZamerDBLevel *zamer = nullptr;
    for (int i = 0; i < fan->Children->Count() && !zamer; ++i)
        zamer = dynamic_cast<TZamerDBLevel *>(fan->Children->Objects(i));
    ASSERT_TRUE(zamer);
    // The test rests on this: were the unit to give a speed, the refusal would not come and the
    // checks below would mean nothing.
    ASSERT_EQ(zamer->GetRotFreq(1), 0) << "the fan's passport gives no speed";
    CreateBalansObjects(fan);
    EXPECT_EQ(Inspecktor->InputGarm(nullptr, zamer), nullptr);
    EXPECT_EQ(messages, QStringList{zamer->GetLevelText(8) + U(" - нет оборотной частоты.")});
    // The refusal comes before a dialog is made, so the message is all the user sees.
    EXPECT_EQ(dialogs, 0);
    // Done by hand while root still exists, because the balancing objects were made from its unit.
    // The two hooks hold local variables and must not outlive them.
    FreeBalansObjects();
    SetExecModalHook({});
    SetDialogScript({});
    ArchiveEntries.ProtokolLevel = {};
    ArchiveEntries.RaschetLevel = {};
}
