/*
 * Drives the transform window against a real view and checks both directions between them:
 * applying a choice changes the view, and a load, activation or close of the view refreshes the
 * window. The two are joined through the callbacks in the global ControlFormHost, which the
 * fixture fills in before it opens the window. Dialogs are answered by scripts and hooks, so no
 * test waits for a user; these are globals too and are removed after use.
 */
#include "archive/ArchiveGlobals.h"
#include "ViewTestSupport.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "core/Settings.h"
#include "views/ViewDialogs.h"
#include "core/SignalTypes.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "views/ControlForm.h"
#include "widgets/WidgetSeam.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace viewtest;

namespace {

constexpr double kDx = 1.0 / 2560;

class ControlFormTest : public ::testing::Test {
protected:
    // The transform table and the conversion engine come first, then the view with its signal,
    // then the callbacks, and last the window that is filled from the view. The table's path is
    // built by dropping the last two parts of the fixture path and adding the resources folder.
    void SetUp() override
    {
        // The program's own transform table, from the source tree beside the test folders.
        LoadPreobrTable(TIniFile(QStringLiteral(KELTOR_FIXTURES).section(QLatin1Char('/'), 0, -3) + QStringLiteral("/resources/ini/PREOBR.INI")));
        InstallConversionEngine();
        level_ = MakeSignal(stSignal, euAcceleration, 4096, kDx, Sine(2, 50, kDx));
        view_ = new TFormChildAxs(&host_);
        view_->resize(700, 320);
        view_->show();
        ASSERT_TRUE(view_->SetDBLevel(level_.get()));
        ControlFormHost = {};
        // The callbacks read view_ through the fixture when they are called, so they must not
        // outlive it; TearDown clears them.
        ControlFormHost.ApplyToActiveChild = [this](const TPreobrParams &r) { view_->LoadPreobr(r); };
        ControlFormHost.GetActiveChildRequest = [this](TPreobrParams &r) {
            view_->GetPreobrParams(r);
            return true;
        };
        // Opened as the main window opens it: the one window, refreshed from the active view.
        form_ = TControlForm::ShowWindow(nullptr);
        // The signal is set before the request, the same order in which the window is later
        // expected to show its lists and then a selection in them.
        form_->SetSignal(true, view_->DataLevel);
        form_->ShowRequest(view_->Request, false);
    }
    // The window goes first, then the view, then the level the view points to. The callbacks, the
    // hook and the table are global and are cleared so that the next test starts from its own
    // SetUp.
    void TearDown() override
    {
        delete form_;
        delete view_;
        level_.reset();
        ControlFormHost = {};
        RunPreobrHook = nullptr;
        ClearPreobrTable();
    }
    TRecordingHost host_;
    std::unique_ptr<TTextLevel> level_;
    TFormChildAxs *view_ = nullptr;
    TControlForm *form_ = nullptr;
};

}  // namespace

TEST_F(ControlFormTest, ListsOfferWhatTheTableAllowsAndApplyingASpectrumSwitchesTheView)
{
    // Builds the expected lists by filtering the full type and unit tables with the convertibility
    // rules. The comparison covers order as well, so the lists must keep the order of the tables.
    auto expectLists = [this](std::int32_t sourceType, std::int32_t sourceUnits) {
        QList<int> types, units;
        for (const TSignalTypeRow &r : SignalTypeTable())
            if (TypesConvertible(sourceType, r.Code))
                types << r.Code;
        for (const TUnitsRow &r : UnitsTable())
            if (UnitsConvertible(sourceUnits, r.Code))
                units << r.Code;
        EXPECT_EQ(form_->TipListBox->Values(), types);
        EXPECT_EQ(form_->EdIzmListBox->Values(), units);
    };
    // A time signal: the time signal itself among more, preselected.
    ASSERT_GT(form_->TipListBox->count(), 1);
    expectLists(stSignal, euAcceleration);
    EXPECT_EQ(form_->TipListBox->SelectedValue(), stSignal);
    EXPECT_TRUE(form_->TipListBox->Values().contains(stSpectr));

    form_->TipListBox->SelectValue(stSpectr);
    form_->EdIzmListBox->SelectValue(euVelocity);
    form_->BitBtnApplyClick();
    EXPECT_EQ(view_->Header.SignalType, stSpectr);
    EXPECT_EQ(view_->Header.Units, euVelocity);

    // The view told the window of its new request: the lists come from the time signal it was
    // made from; cancel restores them.
    expectLists(view_->Request.SourceType, view_->Request.SourceUnits);
    EXPECT_EQ(form_->TipListBox->SelectedValue(), stSpectr);
    // Changes the selection without applying it, so that cancel has something to undo. The view
    // must keep its spectrum throughout.
    form_->TipListBox->SelectValue(stSignal);
    form_->BitBtnCancelClick();
    EXPECT_EQ(form_->TipListBox->SelectedValue(), stSpectr);
    EXPECT_EQ(form_->EdIzmListBox->SelectedValue(), euVelocity);
    EXPECT_EQ(view_->Header.SignalType, stSpectr);

    // Pictures are written only when the variable names a folder; the checks do not depend on it.
    if (const QByteArray dir = qgetenv("KELTOR_SCREENSHOTS"); !dir.isEmpty()) {
        view_->RenderPicture().save(QString::fromLocal8Bit(dir) + QStringLiteral("/spectrum_view.png"));
        form_->resize(420, 300);
        form_->show();
        form_->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/control_form.png"));
    }
}

TEST_F(ControlFormTest, WithoutASignalEverythingIsDisabledAndTheListsEmpty)
{
    // A null level stands for no signal: both lists are emptied and the buttons go grey.
    form_->SetSignal(true, nullptr);
    EXPECT_EQ(form_->TipListBox->count(), 0);
    EXPECT_EQ(form_->EdIzmListBox->count(), 0);
    for (QWidget *w : std::initializer_list<QWidget *>{form_->BitBtnApply, form_->BitBtnAll, form_->BitBtnNew, form_->BitBtnCancel, form_->TipListBox})
        EXPECT_FALSE(w->isEnabled());
}

TEST_F(ControlFormTest, TheViewTellsTheWindowWhenItsLoadFailsAndWhenItCloses)
{
    // The state of the window in two values: the number of types offered and whether apply is
    // enabled. (0, false) means it has no signal.
    auto lists = [this] { return std::pair(form_->TipListBox->count(), form_->BitBtnApply->isEnabled()); };
    ASSERT_GT(lists().first, 0);
    ASSERT_TRUE(lists().second);
    // A load that fails: the message, then the window has no signal.
    class TFailingLevel : public TTextLevel {
    public:
        using TTextLevel::TTextLevel;
        // Throws in place of a failed read, so the error has to be caught inside SetDBLevel for
        // the test to go on.
        TDBLevel *FindPreobr(const TPreobrParams &) override { throw std::runtime_error("unreadable"); }
    };
    TFailingLevel broken(nullptr);
    FillSignal(broken, stSignal, euAcceleration, 512, kDx, Sine(1, 50, kDx));
    QStringList messages;
    // The script captures the local message list by reference, so it is removed again as soon as
    // the load is over.
    SetDialogScript([&](TDialogRequest &r) {
        messages << r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });
    auto *failing = new TFormChildAxs(&host_);
    EXPECT_FALSE(failing->SetDBLevel(&broken));
    SetDialogScript(nullptr);
    // Exactly one message is expected, not one for each attempt or layer.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Ошибка при чтении замера")});
    EXPECT_EQ(lists(), std::pair(0, false));
    // Deleted here because it was given a pointer to the local level.
    delete failing;

    // Activating the good view fills it again; closing that view empties it.
    view_->FormActivate();
    EXPECT_GT(lists().first, 0);
    EXPECT_TRUE(lists().second);
    view_->close();
    EXPECT_EQ(lists(), std::pair(0, false));
}

TEST_F(ControlFormTest, ASettingOutOfByteRangeIsReportedAndNothingIsApplied)
{
    QTemporaryDir dir;
    OpenMainIni(dir.path() + QStringLiteral("/"));
    // One bad setting and the signal type whose transform reads it. The values lie just outside or
    // well outside 0 to 255; cut to a byte, 256 would become 0, -1 would become 255 and 999 would
    // become 231, all of which look valid.
    struct TCase {
        const char *Section, *Key;
        int Value;
        std::int32_t Type;
    } cases[] = {{"PowBand", "Polosa", 256, stPowBand},
                 {"PowBand", "PowType", -1, stPowBand},
                 {"PowBand", "CountFreq", 300, stPowBand},
                 {"Preobr", "Sposob", 999, stOgibSpectr}};
    for (const TCase &c : cases) {
        MainIni->WriteInteger(QString::fromLatin1(c.Section), QString::fromLatin1(c.Key), c.Value);
        QStringList messages;
        SetDialogScript([&](TDialogRequest &r) {
            // The script may be asked for other dialogs as well; only message boxes are counted.
            if (r.Name == QStringLiteral("MsgDlg"))
                messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
        // Accepts any modal dialog at once, so apply runs on to the point where the settings are
        // read.
        SetExecModalHook([](QDialog &) { return int(QDialog::Accepted); });
        // Puts the window back to the view's own request, so each case starts from the same state.
        form_->ShowRequest(view_->Request, false);
        form_->TipListBox->SelectValue(c.Type);
        ASSERT_EQ(form_->TipListBox->SelectedValue(), c.Type);
        form_->BitBtnApplyClick();
        SetExecModalHook(nullptr);
        SetDialogScript(nullptr);
        ASSERT_EQ(messages.size(), 1) << c.Key;
        EXPECT_TRUE(messages[0].contains(QString::fromLatin1(c.Key))) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(QString::number(c.Value))) << messages[0].toStdString();
        // The view still shows the time signal, so the refused transform left it alone.
        EXPECT_EQ(view_->Header.SignalType, stSignal) << c.Key;
        // Three cases share one section and one type. Without writing 0 back, the bad value of one
        // case would be reported in the next.
        MainIni->WriteInteger(QString::fromLatin1(c.Section), QString::fromLatin1(c.Key), 0);
    }
    CloseMainIni();
}
