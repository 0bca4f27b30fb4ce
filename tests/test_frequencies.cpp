// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum of synthetic frames of 8-bit counts: sines across the band
// and between bins, a square's harmonics, DC levels, frames of two channels,
// the CSV text, the plan kept per length, and what cannot be transformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frequencies.h"
#include "text_files.h"

namespace {

const int kRef = 168;
const double kPi = 3.14159265358979323846;

double Volts(double count) { return count * 3.3 / kRef; }
double Dbv(double rms_v) { return 20 * std::log10(rms_v); }

uint8_t Count(double v)
{
    v = std::round(v);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A frame of one channel, position i's count f(i).
Frame OneChannel(std::function<double(int)> f, int rate_sps = 66000)
{
    Frame fr;
    fr.rate_sps = rate_sps;
    for (int i = 0; i < Frame::kSamples; ++i)
        fr.samples[i] = Count(f(i));
    return fr;
}

// A sine of amp counts around 127 at hz, sample i taken at i / rate.
std::function<double(int)> Sine(double hz, double amp, double rate, double phase = 0.3)
{
    return [=](int i) { return 127 + amp * std::sin(2 * kPi * hz * i / rate + phase); };
}

TEST(Spectrum, SineFrequencyAndLevelBetweenBins)
{
    // 66000 / 800 = 82.5 Hz a bin. The line falls on a bin, between two and
    // half-way, low and high in the band, at several amplitudes; the first
    // row is a 1 kHz sine (12.12 bins).
    const double rate = 66000, bin = rate / 800;
    struct Case {
        double hz;
        double amp; // counts
    } cases[] = {
        {1000, 51},           {12 * bin, 51},        {12.1 * bin, 51},
        {12.25 * bin, 51},    {12.5 * bin, 51},      {40.4 * bin, 80},
        {5.5 * bin, 51},      {150.75 * bin, 20},    {395.3 * bin, 51},
        {200.5 * bin, 127},   {77.77 * bin, 10},
    };
    for (const Case &c : cases) {
        Spectrum s = ChannelSpectrum(OneChannel(Sine(c.hz, c.amp, rate)), 0, kRef);
        ASSERT_EQ(401u, s.dbv.size());
        const double rms_dbv = Dbv(Volts(c.amp) / std::sqrt(2.0));
        SpectrumPeak p = StrongestComponent(s);
        ASSERT_TRUE(p.found) << c.hz;
        EXPECT_NEAR(c.hz, p.frequency_hz, 0.1 * bin) << c.hz;
        EXPECT_NEAR(c.hz, p.frequency_hz, 0.003 * c.hz) << c.hz;
        EXPECT_NEAR(rms_dbv, p.dbv, 0.5) << c.hz;
        // Before the correction, the peak bin alone: the window's scalloping.
        EXPECT_NEAR(rms_dbv - 0.71, s.dbv[p.bin], 0.8) << c.hz;
        EXPECT_EQ(p.bin, ComponentNear(s, c.hz).bin) << c.hz;
    }
}

TEST(Spectrum, SquareHarmonicsAgainstTheFundamental)
{
    // A square's odd harmonics stand at 1/3 and 1/5 of its fundamental:
    // -9.54 and -13.98 dB. At 1 kHz a period is 66 samples exactly; at
    // 1234 Hz the edges fall between samples.
    const double rate = 66000;
    for (double hz : {1000.0, 1234.0, 2500.0}) {
        Frame f = OneChannel([&](int i) { return std::fmod(i * hz / rate + 0.2, 1.0) < 0.5 ? 204 : 51; });
        Spectrum s = ChannelSpectrum(f, 0, kRef);
        SpectrumPeak f1 = StrongestComponent(s);
        ASSERT_TRUE(f1.found) << hz;
        EXPECT_NEAR(hz, f1.frequency_hz, 0.003 * hz) << hz;
        // The fundamental of a square of swing S has amplitude 2S / pi.
        EXPECT_NEAR(Dbv(Volts(153) * 2 / kPi / std::sqrt(2.0)), f1.dbv, 0.5) << hz;
        SpectrumPeak f3 = ComponentNear(s, 3 * hz), f5 = ComponentNear(s, 5 * hz);
        ASSERT_TRUE(f3.found && f5.found) << hz;
        EXPECT_NEAR(-9.54, f3.dbv - f1.dbv, 1.0) << hz;
        EXPECT_NEAR(-13.98, f5.dbv - f1.dbv, 1.0) << hz;
        EXPECT_NEAR(3 * hz, f3.frequency_hz, 0.1 * s.bin_hz) << hz;
        // The even harmonics of a symmetric square are absent.
        EXPECT_LT(ComponentNear(s, 2 * hz).dbv, f1.dbv - 30) << hz;
    }
}

TEST(Spectrum, DcLevelStaysInItsFirstBins)
{
    // A flat frame spreads into bins 0 and 1 only; one count is as clean as
    // any, the quantisation of a constant being a constant.
    for (int count : {0, 1, 128, 255}) {
        Spectrum s = ChannelSpectrum(OneChannel([&](int) { return count; }), 0, kRef);
        ASSERT_EQ(401u, s.dbv.size());
        if (count == 0) {
            EXPECT_EQ(kSpectrumFloorDbv, s.dbv[0]);
        } else {
            EXPECT_NEAR(Dbv(Volts(count)), s.dbv[0], 1e-9) << count;
            EXPECT_NEAR(Dbv(Volts(count) / std::sqrt(2.0)), s.dbv[1], 1e-9) << count;
        }
        for (size_t k = kSpectrumDcBins; k < s.dbv.size(); ++k)
            ASSERT_LE(s.dbv[k], -60) << count << " bin " << k;
        EXPECT_FALSE(StrongestComponent(s).found) << count;
        EXPECT_FALSE(ComponentNear(s, s.bin_hz).found) << count;
    }
    // Beside a sine, DC leaves the sine the strongest line.
    Spectrum s = ChannelSpectrum(OneChannel(Sine(3000, 5, 66000)), 0, kRef);
    EXPECT_NEAR(3000, StrongestComponent(s).frequency_hz, 9);
}

TEST(Spectrum, TwoChannelsEachAtHalfTheRate)
{
    // A0 at 1 kHz and A2 at 3 kHz, taken alternately at 66000 a second:
    // 400 samples of each at 33000, 82.5 Hz a bin as before.
    Frame f;
    f.rate_sps = 66000;
    auto a0 = Sine(1000, 51, 33000), a2 = Sine(3000, 20, 33000, 1.1);
    for (int k = 0; k < 400; ++k) {
        f.samples[2 * k] = Count(a0(k));
        f.samples[2 * k + 1] = Count(a2(k));
    }
    SetWireSamples(&f, f.samples, 2);
    std::vector<Spectrum> both = FrameSpectra(f, kRef);
    ASSERT_EQ(2u, both.size());
    struct {
        double hz, amp;
    } want[] = {{1000, 51}, {3000, 20}};
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(400, both[c].length);
        EXPECT_DOUBLE_EQ(82.5, both[c].bin_hz);
        ASSERT_EQ(201u, both[c].dbv.size());
        SpectrumPeak p = StrongestComponent(both[c]);
        EXPECT_NEAR(want[c].hz, p.frequency_hz, 0.003 * want[c].hz) << c;
        EXPECT_NEAR(Dbv(Volts(want[c].amp) / std::sqrt(2.0)), p.dbv, 0.5) << c;
        // Neither channel's line shows in the other's spectrum.
        EXPECT_LT(ComponentNear(both[1 - c], want[c].hz).dbv, p.dbv - 40) << c;
    }
    EXPECT_EQ(0, ChannelSpectrum(f, 2, kRef).length);
}

TEST(SpectrumCsv, OneRowABinFromZero)
{
    Frame one = OneChannel(Sine(1000, 51, 66000));
    std::vector<std::string> rows = Lines(SpectrumCsv(FrameSpectra(one, kRef)));
    // The comment lines first, as the frame CSV has them.
    const std::vector<std::string> comments = {
        "# sample_rate_sps: 66000", "# window: hann", "# samples: 800", "# bins: 401",
        "# bin_hz: 82.500", "# channels: A0", "# dbv: 0 dBV is 1 V RMS"};
    ASSERT_GT(rows.size(), comments.size());
    EXPECT_EQ(comments, std::vector<std::string>(rows.begin(), rows.begin() + comments.size()));
    rows.erase(rows.begin(), rows.begin() + comments.size());
    ASSERT_EQ(402u, rows.size());
    EXPECT_EQ("frequency_hz,dbv", rows[0]);
    Spectrum s = ChannelSpectrum(one, 0, kRef);
    char want[64];
    snprintf(want, sizeof want, "990.000,%.2f", s.dbv[12]);
    EXPECT_EQ(want, rows[1 + 12]);
    EXPECT_EQ(0u, rows[1].rfind("0.000,", 0));
    EXPECT_EQ(0u, rows.back().rfind("33000.000,", 0));

    Frame two = one;
    SetWireSamples(&two, two.samples, 2);
    rows = Lines(SpectrumCsv(FrameSpectra(two, kRef)));
    EXPECT_EQ("# sample_rate_sps: 33000", rows[0]);
    EXPECT_EQ("# channels: A0,A2", rows[5]);
    rows.erase(rows.begin(), rows.begin() + comments.size());
    ASSERT_EQ(202u, rows.size());
    EXPECT_EQ("frequency_hz,dbv_a0,dbv_a2", rows[0]);
    EXPECT_EQ(0u, rows.back().rfind("16500.000,", 0));
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_EQ(2, std::count(rows[i].begin(), rows[i].end(), ',')) << rows[i];

    // A second channel shorter than the first: "nan" past its end.
    std::vector<Spectrum> odd = {s, ChannelSpectrum(two, 1, kRef)};
    rows = Lines(SpectrumCsv(odd));
    rows.erase(rows.begin(), rows.begin() + comments.size());
    ASSERT_EQ(402u, rows.size());
    EXPECT_NE(std::string::npos, rows[300].find(",nan"));
    EXPECT_EQ(std::string::npos, rows[100].find("nan"));
}

TEST(Spectrum, OnePlanPerLength)
{
    ForgetSpectrumPlans();
    Frame one = OneChannel(Sine(1000, 51, 66000)), two = one;
    SetWireSamples(&two, two.samples, 2);
    Spectrum first = ChannelSpectrum(one, 0, kRef);
    for (int i = 0; i < 20; ++i) {
        FrameSpectra(two, kRef);
        // The kept plan's buffers give the same answer for the same frame.
        ASSERT_EQ(first.dbv, ChannelSpectrum(one, 0, kRef).dbv);
    }
    EXPECT_EQ(2, SpectrumPlansMade());
    ForgetSpectrumPlans();
    EXPECT_EQ(0, SpectrumPlansMade());
    EXPECT_EQ(first.dbv, ChannelSpectrum(one, 0, kRef).dbv);
    EXPECT_EQ(1, SpectrumPlansMade());
}

TEST(Spectrum, NothingFromWhatCannotBeTransformed)
{
    Frame f = OneChannel(Sine(1000, 51, 66000));
    double v[2] = {1, 2};
    Frame three = f;
    three.channel_count = Frame::kMaxChannels + 1; // a channel list that cannot be read
    const Spectrum empties[] = {
        ChannelSpectrum(f, 0, 0),     ChannelSpectrum(f, 1, kRef), ChannelSpectrum(f, -1, kRef),
        ChannelSpectrum(three, 0, kRef), VoltsSpectrum(v, 1, 66000),  VoltsSpectrum(v, 2, 0),
        VoltsSpectrum(v, 2, NAN),
    };
    for (const Spectrum &s : empties) {
        EXPECT_EQ(0, s.length);
        EXPECT_TRUE(s.dbv.empty());
        EXPECT_FALSE(StrongestComponent(s).found);
        EXPECT_FALSE(ComponentNear(s, 1000).found);
    }
    // Too short to hold a line beyond the DC bins.
    EXPECT_FALSE(StrongestComponent(VoltsSpectrum(v, 2, 66000)).found);
    Spectrum s = ChannelSpectrum(f, 0, kRef);
    for (double hz : {double(NAN), double(INFINITY), -1e9, 1e9})
        EXPECT_FALSE(ComponentNear(s, hz).found) << hz;
    EXPECT_EQ("", SpectrumCsv({}));
    EXPECT_EQ("", SpectrumCsv({s, s, s}));
}

} // namespace
