// The exchange window every collector derives from: what Start, Stop and Cancel do around a run.
#include "IMPORT/link/Link.h"
#include "IMPORT/ui/RouteExchangeForm.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Replaces a collector's exchange with a function given by the test, so only the base window's
// handling of a run is under test. The function must be set before Start, since calling an empty
// std::function throws.
class ScriptedExchange : public TRouteExchangeForm {
public:
    ScriptedExchange() : TRouteExchangeForm(QStringLiteral("Обмен")) {}
    std::function<void(ScriptedExchange &)> run;
    // Counts the calls, so that a hook called twice or left out shows up.
    int ended = 0;

protected:
    void RunExchange() override { run(*this); }
    void ExchangeEnded() override { ++ended; }
};

// The defaults are the reverse of what a run must show. If the run never happened, the untouched
// values would fail the checks.
struct Seen {
    bool start = true, stop = false, cancel = true, controls = true;
    std::uint8_t stopFlag = 1;
};

Seen Look(const TRouteExchangeForm &f)
{
    // The values are matched to the fields by position, so this order must follow the struct.
    return {f.ButtonStart()->isEnabled(), f.ButtonStop()->isEnabled(), f.BitBtnCancel()->isEnabled(),
            f.ControlArea()->isEnabled(), LinkStopped};
}

}  // namespace

TEST(RouteExchangeForm, StartLeavesOnlyStopAndEveryRunEndsInAReset)
{
    const struct {
        const char *name;
        std::function<void(ScriptedExchange &)> body;
    } runs[] = {
        {"a run that ends", [](ScriptedExchange &f) { f.SetProgress(60); }},
        {"a run that throws", [](ScriptedExchange &f) { f.SetProgress(60); throw std::runtime_error("Нет ответа"); }},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.name);
        ScriptedExchange form;
        EXPECT_TRUE(form.ButtonStart()->isEnabled());
        EXPECT_FALSE(form.ButtonStop()->isEnabled());
        EXPECT_TRUE(form.ButtonStart()->isDefault());
        LinkStopped = 1;  // left from an earlier stop: Start clears it
        Seen during;
        int progress = -1;
        // The window is looked at before the body runs, because the throwing body does not come
        // back. For the same reason progress then keeps its -1 and is not compared below.
        form.run = [&](ScriptedExchange &f) {
            during = Look(f);
            r.body(f);
            progress = f.ProgressBarImport()->value();
        };
        // The exception must not come out of this click: the window catches it and resets itself
        // just as after a normal end.
        form.ButtonStart()->click();
        EXPECT_FALSE(during.start);
        EXPECT_TRUE(during.stop);
        EXPECT_FALSE(during.cancel);
        EXPECT_FALSE(during.controls);
        EXPECT_EQ(during.stopFlag, 0);
        const Seen after = Look(form);
        EXPECT_TRUE(after.start && after.cancel && after.controls);
        EXPECT_FALSE(after.stop);
        EXPECT_FALSE(form.Running());
        EXPECT_EQ(form.ProgressBarImport()->value(), 0);
        // The end hook runs exactly once, after a failure too.
        EXPECT_EQ(form.ended, 1);
        if (progress >= 0)
            EXPECT_EQ(progress, 60);
    }
}

// A failure escaping the exchange is told to the user once the window is idle; a run that ends
// or is stopped says nothing.
TEST(RouteExchangeForm, AFailureEndingTheRunIsShownWithItsReason)
{
    const struct {
        const char *name;
        std::function<void(ScriptedExchange &)> body;
        // The text also covers what was thrown: a standard exception adds its own words, while a
        // thrown number has none and gets the general ones.
        const char *shown;  // nullptr: no message
    } runs[] = {
        {"a run that ends", [](ScriptedExchange &) {}, nullptr},
        {"a run that is stopped", [](ScriptedExchange &) { LinkStopped = 1; }, nullptr},
        {"a run that throws", [](ScriptedExchange &) { throw std::runtime_error("Нет ответа коллектора"); },
         "Обмен с коллектором прерван ошибкой: Нет ответа коллектора"},
        {"a run that throws no exception object", [](ScriptedExchange &) { throw 7; },
         "Обмен с коллектором прерван ошибкой: неизвестная ошибка"},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.name);
        QStringList shown;
        bool runningWhenShown = true;
        ScriptedExchange form;
        SetDialogScript([&](TDialogRequest &q) {
            if (q.Name == QStringLiteral("MsgDlg")) {
                shown << q.Fields.value(QStringLiteral("Message")).toString();
                // Noted at the moment the message appears: the run must already be over by then,
                // not just by the end of the click.
                runningWhenShown = form.Running();
            }
            return int(mrOk);
        });
        form.run = r.body;
        form.ButtonStart()->click();
        // The script refers to the locals of this round, so it is removed before they go.
        SetDialogScript({});
        if (r.shown) {
            EXPECT_EQ(shown, QStringList{QString::fromUtf8(r.shown)});
            EXPECT_FALSE(runningWhenShown);
        } else {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
        }
        EXPECT_TRUE(form.ButtonStart()->isEnabled());
    }
    // The stopped run leaves the flag set, and other tests read the same global.
    LinkStopped = 0;
}

TEST(RouteExchangeForm, StopPressedDuringAPumpedWaitEndsTheRun)
{
    ScriptedExchange form;
    form.show();
    int rounds = 0;
    form.run = [&](ScriptedExchange &f) {
        // Started from inside the run. The click can only arrive if the wait below serves the
        // event loop, which is what this test is about.
        QTimer::singleShot(40, f.ButtonStop(), &QPushButton::click);
        // A collector's wait: 1 ms rounds serving the event loop, testing the stop.
        while (!LinkStopped && rounds < 5000) {
            Delay(1);
            // The limit of 5000 rounds ends the test if the stop never comes; reaching it counts
            // as a failure.
            ++rounds;
        }
    };
    form.ButtonStart()->click();
    // The end of a run does not clear the flag. Only the next Start does, so the test resets it by
    // hand.
    EXPECT_EQ(LinkStopped, 1);
    EXPECT_LT(rounds, 5000);
    EXPECT_TRUE(form.ButtonStart()->isEnabled());
    LinkStopped = 0;
}

TEST(RouteExchangeForm, EscapeWhileRunningStopsInsteadOfClosing)
{
    ScriptedExchange form;
    int rejected = 0;
    QObject::connect(&form, &QDialog::rejected, [&] { ++rejected; });
    form.run = [&](ScriptedExchange &f) {
        // Escape in a QDialog calls reject(), so this is the same path without a key press. During
        // a run it must only raise the stop flag.
        f.reject();
        EXPECT_EQ(LinkStopped, 1);
        EXPECT_EQ(rejected, 0);
    };
    form.ButtonStart()->click();
    EXPECT_EQ(rejected, 0);
    // With the run over, the same window closes as usual, and the signal comes once.
    form.BitBtnCancel()->click();
    EXPECT_EQ(rejected, 1);
    LinkStopped = 0;
}
