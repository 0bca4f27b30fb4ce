// measure.h - the figures of one frame: frequency, period, levels, mean, RMS.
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

struct Measurements {
    double frequency_hz;
    double period_ms;
    double vpp_v;
    double vmin_v;
    double vmax_v;
    double mean_v;
    double rms_v; // of the whole signal, its DC part included
};

// Volts of one count on the scope's scale; NaN for a reference <= 0.
double CountToVolts(int count, int reference);

// The figures of counts[0..n-1] sampled at rate_sps samples per second.
Measurements Measure(const uint8_t *counts, int n, int reference, double rate_sps);

#endif
