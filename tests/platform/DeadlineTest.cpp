#include "platform/Deadline.h"

#include <climits>
#include <thread>

#include <poll.h>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// A wait of the milliseconds left, as the link's waits poll, never returns before the deadline:
// the rest of a started millisecond is rounded up, not dropped.
TEST(Deadline, AWaitOfTheMillisecondsLeftNeverEndsBeforeIt)
{
    for (const int ms : {0, 1, 2, 5, 17, 40}) {
        SCOPED_TRACE(ms);
        for (int round = 0; round < 20; ++round) {
            const auto start = Clock::now();
            const TDeadline d = TDeadline::In(ms);
            // Part of a millisecond used up first, as work before a wait does.
            std::this_thread::sleep_for(std::chrono::microseconds(137 * (round % 7)));
            ::poll(nullptr, 0, d.MsLeft());
            EXPECT_TRUE(d.Passed());
            EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(ms));
        }
    }
}

TEST(Deadline, PassedDeadlinesAndOnesThatNeverCome)
{
    const TDeadline past = TDeadline::In(-5);
    EXPECT_TRUE(past.Passed());
    EXPECT_EQ(past.MsLeft(), 0);

    const TDeadline never = TDeadline::Never();
    EXPECT_TRUE(never.IsNever());
    EXPECT_FALSE(never.Passed());
    EXPECT_EQ(never.MsLeft(), INT_MAX);

    const TDeadline far = TDeadline::In(3'000'000'000'000LL);
    EXPECT_EQ(far.MsLeft(), INT_MAX);
    const int left = TDeadline::In(250).MsLeft();
    EXPECT_GE(left, 249);
    EXPECT_LE(left, 250);
}

}  // namespace
