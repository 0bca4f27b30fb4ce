// SPDX-License-Identifier: GPL-3.0-or-later
// analysis_keys.cpp - the keys f and a on the scope.
#include "analysis_keys.h"

#include <cstdio>

#include "actions.h"
#include "average.h"
#include "averaging.h"
#include "scope.h"
#include "frequencies.h"
#include "frequency_view.h"
#include "log.h"
#include "view.h"

void ToggleSpectrumView()
{
    const bool on = !SpectrumViewOn();
    SetSpectrumView(on);
    if (on && CurrentDevice().mode == kModeVoltmeter)
        LogMessage(LogLevel::Info,
                   "The spectrum view shows frames: the voltmeter's level is drawn as it is\n");
    // The view chosen replaces the XY view, if that was chosen.
    RedrawScope();
}

void CycleAveraging()
{
    const int depth = FrameAverage::NextDepth(AveragingDepth());
    SetAveragingDepth(depth);
    if (depth == 1)
        LogMessage(LogLevel::Info, "Averaging off\n");
    else
        LogMessage(LogLevel::Info, "Averaging %d frames\n", depth);
    // The frame on screen was the mean under the old depth: the last one
    // received starts the new one (or is shown as it came, once off).
    Frame last;
    if (FrameShown() && LastFrameReceived(&last))
        ShowFrame(last);
    else
        RedrawScope();
}

std::string SpectrumCsvOfShownFrame()
{
    return ViewInForce().Save(ScreenModel(), true).spectrum_csv;
}
