// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the firmware on osci-avr with a second signal on
// A2: the key 2 turns it on, one signal on both inputs draws two traces
// that lie on each other, a sine 90 degrees ahead on A2 reads as +90 on the
// measurement line, is saved as two channels that sigrok-cli reads back,
// and draws a circle in the XY view; and a device with one input (osci-sim)
// has the A2 box disabled.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "avr_board.h"
#include "avr_window.h"
#include "child.h"
#include "e2e_fixture.h"
#include "measure.h"
#include "readout.h"
#include "scope_map.h"

namespace {

const Rgb kPurple{128, 0, 160}; // the measurement line

// The XY square: 0 V at column 272 and row 259, 51 pixels a volt.
const int kXyLeft = 272, kXyBottom = 259, kXySide = 255;

// A sine of 4 V peak to peak about 2.5 V on A0, and on A2 the same (as
// osci-avr takes A2's options from A0's where they are left out).
std::vector<std::string> Sines(const std::string &freq, const std::string &phase2)
{
    return {"--wave", "sine", "--freq", freq, "--wave2", "sine", "--phase2", phase2};
}

// The screen is expected still after each frame taken.
class TwoChannelWindow : public AvrWindow {};

// One sine on both inputs, in points at zoom 1: A0's samples in the even
// columns from 30, A2's in the odd ones between them, and each of A2's
// points within a pixel of the line through its two A0 neighbours.
TEST_F(TwoChannelWindow, OneSignalOnBothInputsDrawsTracesThatLieOnEachOther)
{
    REQUIRE_FIRMWARE();
    Start(AvrCommand(Sines("100", "0")));
    BothChannelsOn();
    win.Click(470, 356); // POINT
    X11Window::Shot s = OneFrame();

    // Each column's one point of its channel's colour.
    std::vector<int> row(800, -1);
    int misplaced = 0;
    for (int x = 30; x < 800; ++x)
        for (int y = 0; y <= 260; ++y) {
            const Rgb c = s.at(x, y);
            if (c != kRed && c != kA2Blue)
                continue;
            misplaced += (c == kA2Blue) != ((x - 30) % 2 == 1);
            row[x] = y;
        }
    EXPECT_EQ(0, misplaced) << "A0 in even columns from 30, A2 in odd ones";
    int compared = 0, apart = 0;
    double worst = 0;
    for (int x = 31; x + 1 < 800; x += 2) {
        if (row[x] < 0 || row[x - 1] < 0 || row[x + 1] < 0)
            continue;
        ++compared;
        const double d = std::fabs(row[x] - (row[x - 1] + row[x + 1]) / 2.0);
        worst = std::fmax(worst, d);
        apart += d > 1.0;
    }
    printf("A2 against A0's line: %d points, worst %.1f pixels apart\n", compared, worst);
    EXPECT_GT(compared, 350);
    EXPECT_EQ(0, apart) << "worst " << worst << " pixels";
    std::pair<int, int> red = TraceRows(s);
    EXPECT_GT(red.second - red.first, 150) << "a sine of 4 V drawn";
}

// A 1 kHz sine on A0 and the same 90 degrees ahead on A2: the saved frame
// holds both channels (sigrok-cli reads them back), its figures put A2
// 90 degrees ahead within 2, and the measurement line shows exactly those
// figures.
TEST_F(TwoChannelWindow, NinetyDegreesAheadReadAndSaved)
{
    REQUIRE_FIRMWARE();
    Start(AvrCommand(Sines("1000", "90")));
    BothChannelsOn();
    win.Key("m");
    X11Window::Shot s = OneFrame();
    const std::string stem = Save();
    ASSERT_FALSE(stem.empty()) << osci->output();

    std::map<std::string, std::string> info;
    std::vector<int> a0, a2;
    ASSERT_TRUE(ReadCsvChannels(stem + ".csv", &info, &a0, &a2)) << stem;
    ASSERT_EQ(400u, a0.size());
    ASSERT_EQ(400u, a2.size());
    std::vector<uint8_t> c0(a0.begin(), a0.end()), c2(a2.begin(), a2.end());
    const double rate = std::stod(info["sample_rate_sps"]) / 2; // a channel's
    TwoChannelFigures f;
    const VoltScale scale = CsvScale(info, ref);
    f.a0 = Measure(c0.data(), 400, scale, rate);
    f.a2 = Measure(c2.data(), 400, scale, rate);
    f.a2_delay = MeasureDelay(c0.data(), c2.data(), 400, rate, 0.5);
    printf("phase %.2f degrees, delay %.2f us, f %.1f Hz\n", f.a2_delay.phase_deg,
           f.a2_delay.delay_s * 1e6, f.a0.frequency_hz);
    // The fundamentals' phase; A2's sample comes one conversion after A0's,
    // which the chip's timer puts within a cycle of half a channel's sample.
    EXPECT_NEAR(90, f.a2_delay.phase_deg, 0.2);
    EXPECT_NEAR(-250, f.a2_delay.delay_s * 1e6, 250.0 * 0.2 / 90);
    EXPECT_NEAR(f.a2_delay.phase_deg, std::stod(info["phase_a2_deg"]), 0.001);
    EXPECT_NEAR(f.a2_delay.delay_s * 1e6, std::stod(info["signal_delay_a2_us"]), 0.001);
    EXPECT_NEAR(1000, f.a0.frequency_hz, 5);
    EXPECT_NEAR(1000, f.a2.frequency_hz, 5);

    // The line on screen is the text of those figures: each pixel of its
    // glyphs, up to the frame counts (which change every frame), is there.
    std::string text = ReadoutText(f);
    int glyph = 0;
    // From right of the trigger's level tick, past its box's margin.
    const int missing =
        TextPixelsMissing(s, text, scope_map::kLevelTickRight + 4, 6, 20, kPurple, &glyph);
    EXPECT_GT(glyph, 500);
    EXPECT_EQ(0, missing) << "the line on screen is not \"" << text << "\"";

    // sigrok-cli: two analog channels of 400 samples, the CSV's volts.
    if (RunCommand("command -v sigrok-cli").empty()) {
        if (getenv("OSCI_REQUIRE_SIGROK_CLI"))
            FAIL() << "sigrok-cli not installed, although the test command installs it";
        return;
    }
    const std::string shown = RunCommand("sigrok-cli -i '" + stem + ".sr' --show 2>&1");
    EXPECT_NE(std::string::npos, shown.find("- A0: analog\n")) << shown;
    EXPECT_NE(std::string::npos, shown.find("- A2: analog\n")) << shown;
    const std::string csv = RunCommand("sigrok-cli -i '" + stem + ".sr' -O csv 2>&1");
    std::vector<std::pair<double, double>> volts;
    std::stringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        double v0, v2;
        char end;
        if (!line.empty() && line[0] != ';' && sscanf(line.c_str(), "%lf,%lf%c", &v0, &v2, &end) == 2)
            volts.push_back({v0, v2});
    }
    ASSERT_EQ(400u, volts.size()) << csv.substr(0, 400);
    for (int k = 0; k < 400; ++k) {
        ASSERT_NEAR(LevelVolts(a0[k], scale), volts[k].first, 0.0001) << k;
        ASSERT_NEAR(LevelVolts(a2[k], scale), volts[k].second, 0.0001) << k;
    }
}

// The same signals in the XY view: a circle about 2.5 V, 2 V in radius, on
// the trace's scale of 51 pixels a volt.
TEST_F(TwoChannelWindow, XyViewOfNinetyDegreesIsACircle)
{
    REQUIRE_FIRMWARE();
    Start(AvrCommand(Sines("1000", "90")));
    BothChannelsOn();
    win.Key("x");
    usleep(1500 * 1000);
    X11Window::Shot s = win.Capture();
    EXPECT_EQ(0, s.Count(kA2Blue, 0, 0, 799, 269)) << "no time traces";
    std::vector<std::pair<int, int>> red;
    int x0 = 800, x1 = -1, y0 = 600, y1 = -1;
    for (int y = kXyBottom - kXySide; y <= kXyBottom; ++y)
        for (int x = kXyLeft; x <= kXyLeft + kXySide; ++x)
            if (s.at(x, y) == kRed) {
                red.push_back({x, y});
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    ASSERT_GT(red.size(), 400u);
    EXPECT_EQ(red.size(), static_cast<size_t>(s.Count(kRed, 0, 0, 799, 269))) << "all in the square";
    // The centre between the extremes: the pixels of a figure of lines are
    // not spread evenly round it.
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    double sum = 0, lo = 1e9, hi = 0;
    for (auto [x, y] : red) {
        const double d = std::hypot(x - cx, y - cy);
        sum += d;
        lo = std::fmin(lo, d);
        hi = std::fmax(hi, d);
    }
    const double radius = sum / red.size();
    // osci-avr's 2 V and 2.5 V read in counts of the measured reference,
    // drawn at 3.3 V / ref a count and 51 pixels a volt.
    const double px_per_volt = 256.0 / 5 * 3.3 / ref * 51;
    printf("circle: centre (%.1f, %.1f), radius %.2f px (%.2f .. %.2f), %zu pixels\n", cx, cy,
           radius, lo, hi, red.size());
    EXPECT_NEAR(kXyLeft + 2.5 * px_per_volt, cx, 2);
    EXPECT_NEAR(kXyBottom - 2.5 * px_per_volt, cy, 2);
    EXPECT_NEAR(2.0 * px_per_volt, radius, 2.5);
    EXPECT_LT(hi - lo, 6) << "not round";

    win.Key("x"); // back to the time view
    usleep(1000 * 1000);
    EXPECT_GT(win.Capture().Count(kA2Blue, 30, 0, 799, 260), 300);
}

// A device with one input: the box greyed, and the box, the key 2 and the
// keys t and x each print one line and change nothing.
TEST_F(TwoChannelWindow, DisabledForADeviceWithOneInput)
{
    Start({OSCI_SIM_BIN, "--fast"});
    X11Window::Shot before = win.Capture();
    for (int t = 0; t < 100 && before.Count(kRed, 30, 0, 799, 269) < 700; ++t) {
        usleep(100 * 1000);
        before = win.Capture();
    }
    ASSERT_GT(before.Count(kRed, 30, 0, 799, 269), 700) << "no frame drawn";
    EXPECT_EQ((Rgb{200, 200, 200}), before.at(kBoxX, kBoxY)) << "greyed square";
    EXPECT_EQ((Rgb{130, 130, 130}), before.at(16, kBoxY)) << "greyed outline";
    EXPECT_EQ(0, before.Count(kRed, 16, 512, 32, 528)) << "no mark";

    const std::string line = "The device offers no second channel (A2)\n";
    win.Key("2");
    win.Click(kBoxX, kBoxY);
    win.Key("t");
    win.Key("x");
    for (int t = 0; t < 50 && CountOf(osci->output(), line) < 4; ++t)
        osci->Drain(100);
    EXPECT_EQ(4, CountOf(osci->output(), line)) << osci->output();
    X11Window::Shot after = win.Capture();
    EXPECT_EQ(0, Differing(before, after, 0, 500, 200, 540)) << "the box is as it was";
    EXPECT_EQ(0, after.Count(kA2Blue, 30, 0, 799, 260)) << "one trace, in time";
}

} // namespace
