// SPDX-License-Identifier: GPL-3.0-or-later
// readout.h - the measurement lines that the key m shows in the scope area.
//
// Off at start. While it is on, the scope screen calls DrawReadout() at the
// end of every drawing, before its flip, with the figures of what it drew
// (the lines know nothing of the scope: they are handed the figures);
// each line is drawn in thin text on a pale box of its own width, so that
// neither the graticule nor the trace runs through its letters, and the
// pixels they cover are kept, so that switching them off puts back exactly
// the picture without them. While they are off nothing here touches the
// screen. The first line has the levels and the frequency, the second,
// directly below, the figures in time: period, duty cycle, rise and fall;
// the third the time scale: the time a division of 100 columns spans at
// the zoom in force and the samples a second of the frame shown. They take
// the rows under the 5 V line, or those above the 0 V line when the trace
// reaches the top rows and not the bottom ones (never in the spectrum
// view, whose frequencies are labelled there).
#ifndef OSCI_READOUT_H
#define OSCI_READOUT_H

#include <string>

#include "device_listener.h"
#include "frame.h"
#include "measure.h"

// The figures of a frame of two channels: each channel's own, at its
// channel's rate, and A2's delay and phase against A0.
struct TwoChannelFigures {
    Measurements a0, a2;
    ChannelDelay a2_delay;
};

bool ReadoutOn();
// Off, without the frame counts, drawing nothing (a new run, tests).
void ResetReadout();
// Key m: switches the lines on (drawn at once over the picture on screen,
// with the figures `now` of what it shows) or off (the covered pixels put
// back), and flips.
void ToggleReadout(const Measurements &now);
void ToggleReadout(const TwoChannelFigures &now);
// Draws the lines for `m` when they are on; does not flip.
void DrawReadout(const Measurements &m);
void DrawReadout(const TwoChannelFigures &f);

// The frame shown, whose rate and channels the time scale states (the
// start timebase's, one channel, until the first; ResetReadout() again).
void SetReadoutFrame(const Frame &shown);
// "1.515 ms/div at x1   66000 samples/s"; of two channels "... 33000
// samples/s a channel (A0 and A2 alternate)". The zoom is ZOOM's.
std::string ReadoutScaleText();

// With a device that checks its frames, the line goes on with the good
// frames a second and the bad and lost frames counted; null (the start,
// any other device) leaves them out. Drawn with the next drawing.
void SetReadoutFrameCounts(const FrameCounts *counts);

// The line itself (UTF-8): frequency, Vpp, Vmin, Vmax, mean and RMS, "—"
// for a figure that cannot be made; then the frame counts when set.
std::string ReadoutText(const Measurements &m);
// Of two channels, shorter to fit the same strip: "A0 1 kHz 2.00 Vpp
// mean 2.50 RMS 2.69 V", the same of A2, then "A2-A0" with A2's delay
// (negative when it comes first) and its phase (positive when it leads),
// then the frame counts when set.
std::string ReadoutText(const TwoChannelFigures &f);

// The second line: "period 1.939 ms   duty 50.0 %   rise 12.12 µs   fall
// 12.12 µs", "—" for each figure that cannot be made; of two channels each
// channel's group, "A0 period 1 ms duty 25.0 % rise 12.12 µs fall 12.12
// µs", then A2's. Times in µs below a millisecond, in ms from one.
std::string ReadoutTimingText(const Measurements &m);
std::string ReadoutTimingText(const TwoChannelFigures &f);

#endif
