// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the simulator on the test display: the window's
// title, saving a frame with the key s (its CSV and sigrok session against
// the square wave sent, its PNG against the screen) and the measurement line
// of the key m.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "e2e_x11.h"
#include "png_read.h"
#include "scope_map.h"
#include "session_read.h"
#include "sim_window.h"

namespace {

const Rgb kPurple{128, 0, 160}; // the measurement line

// The strips of the scope area that the measurement lines may cover: below
// the 5 V line or above the 0 V line, right of the trigger's level tick.
bool InStrip(int x, int y)
{
    const int rows = 3 * scope_map::kReadoutLineRows;
    const bool top = y >= scope_map::kReadoutTop && y < scope_map::kReadoutTop + rows;
    const bool low = y >= scope_map::kReadoutLowTop && y < scope_map::kReadoutLowTop + rows;
    return x > scope_map::kLevelTickRight && x < 798 && (top || low);
}

int Differences(const X11Window::Shot &a, const X11Window::Shot &b, bool strip_only_ok)
{
    int n = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (a.at(x, y) != b.at(x, y) && !(strip_only_ok && InStrip(x, y)))
                ++n;
    return n;
}

// The sent signal: a 500 Hz square between 1.0 V and 4.0 V, that is the
// counts 51 and 204 at the reference 168. The simulator samples at the
// label's 66000 samples/s with DIV16, so a period is 132 samples, and the
// frame starts on a rising edge.
const std::vector<std::string> kSquare = {"--fast", "--wave", "square", "--freq", "500",
                                          "--amplitude", "1.5", "--offset", "2.5"};
const int kHigh = 204, kLow = 51, kPeriod = 132;

class FrameKeys : public SimWindow {
protected:
    void Start(const std::vector<std::string> &sim_args, const std::string &save_dir)
    {
        SimWindow::Start(sim_args, {"--save-dir", save_dir});
    }
    // "Tri. UP": one frame, and the screen stays still afterwards.
    void OneTriggeredFrame()
    {
        usleep(1500 * 1000); // automatic frames first
        win.Click(24, 360);
        usleep(2000 * 1000);
    }
};

TEST_F(FrameKeys, TitleNamesThePortWhileConnected)
{
    Start({"--fast"}, dir);
    std::string want = "osci \xE2\x80\x94 " + path;
    std::string title;
    for (int t = 0; t < 50 && title != want; ++t) {
        usleep(100 * 1000);
        title = win.Title();
    }
    EXPECT_EQ(want, title);
    EXPECT_EQ("osci - " + path, win.Latin1Title());
    EXPECT_TRUE(win.HasIcon());
    EscapeEndsNormally();
}

TEST(WindowTitleE2e, PlainWhileSearchingAndWithoutDevice)
{
    X11Window win;
    REQUIRE_DISPLAY(win);
    Child sim({OSCI_SIM_BIN, "--silent"});
    std::string path = StartSimulator(sim);
    ASSERT_FALSE(path.empty());
    Child osci({OSCI_BIN, "--port", path}, {}, OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("->busqueda>", 10000)) << osci.output();
    ASSERT_TRUE(win.Find(5000));
    EXPECT_EQ("osci", win.Title()) << "during the search";
    EXPECT_TRUE(win.HasIcon());
    ASSERT_TRUE(osci.WaitFor("No Osci -1\n", 10000)) << osci.output();
    usleep(300 * 1000);
    EXPECT_EQ("osci", win.Title()) << "no device";
    win.Key("Escape");
    EXPECT_EQ(0, osci.Wait(5000));
}

TEST_F(FrameKeys, KeySSavesTheFrameAndTheWindow)
{
    Start(kSquare, dir);
    OneTriggeredFrame();
    win.Key("s");
    ASSERT_TRUE(osci->WaitFor(".sr\n", 5000)) << osci->output();
    X11Window::Shot screen = win.Capture();
    const std::string &out = osci->output();
    size_t at = out.find("Saved " + dir + "/osci-");
    ASSERT_NE(std::string::npos, at) << out;
    size_t csv_at = out.find(".csv, ", at);
    ASSERT_NE(std::string::npos, csv_at) << out;
    std::string stem = out.substr(at + 6, csv_at - at - 6);
    ASSERT_EQ(stem + ".png and " + stem + ".sr\n", out.substr(csv_at + 6, 2 * stem.size() + 13)) << out;

    std::ifstream csv(stem + ".csv");
    std::map<std::string, std::string> info;
    std::string line;
    while (std::getline(csv, line) && line.compare(0, 2, "# ") == 0) {
        size_t colon = line.find(": ");
        ASSERT_NE(std::string::npos, colon) << line;
        info[line.substr(2, colon - 2)] = line.substr(colon + 2);
    }
    EXPECT_EQ("index,time_us,count,volts", line);
    EXPECT_EQ(path, info["port"]);
    EXPECT_EQ("66.000 m/s", info["timebase"]);
    EXPECT_EQ("66000", info["sample_rate_sps"]);
    EXPECT_EQ("168", info["reference_count"]);
    EXPECT_EQ("trigger-up", info["mode"]);

    // The rows are the frame sent: the square from a rising edge. Samples
    // on an edge may fall either way by the simulator's rounding.
    std::vector<int> counts;
    double sum = 0, squares = 0;
    while (std::getline(csv, line)) {
        int index, count;
        double t, volts;
        ASSERT_EQ(4, sscanf(line.c_str(), "%d,%lf,%d,%lf", &index, &t, &count, &volts)) << line;
        ASSERT_EQ(static_cast<int>(counts.size()), index);
        EXPECT_NEAR(index * 1e6 / 66000, t, 0.001);
        EXPECT_NEAR(count * 3.3 / 168, volts, 0.0001);
        counts.push_back(count);
        sum += count;
        squares += count * count;
    }
    ASSERT_EQ(800u, counts.size());
    // The sigrok session beside it: the same rate and samples, in volts.
    Session sr;
    std::string error;
    ASSERT_TRUE(ReadSessionFile(stem + ".sr", &sr, &error)) << error;
    EXPECT_EQ("66000 Hz", sr.meta["device 1/samplerate"]);
    ASSERT_EQ(800u, sr.analog.size());
    for (int i = 0; i < 800; ++i)
        ASSERT_NEAR(counts[i] * 3.3 / 168, sr.analog[i], 0.00001) << i;
    int off_pattern = 0;
    for (int i = 0; i < 800; ++i) {
        int want = i % kPeriod < kPeriod / 2 ? kHigh : kLow;
        if (counts[i] != want && i % (kPeriod / 2) != 0)
            ++off_pattern;
        EXPECT_TRUE(counts[i] == kHigh || counts[i] == kLow) << i << ": " << counts[i];
    }
    EXPECT_EQ(0, off_pattern);

    // The figures: 132 samples per period read at the label's 66000
    // samples/s, the given 500 Hz.
    EXPECT_NEAR(66000.0 / kPeriod, std::stod(info["frequency_hz"]), 66000.0 / kPeriod * 0.005);
    EXPECT_NEAR(1000.0 * kPeriod / 66000, std::stod(info["period_ms"]), 0.01);
    EXPECT_NEAR((kHigh - kLow) * 3.3 / 168, std::stod(info["vpp_v"]), 0.0001);
    EXPECT_NEAR(kLow * 3.3 / 168, std::stod(info["vmin_v"]), 0.0001);
    EXPECT_NEAR(kHigh * 3.3 / 168, std::stod(info["vmax_v"]), 0.0001);
    EXPECT_NEAR(sum / 800 * 3.3 / 168, std::stod(info["mean_v"]), 0.0001);
    EXPECT_NEAR(std::sqrt(squares / 800) * 3.3 / 168, std::stod(info["rms_v"]), 0.0001);

    // The PNG is the window as it is on screen.
    PngImage png;
    ASSERT_TRUE(ReadPng(stem + ".png", &png));
    ASSERT_EQ(800, png.w);
    ASSERT_EQ(600, png.h);
    int scope_diff = 0, panel_diff = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (png.at(x, y) != screen.at(x, y))
                ++(y < 270 ? scope_diff : panel_diff);
    EXPECT_EQ(0, scope_diff);
    EXPECT_EQ(0, panel_diff);
    EXPECT_GT(screen.Count(kRed, 30, 0, 799, 269), 700) << "a trace was on screen";
    EscapeEndsNormally();
}

TEST_F(FrameKeys, SaveIntoADirectoryThatCannotBeWritten)
{
    std::ofstream(dir + "/plain") << "x";
    Start(kSquare, dir + "/plain");
    OneTriggeredFrame();
    win.Key("s");
    ASSERT_TRUE(osci->WaitFor("Could not save the frame: " + dir + "/plain/osci-", 5000))
        << osci->output();
    ASSERT_TRUE(osci->WaitFor(".csv: Not a directory\n", 2000)) << osci->output();
    // The program goes on: the measurement line still answers.
    X11Window::Shot before = win.Capture();
    win.Key("m");
    usleep(500 * 1000);
    EXPECT_GT(win.Capture().Count(kPurple, 34, 6, 797, 19), 100);
    EXPECT_EQ(0, before.Count(kPurple, 0, 0, 799, 599));
    EscapeEndsNormally();
}

TEST_F(FrameKeys, KeyMShowsAndHidesTheMeasurementLine)
{
    // Noise: each frame's trace differs from the one before, so that a
    // new frame drawn shows from one that was not.
    Start({"--fast", "--wave", "noise"}, dir);
    OneTriggeredFrame();
    X11Window::Shot off = win.Capture();
    EXPECT_EQ(0, off.Count(kPurple, 0, 0, 799, 599));

    win.Key("m");
    usleep(500 * 1000);
    X11Window::Shot on = win.Capture();
    EXPECT_GT(on.Count(kPurple, 34, 6, 797, 19), 100) << "drawn at once";
    EXPECT_EQ(0, Differences(off, on, /*strip_only_ok=*/true)) << "only its strip changes";

    win.Key("m");
    usleep(500 * 1000);
    EXPECT_EQ(0, Differences(off, win.Capture(), false)) << "off: the picture without it";

    // On again, and a new frame draws it with the frame.
    win.Key("m");
    usleep(300 * 1000);
    X11Window::Shot old_frame = win.Capture();
    EXPECT_GT(old_frame.Count(kPurple, 34, 6, 797, 19), 100);
    win.Click(170, 364); // re-arm "Tri. UP"
    usleep(1500 * 1000);
    X11Window::Shot fresh = win.Capture();
    EXPECT_GT(Differing(old_frame, fresh, 30, 20, 799, 269), 300) << "no new frame drawn";
    EXPECT_GT(fresh.Count(kPurple, 34, 6, 797, 19), 100);
    EXPECT_GT(fresh.Count(kRed, 30, 0, 799, 269), 700);
    win.Key("m");
    usleep(500 * 1000);
    X11Window::Shot hidden = win.Capture();
    EXPECT_EQ(0, hidden.Count(kPurple, 0, 0, 799, 599));
    EXPECT_EQ(0, Differences(fresh, hidden, true));
    EscapeEndsNormally();
}

} // namespace
