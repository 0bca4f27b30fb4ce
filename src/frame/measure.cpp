// measure.cpp - frame figures from raw counts.
//
// The frequency comes from rising edges found with hysteresis: a sample at or
// below a quarter of the frame's span arms the detector, one at or above
// three quarters fires it, so noise around the middle cannot fake edges. The
// edge's time is where the signal last crossed the middle going up,
// interpolated between the two samples around it, which keeps the period
// exact to a fraction of a sample for slow and for steep edges alike.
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

// Mean period in samples, or NaN.
double PeriodInSamples(const uint8_t *c, int n, int lo, int hi)
{
    const double span = hi - lo;
    const double low = lo + span / 4, high = lo + span * 3 / 4, mid = lo + span / 2;
    std::vector<double> edges;
    enum { kUnknown, kLow, kHigh } state = kUnknown;
    double last_up = kNaN;
    for (int k = 0; k < n; ++k) {
        double v = c[k];
        if (k > 0 && c[k - 1] < mid && v >= mid)
            last_up = (k - 1) + (mid - c[k - 1]) / (v - c[k - 1]);
        if (v <= low) {
            state = kLow;
        } else if (v >= high) {
            if (state == kLow && !std::isnan(last_up))
                edges.push_back(last_up);
            state = kHigh;
        }
    }
    if (edges.size() < 2)
        return kNaN;
    const double period = (edges.back() - edges.front()) / static_cast<double>(edges.size() - 1);
    const double allowed = std::fmax(period * kPeriodTolerance, kSlackSamples);
    for (size_t e = 1; e < edges.size(); ++e)
        if (std::fabs(edges[e] - edges[e - 1] - period) > allowed)
            return kNaN;
    return period;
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
    if (hi - lo >= kMinSpanCounts && rate_sps > 0) {
        double period = PeriodInSamples(counts, n, lo, hi);
        if (!std::isnan(period)) {
            m.frequency_hz = rate_sps / period;
            m.period_ms = 1000.0 * period / rate_sps;
        }
    }
    return m;
}
