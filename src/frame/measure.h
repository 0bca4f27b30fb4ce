// SPDX-License-Identifier: GPL-3.0-or-later
// measure.h - the figures of one frame: frequency, period, levels, mean, RMS,
// duty cycle, rise and fall time; and of a frame of two channels, the
// second's delay and phase against the first.
//
// Pure functions over raw device counts (0..255): no SDL, no globals. The
// caller passes the counts, the scale of volts (VoltScale, below: the
// reference count that stands for 3.3 V, an int from a basic device) and
// the sample rate of the frame. Volts are (count + offset) * 3.3 /
// reference; a span (Vpp) is counts * 3.3 / reference. A figure that cannot be made is
// NaN: the frequency and period of a DC level, of noise, or of a frame that
// holds less than one whole period; every figure of an empty frame or of a
// reference that is not positive.
#ifndef OSCI_MEASURE_H
#define OSCI_MEASURE_H

#include <cstdint>
#include <limits>

// How counts become volts. A basic device gives the reference as a whole
// count and samples whose rounding is not known: volts = count * 3.3 /
// count, the scope's own scale (an int converts to that). Our firmware's
// reference is the mean of ten-bit readings in counts of a sample, and its
// samples are floors, each standing for an input half a count above it:
// reference 168.875 and offset 0.5.
struct VoltScale {
    double reference = 0; // counts that stand for 3.3 V; not positive: no volts
    double offset = 0;    // counts added to a level before it is scaled
    VoltScale() = default;
    VoltScale(int count) : reference(count) {}
    VoltScale(double counts, double level_offset) : reference(counts), offset(level_offset) {}
    bool Valid() const { return reference > 0; }
};

// The level of a count, and the volts of a span of counts; NaN without a
// valid scale.
double LevelVolts(double count, const VoltScale &scale);
double SpanVolts(double counts, const VoltScale &scale);
// A trigger's level: the count nearest `volts` that a sample reaches as its
// input crosses `volts`, round(volts * reference / 3.3), not clamped; 0
// without a scale. The offset does not enter: a floor reaches count L as
// its input reaches L counts. ThresholdVolts() is the way back.
long VoltsToCount(double volts, const VoltScale &scale);
double ThresholdVolts(int count, const VoltScale &scale);

struct Measurements {
    double frequency_hz;
    double period_ms;
    double vpp_v;
    double vmin_v;
    double vmax_v;
    double mean_v;
    double rms_v; // of the whole signal, its DC part included
    // Those below came later: a brace list of the seven above leaves them
    // NaN, figures that cannot be made.
    //
    // The share of each whole period spent above the middle of the span,
    // between the same rising crossings as the period and the falling
    // crossings between them; NaN with the period.
    double duty_cycle_percent = std::numeric_limits<double>::quiet_NaN();
    // The mean time of the frame's whole edges from 10 % to 90 % of the
    // span (rise) and back (fall), each edge from the signal's last
    // crossing of the one level to its first of the other, interpolated
    // between samples. NaN without one whole edge, for a level, and for
    // edges at random (noise: more than one edge, their spacings not one
    // period). An edge faster than a sample reads as 0.8 to 1.6 of a
    // sample's time, what the samples can show; a slow one is known to
    // within the time it takes to move by one count.
    double rise_time_s = std::numeric_limits<double>::quiet_NaN();
    double fall_time_s = std::numeric_limits<double>::quiet_NaN();
};

// Volts of one count (its level); NaN without a valid scale.
double CountToVolts(int count, const VoltScale &scale);

// The figures of counts[0..n-1] sampled at rate_sps samples per second.
Measurements Measure(const uint8_t *counts, int n, const VoltScale &scale, double rate_sps);

// How far channel b's fundamental runs behind channel a's, within half of
// a's period either way (negative when b comes first), and the phase that
// makes, in degrees, positive when b leads (-360 * delay / period, so that
// b = sin(wt + 90 deg) against a = sin(wt) reads +90). Each channel's
// fundamental is a least-squares sine at a's frequency, which is fitted
// too: crossings of the mean would carry each sample's rounding and the
// harmonics' shift of the edges into the figure. Both are NaN when either
// channel is a level, noise or less than one period, when a's period
// cannot be told, or when b's differs from it by more than a fifth.
struct ChannelDelay {
    double delay_s;
    double phase_deg;
};
// a[0..n-1] and b[0..n-1] sampled at rate_sps each; b's sample k taken
// b_lag_samples of a sample after a's (0.5 when the two alternate on one
// converter, as a frame of two channels does).
ChannelDelay MeasureDelay(const uint8_t *a, const uint8_t *b, int n, double rate_sps,
                          double b_lag_samples);

#endif
