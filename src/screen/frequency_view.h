// SPDX-License-Identifier: GPL-3.0-or-later
// frequency_view.h - the key f: the scope area shows the magnitude spectrum
// of the frame on screen instead of its trace.
//
// While the view is on, the scope's drawing calls DrawSpectrumView() with
// the frame shown (null before the first): a graticule of 10 dB a division
// from +10 dBV (row kSpecTop) down to -80 dBV (row kSpecBottom), 0 Hz at
// column kSpecLeft to half the channel's rate at kSpecRight, labelled in dB
// at the left and in kHz below, in the scope's small font; each channel's
// spectrum (frequencies.h: Hann window, dBV) in its trace's colour, A0 red and
// A2 blue, levels below -80 dBV drawn on the bottom line; and the strongest
// component of each channel with the averaging's words at the bottom right
// (DrawCornerText(), averaging.h). The frame shown is the mean when
// averaging is on, so the spectrum is that of the mean frame. Zoom, offset
// and the drawing style apply to the trace only; the trigger's markers are
// not drawn, and clicks in the area set no trigger (SpectrumViewTakesPress).
//
// The keys (analysis_keys.h) switch it with SetSpectrumView(). The
// voltmeter's level is drawn as ever whatever the view: it has no spectrum.
#ifndef OSCI_SPECTRUM_VIEW_H
#define OSCI_SPECTRUM_VIEW_H

#include <string>
#include <vector>

#include "frame.h"
#include "frequencies.h"

constexpr int kSpecLeft = 30;    // 0 Hz
constexpr int kSpecRight = 790;  // half the channel's rate
constexpr int kSpecTop = 10;     // +10 dBV
constexpr int kSpecBottom = 235; // -80 dBV
constexpr double kSpecTopDbv = 10, kSpecBottomDbv = -80;
constexpr int kSpecLabelY = 238; // the kHz labels' surfaces start here

bool SpectrumViewOn();
// The view on or off; draws nothing.
void SetSpectrumView(bool on);
// Off, as at start (ResetScreenState()); the line about clicks is said
// again.
void ResetSpectrumView();

// Draws the whole scope area for frame f (its spectra on reference count
// ref), or the bare graticule for null; does not flip.
void DrawSpectrumView(const Frame *f, const VoltScale &ref);

// A press in the scope area while the view is on: no trigger from it; the
// first one says so in one line. False while the view is off.
bool SpectrumViewTakesPress(int button);

// The column of frequency hz on an axis of 0 .. half_rate_hz, and the row
// of a level (clamped to the graticule).
int SpectrumColumn(double hz, double half_rate_hz);
int SpectrumRow(double dbv);
// The kHz between two labelled verticals for an axis of 0 .. half_rate_hz:
// 1, 2 or 5 times a power of ten, the smallest that gives at most ten.
double SpectrumStepKhz(double half_rate_hz);

// The bottom line's words: "peak 1.000 kHz -3.02 dBV", of two channels
// "A0 peak ...   A2 peak ...", "peak —" for a channel without a line.
std::string SpectrumPeakText(const std::vector<Spectrum> &spectra);

#endif
