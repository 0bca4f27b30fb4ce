// SPDX-License-Identifier: GPL-3.0-or-later
#include "screen_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "actions.h"
#include "screen_state.h"
#include "wiring.h"
#include "xgrafi.h"

// Gives drawing tests a software `screen` and the means to inspect it. ScreenTest::SetUp() opens
// it before the pixel helpers are used; these work on the global `screen` by default, so while a
// SentinelScreen lives they read and fill its surface instead. StdoutCapture stands apart and
// wraps GoogleTest's capture so that it is ended once.
std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

void EnsureDummyScreen()
{
    // The device draws through the program's own listener.
    WireDeviceToScreen();
    if (screen != nullptr && font != nullptr)
        return;
    // The 0 keeps a driver already named in the environment. SDL reads these when it starts, so
    // they come before init().
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(1, init(800, 600)) << SDL_GetError();
    ASSERT_EQ(1, load_files(nullptr, nullptr, "setam.ttf"))
        << "setam.ttf must be in the working directory (the build directory)";
}

void ScreenTest::SetUp()
{
    EnsureDummyScreen();
    // Every test starts from the program's start: nothing a test before it
    // set, sent or drew is carried over.
    ResetDeviceState();
    ResetScreenState();
    FillScreen({0, 0, 0});
    setcolor(0, 0, 0);
}

Rgb PixelAt(int x, int y, SDL_Surface *s)
{
    if (s == nullptr)
        s = screen;
    // No real colour has a component of -1, so a pixel off the surface matches no expected one.
    if (x < 0 || y < 0 || x >= s->w || y >= s->h)
        return {-1, -1, -1};
    int bpp = s->format->BytesPerPixel;
    // Rows are stepped by pitch, which counts bytes and may include padding beyond w * bpp.
    Uint8 *p = static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * bpp;
    Uint32 v = 0;
    switch (bpp) {
    case 1: v = *p; break;
    case 2: v = *reinterpret_cast<Uint16 *>(p); break;
    case 3: v = p[0] | (p[1] << 8) | (p[2] << 16); break;
    default: v = *reinterpret_cast<Uint32 *>(p); break;
    }
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return {r, g, b};
}

void FillScreen(Rgb c)
{
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, c.r, c.g, c.b));
}

int CountColour(Rgb c, int x0, int y0, int x1, int y1)
{
    int n = 0;
    // Both ends are inclusive: x0 = 10, x1 = 19 covers 10 columns.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (PixelAt(x, y) == c)
                ++n;
    return n;
}

std::vector<Rgb> Pixels(int x0, int y0, int x1, int y1)
{
    std::vector<Rgb> px;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            px.push_back(PixelAt(x, y));
    return px;
}

SentinelScreen::SentinelScreen(int w, int h, int border)
    : w_(w), h_(h), border_(border),
      buf_(static_cast<size_t>(w + 2 * border) * (h + 2 * border), kSentinel),
      inner_(nullptr), saved_(screen)
{
    // The pitch spans both borders, so stepping down a row skips them. With w = 100 and border =
    // 32 a row is 164 pixels, 656 bytes, and the inside starts at pixel 32 * 164 + 32 = 5280.
    int pitch = (w + 2 * border) * 4;
    Uint32 *origin = buf_.data() + static_cast<size_t>(border) * (w + 2 * border) + border;
    // SDL borrows these pixels and does not copy them, so buf_ must neither be resized nor go
    // before inner_.
    inner_ = SDL_CreateRGBSurfaceFrom(origin, w, h, 32, pitch, 0x00FF0000, 0x0000FF00,
                                      0x000000FF, 0);
    // The inside starts black; the border keeps the sentinel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            origin[static_cast<size_t>(y) * (w + 2 * border) + x] = 0;
    screen = inner_;
}

SentinelScreen::~SentinelScreen()
{
    // Put back before the free, so `screen` is not left on a freed surface. Nested objects must
    // end in reverse order.
    screen = saved_;
    SDL_FreeSurface(inner_);
}

int SentinelScreen::ChangedBorderPixels() const
{
    int W = w_ + 2 * border_, H = h_ + 2 * border_, n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool inside = x >= border_ && x < border_ + w_ && y >= border_ && y < border_ + h_;
            if (!inside && buf_[static_cast<size_t>(y) * W + x] != kSentinel)
                ++n;
        }
    return n;
}

bool SentinelScreen::BorderIntact() const
{
    return ChangedBorderPixels() == 0;
}

StdoutCapture::StdoutCapture() : active_(true)
{
    // Text still buffered from before would otherwise land in the capture.
    fflush(stdout);
    testing::internal::CaptureStdout();
}

StdoutCapture::~StdoutCapture()
{
    // GoogleTest allows one capture of standard output at a time; one left open would make the
    // next abort.
    if (active_)
        Take();
}

std::string StdoutCapture::Take()
{
    if (!active_)
        return std::string();
    active_ = false;
    fflush(stdout);
    std::string text = testing::internal::GetCapturedStdout();
    // A failure reported while capturing went into the capture: show it.
    if (testing::Test::HasFailure())
        fprintf(stderr, "[captured standard output]\n%s\n", text.c_str());
    return text;
}
