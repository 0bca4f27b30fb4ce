// SPDX-License-Identifier: GPL-3.0-or-later
// pacing.cpp - deadlines of the main loop and the sleep that keeps them.
#include "pacing.h"

#include <cerrno>
#include <ctime>

int64_t NextPassDeadline(int64_t deadline_us, int64_t now_us, int64_t period_us)
{
    int64_t next = deadline_us + period_us;
    if (next <= now_us)
        next = now_us + period_us;
    return next;
}

int64_t MonotonicUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepUntilUs(int64_t deadline_us)
{
    // An absolute deadline: a late wake-up does not push the next one back,
    // and a signal that interrupts the sleep only resumes it.
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline_us / 1000000);
    ts.tv_nsec = static_cast<long>(deadline_us % 1000000) * 1000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}
