// SPDX-License-Identifier: GPL-3.0-or-later
// measure.h - the figures of one frame: frequency, period, levels, mean, RMS,
// duty cycle, rise and fall time; and of a frame of two channels, the
// second's delay and phase against the first.
//
// Pure functions over raw device counts (0..255): no SDL, no globals. The
// caller passes the counts, the reference count that stands for 3.3 V (the
// one the scope divides by) and the sample rate of the frame. Volts are on
// the scope's scale, count * 3.3 / reference. A figure that cannot be made is
// NaN: the frequency and period of a DC level, of noise, or of a frame that
// holds less than one whole period; every figure of an empty frame or of a
// reference that is not positive.
#ifndef OSCI_MEASURE_H
#define OSCI_MEASURE_H

#include <cstdint>
#include <limits>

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

// Volts of one count on the scope's scale; NaN for a reference <= 0.
double CountToVolts(int count, int reference);

// The figures of counts[0..n-1] sampled at rate_sps samples per second.
Measurements Measure(const uint8_t *counts, int n, int reference, double rate_sps);

// How far channel b runs behind channel a: the time from a's rising
// crossing of its mean to b's nearest one, within half of a's period
// either way (negative when b comes first), and the phase that makes, in
// degrees of a's period, positive when b leads (-360 * delay / period, so
// that b = sin(wt + 90 deg) against a = sin(wt) reads +90). Both are NaN
// when either channel is a level, noise or less than one period, when a's
// period cannot be told, or when b's differs from it by more than a fifth.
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
