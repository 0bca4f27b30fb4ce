// SPDX-License-Identifier: GPL-3.0-or-later
// The real program and the line's rate, in real time: against our firmware
// on the emulated chip it switches to 2000000 baud by itself, and a second
// run finds the board again at 115200, whether the board resets when its
// port opens or not; the simulated device of the basic conversation never
// hears of a rate. A board reset while a single shot waits for ever at
// 2000000 baud is noticed at the next re-arm, whose cancel goes unanswered.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "avr_board.h"
#include "child.h"
#include "e2e_fixture.h"
#include "protocol.h"
#include "e2e_x11.h"

namespace {

// Generous: CI runs this beside other work, and built with a sanitizer.
constexpr int kWaitMs = 25000;

struct BoardCase {
    const char *name;
    bool resets; // the board resets when its port opens
};
void PrintTo(const BoardCase &c, std::ostream *os) { *os << c.name; }

class FastLine : public ::testing::TestWithParam<BoardCase> {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY(win);
        REQUIRE_FIRMWARE();
    }
    X11Window win;
};

TEST_P(FastLine, SwitchesTo2000000AndIsFoundAgainByTheNextRun)
{
    std::vector<std::string> opts = {"--log"};
    if (!GetParam().resets)
        opts.push_back("--no-reset");
    Child avr(AvrCommand(opts), {}, "", /*capture_stderr=*/true);
    const std::string path = StartSimulator(avr);
    ASSERT_FALSE(path.empty()) << avr.output();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Child osci({OSCI_BIN, "--port", path}, {}, OSCI_BUILD_DIR);
        bool fast = false;
        for (int waited = 0; waited < kWaitMs && !fast && osci.Running(); waited += 200) {
            fast = osci.WaitFor("Line at 2000000 baud\n", 200);
            avr.Drain(0); // its log must not fill the pipe
        }
        const std::string out = osci.output();
        ASSERT_TRUE(fast) << out << "osci-avr:\n" << avr.output();
        EXPECT_NE(std::string::npos, out.find("OSCI= found at " + path + "\n")) << out;
        EXPECT_EQ(std::string::npos, out.find("back to 115200")) << out;
        ASSERT_TRUE(win.Find(5000));
        // Frames at the new rate (the first request follows start-up by
        // about 1.5 s).
        // Streamed frames follow each other closely: the log may count
        // several in one line.
        const size_t seen = avr.output().size();
        const std::regex sent_line("sent ([0-9]+) bytes");
        auto sent = [&] {
            const std::string log = avr.output().substr(seen);
            for (std::sregex_iterator m(log.begin(), log.end(), sent_line), end; m != end; ++m)
                if (std::stol((*m)[1]) % proto::kFrameLen == 0)
                    return true;
            return false;
        };
        for (int i = 0; i < 100 && !sent(); ++i)
            avr.Drain(100);
        EXPECT_TRUE(sent()) << avr.output();
        const size_t before_end = avr.output().size();
        win.Key("Escape");
        EXPECT_EQ(0, osci.Wait(10000)) << osci.output();
        avr.Drain(300);
        // The board was asked back to 115200 before the port closed.
        EXPECT_NE(std::string::npos, avr.output().find("got \"BAUD=115200\"", before_end))
            << avr.output().substr(before_end);
    }
    ASSERT_TRUE(avr.Running()) << avr.output();
    avr.Signal(SIGTERM);
    EXPECT_EQ(0, avr.Wait(10000)) << avr.output();
}

INSTANTIATE_TEST_SUITE_P(Board, FastLine,
                         ::testing::Values(BoardCase{"ResetOnOpen", true}, BoardCase{"NoReset", false}),
                         [](const ::testing::TestParamInfo<BoardCase> &i) { return i.param.name; });

// The board is reset (its button) while "Tri. UP" waits at 2000000 baud for
// a level the signal never reaches: it now hears 115200 only. The re-arm's
// trigger cancels the waiting capture, and the notice that would answer it
// does not come: the line is tried at 115200 within the line's reply time,
// not seconds after the last click, and the trigger goes out again.
TEST(FastLineReset, ReArmAfterAResetFindsTheLineAt115200)
{
    X11Window win;
    REQUIRE_DISPLAY(win);
    REQUIRE_FIRMWARE();
    Child avr(AvrCommand({"--wave", "dc", "--offset", "1", "--log"}), {}, "", /*capture_stderr=*/true);
    const std::string path = StartSimulator(avr);
    ASSERT_FALSE(path.empty()) << avr.output();
    Child osci({OSCI_BIN, "--port", path}, {}, OSCI_BUILD_DIR);
    bool fast = false;
    for (int waited = 0; waited < kWaitMs && !fast && osci.Running(); waited += 200) {
        fast = osci.WaitFor("Line at 2000000 baud\n", 200);
        avr.Drain(0);
    }
    const std::string &out = osci.output();
    ASSERT_TRUE(fast) << out << "osci-avr:\n" << avr.output();
    const int ref = std::stoi(out.substr(out.find("Test 3v3=") + 9));
    ASSERT_GT(ref, 0) << out;
    ASSERT_TRUE(win.Find(5000));

    // Level 200 (about 3.9 V) at index 300, over a level of 1 V.
    const int level = 200, index = 300;
    const std::string set = "TRIG=" + std::to_string(level) + "," + std::to_string(index);
    size_t from = avr.output().size();
    win.Click(30 + index, 260 - level * 1683 / (ref * 10));
    from = AvrLogs(avr, "got \"" + set + ",250\"", from, 5000);
    ASSERT_NE(std::string::npos, from) << avr.output();
    win.Click(24, 360); // "Tri. UP": waits for ever
    from = AvrLogs(avr, "got \"" + set + ",0\"", from, 5000);
    ASSERT_NE(std::string::npos, from) << avr.output();
    from = AvrLogs(avr, "got \"GETUP=\"", from, 5000);
    ASSERT_NE(std::string::npos, from) << avr.output();

    avr.Signal(SIGUSR1);
    from = AvrLogs(avr, "out of reset", from, 5000);
    ASSERT_NE(std::string::npos, from) << avr.output();
    ASSERT_EQ(std::string::npos, out.find("Line silent")) << out;

    const auto clicked = std::chrono::steady_clock::now();
    win.Click(170, 364); // the re-arm "*"
    // The notice is owed within some 300 ms; well short of the 5 s after
    // which a capture waiting for ever is proved without a click.
    const bool tried = osci.WaitFor("Line silent at 2000000 baud: trying 115200 baud\n", 2500);
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - clicked)
                                          .count());
    ASSERT_TRUE(tried) << out << "osci-avr:\n" << avr.output();
    RecordProperty("recovery_ms", std::to_string(ms));
    printf("line tried at 115200 %ld ms after the re-arm\n", ms);
    // Found there, the line goes fast again and the single shot's trigger
    // goes out again to the chip, which lost it with the reset.
    for (int i = 0; i < 50 && CountOf(out, "Line at 2000000 baud\n") < 2; ++i) {
        osci.Drain(100);
        avr.Drain(0);
    }
    EXPECT_EQ(2, CountOf(out, "Line at 2000000 baud\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("Device lost")) << out;
    EXPECT_NE(std::string::npos, AvrLogs(avr, "got \"" + set + ",0\"", from, 5000)) << avr.output();

    win.Key("Escape");
    EXPECT_EQ(0, osci.Wait(10000)) << osci.output();
    avr.Signal(SIGTERM);
    EXPECT_EQ(0, avr.Wait(10000)) << avr.output();
}

TEST(BasicLine, SimulatedDeviceGetsNoRateRequest)
{
    X11Window win;
    REQUIRE_DISPLAY(win);
    Child sim({OSCI_SIM_BIN, "--fast"}, {}, "", /*capture_stderr=*/true);
    const std::string path = StartSimulator(sim);
    ASSERT_FALSE(path.empty()) << sim.output();
    Child osci({OSCI_BIN, "--port", path}, {}, OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("Test 3v3=", 20000)) << osci.output();
    ASSERT_TRUE(win.Find(5000));
    ASSERT_TRUE(sim.WaitFor("got \"GETUP=\"", 10000)) << sim.output();
    win.Key("Escape");
    EXPECT_EQ(0, osci.Wait(10000)) << osci.output();
    sim.Drain(200);
    EXPECT_EQ(std::string::npos, sim.output().find("BAUD")) << sim.output();
    EXPECT_EQ(std::string::npos, osci.output().find("Line at")) << osci.output();
}

} // namespace
