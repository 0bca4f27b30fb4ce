// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the firmware on osci-avr: the key c's time
// cursors dragged with the mouse onto two rising edges of a 1 kHz square
// read one period in the saved CSV's cursor_ lines, and the key h draws the
// key help over the scope area until the next key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "avr_board.h"
#include "avr_window.h"
#include "child.h"
#include "cursors.h"
#include "e2e_fixture.h"
#include "key_help.h"

namespace {

const Rgb kOrange{kCursorR, kCursorG, kCursorB};
const Rgb kPaper{kKeyHelpPaperR, kKeyHelpPaperG, kKeyHelpPaperB};

class CursorWindow : public AvrWindow {
protected:
    // Start(), and then a frame drawn.
    void Start(const std::vector<std::string> &command)
    {
        ASSERT_NO_FATAL_FAILURE(AvrWindow::Start(command));
        X11Window::Shot s = win.Capture();
        for (int t = 0; t < 150 && s.Count(kRed, 30, 0, 799, 260) < 700; ++t) {
            usleep(100 * 1000);
            s = win.Capture();
        }
        ASSERT_GT(s.Count(kRed, 30, 0, 799, 260), 700) << "no frame drawn\n" << osci->output();
    }
    // The key s: the saved CSV's comment lines.
    std::map<std::string, std::string> Save(std::vector<int> *counts)
    {
        std::map<std::string, std::string> info;
        const std::string stem = AvrWindow::Save();
        if (!stem.empty()) {
            EXPECT_TRUE(ReadCsv(stem + ".csv", &info, counts));
        }
        return info;
    }
};

TEST_F(CursorWindow, TimeCursorsOnTwoRisingEdgesReadOnePeriod)
{
    REQUIRE_FIRMWARE();
    Start(AvrCommand({"--wave", "square", "--freq", "1000"}));
    win.Click(470, 356); // POINT: one pixel a sample at zoom 1
    win.Click(24, 360);  // Tri. UP: one frame, still
    usleep(2500 * 1000);
    X11Window::Shot s = win.Capture();

    // Each column's point; a rising edge is the first high one after a low.
    std::vector<int> rising;
    int before = -1;
    for (int x = 30; x < 800; ++x) {
        int row = -1;
        for (int y = 0; y <= 260 && row < 0; ++y)
            if (s.at(x, y) == kRed)
                row = y;
        if (row >= 0 && before > 132 && row < 132)
            rising.push_back(x);
        if (row >= 0)
            before = row;
    }
    size_t k = 0;
    while (k < rising.size() && rising[k] < 100)
        ++k;
    ASSERT_LT(k + 1, rising.size()) << "two rising edges right of column 100";
    const int e1 = rising[k], e2 = rising[k + 1];

    win.Key("c");
    usleep(500 * 1000);
    s = win.Capture();
    EXPECT_GT(s.Count(kOrange, 230, 100, 230, 200), 95) << "t1 at column 230";
    EXPECT_GT(s.Count(kOrange, 40, kCursorReadoutTop, 799, kCursorReadoutTop + 13), 300)
        << "the readout";
    win.Drag(230, 150, e1, 150);
    win.Drag(530, 150, e2, 150);
    usleep(500 * 1000);
    s = win.Capture();
    EXPECT_GT(s.Count(kOrange, e1, 100, e1, 200), 95) << "t1 dragged to " << e1;
    EXPECT_GT(s.Count(kOrange, e2, 100, e2, 200), 95) << "t2 dragged to " << e2;

    std::vector<int> counts;
    std::map<std::string, std::string> info = Save(&counts);
    ASSERT_EQ(800u, counts.size()) << osci->output();
    const double rate = std::stod(info["sample_rate_sps"]);
    const double inv = std::stod(info["cursor_inv_dt_hz"]);
    printf("edges at columns %d and %d, %.0f samples/s: t1 %s us, t2 %s us, 1/dt %.3f Hz "
           "(measured f %s Hz)\n",
           e1, e2, rate, info["cursor_t1_us"].c_str(), info["cursor_t2_us"].c_str(), inv,
           info["frequency_hz"].c_str());
    EXPECT_NEAR((e1 - 30) * 1e6 / rate, std::stod(info["cursor_t1_us"]), 0.001);
    EXPECT_NEAR((e2 - 30) * 1e6 / rate, std::stod(info["cursor_t2_us"]), 0.001);
    // One period of 1 kHz, to a pixel's (a sample's) resolution.
    EXPECT_NEAR(1000, inv, 1000.0 / 65);
    // The cursors stand on the edges in the file too: the first high sample
    // after a low one, whose volts they read.
    for (int e : {e1, e2}) {
        EXPECT_GT(counts[e - 30], 128) << e;
        EXPECT_LT(counts[e - 31], 128) << e;
    }
    const VoltScale scale = CsvScale(info, std::stoi(info["reference_count"]));
    EXPECT_NEAR(LevelVolts(counts[e1 - 30], scale), std::stod(info["cursor_t1_a0_v"]), 0.0001);
    EXPECT_EQ(0u, info.count("cursor_v1_v")) << "the level cursors are not shown";
}

TEST_F(CursorWindow, KeyHDrawsTheHelpUntilTheNextKey)
{
    REQUIRE_FIRMWARE();
    Start(AvrCommand({"--wave", "sine", "--freq", "500"}));
    win.Key("h");
    usleep(800 * 1000);
    X11Window::Shot s = win.Capture();
    EXPECT_GT(s.Count(kPaper, 0, 0, 799, 269), 180000) << "the help over the area";
    EXPECT_EQ(0, s.Count(kRed, 0, 0, 799, 269)) << "no trace through it";
    usleep(500 * 1000);
    EXPECT_GT(win.Capture().Count(kPaper, 0, 0, 799, 269), 180000) << "kept over new frames";
    win.Key("Escape"); // hides it only
    usleep(800 * 1000);
    s = win.Capture();
    EXPECT_TRUE(osci->Running()) << "Escape hid the help and did not end the program";
    EXPECT_EQ(0, s.Count(kPaper, 0, 0, 799, 269));
    EXPECT_GT(s.Count(kRed, 30, 0, 799, 260), 700) << "the trace again";
}

} // namespace
