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
    static std::int64_t lastMs = NowMs();
    const std::int64_t now = NowMs();
    if (now - lastMs < 15)
        return;
    RulePump();
    lastMs = NowMs();
}
