// Figures of frames of known values: square waves of several periods, a
// sine, a DC level, a clipped frame, noise around a level, and the cases
// where a figure cannot be made; the delay and phase of a second channel.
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
                         none.mean_v, none.rms_v})
            EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(std::isnan(Measure(square.data(), 800, kRef, 0).frequency_hz)) << "no rate";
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

} // namespace
