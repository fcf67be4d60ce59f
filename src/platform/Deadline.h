#pragma once
// A point in time a wait must not end before. The milliseconds left are rounded up, so a poll or
// sleep of that length never returns before the deadline: rounding down would end a wait of N ms
// up to 1 ms early and report a time-out that had not come yet.
#include <algorithm>
#include <chrono>
#include <climits>

class TDeadline {
public:
    using Clock = std::chrono::steady_clock;

    // A deadline `ms` milliseconds from now (a negative `ms` is now).
    static TDeadline In(long long ms) { return TDeadline(Clock::now() + std::chrono::milliseconds(std::max(ms, 0LL))); }
    // A deadline that never comes.
    static TDeadline Never() { return TDeadline(Clock::time_point::max()); }

    bool IsNever() const { return at_ == Clock::time_point::max(); }
    bool Passed() const { return !IsNever() && Clock::now() >= at_; }
    // Whole milliseconds left, rounded up; 0 once passed, INT_MAX for a deadline that never comes.
    int MsLeft() const
    {
        if (IsNever())
            return INT_MAX;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now()).count();
        return int(std::clamp<long long>(left, 0, INT_MAX));
    }
    Clock::time_point At() const { return at_; }

private:
    explicit TDeadline(Clock::time_point at) : at_(at) {}
    Clock::time_point at_;
};
