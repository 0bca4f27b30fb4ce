// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the firmware on osci-avr: the period, duty
// cycle, rise and fall time of a square and a triangle of known shape, read
// back from the CSV that the key s saves, of one channel and of two, and the
// second measurement line on screen showing exactly those figures.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "avr_board.h"
#include "avr_window.h"
#include "child.h"
#include "e2e_fixture.h"
#include "measure.h"
#include "readout.h"
#include "scope_map.h"
#include "units.h"

namespace {

const Rgb kPurple{128, 0, 160}; // the measurement lines

// 3 V peak to peak about 2.5 V: within the converter's 0..5 V and the
// strip's 5 V line, 153 counts of swing at the nominal reference.
std::vector<std::string> Signal(const std::string &wave, const std::string &freq)
{
    return {"--wave", wave, "--freq", freq, "--amplitude", "1.5", "--offset", "2.5"};
}

double Key(std::map<std::string, std::string> &info, const std::string &key)
{
    const std::string &v = info[key];
    EXPECT_FALSE(v.empty()) << "no " << key;
    return v.empty() ? NAN : std::stod(v); // stod reads "nan" as NaN
}

// The frames are taken as drawn, their stillness not checked.
class MeasureWindow : public AvrWindow {};

// Where the lines' text starts: right of the trigger's level tick, past
// the box's margin.
const int kTextX = scope_map::kLevelTickRight + 4;

// Every pixel of `text`'s glyphs is purple on screen in the rows of the
// line `k` (0 the first) of the top strip, 14 rows each.
void ExpectLine(const X11Window::Shot &s, int k, const std::string &text)
{
    const int y = scope_map::kReadoutTop + k * scope_map::kReadoutLineRows;
    int glyph = 0;
    const int missing = TextPixelsMissing(s, text, kTextX, y, y + scope_map::kReadoutLineRows,
                                          kPurple, &glyph);
    EXPECT_GT(glyph, 200);
    EXPECT_EQ(0, missing) << "line " << k << " on screen is not \"" << text << "\"";
}

void ExpectSecondLine(const X11Window::Shot &s, const std::string &text)
{
    ExpectLine(s, 1, text);
}

// A triangle's rise and fall from 10 % to 90 % are 0.8 of its half period
// `half_us`; the samples nearest its peaks lie up to half a sample below
// them, which narrows the swing and so the time between its 10 % and 90 %
// by up to 0.8 of a sample (`sample_us`). Beyond that, a count's time on
// its slope of 3 V a half period.
void ExpectTriangleEdges(std::map<std::string, std::string> &info, const std::string &suffix,
                         double half_us, double sample_us)
{
    const double count_us = half_us * (3.3 / 168) / 3.0;
    for (const char *key : {"rise_time_us", "fall_time_us"}) {
        const double t = Key(info, key + suffix);
        EXPECT_GE(t, 0.8 * (half_us - sample_us) - count_us) << key << suffix;
        EXPECT_LE(t, 0.8 * half_us + count_us) << key << suffix;
    }
}

// A 1 kHz square and a 500 Hz triangle: first A0 alone at 66000 samples/s,
// then both, each channel at 33000. A square's edge falls between two
// samples, one at each level, so that it reads 0.8 of a sample from 10 % to
// 90 %, whatever the rate; a triangle's rise is 0.8 of its half period.
TEST_F(MeasureWindow, SquareAndTriangleOfOneChannelAndOfTwo)
{
    REQUIRE_FIRMWARE();
    std::vector<std::string> args = Signal("square", "1000");
    for (const char *a : {"--wave2", "triangle", "--freq2", "500"})
        args.push_back(a);
    Start(AvrCommand(args));
    win.Key("m");
    X11Window::Shot one = OneFrame(kAsDrawn);
    std::string stem = Save();
    ASSERT_FALSE(stem.empty()) << osci->output();
    std::map<std::string, std::string> info;
    std::vector<int> counts;
    ASSERT_TRUE(ReadCsv(stem + ".csv", &info, &counts)) << stem;
    const double rate = Key(info, "sample_rate_sps");
    printf("A0 alone at %.0f samples/s: period %s us, duty %s %%, rise %s us, fall %s us\n", rate,
           info["period_us"].c_str(), info["duty_cycle_percent"].c_str(),
           info["rise_time_us"].c_str(), info["fall_time_us"].c_str());
    EXPECT_NEAR(66000, rate, 66000 * 0.0005);
    // Edges that fall between samples are known to half a sample each: the
    // mean period over the frame's 11 whole ones, to a sample / 11.
    EXPECT_NEAR(1000, Key(info, "period_us"), 1e6 / rate / 11);
    EXPECT_NEAR(50, Key(info, "duty_cycle_percent"), 0.5);
    EXPECT_NEAR(0.8e6 / rate, Key(info, "rise_time_us"), 0.05);
    EXPECT_NEAR(0.8e6 / rate, Key(info, "fall_time_us"), 0.05);
    // The line on screen is the text of the saved frame's figures.
    std::vector<uint8_t> c(counts.begin(), counts.end());
    ExpectSecondLine(one, ReadoutTimingText(Measure(c.data(), 800, ref, rate)));

    win.Click(24, 328); // Auto, for frames of both channels to come
    BothChannelsOn();
    X11Window::Shot two = OneFrame(kAsDrawn);
    stem = Save();
    ASSERT_FALSE(stem.empty()) << osci->output();
    std::vector<int> a0, a2;
    info.clear();
    ASSERT_TRUE(ReadCsvChannels(stem + ".csv", &info, &a0, &a2)) << stem;
    const double channel_rate = Key(info, "channel_rate_sps");
    printf("A0 and A2 at %.1f samples/s each: A0 period %s us, duty %s %%, rise %s us, fall %s us;"
           " A2 period %s us, duty %s %%, rise %s us, fall %s us\n",
           channel_rate, info["period_us_a0"].c_str(), info["duty_cycle_percent_a0"].c_str(),
           info["rise_time_us_a0"].c_str(), info["fall_time_us_a0"].c_str(),
           info["period_us_a2"].c_str(), info["duty_cycle_percent_a2"].c_str(),
           info["rise_time_us_a2"].c_str(), info["fall_time_us_a2"].c_str());
    EXPECT_NEAR(1000, Key(info, "period_us_a0"), 1e6 / channel_rate / 11);
    // Each instant edge is known to half a sample; at 33 samples a period
    // the high half holds 16 or 17 of them.
    EXPECT_NEAR(50, Key(info, "duty_cycle_percent_a0"), 100.0 / 33 + 0.1);
    EXPECT_NEAR(0.8e6 / channel_rate, Key(info, "rise_time_us_a0"), 0.1);
    EXPECT_NEAR(0.8e6 / channel_rate, Key(info, "fall_time_us_a0"), 0.1);
    EXPECT_NEAR(2000, Key(info, "period_us_a2"), 2);
    EXPECT_NEAR(50, Key(info, "duty_cycle_percent_a2"), 1);
    ExpectTriangleEdges(info, "_a2", 1000, 1e6 / channel_rate);
    std::vector<uint8_t> c0(a0.begin(), a0.end()), c2(a2.begin(), a2.end());
    TwoChannelFigures f;
    f.a0 = Measure(c0.data(), 400, CsvScale(info, ref), channel_rate);
    f.a2 = Measure(c2.data(), 400, CsvScale(info, ref), channel_rate);
    ExpectSecondLine(two, ReadoutTimingText(f));
}

// The window's volts on the firmware's ten-bit reference: a level of 3.9 V
// dithered by noise reads within 0.1 % + 2 mV as the frame's mean, a 4 V
// sine within 0.1 % and a count from peak to peak (on the 8-bit count
// alone, 3.9125 V and 4.027 V).
TEST_F(MeasureWindow, VoltsToATenthOfACount)
{
    REQUIRE_FIRMWARE();
    const struct {
        std::vector<std::string> signal;
        const char *key;
        double want, tolerance;
    } cases[] = {
        {{"--wave", "dc", "--offset", "3.9", "--noise", "0.02"}, "mean_v", 3.9, 3.9 * 0.001 + 0.002},
        {{"--wave", "sine", "--freq", "1000", "--amplitude", "2.0", "--offset", "2.5"}, "vpp_v", 4.0,
         4.0 * 0.001 + 5.0 / 256},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        Start(AvrCommand(c.signal));
        OneFrame(kAsDrawn);
        const std::string stem = Save();
        ASSERT_FALSE(stem.empty()) << osci->output();
        std::map<std::string, std::string> info;
        std::vector<int> counts;
        ASSERT_TRUE(ReadCsv(stem + ".csv", &info, &counts)) << stem;
        printf("%s %s V\n", c.key, info[c.key].c_str());
        EXPECT_EQ("168", info["reference_count"]);
        EXPECT_NEAR(c.want, Key(info, c.key), c.tolerance);
        // The next case starts its own pair; the last is ended by TearDown.
        if (&c != &cases[1]) {
            win.Key("Escape");
            EXPECT_EQ(0, osci->Wait(20000)) << osci->output();
            device->Signal(SIGTERM);
            device->Wait(10000);
        }
    }
}

// A 200 Hz triangle at 17900 samples/s (the 17.900 m/s timebase): 2.5 ms
// up, 2.5 ms down, 44.75 samples each way, four periods a frame: rise and
// fall 2000 us.
TEST_F(MeasureWindow, TriangleAtASlowerTimebase)
{
    REQUIRE_FIRMWARE();
    Start(AvrCommand(Signal("triangle", "200")));
    for (int k = 0; k < 2; ++k) { // the timebase's lower arrow: DIV32, then DIV64
        win.Click(309, 395);
        usleep(500 * 1000);
    }
    OneFrame(kAsDrawn);
    const std::string stem = Save();
    ASSERT_FALSE(stem.empty()) << osci->output();
    std::map<std::string, std::string> info;
    std::vector<int> counts;
    ASSERT_TRUE(ReadCsv(stem + ".csv", &info, &counts)) << stem;
    printf("triangle at %s samples/s: period %s us, duty %s %%, rise %s us, fall %s us\n",
           info["sample_rate_sps"].c_str(), info["period_us"].c_str(),
           info["duty_cycle_percent"].c_str(), info["rise_time_us"].c_str(),
           info["fall_time_us"].c_str());
    EXPECT_EQ("17.900 m/s", info["timebase"]);
    EXPECT_NEAR(5000, Key(info, "period_us"), 5);
    EXPECT_NEAR(50, Key(info, "duty_cycle_percent"), 1);
    ExpectTriangleEdges(info, "", 2500, 1e6 / Key(info, "sample_rate_sps"));
}

// The key m's third line: the time of a division of 100 columns and the
// samples a second of the frame shown, at zoom 1 and after the zoom's
// upper arrow (x2), and at the next slower timebase.
TEST_F(MeasureWindow, TimeScaleOfTheZoomAndTheTimebase)
{
    REQUIRE_FIRMWARE();
    Start(AvrCommand(Signal("sine", "500")));
    win.Key("m");
    auto scale = [](double rate, int zoom) {
        return FigureText(100.0 / zoom / rate, Unit::kSecond) + "/div at x" + std::to_string(zoom) +
               "   " + std::to_string(static_cast<long>(std::lround(rate))) + " samples/s";
    };
    struct Step {
        const char *what;
        int click_x, click_y; // 0: none
        int zoom;
        const char *timebase;
    } steps[] = {
        {"start", 0, 0, 1, "66.000 m/s"},
        {"zoom up", 309, 350, 2, "66.000 m/s"},
        {"timebase down", 309, 395, 2, "35.500 m/s"},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        if (st.click_x > 0) {
            win.Click(st.click_x, st.click_y);
            usleep(800 * 1000);
        }
        X11Window::Shot shot = OneFrame(kAsDrawn);
        const std::string stem = Save();
        ASSERT_FALSE(stem.empty()) << osci->output();
        std::map<std::string, std::string> info;
        std::vector<int> counts;
        ASSERT_TRUE(ReadCsv(stem + ".csv", &info, &counts)) << stem;
        EXPECT_EQ(st.timebase, info["timebase"]);
        const double rate = Key(info, "sample_rate_sps");
        printf("%s: \"%s\"\n", st.what, scale(rate, st.zoom).c_str());
        ExpectLine(shot, 2, scale(rate, st.zoom));
        win.Click(24, 328); // Auto again, for the next step's frames
    }
}

} // namespace
