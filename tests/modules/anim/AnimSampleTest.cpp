// The animation windows on the sample archive of a first start, with the program's own signal
// conversions: what the user meets while an animation plays.
#include "archive/ArchiveGlobals.h"
#include "support/SampleArchiveFixture.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "modules/ui/AnimForms.h"
#include "platform/DialogSeam.h"
#include "sample/SampleArchive.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }


class AnimSample : public ::testing::Test {
protected:
    TSampleProgram sample;
    QStringList messages;
    std::unique_ptr<TProgDBLevel> root;

    void SetUp() override
    {
        ASSERT_TRUE(sample.Open(true));
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
        root = std::make_unique<TProgDBLevel>(QStringLiteral("Архив"), nullptr, sample.Archive());
    }
    void TearDown() override
    {
        root.reset();
        SetEventPump({});
        SetDialogScript({});
        RunPreobrHook = {};
    }
    // A measurement of time signals whose window offers at least two channels.
    TZamerDBLevel *TimeMeasurement()
    {
        std::vector<TZamerDBLevel *> all;
        CollectMeasurements(root.get(), all);
        for (TZamerDBLevel *z : all) {
            if (z->ZamerParams.Samples > 5000)
                continue;
            TAnimSlots probe(14);
            probe.SetMeasurement(z);
            const auto offered = probe.FillSignalList();
            if (offered.size() >= 2 && probe.WholeModesEnabled)
                return z;
        }
        return nullptr;
    }
};

// A conversion lets the window's events run; the animation clock fires there as long as it is
// started, once at a time, as a window timer does.
template <class TWindow>
void ClockFiresDuringConversions(TWindow &w)
{
    static bool inTick = false;
    SetEventPump([&w] {
        if (inTick || !w.TimerPaint->isActive())
            return;
        inTick = true;
        w.TimerPaintTimer();
        inTick = false;
    });
}

TEST_F(AnimSample, ChoosingHarmonicsWhileTheLongitudinalAnimationPlays)
{
    TZamerDBLevel *z = TimeMeasurement();
    ASSERT_NE(z, nullptr);
    TDlgAnimateForm w(nullptr, z);
    w.resize(1200, 760);
    ClockFiresDuringConversions(w);
    w.BitBtnStartClick();
    ASSERT_TRUE(w.Running());
    for (int s = 0; s < 5; ++s)
        w.TimerPaintTimer();
    ASSERT_TRUE(w.Running());
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    w.RadioButtonGarmSign->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_GT(w.RxCheckListBoxSelGarm->count(), 0);
    // No harmonic is chosen yet: the next step stops the animation, without a message.
    w.TimerPaintTimer();
    EXPECT_FALSE(w.Running());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // A chosen harmonic plays, and the list stays as it was filled.
    const int items = w.RxCheckListBoxSelGarm->count();
    w.RxCheckListBoxSelGarm->item(0)->setCheckState(Qt::Checked);
    w.BitBtnStartClick();
    ASSERT_TRUE(w.Running());
    for (int s = 0; s < 5; ++s)
        w.TimerPaintTimer();
    EXPECT_TRUE(w.Running());
    EXPECT_GT(w.Anim.Slots.T, 0);
    EXPECT_EQ(w.RxCheckListBoxSelGarm->count(), items);
    // Back to the whole signal while playing, and another quantity: prepared again in the steps.
    w.RadioButtonAllSign->click();
    w.RadioButtonDis->click();
    for (int s = 0; s < 5; ++s)
        w.TimerPaintTimer();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    w.BitBtnStopClick();
}

TEST_F(AnimSample, ChoosingHarmonicsWhileTheTwoDimensionalAnimationPlays)
{
    TZamerDBLevel *z = TimeMeasurement();
    ASSERT_NE(z, nullptr);
    TDlgAnimate2D w(nullptr, z);
    ClockFiresDuringConversions(w);
    w.BitBtnStartClick();
    for (int s = 0; s < 5; ++s)
        w.TimerPaintTimer();
    w.RadioButtonGarmSign->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_GT(w.RxCheckListBoxSelGarm->count(), 0);
    EXPECT_TRUE(w.Running());
    w.RxCheckListBoxSelGarm->item(0)->setCheckState(Qt::Checked);
    for (int s = 0; s < 5; ++s)
        w.TimerPaintTimer();
    EXPECT_TRUE(w.Running());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    w.BitBtnStopClick();
}

}  // namespace
