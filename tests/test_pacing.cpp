// SPDX-License-Identifier: GPL-3.0-or-later
// The main loop's rhythm: passes start a period apart however long their
// work, and a pass that overran starts the rhythm afresh instead of being
// followed by passes back to back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pacing.h"

namespace {

TEST(Pacing, NextDeadline)
{
    struct {
        int64_t deadline, now, next;
    } cases[] = {
        {15000, 15100, 30000},  // a pass of almost no work
        {15000, 18500, 30000},  // a read timeout and some drawing
        {15000, 29999, 30000},  // just within the period
        {15000, 30000, 45000},  // exactly one period of work: afresh
        {15000, 30001, 45001},  // overran by a little
        {15000, 315000, 330000}, // the 300 ms pause
    };
    for (auto &c : cases)
        EXPECT_EQ(c.next, NextPassDeadline(c.deadline, c.now, kPassPeriodUs))
            << c.deadline << " " << c.now;
}

TEST(Pacing, PassesOfVaryingWork)
{
    // Work of each pass in microseconds, woken exactly on time.
    const int64_t work[] = {100, 3200, 7000, 100, 320000, 100, 16000, 100, 100};
    std::vector<int64_t> starts;
    int64_t deadline = kPassPeriodUs;
    for (int64_t w : work) {
        starts.push_back(deadline);
        deadline = NextPassDeadline(deadline, deadline + w, kPassPeriodUs);
    }
    for (size_t k = 1; k < starts.size(); ++k) {
        int64_t gap = starts[k] - starts[k - 1];
        int64_t w = work[k - 1];
        if (w < kPassPeriodUs)
            EXPECT_EQ(kPassPeriodUs, gap) << "pass " << k;
        else
            EXPECT_EQ(w + kPassPeriodUs, gap) << "pass " << k << " after an overrun";
    }
}

TEST(Pacing, SleepsUntilTheDeadline)
{
    int64_t t0 = MonotonicUs();
    SleepUntilUs(t0 + 20000);
    EXPECT_GE(MonotonicUs(), t0 + 20000);
    // A deadline already past returns at once, without a sleep of its own:
    // a pass that overran is not delayed further. The quickest of a few
    // tries, so that a loaded machine that holds one of them back does not
    // count; any sleep at all, even of half a millisecond, shows in every try.
    int64_t quickest = INT64_MAX;
    for (int i = 0; i < 20; ++i) {
        int64_t t1 = MonotonicUs();
        SleepUntilUs(t1 - 5000);
        quickest = std::min(quickest, MonotonicUs() - t1);
    }
    EXPECT_LT(quickest, 500);
}

} // namespace
