// SPDX-License-Identifier: GPL-3.0-or-later
// save_shown.cpp - the key s's request, from what the screen shows.
#include "save_shown.h"

#include "actions.h"
#include "analysis_keys.h"
#include "averaging.h"
#include "globals.h"
#include "model.h"
#include "protocol.h"
#include "scope.h"
#include "screen_keys.h"

SaveRequest ShownForSave()
{
    SaveRequest q;
    const DeviceView device = CurrentDevice();
    const Frame *shown = ShownFrame();
    q.reading = device.mode == kModeVoltmeter;
    q.shown = q.reading ? ShownVoltCount() >= 0 : shown != nullptr;
    if (!q.shown)
        return q;
    FrameRecord &r = q.record;
    // A frame keeps the timebase it was taken at; a reading, one sample of
    // A0, has the one in force.
    if (q.reading) {
        const uint8_t count = static_cast<uint8_t>(ShownVoltCount() & 0xFF);
        SetA0Samples(&r.frame, &count, 1);
        r.frame.divisor = device.divisor;
        r.frame.rate_sps = device.rate_sps;
    } else {
        r.frame = *shown;
    }
    // A frame names the port it came from, connected or not since; a
    // reading is shown while its device is there.
    if (r.frame.port.empty() && device.connected && device.port != nullptr)
        r.frame.port = device.port;
    int tb = 3; // a divisor of no timebase gets the power-on one's label
    for (int i = 0; i < 6; ++i)
        if (proto::kDivisors[i] == r.frame.divisor)
            tb = i;
    r.timebase = SampleRateLabel(proto::kSampleRates[tb]);
    r.reference_count = ReferenceCount();
    r.volt_scale = ReferenceScale();
    r.mode = ModeName(device.mode);
    r.extra_comments = CursorCommentsForSave(!q.reading);
    // A mean of frames says so, so that no one takes it for one frame.
    if (!q.reading && AveragedFrames() > 0) {
        r.extra_comments.emplace_back("averaging_depth", std::to_string(AveragingDepth()));
        r.extra_comments.emplace_back("averaged_frames", std::to_string(AveragedFrames()));
    }
    q.picture = screen;
    // In the spectrum view, the spectrum of the frame shown beside.
    if (!q.reading)
        q.spectrum = SpectrumCsvOfShownFrame();
    return q;
}
