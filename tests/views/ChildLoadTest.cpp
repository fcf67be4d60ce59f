#include "archive/ArchiveGlobals.h"
#include "ViewTestSupport.h"
#include "platform/DialogSeam.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace viewtest;

namespace {

constexpr double kDx = 1.0 / 2560;

// A spectrum of the level's sine, made the way the conversion engine hands it back: a derived
// child with the request it answers.
bool MakeTestSpectrum(TDBLevel *source, TDBLevel *target, TPreobrParams &request)
{
    if (request.TargetType != stSpectr)
        return false;
    const int n = request.CountFreq ? request.CountFreq : 400;
    FillSignal(*target, stSpectr, request.TargetUnits ? request.TargetUnits : source->Header.Units, n, 2.5, [](int i) { return i == 21 ? 3.0 : 0.01 * (i % 7); });
    target->Params() = request;
    return true;
}

TPreobrParams SpectrumRequest(int lines = 400)
{
    TPreobrParams r;
    r.Kind = 1;
    r.TargetType = stSpectr;
    r.TargetUnits = euAcceleration;
    r.CountFreq = std::uint8_t(lines == 400 ? 0 : lines);
    return r;
}

class ChildLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunPreobrHook = MakeTestSpectrum;
        level_ = MakeSignal(stSignal, euAcceleration, 1024, kDx, Sine(2, 50, kDx));
        view_ = new TFormChildAxs(&host_);
        view_->setAttribute(Qt::WA_DeleteOnClose);
        view_->resize(600, 300);
        view_->show();
    }
    void TearDown() override
    {
        delete view_.data();
        level_.reset();
        RunPreobrHook = nullptr;
        SetDialogScript(nullptr);
    }
    TRecordingHost host_;
    std::unique_ptr<TTextLevel> level_;
    QPointer<TFormChildAxs> view_;
};

TEST_F(ChildLoad, OpensOnTheLevelsOwnSignalHoldingOneLockAndAttached)
{
    ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    EXPECT_EQ(view_->DataLevel, level_.get());
    EXPECT_EQ(level_->LockCount, 1);
    EXPECT_EQ(level_->IndexOfView(view_), 0);
    EXPECT_EQ(view_->FirstVisible, 1);
    EXPECT_EQ(view_->LastVisible, 1024);
    EXPECT_EQ(view_->Request.SourceType, stSignal);
    EXPECT_EQ(view_->Request.SourceUnits, euAcceleration);
    EXPECT_DOUBLE_EQ(view_->Scale.DataYMax, 2 * 1.01);
    EXPECT_DOUBLE_EQ(view_->Scale.DataYMin, -2 * 1.01);
    ASSERT_FALSE(host_.States.empty());
    EXPECT_TRUE(host_.States.back().HasWindow);
    EXPECT_EQ(host_.States.back().Data, level_.get());
    // A reload of the same request keeps exactly one lock.
    ASSERT_TRUE(view_->LoadPreobr(level_->Params()));
    EXPECT_EQ(level_->LockCount, 1);
    delete view_.data();
    EXPECT_EQ(level_->LockCount, 0);
    EXPECT_EQ(level_->Views.size(), 0);
}

// A level that offers no signal (a direction without samples).
class TEmptyLevel : public TTextLevel {
public:
    using TTextLevel::TTextLevel;
    TDBLevel *FindPreobr(const TPreobrParams &) override { return nullptr; }
};

TEST_F(ChildLoad, ALevelWithoutTheSignalLeavesAnEmptyViewThatStillListens)
{
    auto empty = std::make_unique<TEmptyLevel>(nullptr);
    EXPECT_FALSE(view_->SetDBLevel(empty.get()));
    EXPECT_EQ(view_->DataLevel, nullptr);
    EXPECT_EQ(view_->windowTitle(), "??");
    EXPECT_EQ(empty->IndexOfView(view_), 0);
    empty.reset();
    EXPECT_EQ(view_->Level, nullptr);
}

TEST_F(ChildLoad, UnsatisfiedRequestKeepsThePreviousSignalAndRequest)
{
    ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    const TPreobrParams before = view_->Request;
    TPreobrParams cepstrum = SpectrumRequest();
    cepstrum.TargetType = stKepstr;
    EXPECT_FALSE(view_->LoadPreobr(cepstrum));
    EXPECT_EQ(view_->DataLevel, level_.get());
    EXPECT_EQ(view_->Request, before);
    EXPECT_EQ(level_->LockCount, 1);
}

TEST_F(ChildLoad, TimeSignalToSpectrumResetsTheViewSpectrumToSpectrumKeepsIt)
{
    ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    view_->SetCursor(TFormChildAxs::ckMain, 300);
    ASSERT_TRUE(view_->LoadPreobr(SpectrumRequest()));
    TDBLevel *spectrum = view_->DataLevel;
    ASSERT_NE(spectrum, level_.get());
    EXPECT_EQ(level_->LockCount, 0);
    EXPECT_EQ(spectrum->LockCount, 1);
    EXPECT_EQ(view_->Header.SignalType, stSpectr);
    EXPECT_EQ(view_->FirstVisible, 1);
    EXPECT_EQ(view_->LastVisible, 400);
    EXPECT_DOUBLE_EQ(view_->Scale.DataYMin, 0);
    EXPECT_TRUE(view_->Alone);
    EXPECT_FALSE(view_->Scale.LogX);

    // Zoomed in with switches on: a spectrum of the same type and size keeps range, cursor and switches.
    view_->SetViewX(100, 300);
    view_->CalcScreenColumns();
    view_->SetShowGarm(true);
    view_->SetLogY(true);
    view_->SetCursor(TFormChildAxs::ckMain, 60);
    const int first = view_->FirstVisible, last = view_->LastVisible;
    ASSERT_EQ(first, 41);
    TPreobrParams other = SpectrumRequest();
    other.TargetUnits = euVelocity;  // another derived spectrum of the same type and size
    ASSERT_TRUE(view_->LoadPreobr(other));
    EXPECT_NE(view_->DataLevel, spectrum);
    EXPECT_EQ(spectrum->LockCount, 0);
    EXPECT_EQ(view_->FirstVisible, first);
    EXPECT_EQ(view_->LastVisible, last);
    EXPECT_TRUE(view_->ShowGarm);
    EXPECT_TRUE(view_->Scale.LogY);
    EXPECT_EQ(view_->Markers[mkMainCursor].Index, 60);

    // A spectrum with another number of lines is a new signal.
    TPreobrParams shorter = SpectrumRequest(200);
    shorter.TargetUnits = euDisplacement;
    ASSERT_TRUE(view_->LoadPreobr(shorter));
    EXPECT_EQ(view_->LastVisible, 200);
    EXPECT_FALSE(view_->ShowGarm);
    EXPECT_FALSE(view_->Scale.LogY);
}

TEST_F(ChildLoad, EventZeroClosesTheViewAndReleasesTheLevel)
{
    ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    ASSERT_TRUE(view_->LoadPreobr(SpectrumRequest()));
    view_->show();
    level_.reset();  // destroys the level and its derived spectrum, telling the view first
    EXPECT_EQ(view_->Level, nullptr);
    EXPECT_EQ(view_->DataLevel, nullptr);
    Settle();
    EXPECT_TRUE(view_.isNull());
    ASSERT_FALSE(host_.States.empty());
    EXPECT_FALSE(host_.States.back().HasWindow);
}

// Deleting a branch destroys its levels bottom-up: the derived spectrum a view shows is gone
// before the direction tells its views. The view must forget it then, not unlock it later.
TEST_F(ChildLoad, ADerivedSignalDestroyedBeforeItsSourceIsForgottenNotUnlocked)
{
    // The spectrum alone is deleted: the view lets go of it and closes.
    ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    ASSERT_TRUE(view_->LoadPreobr(SpectrumRequest()));
    TDBLevel *spectrum = view_->DataLevel;
    ASSERT_NE(spectrum, level_.get());
    level_->DeleteChild(spectrum);
    EXPECT_EQ(view_->DataLevel, nullptr);
    EXPECT_EQ(view_->Level, nullptr);
    EXPECT_EQ(level_->IndexOfView(view_), -1);
    Settle();
    EXPECT_TRUE(view_.isNull());

    // A measurement with two directions in views, one on its own signal and one on a spectrum,
    // deleted whole from its parent.
    auto parent = std::make_unique<TTextLevel>(nullptr);
    auto *measurement = new TTextLevel(parent.get());
    parent->AddChild(measurement);
    auto *plain = MakeSignal(stSignal, euAcceleration, 1024, kDx, Sine(2, 50, kDx)).release();
    auto *derived = MakeSignal(stSignal, euAcceleration, 1024, kDx, Sine(1, 80, kDx)).release();
    plain->Parent = measurement;
    derived->Parent = measurement;
    measurement->AddChild(plain);
    measurement->AddChild(derived);
    QPointer<TFormChildAxs> first = new TFormChildAxs(&host_), second = new TFormChildAxs(&host_);
    for (TFormChildAxs *v : {first.data(), second.data()}) {
        v->setAttribute(Qt::WA_DeleteOnClose);
        v->resize(600, 300);
        v->show();
    }
    ASSERT_TRUE(first->SetDBLevel(plain));
    ASSERT_TRUE(second->SetDBLevel(derived));
    ASSERT_TRUE(second->LoadPreobr(SpectrumRequest()));
    ASSERT_NE(second->DataLevel, derived);
    parent->DeleteChild(measurement);
    EXPECT_EQ(first->DataLevel, nullptr);
    EXPECT_EQ(second->DataLevel, nullptr);
    EXPECT_EQ(second->Level, nullptr);
    Settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    ASSERT_FALSE(host_.States.empty());
    EXPECT_FALSE(host_.States.back().HasWindow);
}

TEST_F(ChildLoad, EventOneUpdatesOnlyTheStatusLine)
{
    level_->Texts = {{2, "Станция"}, {3, "Насос"}, {4, "01.01.2024"}, {7, "Т1"}, {8, "верт."}};
    ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    EXPECT_EQ(host_.Status, "Станция  Насос  01.01.2024  Т1  верт.");
    const int first = view_->FirstVisible;
    level_->Texts[3] = "Насос 2";
    level_->Notify(evRenamed, nullptr);
    EXPECT_EQ(host_.Status, "Станция  Насос 2  01.01.2024  Т1  верт.");
    EXPECT_EQ(view_->FirstVisible, first);
    EXPECT_EQ(view_->DataLevel, level_.get());
}

TEST_F(ChildLoad, EventTwoRereadsHeaderAndSamples)
{
    ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    view_->SetViewX(0.1, 0.2);
    view_->CalcScreenColumns();
    const int first = view_->FirstVisible, last = view_->LastVisible;
    // Same size, new amplitude: the range stays, the y range follows the new peak.
    level_->LockBuffer();
    for (int i = 1; i <= 1024; ++i)
        level_->SetY(i, 5 * std::sin(2 * M_PI * 50 * (i - 1) * kDx));
    level_->Header.Peak = 5;
    level_->UnlockBuffer();
    EXPECT_EQ(view_->FirstVisible, first);
    EXPECT_EQ(view_->LastVisible, last);
    EXPECT_DOUBLE_EQ(view_->Scale.DataYMax, 5 * 1.01);
    EXPECT_EQ(view_->Request.Kind, 1);
    EXPECT_EQ(view_->Request.TargetType, 0);
    const int c = view_->ColumnOfSample(first + 10);
    ASSERT_GE(c, 1);
    EXPECT_NEAR(view_->Columns.Stats[c].Max, 5 * std::sin(2 * M_PI * 50 * (view_->Columns.Rep[c] - 1) * kDx), 5.0);
    EXPECT_GT(std::fabs(view_->Columns.Stats[c].Rep), 2.0 * std::fabs(std::sin(2 * M_PI * 50 * (view_->Columns.Rep[c] - 1) * kDx)) - 1e-9);
    // A new size resets the range to the whole signal.
    FillSignal(*level_, stSignal, euAcceleration, 512, kDx, Sine(1, 50, kDx));
    level_->LockData();
    level_->Notify(evSamplesChanged, nullptr);
    level_->UnlockData();
    EXPECT_EQ(view_->FirstVisible, 1);
    EXPECT_EQ(view_->LastVisible, 512);
    EXPECT_EQ(level_->LockCount, 1);
}

// A level whose derived signal cannot be read.
class TBrokenLevel : public TTextLevel {
public:
    using TTextLevel::TTextLevel;
    void GetHeader(TSignalHeader &) override { throw std::runtime_error("unreadable"); }
};

TEST_F(ChildLoad, AFailingLoadTellsTheUserReleasesEverythingAndCloses)
{
    auto broken = std::make_unique<TBrokenLevel>(nullptr);
    FillSignal(*broken, stSignal, euAcceleration, 16, kDx, Sine(1, 50, kDx));
    QString message;
    SetDialogScript([&message](TDialogRequest &r) {
        message = r.Fields.value("Message").toString();
        return int(mrOk);
    });
    view_->show();
    EXPECT_FALSE(view_->SetDBLevel(broken.get()));
    EXPECT_EQ(message, "Ошибка при чтении замера");
    EXPECT_EQ(broken->LockCount, 0);
    EXPECT_EQ(broken->Views.size(), 0);
    EXPECT_EQ(view_->Level, nullptr);
    EXPECT_EQ(host_.Status, "");
    Settle();
    EXPECT_TRUE(view_.isNull());
}

TEST_F(ChildLoad, CaptionFollowsThePlotWidth)
{
    level_->Texts = {{13, "Станция 1 / Насос 1 / Т1 верт."}, {14, "Т1 верт."}};
    level_->Header.Units = euVelocity;
    level_->Params().TargetUnits = euVelocity;
    level_->Header.Skz = 2.25;
    const QString full = " [СКЗ:   2.3 " + GetEdIzmText(euVelocity) + "]";
    // Plot widths are the window width less 54 pixels.
    struct {
        int width;
        QString caption;
    } cases[] = {{600, "Станция 1 / Насос 1 / Т1 верт." + full},
                 {335, "Станция 1 / Насос 1 / Т1 верт." + full},
                 {334, "Т1 верт." + full},
                 {250, "Т1 верт. [  2.3]"},
                 {135, "Т1 верт. [  2.3]"},
                 {134, "Т1 верт."},
                 {120, "Т1 верт."}};
    ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    for (auto c : cases) {
        view_->resize(c.width, 200);
        EXPECT_EQ(view_->windowTitle(), c.caption) << c.width;
    }
}

TEST_F(ChildLoad, HarmonicMarkersFindTheirLinesAndHideBelowTheFloor)
{
    ASSERT_TRUE(view_->LoadPreobr(SpectrumRequest()) == false);  // no level yet
    ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    ASSERT_TRUE(view_->LoadPreobr(SpectrumRequest()));
    TDBLevel *s = view_->DataLevel;
    // Lines: 3.0 at 50 Hz (sample 21), 1.0 at its second and third multiples, 0 elsewhere above.
    s->LockData();
    for (int i = 1; i <= 400; ++i)
        s->SetY(i, i == 21 ? 3.0 : (i == 41 || i == 61) ? 1.0 : 0.0);
    s->UnlockData();
    view_->UpdateView();
    view_->SetCursor(TFormChildAxs::ckMain, 21);
    view_->SetShowGarm(true);
    const auto &m = view_->Markers;
    EXPECT_EQ(m[2].Index, 41);
    EXPECT_DOUBLE_EQ(m[2].X, 100);
    EXPECT_DOUBLE_EQ(m[2].Y, 1.0);
    EXPECT_EQ(m[3].Index, 61);
    // 4x at 200 Hz has no line above 0.1 % of the top: drawn at 0; 9x and above disappear.
    EXPECT_TRUE(m[4].Shown);
    EXPECT_DOUBLE_EQ(m[4].Y, 0);
    EXPECT_EQ(m[4].ScreenY, view_->YToScreen(0));
    EXPECT_FALSE(m[16].Shown);
    EXPECT_FALSE(m[23].Shown);
    // Sub-harmonic 1/2 at 25 Hz is sample 11.
    EXPECT_EQ(m[11].Index, 11);
    // Bearing markers have no multiplier without a catalogue.
    EXPECT_DOUBLE_EQ(m[mkBPFO].Multiplier, -1);
    EXPECT_FALSE(m[mkBPFO].Shown);
}

TEST_F(ChildLoad, DecibelsOnlyForElectricalUnits)
{
    ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    ASSERT_TRUE(view_->LoadPreobr(SpectrumRequest()));
    view_->SetLogY(true);
    EXPECT_FALSE(view_->IsDecibelUnits());
    EXPECT_DOUBLE_EQ(view_->DisplayY(0.5), 0.5);  // velocities at decibel positions
    view_->Header.Units = euVoltage;
    EXPECT_TRUE(view_->IsDecibelUnits());
    EXPECT_NEAR(view_->DisplayY(1.0), 120, 1e-4);
    view_->SetLogY(false);
    EXPECT_DOUBLE_EQ(view_->DisplayY(1.0), 1.0);
    // Time signals never take a log axis.
    ASSERT_TRUE(view_->LoadPreobr(level_->Params()));
    view_->SetLogY(true);
    view_->SetLogX(true);
    EXPECT_FALSE(view_->Scale.LogY);
    EXPECT_FALSE(view_->Scale.LogX);
}

TEST_F(ChildLoad, DecimationSwitchesToMinMaxOnce)
{
    auto longSignal = MakeSignal(stSignal, euAcceleration, 20000, kDx, Sine(1, 50, kDx));
    ASSERT_TRUE(view_->SetDBLevel(longSignal.get()));
    EXPECT_TRUE(view_->Decimated);
    EXPECT_TRUE(view_->MinMax);
    EXPECT_FALSE(view_->Alone);
    EXPECT_EQ(host_.ValueModes, (std::array<bool, 4>{true, false, true, false}));
    // Choosing another mode while decimated is kept across rebuilds.
    view_->SetShowAvg(true);
    view_->CalcScreenColumns();
    EXPECT_TRUE(view_->Avg);
    view_.data()->close();
    Settle();
}

TEST_F(ChildLoad, TimeIntervalAndSampleStepOfTheShownLevel)
{
    double t0 = -1, t1 = -1, dx = -1;
    view_->GetTimeInterval(t0, t1);
    view_->GetSampleStep(dx);
    EXPECT_EQ(t0, 0);
    EXPECT_EQ(t1, 0);
    EXPECT_EQ(dx, 0);
    ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    view_->SetCursor(TFormChildAxs::ckMain, 101);
    view_->SetCursor(TFormChildAxs::ckSecond, 201);
    view_->GetTimeInterval(t0, t1);
    EXPECT_DOUBLE_EQ(t0, 100 * kDx);
    EXPECT_DOUBLE_EQ(t1, 200 * kDx);
    view_->GetSampleStep(dx);
    EXPECT_DOUBLE_EQ(dx, kDx);
    // On a spectrum of the time signal the interval is the whole signal.
    ASSERT_TRUE(view_->LoadPreobr(SpectrumRequest()));
    view_->GetTimeInterval(t0, t1);
    EXPECT_DOUBLE_EQ(t0, kDx);
    EXPECT_DOUBLE_EQ(t1, 1023 * kDx);
}

}  // namespace
