// SPDX-License-Identifier: GPL-3.0-or-later
// pacing.h - the rhythm of the main loop: one pass every 15 ms, counted from
// the start of one pass to the start of the next.
//
// The loop sleeps until a deadline, does its pass, then asks
// NextPassDeadline() for the next deadline: one period after the last, so
// that the work of a pass (read timeouts, drawing) does not stretch the
// rhythm. A pass that overran its period (the 300 ms pause, a slow flip)
// starts the rhythm afresh, a whole period from its end, instead of running
// the missed passes back to back: everything that counts passes then sees
// them at most every period, never faster.
#ifndef OSCI_PACING_H
#define OSCI_PACING_H

#include <cstdint>

constexpr int64_t kPassPeriodUs = 15000;

// The deadline of the next pass, from the one just used and the time at the
// end of the pass, all in microseconds.
int64_t NextPassDeadline(int64_t deadline_us, int64_t now_us, int64_t period_us);

// The monotonic clock in microseconds, and a sleep until a time on it.
int64_t MonotonicUs();
void SleepUntilUs(int64_t deadline_us);

#endif
