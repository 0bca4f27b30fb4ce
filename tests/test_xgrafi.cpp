// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the drawing layer: raster primitives, clipping, fonts and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "log.h"
#include "screen_fixture.h"
#include "xgrafi.h"

namespace {

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;


// Every pixel of `screen` that is not black.
PixelSet DrawnPixels()
{
    PixelSet out;
    for (int y = 0; y < screen->h; ++y)
        for (int x = 0; x < screen->w; ++x)
            if (PixelAt(x, y) != kBlack)
                out.insert({x, y});
    return out;
}

// All four bounds are inclusive, so RectPixels(5, 20, 10, 20) is one row of six pixels. A reversed
// range gives the empty set.
PixelSet RectPixels(int x0, int y0, int x1, int y1)
{
    PixelSet out;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            out.insert({x, y});
    return out;
}

// The line stepping as the device's drawing rules state it, on the whole
// plane: drawn downwards from the upper end point, the error starting at 0.
PixelSet ReferenceLine(int x1, int y1, int x2, int y2)
{
    PixelSet out;
    // Axis-parallel lines, and a single point, include both end points and need no error term.
    if (x1 == x2 || y1 == y2) {
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
            for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
                out.insert({x, y});
        return out;
    }
    int xs = x1, ys = y1, xe = x2, ye = y2;
    // Swapping the ends makes dy positive and lets a line and its reverse give the same pixels.
    // The horizontal direction is then carried by sx alone.
    if (y2 < y1) {
        std::swap(xs, xe);
        std::swap(ys, ye);
    }
    int dx = std::abs(xe - xs), dy = ye - ys, sx = xe > xs ? 1 : -1;
    int err = 0, x = xs, y = ys;
    out.insert({x, y});
    // An exact diagonal has dx equal to dy and takes the second branch, where the error reaches dy
    // on each step and both coordinates move together.
    if (dx > dy) {
        for (int i = 0; i < dx; ++i) {
            x += sx;
            err += dy;
            // For (0, 0) to (10, 3) the error runs 3, 6, 9, then 12 at x = 4, so y becomes 1 and 2
            // is carried over. It passes 10 again at x = 7 (11) and x = 10 (10), which gives rows
            // 2 and 3.
            if (err >= dx) {
                err -= dx;
                ++y;
            }
            out.insert({x, y});
        }
    } else {
        for (int i = 0; i < dy; ++i) {
            ++y;
            err += dx;
            if (err >= dy) {
                err -= dy;
                x += sx;
            }
            out.insert({x, y});
        }
    }
    return out;
}

// Clips after the stepping, not before: moving an end point to the edge first would restart the
// error at 0 there and could shift the visible pixels.
PixelSet InsideOnly(const PixelSet &all, int w, int h)
{
    PixelSet out;
    for (const Pixel &p : all)
        if (p.first >= 0 && p.first < w && p.second >= 0 && p.second < h)
            out.insert(p);
    return out;
}

class Xgrafi : public ScreenTest {};

} // namespace

TEST_F(Xgrafi, LineExamplePixelLists)
{
    struct Case {
        int x1, y1, x2, y2;
        PixelSet expected;
    };
    const PixelSet shallow{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1},
                           {6, 1}, {7, 2}, {8, 2}, {9, 2}, {10, 3}};
    // Not the shallow list turned upside down: stepping starts at the upper end (10, 0) and goes
    // left, so the long run of four pixels is on row 0 and (0, 3) stands alone.
    const PixelSet rising{{10, 0}, {9, 0}, {8, 0}, {7, 0}, {6, 1}, {5, 1},
                          {4, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 3}};
    // Each sloping pair is given in both directions and must produce one list, since the order of
    // the end points must not matter.
    const Case cases[] = {
        {0, 0, 10, 3, shallow},
        {10, 3, 0, 0, shallow},
        {0, 3, 10, 0, rising},
        {10, 0, 0, 3, rising},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {5, 5, 5, 5, {{5, 5}}},
        // Steep: y is the major axis and x moves only after a whole dy.
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {2, 5}}},
    };
    for (const Case &c : cases) {
        FillScreen(kBlack);
        setcolor(255, 0, 0);
        line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(c.expected, DrawnPixels())
            << "line(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")";
    }
}

// Lines with end points inside, across and far outside a small surface draw
// exactly the in-surface pixels of the unclipped stepping.
TEST_F(Xgrafi, LineMatchesSteppingWhereverTheEndPointsLie)
{
    // The random range reaches well past the 40 x 30 surface on all sides, so the lines start
    // inside, cross it or miss it. The border is checked once after the loop, so it covers all 400
    // lines together.
    SentinelScreen s(40, 30);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> near(-60, 100);
    for (int i = 0; i < 400; ++i) {
        int x1 = near(rng), y1 = near(rng), x2 = near(rng), y2 = near(rng);
        SDL_FillRect(screen, nullptr, 0);
        setcolor(255, 0, 0);
        line(x1, y1, x2, y2);
        ASSERT_EQ(InsideOnly(ReferenceLine(x1, y1, x2, y2), 40, 30), DrawnPixels())
            << "line(" << x1 << ", " << y1 << ", " << x2 << ", " << y2 << ")";
    }
    EXPECT_TRUE(s.BorderIntact());
}

// Vertical lines are limited to the rows and horizontal lines to the columns
// of the 800 x 600 surface.
TEST_F(Xgrafi, LineVerticalAndHorizontalClipping)
{
    struct Case {
        int x1, y1, x2, y2;
        PixelSet expected;
    };
    // Both end points belong to the line, so the rows stop at 599 and an end at x = 800 loses only
    // that last pixel. Lines lying wholly beyond an edge must draw nothing instead of being pulled
    // onto it.
    const Case cases[] = {
        {100, 500, 100, 900, RectPixels(100, 500, 100, 599)},
        {100, 900, 100, 500, RectPixels(100, 500, 100, 599)},
        {100, -20, 100, 10, RectPixels(100, 0, 100, 10)},
        {100, 650, 100, 700, {}},
        {100, -30, 100, -1, {}},
        {0, 300, 800, 300, RectPixels(0, 300, 799, 300)},
        {20, 300, -50, 300, RectPixels(0, 300, 20, 300)},
        {-40, 300, -1, 300, {}},
    };
    for (const Case &c : cases) {
        FillScreen(kBlack);
        setcolor(255, 0, 0);
        line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(c.expected, DrawnPixels())
            << "line(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")";
    }
}

TEST_F(Xgrafi, BarAndBoxExtents)
{
    struct Case {
        const char *what;
        std::function<void()> draw;
        PixelSet expected;
    };
    // The outline is the 11 x 11 square without its 9 x 9 inside, which leaves 40 pixels.
    PixelSet square = RectPixels(0, 0, 10, 10);
    for (int y = 1; y <= 9; ++y)
        for (int x = 1; x <= 9; ++x)
            square.erase({x, y});
    // bar() includes both end columns, in either order, but excludes the lower row: rows 20 to 20
    // draw nothing and 20 to 21 draw row 20 alone. When the bottom is cut by the surface, the last
    // row filled is 598. For box(), a negative corner is pulled to 0, so the left and top edges
    // still show.
    const Case cases[] = {
        {"bar(0, 0, 800, 270)", [] { bar(0, 0, 800, 270); }, RectPixels(0, 0, 799, 269)},
        {"bar(10, 20, 5, 20)", [] { bar(10, 20, 5, 20); }, {}},
        {"bar(10, 20, 5, 21)", [] { bar(10, 20, 5, 21); }, RectPixels(5, 20, 10, 20)},
        {"bar(790, 595, 900, 700)", [] { bar(790, 595, 900, 700); }, RectPixels(790, 595, 799, 598)},
        {"box(-5, -5, 10, 10)", [] { box(-5, -5, 10, 10); }, square},
    };
    for (const Case &c : cases) {
        FillScreen(kBlack);
        setcolor(255, 0, 0);
        // The drawing is held in a function object so that it runs only after the screen is
        // cleared and the colour set.
        c.draw();
        EXPECT_EQ(c.expected, DrawnPixels()) << c.what;
    }
}

TEST_F(Xgrafi, ColourPersistsUntilNextSetcolor)
{
    ColorDefault.unused = 77;
    setcolor(255, 0, 0);
    plot(1, 1);
    line(5, 1, 9, 4);
    box(20, 20, 30, 30);
    bar(40, 40, 50, 50);
    putpixel(2, 2, SDL_Color{0, 255, 0, 0}); // an explicit colour leaves ColorDefault alone
    plot(3, 3);
    EXPECT_EQ(kRed, PixelAt(1, 1));
    EXPECT_EQ(kRed, PixelAt(9, 4));
    EXPECT_EQ(kRed, PixelAt(30, 25));
    // Row 49 is the last one this bar fills, because its lower bound of 50 is excluded.
    EXPECT_EQ(kRed, PixelAt(45, 49));
    EXPECT_EQ((Rgb{0, 255, 0}), PixelAt(2, 2));
    EXPECT_EQ(kRed, PixelAt(3, 3));

    setcolor(0, 0, 255);
    bar(40, 40, 50, 50);
    EXPECT_EQ(kBlue, PixelAt(45, 45));
    EXPECT_EQ(kRed, PixelAt(1, 1));
    EXPECT_EQ(77, ColorDefault.unused); // only r, g and b are set
}

// Coordinates anywhere in the int range never reach memory outside the
// surface; what falls inside is still drawn.
TEST_F(Xgrafi, FarOutsideCoordinatesWriteNothingOutside)
{
    struct Case {
        const char *what;
        std::function<void()> draw;
        size_t drawn; // pixels expected inside
    };
    const int M = 100000;
    const Case cases[] = {
        {"putpixel far left/right/up/down", [=] {
             // Each value serves once as x and once as y, so 800 is one past the last column in
             // the first call and well below the last row in the second.
             for (int v : {-M, -1, 800, M}) {
                 putpixel(v, 10, ColorDefault);
                 putpixel(10, v, ColorDefault);
             }
             putpixel(800, 599, ColorDefault); // one past the last column of the last row
             putpixel(0, 600, ColorDefault);
         }, 0},
        {"plot at the extremes of int", [] {
             plot(INT_MIN, INT_MIN);
             plot(INT_MAX, INT_MAX);
             plot(INT_MIN, 0);
             plot(0, INT_MAX);
         }, 0},
        {"vertical lines beside the surface", [=] {
             // Columns -1 and 800 are the nearest ones outside; a bound that is off by one would
             // show here first.
             line(-1, -M, -1, M);
             line(800, -M, 800, M);
             line(M, 0, M, 10);
         }, 0},
        {"horizontal lines above and below", [=] {
             line(-M, -1, M, -1);
             line(-M, 600, M, 600);
             line(0, -M, 10, -M);
         }, 0},
        {"diagonal through the surface", [=] { line(-M, -M, M, M); }, 600},
        {"shallow line across", [=] { line(-M, 300, M, 301); }, 800},
        {"lines between the corners of int", [] {
             // These spans are 2^32 - 1, more than an int holds, so the stepping needs wider
             // arithmetic. The first line has x equal to y and gives 600 pixels. The second has x
             // = -1 - y, so it is at x = -1 on row 0 and adds none.
             line(INT_MIN, INT_MIN, INT_MAX, INT_MAX); // crosses (0, 0) to (599, 599)
             line(INT_MAX, INT_MIN, INT_MIN, INT_MAX); // passes just left of (0, 0)
         }, 600},
        {"general lines wholly outside", [=] {
             // Each of these stays beyond a single edge: left of column 0, right of column 799, or
             // above row 0. The last one ends on row -1, directly over the surface.
             line(-M, -M, -10, M);
             line(810, -5, M, 700);
             line(0, -M, 799, -1);
         }, 0},
        {"box far around the surface", [=] { box(-M, -M, M, M); }, 800 + 599},
        {"bar far around the surface", [=] { bar(-M, -M, M, M); }, 800 * 599},
        {"bar wholly outside", [=] { bar(M, M, M + 5, M + 5); }, 0},
    };
    // The expected counts follow from clipping. The shallow line spans 200000 columns for one row
    // and steps down only at its very end, so all 800 visible pixels are on row 300. The far box
    // shows the top row and the left column, 800 + 600 less the shared corner, while its other two
    // edges fall outside. The far bar leaves out row 599, hence 800 * 599.
    for (const Case &c : cases) {
        // A new surface for each case keeps the pixel count and any border damage tied to the case
        // that caused it.
        SentinelScreen s(800, 600);
        setcolor(255, 0, 0);
        c.draw();
        EXPECT_TRUE(s.BorderIntact()) << c.what << ": " << s.ChangedBorderPixels()
                                      << " pixels written outside";
        EXPECT_EQ(c.drawn, static_cast<size_t>(CountColour(kRed, 0, 0, 799, 599))) << c.what;
    }
}

// The primitives write BytesPerPixel bytes per pixel on every depth and touch
// neither the other rows nor the padding at the end of a row.
TEST_F(Xgrafi, PrimitivesOnEveryPixelDepth)
{
    struct Depth {
        int bits;
        Uint32 rmask, gmask, bmask;
    };
    // Pure red has only full and zero channels, so it still compares equal to kRed with the five
    // red bits of the 16-bit format.
    const Depth depths[] = {
        {16, 0xF800, 0x07E0, 0x001F},
        {24, 0xFF0000, 0x00FF00, 0x0000FF},
        {32, 0xFF0000, 0x00FF00, 0x0000FF},
    };
    SDL_Surface *saved = screen;
    for (const Depth &d : depths) {
        // The odd width of 11 forces padding under SDL's four-byte row alignment: 22 bytes become
        // 24 and 33 become 36. At 32 bits the 44 bytes fit exactly, and the padding loop below has
        // nothing to check.
        SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 11, 4, d.bits, d.rmask, d.gmask,
                                              d.bmask, 0);
        ASSERT_NE(nullptr, s);
        // Clears the padding as well as the pixels, since the check at the end expects those bytes
        // to be zero.
        memset(s->pixels, 0, static_cast<size_t>(s->pitch) * s->h);
        // The primitives draw on the global screen, so it is swapped for the calls alone. It must
        // point back to the saved surface before this one is freed.
        screen = s;
        setcolor(255, 0, 0);
        // Clipped at both ends, this fills row 1 up to the last pixel before the padding; the
        // one-point line below does the same in the bottom right corner.
        line(-5, 1, 20, 1);
        plot(3, 2);
        line(10, 3, 10, 3);
        screen = saved;

        for (int x = 0; x < 11; ++x) {
            EXPECT_EQ(kRed, PixelAt(x, 1, s)) << d.bits << " bits, x " << x;
            EXPECT_EQ(kBlack, PixelAt(x, 0, s)) << d.bits << " bits, x " << x;
            EXPECT_EQ(x == 3 ? kRed : kBlack, PixelAt(x, 2, s)) << d.bits << " bits, x " << x;
            EXPECT_EQ(x == 10 ? kRed : kBlack, PixelAt(x, 3, s)) << d.bits << " bits, x " << x;
        }
        // Padding bytes behind the last pixel of each row stay zero.
        const Uint8 *bytes = static_cast<const Uint8 *>(s->pixels);
        int used = 11 * s->format->BytesPerPixel;
        for (int y = 0; y < 4; ++y)
            for (int b = used; b < s->pitch; ++b)
                EXPECT_EQ(0, bytes[y * s->pitch + b]) << d.bits << " bits, row " << y;
        SDL_FreeSurface(s);
    }
}

// ---- Fonts and text -----------------------------------------------------

TEST_F(Xgrafi, LoadFilesFailuresAndNothingToLoad)
{
    struct Case {
        const char *image1, *image2, *fontfile;
        int result;
        const char *output;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 1, ""},
        {nullptr, nullptr, "no-such-font.ttf", 0, "Error cargando Font\n"},
        {"no-such-1.png", "no-such-2.png", "setam.ttf", 0, "Error al cargar no-such-1.png\n"},
    };
    // A failure is said to the user: the window's message line hears it as
    // an error, the terminal's line unchanged.
    static std::vector<std::pair<LogLevel, std::string>> heard;
    SetLogMessageListener([](LogLevel level, const char *line) { heard.emplace_back(level, line); });
    TTF_Font *f0 = font, *f1 = font1, *f2 = font2;
    for (const Case &c : cases) {
        heard.clear();
        StdoutCapture out;
        int result = load_files(c.image1, c.image2, c.fontfile);
        std::string printed = out.Take();
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.output, printed);
        std::vector<std::pair<LogLevel, std::string>> want;
        if (c.result == 0)
            want.emplace_back(LogLevel::Error, printed.substr(0, printed.size() - 1));
        EXPECT_EQ(want, heard);
        EXPECT_EQ(nullptr, background);
        EXPECT_EQ(nullptr, dots);
        // Sizes 10 and 40 are never tried after size 20 failed, and an image
        // failure stops before the fonts.
        EXPECT_EQ(f1, font1);
        EXPECT_EQ(f2, font2);
        if (c.result == 1 || c.image1 != nullptr) {
            EXPECT_EQ(f0, font);
        }
        font = f0;
    }
    SetLogMessageListener(nullptr);
}

TEST_F(Xgrafi, PrintTextoEmptyTextDrawsNothing)
{
    // White on a black screen makes a single stray pixel break the count below.
    setcolor(255, 255, 255);
    PrintTexto(10, 10, "");
    PrintTexto(10, 10, "", font1);
    EXPECT_EQ(800 * 600, CountColour(kBlack, 0, 0, 799, 599));
}

TEST_F(Xgrafi, PrintTextoDrawsInCurrentColourAndClipsAtTheEdges)
{
    // The three texts cross the top left corner, the bottom right corner and the left and bottom
    // edges, so glyphs are cut on all four sides.
    SentinelScreen s(200, 100);
    setcolor(0, 0, 255);
    PrintTexto(-12, -15, "Wg", font2);
    PrintTexto(170, 70, "Wg", font2);
    PrintTexto(-5, 90, "My", font);
    EXPECT_TRUE(s.BorderIntact()) << s.ChangedBorderPixels() << " pixels written outside";
    int blue = CountColour(kBlue, 0, 0, 199, 99);
    EXPECT_GT(blue, 0);
    // Blue and black must add up to all 20000 pixels; a blended shade at a glyph's edge would be
    // counted in neither and leave the sum short.
    EXPECT_EQ(200 * 100, blue + CountColour(kBlack, 0, 0, 199, 99)) << "only the colour is drawn";
}

// init reports the depth it obtained; it needs a process of its own, since
// the fixture has already set up SDL here.
TEST(XgrafiInit, ReportsThirtyTwoBitDepth)
{
    // The threadsafe style runs the test program again for the child instead of continuing from a
    // plain fork, so SDL state set up by earlier tests is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The drivers are set before init() so that no display or sound device is needed. Output is
    // flushed before the redirection, so older text stays out of the match, and again before
    // _exit(), which does not flush stdio. The exit code is 0 only when init() returned 1.
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            fflush(stdout);
            dup2(2, 1); // the death test matches what the child writes to stderr
            int ok = init(800, 600);
            fflush(stdout);
            _exit(ok == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Profundidad bit=32  byte=4\n");
}
