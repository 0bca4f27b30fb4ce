// SPDX-License-Identifier: GPL-3.0-or-later
// scope.h - the scope screen: the top 270 rows of the window, the graticule
// with the last frame's trace or the voltmeter's level on it.
//
// ShowFrame() takes the frame the device handed over: it becomes the scope
// model's frame (model.h), the value that is measured and saved, its
// samples go to DatosPan, and Representar(0) converts them and has the view
// in force (views/view.h) draw them. RepresentarVol() draws a
// voltmeter reading. Each of these flips; Repintado() alone does not.
//
// A frame of two channels is drawn as two traces, A0 red and A2 blue, each
// sample at its own time: A0's sample k where position 2k of a frame of one
// channel is drawn, A2's at 2k + 1 (DatosPan keeps the frame's positions).
// The XY view draws it instead as A2 against A0 in a square; a frame of
// one channel is drawn in the time view whatever the view chosen.
#ifndef OSCI_SCOPE_H
#define OSCI_SCOPE_H

#include <cstdint>

#include "frame.h"
#include "measure.h"
#include "readout.h"

void Repintado();                 // white area and graticule; no flip
void Representar(int flag);       // flag 0: convert fresh samples first; flips
void RepresentarVol(int value);   // voltmeter reading 0..255; flips
void ShowFrame(const Frame &f);
// The frame last handed to the screen, as it came (its counts, timebase
// and trigger; the mean while averaging); null before the first.
const Frame *ShownFrame();
// A voltmeter reading from the device: RepresentarVol() of a fresh count.
void ShowReading(int count);
// The device is gone: what the area shows is its last, and is drawn again
// with a label that says so ("old trace: the device is lost", grey on
// white at kOldLabelX, kOldLabelY, under the trace; kOldLabelSpectrumY in
// the spectrum view) until ShowFrame() or ShowReading() brings something
// new.
void MarkShownOld();
bool ShownOld();
constexpr int kOldLabelX = 36, kOldLabelY = 245, kOldLabelSpectrumY = 254;
constexpr int kOldLabelR = 90, kOldLabelG = 90, kOldLabelB = 90;
// Nothing shown yet: no frame, no reading, the bare graticule to redraw.
void ForgetShownFrame();
// Draws the scope area again as it was last shown: the graticule alone, the
// last trace (its stored heights) or the last voltmeter level; flips.
void RedrawScope();
// The voltmeter count last shown by RepresentarVol, -1 before the first.
int ShownVoltCount();

// For the views: the label of a picture from a device that has gone, in
// the time view's place or the spectrum's (no flip); the measurement line
// of the frame shown, both channels' for a frame of two, while it is on.
void DrawOldLabel(bool level, bool spectrum = false);
void DrawFrameReadout();

// The XY view chosen (off at start; the spectrum view gives way to it);
// SetXyView() draws the area again.
bool XyViewOn();
void SetXyView(bool on);

// Whether the frame last shown has two channels.
bool TwoChannelsShown();
// Whether the area shows a frame now (not the voltmeter's level, not the
// bare graticule).
bool FrameShown();

// The figures of the last frame received (all NaN before the first; A0's
// of a frame of two channels) and of the last voltmeter reading shown (one
// sample), on the scope's scale.
Measurements MeasureLastFrame();
// Of a frame of two channels, both channels' and A2's delay against A0
// (all NaN for any other frame).
TwoChannelFigures MeasureLastFrameChannels();
Measurements MeasureLastReading();
// Of these, the one for the mode in force: the reading in voltmeter mode,
// the frame otherwise.
Measurements MeasureForMode();
// The key m: the measurement line on or off with the figures of what is
// shown, the two channels' line for a frame of two.
void ToggleReadoutForMode();

#endif
