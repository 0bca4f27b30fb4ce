// SPDX-License-Identifier: GPL-3.0-or-later
// measure.cpp - frame figures from raw counts.
//
// The frequency comes from rising edges found with hysteresis: a sample at or
// below a quarter of the frame's span arms the detector, one at or above
// three quarters fires it, so noise around the middle cannot fake edges. The
// edge's time is where the signal last crossed the middle going up,
// interpolated between the two samples around it, which keeps the period
// exact to a fraction of a sample for slow and for steep edges alike. The
// duty cycle takes the falling edges found alike between them. The delay
// between two channels takes the same edges at each one's mean.
//
// Rise and fall times need levels of their own, 10 % and 90 % of the span,
// which are their own hysteresis: an edge is armed at one level and ends
// at the other, so that noise on either plateau makes no second edge.
#include "measure.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kReferenceVolts = 3.3;

// Below this span (about 0.16 V at the nominal reference) a frame is a level
// with some noise on it, not a signal with a frequency.
const int kMinSpanCounts = 8;

// Every period between two edges must lie within this share of their mean
// (or within kSlackSamples, for periods of a few samples): anything else is
// noise or a signal without a period, whose frequency would be a made-up
// figure.
const double kPeriodTolerance = 0.2;
const double kSlackSamples = 1.5;

// The rising edges: each where the signal last went up through `level`
// before a sample at or above `high` that follows one at or below `low`.
std::vector<double> RisingEdges(const uint8_t *c, int n, double low, double high, double level)
{
    std::vector<double> edges;
    enum { kUnknown, kLow, kHigh } state = kUnknown;
    double last_up = kNaN;
    for (int k = 0; k < n; ++k) {
        double v = c[k];
        if (k > 0 && c[k - 1] < level && v >= level)
            last_up = (k - 1) + (level - c[k - 1]) / (v - c[k - 1]);
        if (v <= low) {
            state = kLow;
        } else if (v >= high) {
            if (state == kLow && !std::isnan(last_up))
                edges.push_back(last_up);
            state = kHigh;
        }
    }
    return edges;
}

// The mean spacing of edges, or NaN when there are fewer than two or one
// spacing strays from it.
double MeanSpacing(const std::vector<double> &edges)
{
    if (edges.size() < 2)
        return kNaN;
    const double period = (edges.back() - edges.front()) / static_cast<double>(edges.size() - 1);
    const double allowed = std::fmax(period * kPeriodTolerance, kSlackSamples);
    for (size_t e = 1; e < edges.size(); ++e)
        if (std::fabs(edges[e] - edges[e - 1] - period) > allowed)
            return kNaN;
    return period;
}

// Each whole rise from `low` to `high`: from the last sample pair that went
// up through low (after one at or below it) to the first that reaches high,
// both interpolated, the time taken and when it ended, in samples.
struct Edge {
    double took, ended;
};
std::vector<Edge> Rises(const uint8_t *c, int n, double low, double high)
{
    std::vector<Edge> edges;
    bool armed = false;
    double from = kNaN;
    for (int k = 0; k < n; ++k) {
        const double v = c[k], before = k > 0 ? c[k - 1] : v;
        if (v <= low) {
            armed = true;
            from = kNaN;
        } else if (armed && before <= low) {
            from = (k - 1) + (low - before) / (v - before);
        }
        if (armed && v >= high && !std::isnan(from)) {
            const double to = (k - 1) + (high - before) / (v - before);
            edges.push_back({to - from, to});
            armed = false;
        }
    }
    return edges;
}

// The mean time the edges took, in samples: NaN without one, or when there
// are several whose ends do not come one period apart (noise that
// happened to span the levels).
double MeanEdgeTime(const std::vector<Edge> &edges)
{
    if (edges.empty())
        return kNaN;
    std::vector<double> ends;
    double sum = 0;
    for (const Edge &e : edges) {
        ends.push_back(e.ended);
        sum += e.took;
    }
    if (ends.size() >= 2 && std::isnan(MeanSpacing(ends)))
        return kNaN;
    return sum / static_cast<double>(edges.size());
}

// The figures in time of a frame whose counts span lo..hi, into *m:
// frequency, period and duty cycle from the edges at the middle, rise and
// fall time from those at 10 % and 90 %.
void Timing(const uint8_t *c, int n, int lo, int hi, double rate_sps, Measurements *m)
{
    const double span = hi - lo;
    const double low = lo + span / 4, high = lo + span * 3 / 4, mid = lo + span / 2;
    // Falling edges are the rising ones of the counts upside down.
    std::vector<uint8_t> flipped(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        flipped[k] = static_cast<uint8_t>(255 - c[k]);
    const std::vector<double> rises = RisingEdges(c, n, low, high, mid);
    const double period = MeanSpacing(rises);
    if (!std::isnan(period)) {
        m->frequency_hz = rate_sps / period;
        m->period_ms = 1000.0 * period / rate_sps;
        // Each whole period's first falling edge; a period without one
        // leaves no duty cycle.
        const std::vector<double> falls =
            RisingEdges(flipped.data(), n, 255 - high, 255 - low, 255 - mid);
        double high_time = 0;
        size_t f = 0;
        bool whole = true;
        for (size_t r = 0; r + 1 < rises.size() && whole; ++r) {
            while (f < falls.size() && falls[f] <= rises[r])
                ++f;
            whole = f < falls.size() && falls[f] < rises[r + 1];
            if (whole)
                high_time += falls[f] - rises[r];
        }
        if (whole)
            m->duty_cycle_percent = 100.0 * high_time / (rises.back() - rises.front());
    }
    const double ten = lo + span / 10, ninety = lo + span * 9 / 10;
    const double rise = MeanEdgeTime(Rises(c, n, ten, ninety));
    const double fall = MeanEdgeTime(Rises(flipped.data(), n, 255 - ninety, 255 - ten));
    m->rise_time_s = rise / rate_sps;
    m->fall_time_s = fall / rate_sps;
}

// One channel's rising crossings of its mean. The hysteresis band keeps a
// quarter of the span on either side of the middle, widened to hold the
// mean itself, so that a pulse train whose mean lies outside the band
// still crosses it between arming and firing. Empty for a level.
std::vector<double> MeanCrossings(const uint8_t *c, int n)
{
    int lo = 255, hi = 0;
    double sum = 0;
    for (int k = 0; k < n; ++k) {
        lo = c[k] < lo ? c[k] : lo;
        hi = c[k] > hi ? c[k] : hi;
        sum += c[k];
    }
    if (hi - lo < kMinSpanCounts)
        return {};
    const double span = hi - lo, mean = sum / n;
    return RisingEdges(c, n, std::fmin(lo + span / 4, mean), std::fmax(lo + span * 3 / 4, mean),
                       mean);
}

} // namespace

double CountToVolts(int count, int reference)
{
    if (reference <= 0)
        return kNaN;
    return count * kReferenceVolts / reference;
}

Measurements Measure(const uint8_t *counts, int n, int reference, double rate_sps)
{
    Measurements m = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
    if (counts == nullptr || n <= 0 || reference <= 0)
        return m;
    int lo = 255, hi = 0;
    double sum = 0, squares = 0;
    for (int k = 0; k < n; ++k) {
        int c = counts[k];
        lo = c < lo ? c : lo;
        hi = c > hi ? c : hi;
        sum += c;
        squares += static_cast<double>(c) * c;
    }
    m.vmin_v = CountToVolts(lo, reference);
    m.vmax_v = CountToVolts(hi, reference);
    m.vpp_v = CountToVolts(hi - lo, reference);
    m.mean_v = sum / n * kReferenceVolts / reference;
    m.rms_v = std::sqrt(squares / n) * kReferenceVolts / reference;
    if (hi - lo >= kMinSpanCounts && rate_sps > 0)
        Timing(counts, n, lo, hi, rate_sps, &m);
    return m;
}

ChannelDelay MeasureDelay(const uint8_t *a, const uint8_t *b, int n, double rate_sps,
                          double b_lag_samples)
{
    ChannelDelay d = {kNaN, kNaN};
    if (a == nullptr || b == nullptr || n <= 0 || !(rate_sps > 0))
        return d;
    const std::vector<double> ea = MeanCrossings(a, n), eb = MeanCrossings(b, n);
    const double period = MeanSpacing(ea);
    if (std::isnan(period) || eb.empty())
        return d;
    const double period_b = MeanSpacing(eb);
    if (eb.size() >= 2 && (std::isnan(period_b) || std::fabs(period_b - period) > period * kPeriodTolerance))
        return d;
    // Each of b's crossings against a's first, as an angle of a's period:
    // their circular mean does not break where the delay wraps at half a
    // period, and it averages the crossings' rounding out.
    double sin_sum = 0, cos_sum = 0;
    for (double t : eb) {
        const double angle = 2 * M_PI * (t + b_lag_samples - ea.front()) / period;
        sin_sum += std::sin(angle);
        cos_sum += std::cos(angle);
    }
    const double angle = std::atan2(sin_sum, cos_sum); // -pi .. pi
    const double delay_samples = angle / (2 * M_PI) * period;
    d.delay_s = delay_samples / rate_sps;
    d.phase_deg = -angle * 180 / M_PI;
    return d;
}
