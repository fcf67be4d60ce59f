/*
 * Holds the two host callbacks, and the shared time stamp by which the pacer's clock check decides
 * whether the pump is due.
 */
#include "rules/Pump.h"

#include <QtGlobal>
#include <chrono>

namespace {

std::function<void()> &PumpHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void(const QString &)> &LogHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// When the pump was last called (or the library loaded).
std::int64_t LastPumpMs = NowMs();

}  // namespace

void SetRulePump(std::function<void()> pump) { PumpHook() = std::move(pump); }

void RulePump()
{
    if (PumpHook())
        PumpHook()();
}

void SetRuleLog(std::function<void(const QString &)> log) { LogHook() = std::move(log); }

void RuleLog(const QString &message)
{
    if (LogHook())
        LogHook()(message);
    else
        qWarning("%s", qUtf8Printable(message));
}

void TRulePacer::CheckClock()
{
    const std::int64_t now = NowMs();
    // A call 14 ms after the last pump returns here; at 15 ms it pumps.
    if (now - LastPumpMs < 15)
        return;
    RulePump();
    // The clock is read again because the host's own event handling must not count towards the
    // next 15 ms.
    LastPumpMs = NowMs();
}
