#pragma once
// The library has no event loop of its own: the host installs what keeps its windows alive while
// a rule is read, and the reading calls it at a bounded rate.
#include "rules/VerdixExport.h"

#include <QString>
#include <cstdint>
#include <functional>

// What the library calls to let the host process its pending events; empty: nothing is pumped.
VERDIX_EXPORT void SetRulePump(std::function<void()> pump);
// Calls the installed pump now.
VERDIX_EXPORT void RulePump();
// What the library calls to leave a trace of a failure it does not report otherwise (an output
// file that cannot be written); empty: the trace goes to Qt's warning channel.
VERDIX_EXPORT void SetRuleLog(std::function<void(const QString &)> log);
VERDIX_EXPORT void RuleLog(const QString &message);

// Calls the pump from inside a loop over many small items at most about every 15 ms of the
// library's time (one clock for every pacer, so a run of many short rules pumps too); the clock
// is looked at only every 256 items, so a tick costs an increment and a test.
class VERDIX_EXPORT TRulePacer {
public:
    void Tick()
    {
        if ((++count_ & 255) == 0)
            CheckClock();
    }
    // n ticks at once when none of them would look at the clock; false (nothing counted) when
    // one would.
    bool TickQuietly(std::uint32_t n)
    {
        if ((count_ & 255) + n >= 256)
            return false;
        count_ += n;
        return true;
    }

private:
    static void CheckClock();

    std::uint32_t count_ = 0;
};
