// Work vectors lent by the thread: borrowers alive at once never share memory, a given-back
// vector serves the next borrower, and the filled form is filled whatever the vector held.
#include "signal/WorkVector.h"

#include <gtest/gtest.h>

#include <set>

TEST(WorkVector, LiveBorrowersHoldTheirOwnMemoryAndGivenBackOnesAreReused)
{
    std::set<const double *> starts;
    {
        TWorkVector a(1000, 7.0);
        ASSERT_EQ(a.size(), 1000u);
        for (double v : a)
            ASSERT_EQ(v, 7.0);
        // Borrowers while a lives (as from pumped events): every one apart from the others.
        TWorkVector b(1000, 1.0), c(10), d(5000, 2.0);
        starts = {a.data(), b.data(), c.data(), d.data()};
        EXPECT_EQ(starts.size(), 4u);
        for (size_t i = 0; i < 1000; ++i)
            a[i] = double(i);
        for (double v : b)
            ASSERT_EQ(v, 1.0);
        for (double v : d)
            ASSERT_EQ(v, 2.0);
    }
    // The memory comes back: one of the given-back blocks serves a borrower of the same length,
    // and the filled form overwrites what the last borrower left.
    TWorkVector again(1000, -3.0);
    EXPECT_EQ(again.size(), 1000u);
    EXPECT_EQ(starts.count(again.data()), 1u);
    for (double v : again)
        ASSERT_EQ(v, -3.0);
    TWorkVector longer(20000, 0.5);
    EXPECT_EQ(longer.size(), 20000u);
    for (double v : longer)
        ASSERT_EQ(v, 0.5);
}
