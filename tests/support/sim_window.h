// SPDX-License-Identifier: GPL-3.0-or-later
// sim_window.h - the real program's window against osci-sim, for the tests
// that look at what one run of osci draws and says while they press its
// keys.
//
// Derive a test's fixture from SimWindow and call Start() with the
// simulator's options and osci's; `win` is then the window found, `path`
// the simulator's pty and `dir` a scratch folder (a --save-dir, a link to
// the device) that TearDown() removes once osci and the simulator have
// ended. WaitForShot() waits for a picture, EscapeEndsNormally() ends osci
// with Escape and expects status 0.
#ifndef OSCI_TEST_SIM_WINDOW_H
#define OSCI_TEST_SIM_WINDOW_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "e2e_x11.h"

class SimWindow : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // osci-sim with `sim_args`, then osci on `port` (the simulator's pty
    // when empty) with `osci_args`, and its window once the reference test
    // has read 168.
    void Start(const std::vector<std::string> &sim_args,
               const std::vector<std::string> &osci_args, const std::string &port = "");

    // Waits up to 5 s for a picture that `ok` accepts; the last one taken.
    template <class Ok> X11Window::Shot WaitForShot(Ok ok)
    {
        X11Window::Shot s = win.Capture();
        for (int t = 0; t < 50 && !ok(s); ++t) {
            usleep(100 * 1000);
            s = win.Capture();
        }
        return s;
    }

    void EscapeEndsNormally();

    X11Window win;
    std::unique_ptr<Child> sim, osci;
    std::string path, dir;
};

#endif
