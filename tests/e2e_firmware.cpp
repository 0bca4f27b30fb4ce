// The real program against the device's own firmware on the emulated chip
// (osci-avr), on the test display, in real time: the device is found, its
// 3.3 V reference measured, and its frames and readings drawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "avr_board.h"
#include "child.h"
#include "e2e_x11.h"

namespace {

class LiveFirmware : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY(win);
        REQUIRE_FIRMWARE();
    }
    void Start(const std::vector<std::string> &options)
    {
        avr.reset(new Child(AvrCommand(options), {}, "", /*capture_stderr=*/true));
        path = StartSimulator(*avr);
        ASSERT_FALSE(path.empty()) << avr->output();
        osci.reset(new Child({OSCI_BIN}, {"OSCI_PORTS=" + path}, OSCI_BUILD_DIR));
        // The search listens 1.5 s before it asks, the reference test waits 2 s.
        ASSERT_TRUE(osci->WaitFor("Test 3v3=", 30000)) << osci->output() << avr->output();
        ASSERT_TRUE(osci->WaitFor("\n", 2000));
        ASSERT_TRUE(win.Find(5000));
    }
    // The reference count the program printed, or -1.
    int Reference()
    {
        const std::string key = "Test 3v3=";
        size_t at = osci->output().find(key);
        if (at == std::string::npos)
            return -1;
        return atoi(osci->output().c_str() + at + key.size());
    }
    void EscapeEndsNormally()
    {
        ASSERT_TRUE(osci->Running()) << osci->output();
        win.Key("Escape");
        EXPECT_EQ(0, osci->Wait(8000)) << osci->output();
        ASSERT_TRUE(avr->Running()) << avr->output();
        avr->Signal(SIGTERM);
        EXPECT_EQ(0, avr->Wait(5000)) << avr->output();
    }

    X11Window win;
    std::unique_ptr<Child> avr, osci;
    std::string path;
};

TEST_F(LiveFirmware, FoundMeasuredAndDrawingLiveTraces)
{
    Start({});
    EXPECT_NEAR(Reference(), 168, 1) << osci->output();
    // The first automatic request follows about 1.5 s after start-up; wait
    // for traces rather than for a fixed time.
    X11Window::Shot s;
    for (int i = 0; i < 100; ++i) {
        s = win.Capture();
        if (s.Count(kRed, 30, 0, 799, 269) > 700)
            break;
        usleep(100 * 1000);
    }
    EXPECT_GT(s.Count(kRed, 30, 0, 799, 269), 700);
    // A 2 V sine around 2.5 V, 0.5 V to 4.5 V: about 204 rows of the 255
    // that 0 to 5 V take, from row 259 up.
    int top = 600, bottom = -1;
    for (int y = 0; y < 270; ++y)
        for (int x = 30; x < 800; ++x)
            if (s.at(x, y) == kRed) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_LT(top, 40);
    EXPECT_GT(bottom, 220);
    EscapeEndsNormally();
}

TEST_F(LiveFirmware, VoltmeterDrawsTheLevelLine)
{
    // 2.2 V reads floor(2.2 * 256 / 5) = 112 on a reference of 168: the
    // line 112 rows above row 259.
    Start({"--wave", "dc", "--offset", "2.2"});
    win.Click(24, 424);  // "Voltimetro"
    X11Window::Shot s;
    for (int i = 0; i < 50; ++i) {
        usleep(100 * 1000);
        s = win.Capture();
        if (s.Count(kBlue, 0, 147, 799, 147) == 800)
            break;
    }
    EXPECT_EQ(800, s.Count(kBlue, 0, 147, 799, 147));
    EscapeEndsNormally();
}

} // namespace
