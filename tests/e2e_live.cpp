// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the simulated device on a pseudo-terminal, on the
// test display, with real time: discovery, live traces, the controls that
// talk to the device, and the device's faults.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "e2e_x11.h"
#include "sim_window.h"

namespace {

class Live : public SimWindow {
protected:
    // Starts the simulator with `args`, then the program against it, and
    // waits for the end of start-up.
    // The program finds the device through the simulator's --link, a path
    // of this test's own: a program that has lost its device keeps looking
    // there, never at a pseudo-terminal number that another test's device
    // may have taken.
    void Start(std::vector<std::string> args, bool expect_found = true)
    {
        args.insert(args.begin(), {OSCI_SIM_BIN, "--link", link});
        sim.reset(new Child(args, {}, "", /*capture_stderr=*/true));
        ASSERT_FALSE(StartSimulator(*sim).empty()) << sim->output();
        osci.reset(new Child({OSCI_BIN}, {"OSCI_PORTS=" + link}, OSCI_BUILD_DIR));
        if (expect_found) {
            ASSERT_TRUE(osci->WaitFor("Test 3v3=", 15000)) << osci->output();
        } else {
            ASSERT_TRUE(osci->WaitFor("No Osci -1\n", 15000)) << osci->output();
        }
        ASSERT_TRUE(win.Find(5000));
    }
    int SimSaw(const std::string &cmd)
    {
        sim->Drain(0);
        return CountOf(sim->output(), "got \"" + cmd + "\"");
    }
    // Waits until the simulator has been sent `cmd` `n` times in all: the
    // first frames come some 1.5 s after the reference test.
    bool WaitForRequests(const std::string &cmd, int n, int timeout_ms)
    {
        for (long end = SteadyMs() + timeout_ms; SimSaw(cmd) < n; usleep(50 * 1000))
            if (SteadyMs() > end)
                return false;
        return true;
    }
    void SetUp() override
    {
        SimWindow::SetUp();
        link = dir + "/osci-sim";
    }

    std::string link;
};

TEST_F(Live, StartUpFindsDeviceAndMeasuresReference)
{
    Start({"--fast"});
    ASSERT_TRUE(osci->WaitFor("\n", 2000));
    EXPECT_NE(std::string::npos, osci->output().find("Test 3V3Test 3v3=168\n")) << osci->output();
    sim->Drain(300);
    // The device gets the timebase twice at connection.
    EXPECT_EQ(2, SimSaw("DIV16"));
    EscapeEndsNormally();
}

TEST_F(Live, AutomaticModeDrawsLiveTraces)
{
    Start({"--fast"});
    usleep(2500 * 1000);
    int before = SimSaw("GETUP=");
    X11Window::Shot s = win.Capture();
    EXPECT_GT(s.Count(kRed, 30, 0, 799, 269), 700);
    std::pair<int, int> rows = TraceRows(s);
    // A 2 V sine around 2.5 V: 0.5 V to 4.5 V spans about 204 rows.
    EXPECT_LT(rows.first, 40);
    EXPECT_GT(rows.second, 220);
    usleep(1500 * 1000);
    EXPECT_GE(SimSaw("GETUP=") - before, 5) << "requests keep coming";
    EscapeEndsNormally();
}

TEST_F(Live, TriggerClickYieldsOneFrame)
{
    Start({"--fast"});
    win.Click(24, 392); // "Tri. DOWN"
    usleep(1500 * 1000);
    int ups = SimSaw("GETUP="), downs = SimSaw("GETDOWN=");
    EXPECT_EQ(1, downs);
    usleep(1500 * 1000);
    EXPECT_EQ(ups, SimSaw("GETUP=")) << "no automatic requests in trigger mode";
    EXPECT_EQ(1, SimSaw("GETDOWN="));
    X11Window::Shot s = win.Capture();
    EXPECT_GT(s.Count(kRed, 30, 0, 799, 269), 700);
    win.Click(170, 396); // its re-arm button
    usleep(800 * 1000);
    EXPECT_EQ(2, SimSaw("GETDOWN="));
    EscapeEndsNormally();
}

TEST_F(Live, VoltmeterDrawsTheLevelLine)
{
    // 2.2 V at reference 168 is the count 112: 112 rows above row 259.
    Start({"--fast", "--wave", "dc", "--offset", "2.2"});
    win.Click(24, 424); // "Voltimetro"
    usleep(1500 * 1000);
    EXPECT_GE(SimSaw("VOL="), 3);
    X11Window::Shot s = win.Capture();
    EXPECT_EQ(800, s.Count(kBlue, 0, 147, 799, 147));
    EXPECT_EQ(0, s.Count(kRed, 0, 0, 799, 269)) << "no trace in voltmeter mode";
    EscapeEndsNormally();
}

TEST_F(Live, TimebaseClickSendsItsCommand)
{
    Start({"--fast"});
    win.Click(309, 381); // upper arrow: "124.000 m/s"
    usleep(500 * 1000);
    EXPECT_EQ(1, SimSaw("DIV8"));
    win.Click(309, 395);
    win.Click(309, 395); // lower arrow twice: back to DIV16, then DIV32
    usleep(500 * 1000);
    EXPECT_EQ(3, SimSaw("DIV16"));
    EXPECT_EQ(1, SimSaw("DIV32"));
    EscapeEndsNormally();
}

// The spacing of the trace's rising crossings: each one `period` pixels
// from the one before, give or take the rounding of the samples.
void ExpectPeriod(const X11Window::Shot &s, int period, int at_least)
{
    std::vector<int> rises = RisingThroughMiddle(s);
    ASSERT_GE(static_cast<int>(rises.size()), at_least);
    for (size_t k = 1; k < rises.size(); ++k)
        EXPECT_NEAR(period, rises[k] - rises[k - 1], 2) << "between the rises at " << rises[k - 1]
                                                        << " and " << rises[k];
}

TEST_F(Live, SimulatorKilledMidRunLeavesProgramUsable)
{
    // The 500 Hz sine at 66,000 samples/s: 132 samples a period, one pixel
    // each at zoom 1.
    Start({"--fast"});
    ASSERT_TRUE(WaitForRequests("GETUP=", 3, 5000)) << sim->output();
    usleep(300 * 1000);
    ASSERT_TRUE(PointLinkNowhere(link));
    sim->Signal(SIGKILL);
    ASSERT_TRUE(osci->WaitFor("Device lost on " + link + "\n", 5000)) << osci->output();
    usleep(300 * 1000);
    ExpectPeriod(win.Capture(), 132, 5);
    // The panel still answers: zoom 2 draws the last frame again, twice
    // as wide.
    win.Click(309, 349);
    usleep(500 * 1000);
    ExpectPeriod(win.Capture(), 264, 2);
    EscapeEndsNormally();
}

// Device faults: after each one the program goes on as it should and ends
// normally on Escape. Where the device is still found, frames keep coming
// after the fault, not just the first: the requests go on rising, and with
// noise for a signal every new frame draws another trace.
struct Fault {
    const char *name;
    std::vector<std::string> args;
    bool found;        // the search still finds the device
    bool traces;       // live traces are drawn
    bool moving;       // one frame's trace differs from the next
    const char *line;  // a line the program must print
};

void PrintTo(const Fault &f, std::ostream *os) { *os << f.name; }

class LiveFault : public Live, public ::testing::WithParamInterface<Fault> {};

TEST_P(LiveFault, ProgramKeepsRunning)
{
    const Fault &f = GetParam();
    Start(f.args, f.found);
    if (f.line[0] != '\0') {
        EXPECT_TRUE(osci->WaitFor(f.line, 3000)) << osci->output();
    }
    if (!f.traces) {
        usleep(2500 * 1000);
        // Nothing the device said is drawn as a frame.
        EXPECT_EQ(0, win.Capture().Count(kRed, 0, 0, 799, 269));
        EscapeEndsNormally();
        return;
    }
    EXPECT_TRUE(WaitForRequests("GETUP=", 1, 5000)) << osci->output();
    usleep(1000 * 1000);
    const int requests = SimSaw("GETUP=");
    X11Window::Shot first = win.Capture();
    usleep(1500 * 1000);
    X11Window::Shot second = win.Capture();
    EXPECT_GE(SimSaw("GETUP=") - requests, 2) << "requests stopped\n" << osci->output();
    EXPECT_GT(first.Count(kRed, 30, 0, 799, 269), 300);
    EXPECT_GT(second.Count(kRed, 30, 0, 799, 269), 300);
    if (f.moving) {
        EXPECT_GT(Differing(first, second, 30, 0, 799, 269), 300) << "the same trace still";
    }
    EscapeEndsNormally();
}

// Every sample of a device whose reference reads 0 reads 0 too (a level of
// v volts is sent as v * 0 / 3.3): its frames all draw the same flat line.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, LiveFault,
    ::testing::Values(
        Fault{"ReferenceZero", {"--fast", "--reference", "0"}, true, true, false, "Test 3v3=0\n"},
        Fault{"ReferenceForty", {"--fast", "--wave", "noise", "--reference", "40"}, true, true, true,
              "Test 3v3=40\n"},
        // The reply stops before its readings: the nominal 168 stands in.
        Fault{"ShortReferenceReply", {"--fast", "--wave", "noise", "--reference-bytes", "12"}, true,
              true, true, "Test 3v3=168\n"},
        Fault{"EndlessIdentificationLine", {"--fast", "--ident-garbage"}, false, false, false,
              "OSCI no found \n"},
        Fault{"FloodAfterEachFrame", {"--fast", "--wave", "noise", "--flood", "500"}, true, true, true,
              ""},
        Fault{"RandomReplies", {"--random"}, false, false, false, ""},
        Fault{"NoEndMark", {"--fast", "--wave", "noise", "--no-end-mark"}, true, true, true, ""},
        Fault{"PacedLikeARealLine", {"--wave", "noise"}, true, true, true, ""}),
    [](const ::testing::TestParamInfo<Fault> &i) { return std::string(i.param.name); });

// Zoom 10 at offset 100, in both drawing styles. A 6000 Hz sine is 11
// samples a period at 66,000 samples/s, 110 pixels at zoom 10. Samples 100
// to 177 are drawn from column 30 on; the last segments reach past the
// right edge and are cut there, without spilling into the left margin
// (the next row's first columns, in the surface's memory).
TEST_F(Live, ZoomTenAtOffsetHundredInBothStyles)
{
    Start({"--fast", "--freq", "6000"});
    for (int i = 0; i < 9; ++i)
        win.Click(309, 349);
    for (int i = 0; i < 100; ++i)
        win.Click(309, 317);
    usleep(800 * 1000);
    X11Window::Shot lines = win.Capture();
    win.Click(470, 356); // points
    usleep(800 * 1000);
    X11Window::Shot points = win.Capture();
    for (const X11Window::Shot *s : {&lines, &points}) {
        SCOPED_TRACE(s == &lines ? "lines" : "points");
        ExpectPeriod(*s, 110, 6);
        std::vector<int> mid = TraceByColumn(*s);
        int bare = 0;
        for (int x = 30; x < 800; ++x)
            bare += mid[x] < 0;
        EXPECT_EQ(0, bare) << "columns without the trace, up to the right edge";
        EXPECT_EQ(0, s->Count(kRed, 0, 0, 29, 269)) << "trace in the left margin";
    }
    EscapeEndsNormally();
}

} // namespace
