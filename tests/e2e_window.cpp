// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in a real window on the test display, clicked with
// xdotool and looked at through screenshots.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "child.h"
#include "e2e_x11.h"

namespace {

const Rgb kGreen{21, 170, 48}, kLight{230, 230, 230}, kDarkFill{150, 150, 150};

// The program with no device: the search fails quickly on missing ports.
class NoDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY(win);
        osci.reset(new Child({OSCI_BIN}, {"OSCI_PORTS=/nonexistent/ttyA"}, OSCI_BUILD_DIR));
        ASSERT_TRUE(osci->WaitFor("No Osci -1\n", 15000)) << osci->output();
        ASSERT_TRUE(win.Find(5000));
        // The end of start-up: the timebase command and its line feed go to
        // no port and say so.
        ASSERT_TRUE(osci->WaitFor("No Osci -1\nError mandado Bytes 0   \n"
                                  "Error mandado Bytes 0   \n",
                                  5000))
            << osci->output();
        usleep(300 * 1000);
    }
    X11Window win;
    std::unique_ptr<Child> osci;
};

TEST_F(NoDevice, PanelAtEndOfStartUp)
{
    X11Window::Shot s = win.Capture();
    ASSERT_EQ(800, s.w);
    struct Probe {
        const char *what;
        int x, y;
        Rgb colour;
    } probes[] = {
        {"background", 790, 590, kGreen},
        {"scope area", 5, 100, kWhite},
        {"graticule minor line", 40, 100, {0, 255, 0}},
        {"graticule major line", 130, 100, kBlack},
        {"graticule 5 V line", 400, 4, kBlack},
        {"Salir edge", 672, 490, kBlack},
        {"Salir inset 1", 673, 490, {100, 100, 100}},
        {"Salir fill", 676, 490, kLight},
        {"Auto marked", 24, 328, kRed},
        {"Tri. UP unmarked", 24, 360, kLight},
        {"Tri. DOWN outline", 16, 390, kBlack},
        {"Voltimetro unmarked", 24, 424, kLight},
        {"up re-arm button", 158, 372, kLight},
        {"down re-arm button", 158, 404, kLight},
        {"timer box", 147, 482, {200, 150, 255}},
        {"offset box", 350, 314, {200, 150, 255}},
        {"zoom box", 415, 346, {150, 150, 255}},
        {"timebase box", 450, 378, {150, 150, 255}},
        {"timebase field", 400, 410, kLavender},
        {"status field", 770, 346, kLavender},
        {"voltage field", 150, 450, kLavender},
        {"style toggle, dark look", 430, 360, kDarkFill},
        {"style toggle inset 1", 426, 356, {250, 250, 250}},
        {"where Acerca would be", 600, 490, kGreen},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(p.colour, s.at(p.x, p.y)) << p.what << " at (" << p.x << ", " << p.y << ")";
    EXPECT_GT(s.Count({253, 251, 7}, 16, 270, 300, 315), 50) << "the title";
    EXPECT_EQ(0, s.Count(kRed, 0, 0, 799, 269)) << "no trace before any frame";
    osci->Signal(SIGKILL);
}

TEST_F(NoDevice, ZoomClickRedrawsScopeArea)
{
    win.Click(309, 349); // the zoom box's upper arrow
    usleep(300 * 1000);
    X11Window::Shot s = win.Capture();
    // No frame yet: the stored samples are zero, a flat trace on row 260.
    EXPECT_GT(s.Count(kRed, 30, 260, 799, 260), 700);
    EXPECT_EQ(kRed, s.at(30, 260));
    osci->Signal(SIGKILL);
}

TEST_F(NoDevice, SalirEndsWithStatus0EvenWithTheRightButton)
{
    win.Click(720, 490, 3);
    EXPECT_EQ(0, osci->Wait(5000));
}

TEST_F(NoDevice, EscapeEndsAfterItsPause)
{
    long t0 = SteadyMs();
    win.Key("Escape");
    EXPECT_EQ(0, osci->Wait(5000));
    EXPECT_GE(SteadyMs() - t0, 500);
}

TEST_F(NoDevice, F2ThenRKeepTheWholeWindow)
{
    // Setting the window mode again gives a black surface: the program draws
    // all of it again, and r then redraws the panel over the same picture.
    win.Key("F2");
    usleep(500 * 1000);
    ASSERT_TRUE(win.Find(5000));
    X11Window::Shot after_f2 = win.Capture();
    win.Key("r");
    usleep(300 * 1000);
    X11Window::Shot after_r = win.Capture();
    for (const X11Window::Shot *s : {&after_f2, &after_r}) {
        const char *when = s == &after_f2 ? "after F2" : "after r";
        EXPECT_EQ(kGreen, s->at(790, 590)) << "background " << when;
        EXPECT_EQ(kWhite, s->at(5, 100)) << "scope area " << when;
        EXPECT_EQ(kBlack, s->at(130, 100)) << "graticule major line " << when;
        EXPECT_EQ(kRed, s->at(24, 328)) << "Auto mark " << when;
        EXPECT_EQ(kLavender, s->at(770, 346)) << "status field " << when;
        EXPECT_GT(s->Count({253, 251, 7}, 16, 270, 300, 315), 50) << "the title " << when;
    }
    EXPECT_TRUE(osci->Running());
    win.Key("Escape");
    EXPECT_EQ(0, osci->Wait(5000));
}

TEST(Window, OpensGreenBeforeTheSearch)
{
    X11Window win;
    REQUIRE_DISPLAY(win);
    // A silent port keeps the program in its search for 3.6 s: the window
    // is already there, green, with the panel drawn.
    Child sim({OSCI_SIM_BIN, "--silent"});
    std::string path = StartSimulator(sim);
    ASSERT_FALSE(path.empty());
    Child osci({OSCI_BIN}, {"OSCI_PORTS=" + path}, OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("->busqueda>", 10000)) << osci.output();
    ASSERT_TRUE(win.Find(5000));
    usleep(200 * 1000);
    X11Window::Shot s = win.Capture();
    EXPECT_EQ(kGreen, s.at(790, 590));
    EXPECT_EQ(kWhite, s.at(5, 100));
    EXPECT_EQ(kLavender, s.at(770, 346)) << "the status field shows the search";
    ASSERT_TRUE(osci.WaitFor("No Osci -1\n", 10000)) << osci.output();
    win.Key("Escape");
    EXPECT_EQ(0, osci.Wait(5000));
}

} // namespace
