// SPDX-License-Identifier: GPL-3.0-or-later
// avr_window.h - the real program's window against a device on a pty, for
// the tests that drive osci with keys and clicks and read back what it
// draws and saves: osci-avr running the firmware (AvrCommand()) or
// osci-sim, osci started against it with --save-dir in a scratch directory.
//
// Derive a test's fixture from AvrWindow and call Start() with the device's
// command line; `ref` is then the reference count osci read ("Test 3v3="),
// `win` the window found. BothChannelsOn() presses 2 and waits for A2's
// trace, OneFrame() clicks "Tri. UP" and takes the frame, Save() presses s
// and returns the stem of the files saved. TearDown() ends osci with Escape
// (and expects a clean exit), stops the device and removes the directory.
// TextPixelsMissing() compares a text in the small font with the shot, as
// the measurement lines are checked.
#ifndef OSCI_TEST_AVR_WINDOW_H
#define OSCI_TEST_AVR_WINDOW_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "e2e_x11.h"

const Rgb kA2Blue{0, 0, 255};      // A2's trace
const int kBoxX = 24, kBoxY = 520; // inside the A2 box

// How many of the pixels of `text` in the small font, laid on the shot with
// its top left at (x, y) and cut at column 798 and row `bottom`, are not
// `colour` there; *glyph is how many there are (0 when the text could not be
// rendered, which fails the test).
int TextPixelsMissing(const X11Window::Shot &s, const std::string &text, int x, int y, int bottom,
                      const Rgb &colour, int *glyph);

class AvrWindow : public ::testing::Test {
protected:
    // Generous: CI runs this beside other work, and built with a sanitizer.
    static constexpr int kWaitMs = 25000;

    void SetUp() override;
    void TearDown() override;

    // osci against a device started with `command`; ref is the reference
    // count it measured.
    void Start(const std::vector<std::string> &command);

    // The key 2, then frames of both channels on screen: the box marked and
    // a blue trace.
    void BothChannelsOn();

    // "Tri. UP": one frame. With kStill the screen is also expected not to
    // change afterwards (a test whose screen moves on by itself, as the
    // measurement lines may, takes kAsDrawn).
    enum Check { kStill, kAsDrawn };
    X11Window::Shot OneFrame(Check check = kStill);

    // The key s: the stem of the files saved, once osci has printed `end`
    // after the key (the last of the files it names).
    std::string Save(const std::string &end = ".sr\n");

    X11Window win;
    std::unique_ptr<Child> device, osci;
    std::string path, dir;
    int ref = 0;
};

#endif
