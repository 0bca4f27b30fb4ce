// SPDX-License-Identifier: GPL-3.0-or-later
// frequencies.cpp - a channel's Hann-windowed magnitude spectrum through FFTW.
#include "frequencies.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

#include "csv.h"
#include "measure.h"

namespace {

const double kPi = 3.14159265358979323846;

// One length's plan with the buffers it was made on, and its window.
struct Plan {
    int n = 0;
    double *in = nullptr;
    fftw_complex *out = nullptr;
    fftw_plan plan = nullptr;
    std::vector<double> window;
    double window_sum = 0; // the coherent gain times n
};

// The plans made so far: a frame gives 800 samples of one channel or 400 of
// two, so this holds one or two.
struct SpectrumPlans {
    std::vector<Plan> plans;
    int made = 0;

    void Reset()
    {
        for (Plan &p : plans) {
            fftw_destroy_plan(p.plan);
            fftw_free(p.in);
            fftw_free(p.out);
        }
        plans.clear();
        made = 0;
    }
    ~SpectrumPlans() { Reset(); }
};

SpectrumPlans g_plans;

Plan &PlanFor(int n)
{
    for (Plan &p : g_plans.plans)
        if (p.n == n)
            return p;
    Plan p;
    p.n = n;
    p.in = fftw_alloc_real(n);
    p.out = fftw_alloc_complex(n / 2 + 1);
    // FFTW_ESTIMATE: planning takes microseconds and touches no buffer; a
    // measured plan would save little on a length this short and would make
    // the first spectrum wait while FFTW times its candidates.
    p.plan = fftw_plan_dft_r2c_1d(n, p.in, p.out, FFTW_ESTIMATE);
    // The periodic Hann window, 0.5 - 0.5 cos(2 pi i / n): its transform is
    // three lines exactly one bin apart, so a DC level spreads into bins 0
    // and 1 alone, and its main lobe has the closed form the interpolation
    // below relies on. Its sum is n / 2.
    p.window.resize(n);
    p.window_sum = 0;
    for (int i = 0; i < n; ++i) {
        p.window[i] = 0.5 - 0.5 * std::cos(2 * kPi * i / n);
        p.window_sum += p.window[i];
    }
    g_plans.plans.push_back(p);
    ++g_plans.made;
    return g_plans.plans.back();
}

double Dbv(double rms_v)
{
    static const double kFloorV = std::pow(10.0, kSpectrumFloorDbv / 20);
    return rms_v > kFloorV ? 20 * std::log10(rms_v) : kSpectrumFloorDbv;
}

// Bins 0 and n/2 (n even) hold a component whose RMS is |X| / sum(w); any
// other holds half of a sine's two lines, so its RMS is sqrt 2 |X| / sum(w).
bool EdgeBin(const Spectrum &s, int k)
{
    return k == 0 || (s.length % 2 == 0 && k == s.length / 2);
}

// |X[k]| on one scale for every bin, as the window's kernel sees it.
double Magnitude(const Spectrum &s, int k)
{
    return EdgeBin(s, k) ? s.rms_v[k] * std::sqrt(2.0) : s.rms_v[k];
}

// The Hann window's main lobe at d bins from its line, relative to its
// peak: sinc(d) / (1 - d^2), for n large against 1.
double HannLobe(double d)
{
    if (d < 1e-9)
        return 1.0;
    return std::sin(kPi * d) / (kPi * d * (1 - d * d));
}

// The strongest bin of [lo, hi], interpolated.
//
// A line at k + d bins (0 <= d <= 1/2, k its strongest bin) gives, from the
// lobe above, |X[k+1]| / |X[k]| = r = (1 + d) / (2 - d), so d = (2r - 1) /
// (1 + r) from the larger neighbour's ratio. For a clean line this is exact
// but for the lobe's 1/n^2 terms, the mirror line at minus the frequency and
// the counts' quantisation: an 8-bit sine of 102 counts peak to peak is
// found within 0.003 bin anywhere in the band, far inside the tenth of a bin
// asked of it.
// A parabola through the three levels in dB, the usual alternative, is
// biased by up to 0.02 bin with this window, and its height is no closed
// form of the window's lobe. Here the level is the peak bin's over the
// lobe's value at the same d, which takes out the up to 1.42 dB that a line
// between two bins loses (to within 0.05 dB).
SpectrumPeak PeakIn(const Spectrum &s, int lo, int hi)
{
    SpectrumPeak p;
    const int bins = static_cast<int>(s.rms_v.size());
    lo = std::max(lo, kSpectrumDcBins);
    hi = std::min(hi, bins - 1);
    if (lo > hi)
        return p;
    int k = lo;
    for (int i = lo + 1; i <= hi; ++i)
        if (s.rms_v[i] > s.rms_v[k])
            k = i;
    if (s.dbv[k] <= kSpectrumFloorDbv)
        return p;
    const double peak = Magnitude(s, k);
    const double left = Magnitude(s, k - 1);
    const double right = k + 1 < bins ? Magnitude(s, k + 1) : 0.0;
    const double r = std::max(left, right) / peak;
    const double d = std::clamp((2 * r - 1) / (1 + r), 0.0, 0.5);
    p.found = true;
    p.bin = k;
    p.frequency_hz = (k + (right >= left ? d : -d)) * s.bin_hz;
    p.dbv = Dbv(s.rms_v[k] / HannLobe(d));
    return p;
}

} // namespace

Spectrum VoltsSpectrum(const double *volts, int n, double rate_sps)
{
    Spectrum s;
    if (n < 2 || !(rate_sps > 0))
        return s;
    Plan &p = PlanFor(n);
    for (int i = 0; i < n; ++i)
        p.in[i] = volts[i] * p.window[i];
    fftw_execute(p.plan);
    s.length = n;
    s.bin_hz = rate_sps / n;
    const int bins = n / 2 + 1;
    s.rms_v.resize(bins);
    s.dbv.resize(bins);
    for (int k = 0; k < bins; ++k) {
        double mag = std::hypot(p.out[k][0], p.out[k][1]) / p.window_sum;
        s.rms_v[k] = EdgeBin(s, k) ? mag : mag * std::sqrt(2.0);
        s.dbv[k] = Dbv(s.rms_v[k]);
    }
    return s;
}

Spectrum ChannelSpectrum(const Frame &f, int channel, const VoltScale &scale)
{
    if (!f.Valid() || channel < 0 || channel >= f.ChannelCount() || !scale.Valid())
        return Spectrum();
    const int n = f.ChannelLength(channel);
    const uint8_t *counts = f.ChannelSamples(channel);
    std::vector<double> volts(n);
    for (int k = 0; k < n; ++k)
        volts[k] = CountToVolts(counts[k], scale);
    return VoltsSpectrum(volts.data(), n, f.ChannelRate(channel));
}

std::vector<Spectrum> FrameSpectra(const Frame &f, const VoltScale &scale)
{
    std::vector<Spectrum> out;
    for (int c = 0; f.Valid() && c < f.ChannelCount(); ++c)
        out.push_back(ChannelSpectrum(f, c, scale));
    return out;
}

SpectrumPeak StrongestComponent(const Spectrum &s)
{
    return PeakIn(s, kSpectrumDcBins, static_cast<int>(s.rms_v.size()) - 1);
}

SpectrumPeak ComponentNear(const Spectrum &s, double frequency_hz)
{
    if (!(s.bin_hz > 0) || !std::isfinite(frequency_hz))
        return SpectrumPeak();
    const double at = frequency_hz / s.bin_hz;
    if (at < -2 || at > s.length)
        return SpectrumPeak();
    const int centre = static_cast<int>(std::lround(at));
    return PeakIn(s, centre - 2, centre + 2);
}

std::string SpectrumCsv(const std::vector<Spectrum> &channels)
{
    if (channels.empty() || channels.size() > 2)
        return "";
    const bool two = channels.size() == 2;
    const Spectrum &a0 = channels[0];
    // What a reader needs to take the rows for what they are, in the frame
    // CSV's "# key: value" form (pandas: comment='#').
    std::string out;
    out += "# sample_rate_sps: " + CsvNumber(a0.bin_hz * a0.length, "%.0f") + "\n";
    out += "# window: hann\n";
    out += "# samples: " + std::to_string(a0.length) + "\n";
    out += "# bins: " + std::to_string(a0.dbv.size()) + "\n";
    out += "# bin_hz: " + CsvNumber(a0.bin_hz, "%.3f") + "\n";
    out += "# channels: " + std::string(two ? "A0,A2" : "A0") + "\n";
    out += "# dbv: 0 dBV is 1 V RMS\n";
    out += two ? "frequency_hz,dbv_a0,dbv_a2\n" : "frequency_hz,dbv\n";
    for (size_t k = 0; k < a0.dbv.size(); ++k) {
        out += CsvNumber(k * a0.bin_hz, "%.3f");
        out += ',';
        out += CsvNumber(a0.dbv[k], "%.2f");
        if (two) {
            out += ',';
            out += k < channels[1].dbv.size() ? CsvNumber(channels[1].dbv[k], "%.2f") : "nan";
        }
        out += '\n';
    }
    return out;
}

int SpectrumPlansMade()
{
    return g_plans.made;
}

void ForgetSpectrumPlans()
{
    g_plans.Reset();
}
