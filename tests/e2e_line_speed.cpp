// SPDX-License-Identifier: GPL-3.0-or-later
// The real program and the line's rate, in real time: against our firmware
// on the emulated chip it switches to 2000000 baud by itself, and a second
// run finds the board again at 115200, whether the board resets when its
// port opens or not; the simulated device of the basic conversation never
// hears of a rate.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "avr_board.h"
#include "child.h"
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
