// SPDX-License-Identifier: GPL-3.0-or-later
// The real programs against our firmware on osci-avr, where the host used
// to lose count of the bytes the device owed: clicks on a flat signal (the
// firmware drops the frames waiting for their crossing, with a notice each)
// must neither look like a dead line nor leave the voltmeter deaf, and a
// single-shot capture under line errors must get every frame it asked for.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "avr_board.h"
#include "child.h"
#include "e2e_x11.h"

namespace {

// Generous: CI runs this beside other work, and built with a sanitizer.
constexpr int kWaitMs = 25000;

// The longest run of blue (the voltmeter's level line) in one row of the
// scope area.
int BlueRow(const X11Window::Shot &s)
{
    int best = 0;
    for (int y = 0; y < 270; ++y)
        best = std::max(best, s.Count(kBlue, 0, y, 799, y));
    return best;
}

TEST(AnswersE2e, ClicksOnAFlatSignalNeitherSilenceTheLineNorTheVoltmeter)
{
    X11Window win;
    REQUIRE_DISPLAY(win);
    REQUIRE_FIRMWARE();
    Child avr(AvrCommand({"--wave", "dc", "--offset", "1.0", "--log"}), {}, "",
              /*capture_stderr=*/true);
    const std::string path = StartSimulator(avr);
    ASSERT_FALSE(path.empty()) << avr.output();
    Child osci({OSCI_BIN, "--port", path}, {}, OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("Line at 2000000 baud\n", kWaitMs)) << osci.output();
    ASSERT_TRUE(win.Find(10000));
    usleep(600 * 1000);
    // Each click sends a TRIG= that drops the automatic frames waiting for
    // their 250 ms: the device answers them with its notice.
    for (int click = 0; click < 5; ++click) {
        win.Click(300 + 40 * click, 150);
        usleep(400 * 1000);
        avr.Drain(10);
    }
    usleep(800 * 1000);
    avr.Drain(10);
    EXPECT_EQ(std::string::npos, osci.output().find("Line silent")) << osci.output();
    EXPECT_EQ(1, CountOf(osci.output(), "Line at 2000000 baud")) << osci.output();
    // The voltmeter's reading shows within a second.
    win.Click(24, 424); // "Voltimetro"
    int blue = 0;
    for (long start = SteadyMs(); SteadyMs() - start < 1000 && blue < 790;) {
        usleep(100 * 1000);
        avr.Drain(10);
        blue = BlueRow(win.Capture());
    }
    EXPECT_GE(blue, 790) << "the level line of the reading";
    win.Key("Escape");
    EXPECT_EQ(0, osci.Wait(20000)) << osci.output();
    avr.Signal(SIGTERM);
    EXPECT_EQ(0, avr.Wait(10000));
}

// One bit in 2,000 bytes flipped either way: about a third of the frames
// fail their check and are asked for again; a spoilt command sends the
// board back to 115200, where the host finds it again.
TEST(AnswersE2e, UpModeUnderLineErrorsTakesEveryFrame)
{
    REQUIRE_FIRMWARE();
    char tmpl[] = "/tmp/osci-answers-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    for (const char *seed : {"7", "11", "12"}) {
        SCOPED_TRACE(seed);
        Child avr(AvrCommand({"--line-errors", "0.0005", "--seed", seed}), {}, "",
                  /*capture_stderr=*/true);
        const std::string path = StartSimulator(avr);
        ASSERT_FALSE(path.empty()) << avr.output();
        const std::string out = dir + "/up.csv";
        Child run({OSCI_CAPTURE_BIN, "--port", path, "--mode", "up", "--frames", "20", "--output",
                   out},
                  {}, "", /*capture_stderr=*/true);
        const int status = run.Wait(90000);
        avr.Drain(10);
        ASSERT_EQ(0, status) << run.output();
        std::ifstream csv(out);
        std::string line;
        int rows = 0;
        while (std::getline(csv, line))
            rows += !line.empty() && line[0] != '#' && line.compare(0, 5, "frame") != 0;
        EXPECT_EQ(20 * 800, rows) << run.output();
        EXPECT_NE(std::string::npos, run.output().find("20 frames written")) << run.output();
        unlink(out.c_str());
        avr.Signal(SIGTERM);
        avr.Wait(10000);
    }
    rmdir(dir.c_str());
}

} // namespace
