// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the device's own firmware on the emulated chip
// (osci-avr), on the test display, in real time: the device is found, its
// 3.3 V reference measured, and its frames and readings drawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "avr_board.h"
#include "child.h"
#include "e2e_x11.h"

namespace {

// Generous bounds: CI runs this beside other work, and again built with
// AddressSanitizer, two to three times slower.
constexpr int kWaitMs = 20000;
constexpr int kExitMs = 10000;
constexpr int kAttempts = 3;

class LiveFirmware : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY(win);
        REQUIRE_FIRMWARE();
    }
    // Starts the firmware on osci-avr and osci on its line, and waits until
    // the device is found and its reference measured. The device path is a
    // pseudo-terminal number that another program, such as another test run
    // re-probing a number of a simulator it has lost, may open just then and
    // keep from osci: a search that ends without the device is tried again
    // on a new pseudo-terminal, with both logs of the failed try kept in the
    // test's output. osci-avr logs each line it gets and each reply's size.
    void Start(const std::vector<std::string> &options)
    {
        std::vector<std::string> argv = options;
        argv.push_back("--log");
        for (int attempt = 1;; ++attempt) {
            avr.reset(new Child(AvrCommand(argv), {}, "", /*capture_stderr=*/true));
            path = StartSimulator(*avr);
            ASSERT_FALSE(path.empty()) << avr->output();
            osci.reset(new Child({OSCI_BIN}, {"OSCI_PORTS=" + path}, OSCI_BUILD_DIR));
            // The search listens 1.5 s before it asks and 2.1 s after; the
            // reference test waits 2 s more. Under load and a sanitizer the
            // program's start takes seconds of its own.
            const bool found = WaitForSearch();
            if (found)
                break;
            avr->Drain(100);
            const std::string why = "osci:\n" + osci->output() + "osci-avr (" +
                                    (avr->Running() ? "running" : "ended") + "):\n" + avr->output();
            ASSERT_LT(attempt, kAttempts) << "the device was not found in " << kAttempts
                                          << " tries; the last one:\n" << why;
            std::cerr << "[ note     ] try " << attempt << " did not find the device on " << path
                      << "; trying again on a new line\n" << why;
            osci.reset();
            avr->Signal(SIGTERM);
            avr->Wait(kExitMs);
        }
        ASSERT_TRUE(osci->WaitFor("\n", kWaitMs)) << osci->output();
        ASSERT_TRUE(win.Find(kWaitMs)) << osci->output();
    }
    // True once the reference is measured; false when the search ended
    // without the device, osci ended, or a minute went by.
    bool WaitForSearch()
    {
        for (int waited = 0; waited < 60000; waited += 200) {
            if (osci->WaitFor("Test 3v3=", 200))
                return true;
            avr->Drain(0);  // its log must not fill the pipe
            const std::string &o = osci->output();
            if (o.find("OSCI no found") != std::string::npos || !osci->Running())
                return false;
        }
        return false;
    }
    // Waits until `drawn` holds for a capture of the window, or for kWaitMs.
    template <typename Pred>
    X11Window::Shot WaitForShot(Pred drawn)
    {
        X11Window::Shot s;
        for (int waited = 0; waited < kWaitMs; waited += 100) {
            s = win.Capture();
            if (drawn(s))
                break;
            avr->Drain(0);
            usleep(100 * 1000);
        }
        return s;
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
        EXPECT_EQ(0, osci->Wait(kWaitMs)) << osci->output();
        ASSERT_TRUE(avr->Running()) << avr->output();
        avr->Signal(SIGTERM);
        EXPECT_EQ(0, avr->Wait(kExitMs)) << avr->output();
    }

    X11Window win;
    std::unique_ptr<Child> avr, osci;
    std::string path;
};

TEST_F(LiveFirmware, FoundMeasuredAndDrawingLiveTraces)
{
    ASSERT_NO_FATAL_FAILURE(Start({}));
    EXPECT_NEAR(Reference(), 168, 1) << osci->output();
    // The first automatic request follows about 1.5 s after start-up; wait
    // for traces rather than for a fixed time.
    X11Window::Shot s =
        WaitForShot([](const X11Window::Shot &shot) { return shot.Count(kRed, 30, 0, 799, 269) > 700; });
    EXPECT_GT(s.Count(kRed, 30, 0, 799, 269), 700);
    // A 2 V sine around 2.5 V, 0.5 V to 4.5 V: about 204 rows of the 255
    // that 0 to 5 V take, from row 259 up.
    std::pair<int, int> rows = TraceRows(s);
    EXPECT_LT(rows.first, 40);
    EXPECT_GT(rows.second, 220);
    EscapeEndsNormally();
}

TEST_F(LiveFirmware, VoltmeterDrawsTheLevelLine)
{
    // 2.2 V reads floor(2.2 * 256 / 5) = 112 on a reference of 168: the
    // line 112 rows above row 259.
    ASSERT_NO_FATAL_FAILURE(Start({"--wave", "dc", "--offset", "2.2"}));
    win.Click(24, 424);  // "Voltimetro"
    X11Window::Shot s =
        WaitForShot([](const X11Window::Shot &shot) { return shot.Count(kBlue, 0, 147, 799, 147) == 800; });
    EXPECT_EQ(800, s.Count(kBlue, 0, 147, 799, 147));
    EscapeEndsNormally();
}

} // namespace
