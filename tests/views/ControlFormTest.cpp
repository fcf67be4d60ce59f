#include "archive/ArchiveGlobals.h"
#include "ViewTestSupport.h"
#include "platform/IniFile.h"
#include "core/SignalTypes.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "views/ControlForm.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace viewtest;

namespace {

constexpr double kDx = 1.0 / 2560;

class ControlFormTest : public ::testing::Test {
protected:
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
        ControlFormHost.ApplyToActiveChild = [this](const TPreobrParams &r) { view_->LoadPreobr(r); };
        ControlFormHost.GetActiveChildRequest = [this](TPreobrParams &r) {
            view_->GetPreobrParams(r);
            return true;
        };
        form_ = new TControlForm;
        form_->SetSignal(true, view_->DataLevel);
        form_->ShowRequest(view_->Request, false);
    }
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

    // The view's new request lists from the time signal it came from; cancel restores it.
    form_->ShowRequest(view_->Request, false);
    expectLists(view_->Request.SourceType, view_->Request.SourceUnits);
    EXPECT_EQ(form_->TipListBox->SelectedValue(), stSpectr);
    form_->TipListBox->SelectValue(stSignal);
    form_->BitBtnCancelClick();
    EXPECT_EQ(form_->TipListBox->SelectedValue(), stSpectr);
    EXPECT_EQ(form_->EdIzmListBox->SelectedValue(), euVelocity);
    EXPECT_EQ(view_->Header.SignalType, stSpectr);

    if (const QByteArray dir = qgetenv("KELTOR_SCREENSHOTS"); !dir.isEmpty()) {
        view_->RenderPicture().save(QString::fromLocal8Bit(dir) + QStringLiteral("/spectrum_view.png"));
        form_->resize(420, 300);
        form_->show();
        form_->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/control_form.png"));
    }
}

TEST_F(ControlFormTest, WithoutASignalEverythingIsDisabledAndTheListsEmpty)
{
    form_->SetSignal(true, nullptr);
    EXPECT_EQ(form_->TipListBox->count(), 0);
    EXPECT_EQ(form_->EdIzmListBox->count(), 0);
    for (QWidget *w : std::initializer_list<QWidget *>{form_->BitBtnApply, form_->BitBtnAll, form_->BitBtnNew, form_->BitBtnCancel, form_->TipListBox})
        EXPECT_FALSE(w->isEnabled());
}
