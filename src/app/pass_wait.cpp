// SPDX-License-Identifier: GPL-3.0-or-later
// pass_wait.cpp - the wait between passes: asleep, or on the port.
#include "pass_wait.h"

#include "acquisition.h"
#include "pacing.h"
#include "port.h"

void WaitForPass(int64_t deadline_us)
{
    while (AcquisitionWantsInput()) {
        const int64_t left = deadline_us - MonotonicUs();
        if (left <= 0)
            return;
        // A port that is ready but gives nothing (a hang-up, which the
        // next pass handles) must not spin until the deadline.
        if (WaitForInput(static_cast<int>((left + 999) / 1000)) && AcquisitionInput() == 0)
            break;
    }
    SleepUntilUs(deadline_us);
}
