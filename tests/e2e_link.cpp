// SPDX-License-Identifier: GPL-3.0-or-later
// The real program and the simulated device, in real time, with the device
// named through a symbolic link that goes and comes back the way a USB
// adapter's name does: osci-sim is killed and started again with the same
// --link. What the window shows is compared with the status field drawn in
// process by the same widget code.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "e2e_x11.h"
#include "objetos.h"
#include "sim_window.h"
#include "xgrafi.h"

namespace {

const Rgb kGreen{21, 170, 48};

// The status field, from its box to the window's right edge (a long text
// runs past the box), as the program draws it with `text`.
std::vector<Rgb> StatusFieldDrawn(const char *text)
{
    // The in-process drawing goes to a dummy surface; the programs that the
    // test starts later must still get the display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EnsureDummyScreen();
    unsetenv("SDL_VIDEODRIVER");
    FillScreen(kGreen);
    TextoE field(570, 344, 205, 24, text);
    field.Dibujar();
    return Pixels(570, 344, 799, 368);
}

int Mismatches(const X11Window::Shot &s, const std::vector<Rgb> &want)
{
    int bad = 0;
    size_t i = 0;
    for (int y = 344; y <= 368; ++y)
        for (int x = 570; x < 800; ++x)
            bad += s.at(x, y) != want[i++];
    return bad;
}

// Mean row of the red trace in each column of the scope area (-1: none).
std::vector<double> TraceRow(const X11Window::Shot &s)
{
    std::vector<double> rows(800, -1);
    for (int x = 30; x < 800; ++x) {
        int n = 0, sum = 0;
        for (int y = 0; y < 270; ++y)
            if (s.at(x, y) == kRed) {
                ++n;
                sum += y;
            }
        if (n > 0)
            rows[x] = static_cast<double>(sum) / n;
    }
    return rows;
}

// Pixels from one upward crossing of the middle (2.5 V, row 131) to the next,
// averaged over the picture; 0 when fewer than two crossings show.
double TracePeriod(const X11Window::Shot &s)
{
    std::vector<double> r = TraceRow(s);
    std::vector<int> up;
    for (int x = 31; x < 800; ++x)
        if (r[x - 1] > 131.5 && r[x] >= 0 && r[x] <= 131.5 && (up.empty() || x - up.back() > 8))
            up.push_back(x);
    if (up.size() < 2)
        return 0;
    return static_cast<double>(up.back() - up.front()) / (up.size() - 1);
}

class LinkE2e : public SimWindow {
protected:
    void SetUp() override
    {
        SimWindow::SetUp();
        // Longer than the status field's 19 characters.
        link_ = dir + "/serial-by-id-usb-osci-sim-if00";
    }
    void StartSim(std::vector<std::string> args)
    {
        args.insert(args.begin(), {OSCI_SIM_BIN, "--link", link_});
        sim.reset(new Child(args, {}, "", /*capture_stderr=*/true));
        ASSERT_FALSE(StartSimulator(*sim).empty()) << sim->output();
    }
    void KillSim()
    {
        // SIGKILL: the device vanishes at once and leaves its link dangling,
        // as a by-id name does after an unplug. The link is pointed at a name
        // that never exists first: the pseudo-terminal number it named goes
        // to the next pseudo-terminal that any program on the machine opens,
        // and the program would rightly try that one.
        ASSERT_TRUE(PointLinkNowhere(link_));
        sim->Signal(SIGKILL);
        EXPECT_EQ(128 + SIGKILL, sim->Wait(5000));
    }
    // Waits up to timeout_ms until the simulator has logged `count` lines
    // for the command `cmd` after its first `after` bytes of log.
    bool SimGot(const std::string &cmd, int count, size_t after, int timeout_ms)
    {
        const std::string line = "got \"" + cmd + "\"";
        long end = SteadyMs() + timeout_ms;
        for (;;) {
            if (CountOf(sim->output().substr(after), line) >= count)
                return true;
            if (SteadyMs() >= end)
                return false;
            sim->Drain(50);
        }
    }
    void StartOsci()
    {
        osci.reset(new Child({OSCI_BIN}, {"OSCI_PORTS=" + link_}, OSCI_BUILD_DIR));
    }
    // Waits up to timeout_ms for the status field to show `text`.
    bool StatusShows(const char *text, int timeout_ms)
    {
        std::vector<Rgb> want = StatusFieldDrawn(text);
        long end = SteadyMs() + timeout_ms;
        int bad = 0;
        do {
            bad = Mismatches(win.Capture(), want);
            if (bad == 0)
                return true;
            usleep(100 * 1000);
        } while (SteadyMs() < end);
        ADD_FAILURE() << "status field is not \"" << text << "\": " << bad << " pixels differ";
        return false;
    }
    // Waits up to timeout_ms for a trace whose period is within 4 pixels of
    // `want`; returns the last period seen (0: no trace with one). The
    // picture may lag behind a click or a return by a frame or two.
    double PeriodBecomes(double want, int timeout_ms)
    {
        long end = SteadyMs() + timeout_ms;
        double p = 0;
        do {
            usleep(200 * 1000);
            p = TracePeriod(win.Capture());
        } while ((p < want - 4 || p > want + 4) && SteadyMs() < end);
        return p;
    }
    std::string Tail() const { return link_.substr(link_.size() - 19); }

    std::string link_;
};

TEST_F(LinkE2e, LossIsShownQuietlyAndTheReturnIsFoundAtTheZoomInForce)
{
    // 2 kHz: 62 samples a period at DIV8 (124000/s), 186 pixels at zoom 3.
    StartSim({"--fast", "--freq", "2000"});
    StartOsci();
    ASSERT_TRUE(osci->WaitFor("Test 3v3=168\n", 15000)) << osci->output();
    ASSERT_TRUE(win.Find(5000));
    EXPECT_TRUE(StatusShows(Tail().c_str(), 5000));
    win.Click(309, 381); // timebase up: "124.000 m/s", DIV8
    win.Click(309, 349); // zoom up twice: x3
    win.Click(309, 349);
    EXPECT_NEAR(186, PeriodBecomes(186, 10000), 4);

    KillSim();
    ASSERT_TRUE(osci->WaitFor("Device lost on " + link_ + "\n", 10000)) << osci->output();
    EXPECT_TRUE(StatusShows("No Osci", 5000));
    usleep(3000 * 1000);
    osci->Drain(0);
    EXPECT_EQ(1, CountOf(osci->output(), "Device lost")) << osci->output();
    EXPECT_EQ(0, CountOf(osci->output(), "Error leyendo")) << osci->output();
    EXPECT_EQ(0, CountOf(osci->output(), "Error mandado")) << osci->output();

    // The device comes back with 4 kHz: 93 pixels a period at DIV8 and
    // zoom 3, told apart from the picture left from before (186), from
    // DIV16 (49.5) and from zoom 1 (31).
    StartSim({"--fast", "--freq", "4000"});
    // Found at the first look; the margin allows for one failed try and
    // its 10 s rest.
    ASSERT_TRUE(osci->WaitFor("Device back on " + link_ + "\n", 45000)) << osci->output();
    EXPECT_TRUE(StatusShows(Tail().c_str(), 5000));
    // The new device got the panel's timebase before the line was printed;
    // its log of it may still be on the way.
    ASSERT_TRUE(SimGot("DIV8", 1, 0, 10000)) << sim->output();
    EXPECT_EQ(1, CountOf(sim->output(), "got \"DIV8\"")) << sim->output();
    EXPECT_EQ(0, CountOf(sim->output(), "got \"DIV16\"")) << sim->output();
    // Automatic mode resumes, and its frames are drawn at the zoom in force.
    const size_t since = sim->output().find("got \"DIV8\"");
    ASSERT_TRUE(SimGot("GETUP=", 2, since, 10000)) << sim->output();
    EXPECT_NEAR(93, PeriodBecomes(93, 10000), 4);
    EXPECT_EQ(0, CountOf(osci->output(), "Error")) << osci->output();
    EscapeEndsNormally();
}

TEST_F(LinkE2e, LatePlugInIsFound)
{
    StartOsci();
    ASSERT_TRUE(osci->WaitFor("No Osci -1\n", 15000)) << osci->output();
    ASSERT_TRUE(win.Find(5000));
    EXPECT_TRUE(StatusShows("No Osci", 5000));
    usleep(1500 * 1000);
    StartSim({"--fast", "--freq", "2000"});
    ASSERT_TRUE(osci->WaitFor("OSCI= found at " + link_ + "\n", 30000)) << osci->output();
    ASSERT_TRUE(osci->WaitFor("Test 3v3=168\n", 15000)) << osci->output();
    EXPECT_TRUE(StatusShows(Tail().c_str(), 5000));
    // Automatic mode: traces, 33 samples a period at DIV16 (66000/s) and zoom 1.
    EXPECT_NEAR(33, PeriodBecomes(33, 10000), 2);
    EscapeEndsNormally();
}

// The device's port held by another program at start: said once, asked
// again quietly at every look, and the device found at the first look after
// the holder lets go, as a new osci-capture would find it.
TEST_F(LinkE2e, PortBusyAtStartIsFoundOnceFreed)
{
    StartSim({"--fast", "--freq", "2000"});
    int holder = open(link_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // The exclusive flag is what a serial terminal sets; osci refuses a port
    // that has it even as root, whom the kernel would let through.
    ASSERT_EQ(0, ioctl(holder, TIOCEXCL));
    StartOsci();
    const std::string busy = "Port " + link_ + " is in use by another program\n";
    ASSERT_TRUE(osci->WaitFor("No Osci -1\n", 15000)) << osci->output();
    ASSERT_TRUE(win.Find(5000));
    osci->Drain(3500);
    EXPECT_EQ(1, CountOf(osci->output(), busy)) << osci->output();
    EXPECT_EQ(0, CountOf(osci->output(), "->busqueda>")) << osci->output();
    ioctl(holder, TIOCNXCL);
    close(holder);
    const long freed = SteadyMs();
    ASSERT_TRUE(osci->WaitFor("OSCI= found at " + link_ + "\n", 15000)) << osci->output();
    // The look's second and the device's 1.5 s after the open, with room
    // for a loaded machine.
    const long found = SteadyMs() - freed;
    EXPECT_LT(found, 8000);
    RecordProperty("found_after_ms", static_cast<int>(found));
    printf("found %ld ms after the port was freed\n", found);
    ASSERT_TRUE(osci->WaitFor("Test 3v3=168\n", 15000)) << osci->output();
    EXPECT_TRUE(StatusShows(Tail().c_str(), 5000));
    EXPECT_EQ(1, CountOf(osci->output(), busy)) << osci->output();
    EscapeEndsNormally();
}

TEST_F(LinkE2e, PathThatNeverAnswersHoldsTheWindowAtMostOncePer10s)
{
    StartSim({"--fast"});
    StartOsci();
    ASSERT_TRUE(osci->WaitFor("Test 3v3=168\n", 15000)) << osci->output();
    ASSERT_TRUE(win.Find(5000));
    KillSim();
    ASSERT_TRUE(osci->WaitFor("Device lost on " + link_ + "\n", 10000)) << osci->output();
    // The name comes back, but nothing answers behind it.
    StartSim({"--silent"});
    long t0 = SteadyMs();
    // Click the drawing-style toggle again and again and time how long the
    // window takes to show each change: a try holds it for about 3.6 s.
    const Rgb kDarkFill{150, 150, 150};
    bool dark = win.Capture().at(430, 360) == kDarkFill;
    std::vector<long> stalls;
    int clicks = 0;
    while (SteadyMs() - t0 < 30000) {
        win.Click(470, 356);
        ++clicks;
        long clicked = SteadyMs();
        bool seen = false;
        while (!seen && SteadyMs() - clicked < 10000) {
            usleep(50 * 1000);
            seen = (win.Capture().at(430, 360) == kDarkFill) != dark;
        }
        ASSERT_TRUE(seen) << "the window stopped answering for 10 s";
        dark = !dark;
        long took = SteadyMs() - clicked;
        if (took > 1500)
            stalls.push_back(took);
        usleep(200 * 1000);
    }
    osci->Drain(0);
    const std::string all = osci->output();
    const std::string out = all.substr(all.find("Device lost on"));
    // In 30 s: a try when the name came back, then one after each rest of
    // 10 s that follows a try's 3.6 s. Trying at every look would make six.
    int tries = CountOf(out, "->busqueda>" + link_);
    EXPECT_GE(tries, 1) << out;
    EXPECT_LE(tries, 3) << out;
    std::string held;
    for (long s : stalls)
        held += " " + std::to_string(s) + " ms";
    EXPECT_LE(stalls.size(), static_cast<size_t>(tries)) << clicks << " clicks, held" << held;
    for (long s : stalls)
        EXPECT_LT(s, 7000);
    EXPECT_EQ(0, CountOf(out, "Device back")) << out;
    EscapeEndsNormally();
}

} // namespace
