// SPDX-License-Identifier: GPL-3.0-or-later
// screen_fixture.h - drawing tests on a software surface.
//
// ScreenTest opens SDL with the dummy video driver (once per process), sets
// the 800 x 600 video mode and opens setam.ttf at its three sizes, so widget
// and scope code can draw into `screen` exactly as in the program. Each test
// starts with the device library's and the screen's state as at start
// (ResetDeviceState(), ResetScreenState()); a fixture sets what differs.
//
// SentinelScreen swaps `screen` for a w x h surface that lies inside a larger
// buffer whose border is filled with a sentinel colour: any write outside the
// surface shows up as a changed border pixel instead of silent corruption.
#ifndef OSCI_TEST_SCREEN_FIXTURE_H
#define OSCI_TEST_SCREEN_FIXTURE_H

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "globals.h"

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb &o) const { return !(*this == o); }
};
std::ostream &operator<<(std::ostream &os, const Rgb &c);

// Colours the drawing uses in several places.
const Rgb kBlack{0, 0, 0};
const Rgb kWhite{255, 255, 255};
const Rgb kRed{255, 0, 0};       // the trace, the check mark
const Rgb kBlue{0, 0, 255};      // the voltmeter level
const Rgb kLavender{200, 200, 255}; // the boxed text fields

// Opens the dummy screen and fonts if not yet done; safe to call repeatedly.
void EnsureDummyScreen();
// Colour of one pixel of `s` (default: screen).
Rgb PixelAt(int x, int y, SDL_Surface *s = nullptr);
// Fills all of `screen` with one colour.
void FillScreen(Rgb c);
// Counts pixels of colour c in the rectangle [x0,x1] x [y0,y1] of screen.
int CountColour(Rgb c, int x0, int y0, int x1, int y1);
// The pixels of that rectangle of screen, row by row: a picture to compare
// with a later one.
std::vector<Rgb> Pixels(int x0, int y0, int x1, int y1);

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
};

class SentinelScreen {
public:
    static constexpr Uint32 kSentinel = 0xA5C3E1F0u;
    SentinelScreen(int w, int h, int border = 32);
    ~SentinelScreen();
    SentinelScreen(const SentinelScreen &) = delete;
    SentinelScreen &operator=(const SentinelScreen &) = delete;
    // True when no pixel of the border changed.
    bool BorderIntact() const;
    int ChangedBorderPixels() const;
    SDL_Surface *surface() const { return inner_; }

private:
    int w_, h_, border_;
    std::vector<Uint32> buf_;
    SDL_Surface *inner_;
    SDL_Surface *saved_;
};

// Captures what the code under test prints on standard output.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string Take(); // stops capturing and returns the text
private:
    bool active_;
};

#endif
