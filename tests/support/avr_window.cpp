// SPDX-License-Identifier: GPL-3.0-or-later
#include "avr_window.h"

#include <SDL_ttf.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "e2e_fixture.h"
#include "globals.h"
#include "screen_fixture.h"

// Drives the real program's window against a device process and checks what it draws and saves.
// Start() launches the device first, because osci needs the path it prints, then takes the
// reference count from osci's output and finds the window. The later steps send a key or click and
// examine a capture or the new output. TextPixelsMissing() renders the text off screen with font1
// and compares only the pixels set in the glyphs, so the background behind them is not checked.
int TextPixelsMissing(const X11Window::Shot &s, const std::string &text, int x, int y, int bottom,
                      const Rgb &colour, int *glyph)
{
    // The font is SDL's: the dummy driver's screen loads it without a window.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EnsureDummyScreen();
    // Child processes inherit the environment; left set, the dummy driver would keep an osci
    // started later from opening a real window.
    unsetenv("SDL_VIDEODRIVER");
    *glyph = 0;
    SDL_Color c = {static_cast<Uint8>(colour.r), static_cast<Uint8>(colour.g),
                   static_cast<Uint8>(colour.b), 0};
    SDL_Surface *img = TTF_RenderUTF8_Solid(font1, text.c_str(), c);
    if (img == nullptr) {
        ADD_FAILURE() << "cannot render \"" << text << "\"";
        return 0;
    }
    int missing = 0;
    // The solid rendering has one byte per pixel, 0 being background. Rows are pitch bytes apart,
    // which may be more than the width.
    for (int j = 0; j < img->h && y + j < bottom; ++j)
        for (int i = 0; i < img->w && x + i < 798; ++i)
            if (static_cast<const Uint8 *>(img->pixels)[j * img->pitch + i] != 0) {
                ++*glyph;
                missing += s.at(x + i, y + j) != colour;
            }
    SDL_FreeSurface(img);
    return missing;
}

void AvrWindow::SetUp()
{
    REQUIRE_DISPLAY(win);
    dir = TempDir();
    ASSERT_FALSE(dir.empty());
}

void AvrWindow::TearDown()
{
    // osci is still null when the test was skipped or Start() failed early. It ends before the
    // device does, so it never loses its port while exiting.
    if (osci && osci->Running()) {
        win.Key("Escape");
        EXPECT_EQ(0, osci->Wait(20000)) << osci->output();
    }
    if (device) {
        device->Signal(SIGTERM);
        device->Wait(10000);
    }
    RemoveAll(dir);
}

void AvrWindow::Start(const std::vector<std::string> &command)
{
    device.reset(new Child(command, {}, "", /*capture_stderr=*/true));
    path = StartSimulator(*device);
    ASSERT_FALSE(path.empty()) << device->output();
    osci.reset(new Child({OSCI_BIN, "--port", path, "--save-dir", dir},
                         {"OSCI_PORTS=/nonexistent/ttyA"}, OSCI_BUILD_DIR));
    ASSERT_TRUE(osci->WaitFor("Test 3v3=", kWaitMs)) << osci->output();
    ASSERT_TRUE(osci->WaitFor("\n", 2000));
    const std::string &out = osci->output();
    // 9 is the length of "Test 3v3=", and stoi() stops at the first character that is no digit.
    ref = std::stoi(out.substr(out.find("Test 3v3=") + 9));
    ASSERT_GT(ref, 0) << out;
    ASSERT_TRUE(win.Find(10000));
}

void AvrWindow::BothChannelsOn()
{
    win.Key("2");
    for (int t = 0; t < 150; ++t) {
        usleep(100 * 1000);
        X11Window::Shot s = win.Capture();
        // The red box shows that the channel is marked, the count of blue pixels that its trace
        // has been drawn; one can come without the other.
        if (s.at(kBoxX, kBoxY) == kRed && s.Count(kA2Blue, 30, 0, 799, 260) > 300)
            return;
    }
    FAIL() << "no frame of two channels drawn\n" << osci->output();
}

X11Window::Shot AvrWindow::OneFrame(Check check)
{
    win.Click(24, 360);
    usleep(2500 * 1000);
    X11Window::Shot s = win.Capture();
    if (check == kStill) {
        usleep(300 * 1000);
        EXPECT_EQ(0, Differing(s, win.Capture(), 0, 0, 799, 269)) << "the screen is not still";
    }
    return s;
}

std::string AvrWindow::Save(const std::string &end)
{
    // Remembers where the output ends before the key, so that an earlier save is not taken for
    // this one.
    const size_t from = osci->output().size();
    win.Key("s");
    // WaitFor() looks at all the output so far, earlier saves' lines too.
    for (int t = 0; t < 80 && osci->output().find(end, from) == std::string::npos; ++t)
        osci->Drain(100);
    const std::string &out = osci->output();
    EXPECT_NE(std::string::npos, out.find(end, from)) << out;
    const size_t at = out.find("Saved ", from), csv = out.find(".csv, ", at);
    if (at == std::string::npos || csv == std::string::npos)
        return "";
    // Skips the 6 characters of "Saved ": from "Saved d/x.csv, " the result is "d/x".
    return out.substr(at + 6, csv - at - 6);
}
