// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the device's own firmware on osci-avr: a quick
// double click on the re-arm button "*" of "Tri. UP", while the first
// frame is still on the line, saves a frame of samples alone (the key s),
// without the end mark, tail or header of another reply among them.
//
// The race needs a slow line: at 115200 baud a frame's 820 bytes take 71 ms,
// so the second click, 40 ms after the first, sends its request while the
// first reply is coming; at 1,000,000 baud that reply has long ended by
// then. The program is held to the basic conversation (--basic) to stay at
// 115200, and osci-avr's log shows that the request did come mid-reply.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "avr_board.h"
#include "child.h"
#include "e2e_fixture.h"
#include "e2e_x11.h"

namespace {

// From osci-avr's --log, in chip seconds: when each "GETUP=" reached the
// chip, and when each reply's first byte went out and its last.
struct LineTimes {
    std::vector<double> requests;
    std::vector<std::pair<double, double>> replies;
};

LineTimes ReadLineLog(const std::string &log)
{
    LineTimes t;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        double wall, chip, from_wall, from_chip;
        size_t bytes;
        char what[64] = "";
        if (sscanf(line.c_str(), "osci-avr: %lf s (chip %lf s): got \"%63[^\"]\"", &wall, &chip, what) == 3 &&
            std::string(what) == "GETUP=")
            t.requests.push_back(chip);
        else if (sscanf(line.c_str(), "osci-avr: %lf s (chip %lf s): sent %zu bytes since %lf s (chip %lf s)",
                        &wall, &chip, &bytes, &from_wall, &from_chip) == 5)
            t.replies.push_back({from_chip, chip});
    }
    return t;
}

class Rearm : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY(win);
        REQUIRE_FIRMWARE();
        dir = TempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { RemoveAll(dir); }
    X11Window win;
    std::string dir;
};

TEST_F(Rearm, DoubleClickSavesAFrameOfSamplesOnly)
{
    // A 1 kHz sine from 0.5 V to 4.5 V: counts 25 to 230, at most about 10
    // apart from one sample to the next at 66,000 samples/s. The frame's
    // tail ("\r\n", the divisor 16) lies below it, and its header and tail
    // jump by more than that.
    Child avr(AvrCommand({"--freq", "1000", "--log"}), {}, "", /*capture_stderr=*/true);
    const std::string path = StartSimulator(avr);
    ASSERT_FALSE(path.empty()) << avr.output();
    Child osci({OSCI_BIN, "--basic", "--port", path, "--save-dir", dir}, {}, OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("Test 3v3=", 30000)) << osci.output();
    ASSERT_TRUE(win.Find(10000));
    win.Click(24, 360); // "Tri. UP"
    usleep(1500 * 1000);
    avr.Drain(0);
    const size_t before_clicks = avr.output().size();
    win.DoubleClick(170, 364, 40);
    usleep(2000 * 1000);
    win.Key("s");
    ASSERT_TRUE(osci.WaitFor(".sr\n", 5000)) << osci.output();

    // The second request reached the chip between the first byte and the
    // last of the first click's frame.
    avr.Drain(100);
    const LineTimes lt = ReadLineLog(avr.output().substr(before_clicks));
    ASSERT_EQ(2u, lt.requests.size()) << avr.output();
    ASSERT_FALSE(lt.replies.empty()) << avr.output();
    const std::pair<double, double> first = lt.replies.front();
    EXPECT_LT(lt.requests[0], first.first) << avr.output();
    EXPECT_GT(lt.requests[1], first.first) << "the second click came before the first frame\n"
                                           << avr.output();
    EXPECT_LT(lt.requests[1], first.second) << "the second click came after the first frame\n"
                                            << avr.output();

    const std::string &out = osci.output();
    size_t at = out.find("Saved ");
    size_t csv_end = out.find(".csv, ", at);
    ASSERT_NE(std::string::npos, csv_end) << out;
    std::map<std::string, std::string> info;
    std::vector<int> counts;
    ASSERT_TRUE(ReadCsv(out.substr(at + 6, csv_end + 4 - at - 6), &info, &counts));
    ASSERT_EQ(800u, counts.size());
    EXPECT_EQ("trigger-up", info["mode"]);
    int low = 0, jumps = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        low += counts[i] < 20;
        jumps += i > 0 && std::abs(counts[i] - counts[i - 1]) > 30;
    }
    EXPECT_EQ(0, low) << "bytes of a frame's tail among the samples";
    EXPECT_EQ(0, jumps) << "a header or tail among the samples";
    // The frame's own rate, from its tail: within 0.1 % of the label's.
    EXPECT_EQ("66.000 m/s", info["timebase"]);
    EXPECT_NEAR(66000, std::stoi(info["sample_rate_sps"]), 66);

    win.Key("Escape");
    EXPECT_EQ(0, osci.Wait(20000)) << osci.output();
    avr.Signal(SIGTERM);
    EXPECT_EQ(0, avr.Wait(10000));
}

} // namespace
