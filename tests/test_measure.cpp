// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of frames of known values: square waves of several periods, a
// sine, a DC level, a clipped frame, noise around a level, and the cases
// where a figure cannot be made; duty cycle, rise and fall time of waves of
// known shape; the delay and phase of a second channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "measure.h"

namespace {

const int kRef = 168;
const double kRate = 66000; // "66.000 m/s"

double V(double count) { return count * 3.3 / kRef; }

std::vector<uint8_t> Frame(std::function<double(int)> f)
{
    std::vector<uint8_t> c(800);
    for (int i = 0; i < 800; ++i) {
        double v = std::round(f(i));
        c[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return c;
}

Measurements Of(const std::vector<uint8_t> &c, double rate = kRate)
{
    return Measure(c.data(), static_cast<int>(c.size()), kRef, rate);
}

TEST(Measure, SquareWavesOfSeveralPeriods)
{
    // Periods in samples, whole and fractional, down to a few samples and
    // up to two periods per frame; the phase puts edges between samples.
    for (double period : {4.5, 7.0, 33.3, 128.0, 213.7, 399.0}) {
        auto c = Frame([&](int i) { return std::fmod(i + 0.37 * period, period) < period / 2 ? 204 : 51; });
        Measurements m = Of(c);
        EXPECT_NEAR(kRate / period, m.frequency_hz, kRate / period * 0.01) << period;
        EXPECT_NEAR(1000 * period / kRate, m.period_ms, 1000 * period / kRate * 0.01) << period;
        EXPECT_DOUBLE_EQ(V(153), m.vpp_v) << period;
        EXPECT_DOUBLE_EQ(V(51), m.vmin_v) << period;
        EXPECT_DOUBLE_EQ(V(204), m.vmax_v) << period;
        double sum = 0, sq = 0;
        for (uint8_t x : c) {
            sum += x;
            sq += x * x;
        }
        EXPECT_NEAR(V(sum / 800), m.mean_v, 1e-9) << period;
        EXPECT_NEAR(V(std::sqrt(sq / 800)), m.rms_v, 1e-9) << period;
    }
}

TEST(Measure, SineAtEveryTimebaseRate)
{
    // 2 V around 2.5 V, 80.3 samples per period: the frequency follows the
    // rate the frame was taken at.
    const double a = 2.0 * kRef / 3.3, mid = 2.5 * kRef / 3.3;
    auto c = Frame([&](int i) { return mid + a * std::sin(2 * M_PI * i / 80.3); });
    for (double rate : {8880.0, 17900.0, 35500.0, 66000.0, 124000.0, 212000.0}) {
        Measurements m = Of(c, rate);
        EXPECT_NEAR(rate / 80.3, m.frequency_hz, rate / 80.3 * 0.002) << rate;
    }
    Measurements m = Of(c);
    EXPECT_NEAR(4.0, m.vpp_v, V(1.5));
    EXPECT_NEAR(0.5, m.vmin_v, V(1));
    EXPECT_NEAR(4.5, m.vmax_v, V(1));
    EXPECT_NEAR(2.5, m.mean_v, 0.03);
    EXPECT_NEAR(std::sqrt(2.5 * 2.5 + 2.0 * 2.0 / 2), m.rms_v, 0.03);
}

TEST(Measure, DcLevelHasNoFrequency)
{
    auto c = Frame([](int) { return 100; });
    Measurements m = Of(c);
    EXPECT_TRUE(std::isnan(m.frequency_hz));
    EXPECT_TRUE(std::isnan(m.period_ms));
    EXPECT_DOUBLE_EQ(0.0, m.vpp_v);
    for (double v : {m.vmin_v, m.vmax_v, m.mean_v, m.rms_v})
        EXPECT_DOUBLE_EQ(V(100), v);
}

TEST(Measure, FrameClippedAtBothEnds)
{
    // 4 V around 2.5 V leaves the 0..255 range on both sides.
    const double a = 4.0 * kRef / 3.3, mid = 2.5 * kRef / 3.3;
    auto c = Frame([&](int i) { return mid + a * std::sin(2 * M_PI * i / 150.0); });
    Measurements m = Of(c);
    EXPECT_DOUBLE_EQ(0.0, m.vmin_v);
    EXPECT_DOUBLE_EQ(V(255), m.vmax_v);
    EXPECT_DOUBLE_EQ(V(255), m.vpp_v);
    EXPECT_NEAR(kRate / 150, m.frequency_hz, kRate / 150 * 0.005);
}

TEST(Measure, NoiseAroundALevelHasLevelsButNoFrequency)
{
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / (1u << 24); // 0..1
    };
    for (double spread : {3.0, 20.0}) { // counts either side of the level
        auto c = Frame([&](int) { return 120 + spread * (2 * next() - 1); });
        Measurements m = Of(c);
        EXPECT_TRUE(std::isnan(m.frequency_hz)) << spread << ": " << m.frequency_hz;
        EXPECT_TRUE(std::isnan(m.period_ms)) << spread;
        EXPECT_NEAR(V(120), m.mean_v, V(spread / 10)) << spread;
        EXPECT_GE(m.vmin_v, V(120 - spread - 1)) << spread;
        EXPECT_LE(m.vmax_v, V(120 + spread + 1)) << spread;
        EXPECT_LE(m.vpp_v, V(2 * spread + 1)) << spread;
    }
}

TEST(Measure, FiguresThatCannotBeMade)
{
    // Less than one whole period in the frame.
    auto slow = Frame([](int i) { return 128 + 100 * std::sin(2 * M_PI * i / 1000.0); });
    Measurements m = Of(slow);
    EXPECT_TRUE(std::isnan(m.frequency_hz));
    EXPECT_NEAR(V(228), m.vmax_v, V(1));

    // One voltmeter reading: a level, no frequency.
    uint8_t one = 112;
    m = Measure(&one, 1, kRef, 0);
    EXPECT_TRUE(std::isnan(m.frequency_hz));
    EXPECT_DOUBLE_EQ(0.0, m.vpp_v);
    EXPECT_DOUBLE_EQ(V(112), m.mean_v);
    EXPECT_DOUBLE_EQ(V(112), m.rms_v);

    // No samples, or no usable reference: nothing at all.
    auto square = Frame([](int i) { return i % 100 < 50 ? 200 : 50; });
    for (Measurements none : {Measure(nullptr, 0, kRef, kRate), Measure(square.data(), 800, 0, kRate)})
        for (double v : {none.frequency_hz, none.period_ms, none.vpp_v, none.vmin_v, none.vmax_v,
                         none.mean_v, none.rms_v, none.duty_cycle_percent, none.rise_time_s,
                         none.fall_time_s})
            EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(std::isnan(Measure(square.data(), 800, kRef, 0).frequency_hz)) << "no rate";
}

// One period of a wave of known shape, phase 0..1 to counts: low for the
// share `low`, a linear rise over `rise`, high, a linear fall over `fall`
// (shares of the period; 0 is an instant edge).
std::function<double(int)> Trapezoid(double period, double phase, double rise, double high,
                                     double fall, double lo = 40, double hi = 220)
{
    return [=](int i) {
        double p = std::fmod(i / period + phase, 1.0);
        if (p < rise)
            return lo + (hi - lo) * p / rise;
        p -= rise;
        if (p < high)
            return hi;
        p -= high;
        if (p < fall)
            return hi - (hi - lo) * p / fall;
        return lo;
    };
}

TEST(Measure, DutyCycleRiseAndFallOfKnownShapes)
{
    // Times in samples at kRate. An instant edge falls between two samples,
    // one at each level: 10 % to 90 % is then 0.8 of a sample, all that the
    // samples can show. A linear ramp's 10 % to 90 % is 0.8 of it; a sine's
    // is 2 asin(0.8) / 2 pi = 0.2952 of its period.
    const double sine_edge = 2 * std::asin(0.8) / (2 * M_PI);
    struct Case {
        const char *what;
        std::function<double(int)> wave;
        double period, duty, rise, fall;
        double duty_tol, edge_tol;
    } cases[] = {
        {"square 50 %", Trapezoid(100, 0.37, 0, 0.5, 0), 100, 50, 0.8, 0.8, 0.01, 1e-9},
        {"square 25 %", Trapezoid(132, 0.61, 0, 0.25, 0), 132, 25, 0.8, 0.8, 0.01, 1e-9},
        {"pulse 10 %", Trapezoid(70, 0.25, 0, 0.1, 0), 70, 10, 0.8, 0.8, 0.01, 1e-9},
        {"square of 33.3 samples", Trapezoid(33.3, 0.1, 0, 0.5, 0), 33.3, 50, 0.8, 0.8, 0.6, 1e-9},
        // Ramps of 10 and 20 samples: the middle is crossed 5 samples into
        // the rise and 10 into the fall, high from 5 + 30 + 10 of 100.
        {"trapezoid", Trapezoid(100, 0.05, 0.1, 0.3, 0.2), 100, 45, 8, 16, 0.3, 0.3},
        // Samples on the peaks: the swing is the wave's.
        {"triangle", Trapezoid(132, 0, 0.5, 0, 0.5), 132, 50, 0.8 * 66, 0.8 * 66, 0.5, 0.2},
        // Up slowly, down at once. Its highest sample comes a sample before
        // the top: the swing is 99 samples of its ramp.
        {"sawtooth", Trapezoid(100, 0.8, 1, 0, 0), 100, 50, 0.8 * 99, 0.8, 0.6, 0.2},
        {"sine", [](int i) { return 128 + 100 * std::sin(2 * M_PI * i / 80.3); }, 80.3, 50,
         sine_edge * 80.3, sine_edge * 80.3, 0.5, 0.3},
        // 8-bit steps: a triangle of 399 samples moves 0.9 of a count a
        // sample, so that a count lasts a sample or more; its edges are
        // known to within that.
        {"slow triangle", Trapezoid(399, 0.9, 0.5, 0, 0.5), 399, 50, 0.8 * 199.5, 0.8 * 199.5, 0.5,
         1.2},
    };
    for (const Case &c : cases) {
        Measurements m = Of(Frame(c.wave));
        EXPECT_NEAR(1000 * c.period / kRate, m.period_ms, 1000 * c.period / kRate * 0.01) << c.what;
        EXPECT_NEAR(c.duty, m.duty_cycle_percent, c.duty_tol) << c.what;
        EXPECT_NEAR(c.rise / kRate, m.rise_time_s, c.edge_tol / kRate) << c.what;
        EXPECT_NEAR(c.fall / kRate, m.fall_time_s, c.edge_tol / kRate) << c.what;
    }
}

TEST(Measure, DutyCycleRiseAndFallThroughNoise)
{
    // Four counts of noise either way on a 25 % square and on a triangle:
    // noise on the plateaus makes no extra edge, and the figures move by
    // about what the noise shifts a crossing.
    uint32_t seed = 777;
    auto noise = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return 8.0 * (static_cast<double>(seed >> 8) / (1u << 24)) - 4.0;
    };
    auto square = Trapezoid(132, 0.61, 0, 0.25, 0), triangle = Trapezoid(132, 0.3, 0.5, 0, 0.5);
    Measurements s = Of(Frame([&](int i) { return square(i) + noise(); }));
    EXPECT_NEAR(1000 * 132 / kRate, s.period_ms, 0.01);
    EXPECT_NEAR(25, s.duty_cycle_percent, 0.5);
    EXPECT_NEAR(0.8 / kRate, s.rise_time_s, 0.1 / kRate);
    EXPECT_NEAR(0.8 / kRate, s.fall_time_s, 0.1 / kRate);
    Measurements t = Of(Frame([&](int i) { return triangle(i) + noise(); }));
    EXPECT_NEAR(50, t.duty_cycle_percent, 2);
    // 4 counts of noise on a slope of 2.7 counts a sample moves each end
    // by up to 1.5 samples; the frame's six edges average it down.
    EXPECT_NEAR(52.8 / kRate, t.rise_time_s, 2.0 / kRate);
    EXPECT_NEAR(52.8 / kRate, t.fall_time_s, 2.0 / kRate);
}

TEST(Measure, DutyCycleRiseAndFallThatCannotBeMade)
{
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / (1u << 24);
    };
    // One rise, of 20 samples, from 360 on.
    auto step = [](int i) { return i < 360 ? 40.0 : i < 380 ? 40 + 9.0 * (i - 360) : 220.0; };
    struct Case {
        const char *what;
        std::vector<uint8_t> c;
        double rate;
        bool rise, fall; // the one whole edge it holds
    } cases[] = {
        {"a level", Frame([](int) { return 100; }), kRate, false, false},
        {"a square of 7 counts", Frame(Trapezoid(100, 0, 0, 0.5, 0, 100, 107)), kRate, false, false},
        {"noise", Frame([&](int) { return 120 + 20 * (2 * next() - 1); }), kRate, false, false},
        {"no rate", Frame(Trapezoid(100, 0, 0, 0.5, 0)), 0, false, false},
        // A period's figures need two rising crossings; an edge's, itself.
        {"one step up", Frame(step), kRate, true, false},
        {"half a sine's period, down", Frame([](int i) { return 128 + 100 * std::sin(2 * M_PI * i / 1000.0); }),
         kRate, false, true},
    };
    for (const Case &c : cases) {
        Measurements m = Of(c.c, c.rate);
        EXPECT_TRUE(std::isnan(m.period_ms)) << c.what;
        EXPECT_TRUE(std::isnan(m.duty_cycle_percent)) << c.what << ": " << m.duty_cycle_percent;
        EXPECT_EQ(!c.rise, std::isnan(m.rise_time_s)) << c.what << ": " << m.rise_time_s;
        EXPECT_EQ(!c.fall, std::isnan(m.fall_time_s)) << c.what << ": " << m.fall_time_s;
    }
    EXPECT_NEAR(16 / kRate, Of(Frame(step)).rise_time_s, 0.3 / kRate);
}

// Two channels of 400 samples each as a frame of two channels has them: b's
// sample k taken half a sample after a's.
struct Pair {
    std::vector<uint8_t> a, b;
};
Pair Channels(std::function<double(double)> fa, std::function<double(double)> fb)
{
    Pair p{std::vector<uint8_t>(400), std::vector<uint8_t>(400)};
    for (int k = 0; k < 400; ++k) {
        p.a[k] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, fa(k)))));
        p.b[k] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, fb(k + 0.5)))));
    }
    return p;
}

TEST(MeasureDelay, SinesAndSquaresAtKnownPhases)
{
    // 1 kHz at the channel's 33000 samples/s of DIV16: 33 samples a period.
    const double rate = 33000, period = 33.0;
    struct Case {
        const char *wave;
        double b_leads_deg; // b = wave(t + phase)
    };
    const Case cases[] = {{"sine", 0},    {"sine", 90},    {"sine", -90}, {"sine", 45},
                          {"sine", 170},  {"sine", -170},  {"square", 90}, {"square", -30},
                          {"pulse", 60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.wave << " " << c.b_leads_deg);
        auto wave = [&](double t, double shift_deg) {
            double cycle = t / period + shift_deg / 360 + 10;
            double f = cycle - std::floor(cycle);
            if (std::string(c.wave) == "sine")
                return 128 + 90 * std::sin(2 * M_PI * f);
            if (std::string(c.wave) == "square")
                return f < 0.5 ? 200.0 : 40.0;
            return f < 0.2 ? 220.0 : 30.0; // a pulse train: its mean lies low
        };
        Pair p = Channels([&](double t) { return wave(t, 0); },
                          [&](double t) { return wave(t, c.b_leads_deg); });
        ChannelDelay d = MeasureDelay(p.a.data(), p.b.data(), 400, rate, 0.5);
        // A square's edge is known to within a sample on each channel,
        // which makes up to a sample, 360 / 33 degrees, between the two.
        double tolerance = std::string(c.wave) == "sine" ? 1.0 : 360 / period + 0.5;
        EXPECT_NEAR(c.b_leads_deg, d.phase_deg, tolerance);
        EXPECT_NEAR(-c.b_leads_deg / 360 * period / rate, d.delay_s, tolerance / 360 * period / rate);
    }
}

TEST(MeasureDelay, TheLagOfTheSecondChannelIsTakenOff)
{
    // The same sine on both inputs: read without the half sample, b's
    // samples would seem to come early, a lead of 360 / 33 / 2 degrees.
    auto sine = [](double t) { return 128 + 90 * std::sin(2 * M_PI * t / 33.0); };
    Pair p = Channels(sine, sine);
    EXPECT_NEAR(0, MeasureDelay(p.a.data(), p.b.data(), 400, 33000, 0.5).phase_deg, 0.5);
    EXPECT_NEAR(360 / 33.0 / 2, MeasureDelay(p.a.data(), p.b.data(), 400, 33000, 0).phase_deg, 0.5);
}

TEST(MeasureDelay, NaNWhereNoDelayCanBeMade)
{
    auto sine = [](double period) {
        return [=](double t) { return 128 + 90 * std::sin(2 * M_PI * t / period); };
    };
    auto level = [](double) { return 100.0; };
    struct Case {
        const char *what;
        Pair p;
        double rate;
    } cases[] = {
        {"a level on b", Channels(sine(33), level), 33000},
        {"a level on a", Channels(level, sine(33)), 33000},
        {"b at another frequency", Channels(sine(33), sine(50)), 33000},
        {"less than a period", Channels(sine(900), sine(900)), 33000},
        {"no rate", Channels(sine(33), sine(33)), 0},
    };
    for (Case &c : cases) {
        ChannelDelay d = MeasureDelay(c.p.a.data(), c.p.b.data(), 400, c.rate, 0.5);
        EXPECT_TRUE(std::isnan(d.delay_s)) << c.what << ": " << d.delay_s;
        EXPECT_TRUE(std::isnan(d.phase_deg)) << c.what;
    }
    EXPECT_TRUE(std::isnan(MeasureDelay(nullptr, nullptr, 0, 33000, 0.5).phase_deg));
}

// The firmware's samples are floors of the input in counts, A2's half a
// channel's sample after A0's; at 1 kHz and 17,758 samples/s a channel (a
// period of 17.758 samples) the crossings of the mean read some degrees
// off, what a fit of the fundamental must not.
TEST(MeasureDelay, TheFundamentalsPhaseToATenthOfADegree)
{
    const double rate = 17758, period = rate / 1000;
    auto floored = [](double v) { return static_cast<uint8_t>(std::floor(std::fmin(255, std::fmax(0, v)))); };
    for (double lead : {0.0, 90.0, -90.0, 179.0, -135.0, 33.3}) {
        for (double amplitude : {100.0, 20.0}) {
            SCOPED_TRACE(testing::Message() << lead << " degrees, amplitude " << amplitude);
            std::vector<uint8_t> a(400), b(400);
            for (int k = 0; k < 400; ++k) {
                a[k] = floored(128 + amplitude * std::sin(2 * M_PI * k / period));
                b[k] = floored(128 + amplitude * std::sin(2 * M_PI * (k + 0.5) / period + lead * M_PI / 180));
            }
            ChannelDelay d = MeasureDelay(a.data(), b.data(), 400, rate, 0.5);
            EXPECT_NEAR(lead, d.phase_deg, 0.1);
            EXPECT_NEAR(-lead / 360 / 1000, d.delay_s, 0.1 / 360 / 1000);
        }
    }
    // A half turn reads as one end of the range or the other, never less.
    std::vector<uint8_t> a(400), b(400);
    for (int k = 0; k < 400; ++k) {
        a[k] = floored(128 + 100 * std::sin(2 * M_PI * k / period));
        b[k] = floored(128 - 100 * std::sin(2 * M_PI * (k + 0.5) / period));
    }
    EXPECT_NEAR(180, std::fabs(MeasureDelay(a.data(), b.data(), 400, rate, 0.5).phase_deg), 0.1);
}

// Volts on our firmware's scale: the reference in fractions of a count and
// each sample half a count below its input on the mean. Levels take the
// half count; spans do not.
TEST(Measure, VoltsOnAFinerScale)
{
    const VoltScale fine(168.875, 0.5);
    // 1.234 V dithered: floors of 63.18 counts and noise average to 62.68.
    std::vector<uint8_t> level(800);
    for (int k = 0; k < 800; ++k)
        level[k] = static_cast<uint8_t>(k % 100 < 18 ? 63 : 62);
    Measurements m = Measure(level.data(), 800, fine, kRate);
    EXPECT_NEAR((62.18 + 0.5) * 3.3 / 168.875, m.mean_v, 1e-9);
    EXPECT_NEAR((62 + 0.5) * 3.3 / 168.875, m.vmin_v, 1e-9);
    EXPECT_NEAR(3.3 / 168.875, m.vpp_v, 1e-9);
    EXPECT_NEAR(std::sqrt((18 * 63.5 * 63.5 + 82 * 62.5 * 62.5) / 100) * 3.3 / 168.875, m.rms_v, 1e-9);
    EXPECT_NEAR(3.3, LevelVolts(168.375, fine), 1e-12);
    // A trigger's level: where a floor reaches the count.
    EXPECT_EQ(169, VoltsToCount(3.3, fine));
    EXPECT_NEAR(3.3 * 169 / 168.875, ThresholdVolts(169, fine), 1e-12);
    // A whole count is the scope's own scale, as it always was.
    EXPECT_DOUBLE_EQ(100 * 3.3 / 168, CountToVolts(100, 168));
    EXPECT_EQ(0, VoltsToCount(1.0, VoltScale()));
    EXPECT_TRUE(std::isnan(CountToVolts(100, VoltScale(0.0, 0.5))));
}

} // namespace
