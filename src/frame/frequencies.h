// SPDX-License-Identifier: GPL-3.0-or-later
// frequencies.h - the magnitude spectrum of one channel of a frame, in dBV.
//
// ChannelSpectrum() windows a channel's samples (in volts on the scope's
// scale, count * 3.3 / reference) with a Hann window, transforms them with
// FFTW and gives one bin per k = 0..n/2 at k * rate / n, as the RMS volts of
// the component there and in dBV (0 dBV = 1 V RMS). The window's coherent
// gain is taken out: a sine of amplitude A reads 20 log10(A / sqrt 2) at its
// peak bin, 1.42 dB lower at worst when it falls half-way between two bins.
// A DC level of V reads 20 log10(V) at bin 0 and 3 dB less at bin 1, the
// window's own spread of the 0 Hz line; nothing beyond.
// StrongestComponent() and ComponentNear() find a line beyond that spread
// with its frequency interpolated between the bins and its level corrected
// for where it fell between them. SpectrumCsv() makes the text of the
// spectrum's CSV file; the caller writes it.
//
// FFTW's plans are made once per length and kept (ForgetSpectrumPlans()
// frees them). FFTW's planner is not thread-safe, and neither is the cache:
// call these from one thread, as the program does.
#ifndef OSCI_SPECTRUM_H
#define OSCI_SPECTRUM_H

#include <string>
#include <vector>

#include "frame.h"
#include "measure.h"

// The level written for a bin whose RMS volts are below 10^(floor / 20),
// among them an exact zero (a flat line's bins beyond 1, a frame of all
// zeros): a figure far below anything 8-bit counts can show (one count of a
// 3.3 V scale is about -38 dBV), not minus infinity.
constexpr double kSpectrumFloorDbv = -200.0;

// The bins lying in the 0 Hz line's spread (0, 1 and, for margin, 2), which
// the search for the strongest component passes over.
constexpr int kSpectrumDcBins = 3;

struct Spectrum {
    int length = 0;      // samples transformed
    double bin_hz = 0;   // rate / length: bin k is at k * bin_hz
    std::vector<double> rms_v; // length / 2 + 1 bins, from 0 Hz up
    std::vector<double> dbv;   // the same in dBV, kSpectrumFloorDbv at least
};

// A spectral line: its bin, its frequency between bins and its level with
// the window's scalloping taken out. found is false when there is no line:
// a spectrum too short to hold one beyond the DC bins, or all at the floor.
struct SpectrumPeak {
    bool found = false;
    int bin = 0;
    double frequency_hz = 0;
    double dbv = kSpectrumFloorDbv;
};

// The spectrum of volts[0..n-1] taken at rate_sps. Empty (length 0, no bins)
// for n < 2 or a rate that is not positive.
Spectrum VoltsSpectrum(const double *volts, int n, double rate_sps);

// Channel c (0 for A0, 1 for A2) of a frame: its ChannelLength() samples at
// its ChannelRate(). Empty for a channel the frame does not have or a
// reference that is not positive.
Spectrum ChannelSpectrum(const Frame &f, int channel, const VoltScale &scale);

// Every channel's spectrum, A0 first.
std::vector<Spectrum> FrameSpectra(const Frame &f, const VoltScale &scale);

// The strongest line beyond the DC bins.
SpectrumPeak StrongestComponent(const Spectrum &s);

// The strongest line within two bins of frequency_hz (a harmonic's, say),
// beyond the DC bins.
SpectrumPeak ComponentNear(const Spectrum &s, double frequency_hz);

// The CSV text: comment lines "# key: value" (sample_rate_sps, window,
// samples, bins, bin_hz, channels, dbv), then the header "frequency_hz,dbv"
// for one spectrum, with two "frequency_hz,dbv_a0,dbv_a2", then one row a bin of the first from 0 Hz
// up ("nan" where the second has no such bin). Empty for no spectrum or
// more than two.
std::string SpectrumCsv(const std::vector<Spectrum> &channels);

// The plans made since the start or the last ForgetSpectrumPlans(): one per
// length, however many spectra were taken.
int SpectrumPlansMade();
void ForgetSpectrumPlans();

#endif
