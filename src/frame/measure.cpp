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
// between two channels tells a period by the same edges at each one's mean
// and takes its figure from a sine fitted to each channel.
//
// Rise and fall times need levels of their own, 10 % and 90 % of the span,
// which are their own hysteresis: an edge is armed at one level and ends
// at the other, so that noise on either plateau makes no second edge.
#include "measure.h"

#include <cmath>
#include <limits>
#include <utility>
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


// A sine c + r * cos(omega * t + phase), t in samples.
struct Sine {
    double r, phase, c;
};

// Solves the n x n system m * x = v (m row-major, both overwritten) by
// elimination with the largest pivot; false when it is singular.
bool Solve(double *m, double *v, int n)
{
    for (int col = 0; col < n; ++col) {
        int best = col;
        for (int row = col + 1; row < n; ++row)
            if (std::fabs(m[row * n + col]) > std::fabs(m[best * n + col]))
                best = row;
        if (!(std::fabs(m[best * n + col]) > 1e-12))
            return false;
        if (best != col) {
            for (int k = 0; k < n; ++k)
                std::swap(m[col * n + k], m[best * n + k]);
            std::swap(v[col], v[best]);
        }
        for (int row = 0; row < n; ++row) {
            if (row == col)
                continue;
            const double f = m[row * n + col] / m[col * n + col];
            for (int k = col; k < n; ++k)
                m[row * n + k] -= f * m[col * n + k];
            v[row] -= f * v[col];
        }
    }
    for (int k = 0; k < n; ++k)
        v[k] /= m[k * n + k];
    return true;
}

// The least-squares c + p * cos(omega t) + q * sin(omega t) through
// counts[k] at t = t0 + k, as a Sine.
bool FitSine(const uint8_t *counts, int n, double t0, double omega, Sine *out)
{
    double m[9] = {}, v[3] = {};
    for (int k = 0; k < n; ++k) {
        const double t = t0 + k, basis[3] = {std::cos(omega * t), std::sin(omega * t), 1.0};
        for (int i = 0; i < 3; ++i) {
            v[i] += basis[i] * counts[k];
            for (int j = 0; j < 3; ++j)
                m[i * 3 + j] += basis[i] * basis[j];
        }
    }
    if (!Solve(m, v, 3))
        return false;
    // p cos + q sin = r cos(omega t + phase) with p = r cos phase, q = -r sin phase.
    out->r = std::hypot(v[0], v[1]);
    out->phase = std::atan2(-v[1], v[0]);
    out->c = v[2];
    return out->r > 0;
}

// The four-parameter fit: from *omega (which the crossings give to a few
// parts in a thousand), Gauss-Newton steps on the frequency with the sine
// refitted at each, until the step is far below what the phase needs.
bool FitFrequency(const uint8_t *counts, int n, double t0, double *omega, Sine *out)
{
    const double first = *omega;
    double w = first;
    // The frequency step needs the sine's own coefficients: fit at w, then
    // take the residual's component along the derivative by omega.
    for (int step = 0; step < 8; ++step) {
        Sine s;
        if (!FitSine(counts, n, t0, w, &s))
            return false;
        const double p = s.r * std::cos(s.phase), q = -s.r * std::sin(s.phase);
        double m[16] = {}, v[4] = {};
        for (int k = 0; k < n; ++k) {
            const double t = t0 + k, cw = std::cos(w * t), sw = std::sin(w * t);
            const double model = s.c + p * cw + q * sw;
            const double basis[4] = {cw, sw, 1.0, t * (-p * sw + q * cw)};
            const double residual = counts[k] - model;
            for (int i = 0; i < 4; ++i) {
                v[i] += basis[i] * residual;
                for (int j = 0; j < 4; ++j)
                    m[i * 4 + j] += basis[i] * basis[j];
            }
        }
        if (!Solve(m, v, 4))
            return false;
        w += v[3];
        // A step that runs off (a frame that is not a sine at all) keeps
        // the crossings' frequency.
        if (!(std::fabs(w - first) < first * kPeriodTolerance)) {
            w = first;
            break;
        }
        if (std::fabs(v[3]) < 1e-9 * w)
            break;
    }
    *omega = w;
    return FitSine(counts, n, t0, w, out);
}

} // namespace

double LevelVolts(double count, const VoltScale &scale)
{
    if (!scale.Valid())
        return kNaN;
    return (count + scale.offset) * kReferenceVolts / scale.reference;
}

double SpanVolts(double counts, const VoltScale &scale)
{
    if (!scale.Valid())
        return kNaN;
    return counts * kReferenceVolts / scale.reference;
}

long VoltsToCount(double volts, const VoltScale &scale)
{
    if (!scale.Valid() || !std::isfinite(volts))
        return 0;
    return std::lround(volts * scale.reference / kReferenceVolts);
}

double ThresholdVolts(int count, const VoltScale &scale)
{
    return SpanVolts(count, scale);
}

double CountToVolts(int count, const VoltScale &scale)
{
    return LevelVolts(count, scale);
}

Measurements Measure(const uint8_t *counts, int n, const VoltScale &scale, double rate_sps)
{
    Measurements m = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
    if (counts == nullptr || n <= 0 || !scale.Valid())
        return m;
    int lo = 255, hi = 0;
    double sum = 0, squares = 0;
    const double o = scale.offset;
    for (int k = 0; k < n; ++k) {
        int c = counts[k];
        lo = c < lo ? c : lo;
        hi = c > hi ? c : hi;
        sum += c;
        squares += (c + o) * (c + o);
    }
    m.vmin_v = LevelVolts(lo, scale);
    m.vmax_v = LevelVolts(hi, scale);
    m.vpp_v = SpanVolts(hi - lo, scale);
    m.mean_v = LevelVolts(sum / n, scale);
    m.rms_v = SpanVolts(std::sqrt(squares / n), scale);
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
    // The crossings only tell whether there is one period to speak of and
    // give the fit its first frequency; the figures come from the fit.
    const std::vector<double> ea = MeanCrossings(a, n), eb = MeanCrossings(b, n);
    const double period = MeanSpacing(ea);
    if (std::isnan(period) || eb.empty())
        return d;
    const double period_b = MeanSpacing(eb);
    if (eb.size() >= 2 && (std::isnan(period_b) || std::fabs(period_b - period) > period * kPeriodTolerance))
        return d;
    // Times from the frame's middle, where the fitted frequency's error
    // moves the phases least; b's samples at their own times.
    const double middle = (n - 1) / 2.0;
    double omega = 2 * M_PI / period;
    Sine fa;
    if (!FitFrequency(a, n, -middle, &omega, &fa))
        return d;
    Sine fb;
    if (!FitSine(b, n, -middle + b_lag_samples, omega, &fb))
        return d;
    double lead = fb.phase - fa.phase;
    lead = std::remainder(lead, 2 * M_PI); // -pi .. pi
    const double period_fit = 2 * M_PI / omega;
    d.phase_deg = lead * 180 / M_PI;
    d.delay_s = -lead / (2 * M_PI) * period_fit / rate_sps;
    return d;
}
