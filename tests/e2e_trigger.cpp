// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the device's own firmware on osci-avr: a left
// click in the scope area sends the level and index that the trace's
// mapping gives at that pixel, "Tri. UP" on a slow square then waits for
// its edge and the saved frame crosses the level at the index clicked, and
// a right click puts the power-on trigger back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "avr_board.h"
#include "child.h"
#include "e2e_fixture.h"
#include "e2e_x11.h"

namespace {

// Generous: CI runs this beside other work, and built with a sanitizer.
constexpr int kWaitMs = 25000;

class UserTrigger : public ::testing::Test {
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

TEST_F(UserTrigger, ClickSetsTheCrossingOfAWaitingSingleShot)
{
    // A square of 0.5 Hz from 0.5 V to 4.5 V: one rising edge every 2 s,
    // so an automatic frame (250 ms wait) almost never triggers and a
    // single shot has to wait for its edge.
    Child avr(AvrCommand({"--wave", "square", "--freq", "0.5", "--log"}), {}, "",
              /*capture_stderr=*/true);
    const std::string path = StartSimulator(avr);
    ASSERT_FALSE(path.empty()) << avr.output();
    Child osci({OSCI_BIN, "--port", path, "--save-dir", dir}, {}, OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("Test 3v3=", kWaitMs)) << osci.output();
    ASSERT_TRUE(osci.WaitFor("\n", 2000));
    const std::string &out = osci.output();
    const int ref = std::stoi(out.substr(out.find("Test 3v3=") + 9));
    ASSERT_GT(ref, 0) << out;
    ASSERT_TRUE(win.Find(10000));

    // The trace's mapping at zoom 1 and offset 0: x = 30 + index,
    // y = 260 - count * 1683 / (reference * 10).
    const int index = 300, level = 100;
    const int x = 30 + index, y = 260 - level * 1683 / (ref * 10);
    size_t from = avr.output().size();
    win.Click(x, y);
    const std::string set = "TRIG=" + std::to_string(level) + "," + std::to_string(index);
    // Automatic mode keeps its 250 ms wait.
    from = AvrLogs(avr, "got \"" + set + ",250\"", from, 5000);
    ASSERT_NE(std::string::npos, from) << avr.output();

    win.Click(24, 360); // "Tri. UP": the trigger first, waiting for ever
    from = AvrLogs(avr, "got \"" + set + ",0\"", from, 5000);
    ASSERT_NE(std::string::npos, from) << avr.output();
    from = AvrLogs(avr, "got \"GETUP=\"", from, 5000);
    ASSERT_NE(std::string::npos, from) << avr.output();
    // The frame comes at the next rising edge, within one period.
    ASSERT_NE(std::string::npos, AvrLogs(avr, " sent ", from, 3500)) << avr.output();
    usleep(500 * 1000); // taken in and drawn

    win.Key("s");
    ASSERT_TRUE(osci.WaitFor(".sr\n", 5000)) << osci.output();
    const size_t at = out.find("Saved ");
    const size_t csv_end = out.find(".csv, ", at);
    ASSERT_NE(std::string::npos, csv_end) << out;
    std::map<std::string, std::string> info;
    std::vector<int> counts;
    ASSERT_TRUE(ReadCsv(out.substr(at + 6, csv_end + 4 - at - 6), &info, &counts));
    ASSERT_EQ(800u, counts.size());
    EXPECT_EQ("trigger-up", info["mode"]);
    EXPECT_EQ("yes", info["triggered"]);
    EXPECT_EQ(std::to_string(index), info["trigger_index"]);
    EXPECT_EQ(std::to_string(level), info["trigger_level_count"]);
    EXPECT_LT(counts[index - 1], level);
    EXPECT_GE(counts[index], level);

    // A right click restores the power-on trigger.
    from = avr.output().size();
    win.Click(400, 100, 3);
    EXPECT_NE(std::string::npos, AvrLogs(avr, "got \"TRIG=128,0,250\"", from, 5000))
        << avr.output().substr(from);

    win.Key("Escape");
    EXPECT_EQ(0, osci.Wait(20000)) << osci.output();
    avr.Signal(SIGTERM);
    EXPECT_EQ(0, avr.Wait(10000));
}

} // namespace
