// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the scope screen: graticule, sample conversion, trace modes and
// extents, the voltmeter level, and the reference count's edge cases; a
// frame of two channels as two traces and in the XY view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include <unistd.h>

#include "actions.h"
#include "averaging.h"
#include "cursors.h"
#include "device.h"
#include "frequency_view.h"
#include "key_help.h"
#include "objetos.h"
#include "readout.h"
#include "scope.h"
#include "screen_fixture.h"
#include "screen_state.h"
#include "view.h"
#include "xgrafi.h"

namespace {

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

const Rgb kGreen{0, 255, 0};
const Rgb kUntouched{1, 2, 3};

PixelSet PixelsOf(Rgb c)
{
    PixelSet out;
    for (int y = 0; y < screen->h; ++y)
        for (int x = 0; x < screen->w; ++x)
            if (PixelAt(x, y) == c)
                out.insert({x, y});
    return out;
}

class ScopeTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        if (Tvoltios == nullptr)
            Tvoltios = new TextoE(55, 448, "Volt."); // as the panel creates it
        TheDevice().V33 = 168;
    }
};

} // namespace

TEST_F(ScopeTest, GraticuleLayout)
{
    FillScreen(kUntouched);
    setcolor(9, 9, 9);
    Repintado();

    // The scope area right of the margin, pixel for pixel: white, a green
    // vertical every 10 pixels from x = 30 (black every 100), rows 4 to 260;
    // black volt lines on rows 4 + 51k from x = 31 to 798.
    for (int y = 0; y < 270; ++y)
        for (int x = 30; x < 800; ++x) {
            Rgb want = kWhite;
            if ((x - 30) % 10 == 0 && y >= 4 && y <= 260)
                want = (x - 30) % 100 == 0 ? kBlack : kGreen;
            if (x >= 31 && x <= 798 && y >= 4 && y <= 259 && (y - 4) % 51 == 0)
                want = kBlack;
            ASSERT_EQ(want, PixelAt(x, y)) << "at (" << x << ", " << y << ")";
        }
    // 69 green verticals of 257 rows, each crossed by the 6 black volt lines.
    EXPECT_EQ((77 - 8) * (257 - 6), CountColour(kGreen, 0, 0, 799, 269));
    EXPECT_EQ(800 * 330, CountColour(kUntouched, 0, 270, 799, 599)) << "below the area";

    // The margin holds the labels "5", "2.5" and "0" in the small font at
    // their places, and nothing else.
    struct Label {
        int y;
        const char *text;
    };
    PixelSet margin_black;
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 30; ++x) {
            Rgb c = PixelAt(x, y);
            ASSERT_TRUE(c == kWhite || c == kBlack) << "at (" << x << ", " << y << "): " << c;
            if (c == kBlack)
                margin_black.insert({x, y});
        }
    for (const Label &l : {Label{0, "5"}, Label{128, "2.5"}, Label{246, "0"}}) {
        int w = 0, h = 0;
        ASSERT_EQ(0, TTF_SizeText(font1, l.text, &w, &h));
        int inside = 0;
        for (auto it = margin_black.begin(); it != margin_black.end();) {
            bool in = it->first >= 2 && it->first < 2 + w && it->second >= l.y &&
                      it->second < l.y + h;
            inside += in;
            it = in ? margin_black.erase(it) : std::next(it);
        }
        EXPECT_GT(inside, 0) << "label " << l.text;
    }
    EXPECT_TRUE(margin_black.empty()) << margin_black.size() << " stray dark pixels in the margin";

    EXPECT_EQ(0, ColorDefault.r + ColorDefault.g + ColorDefault.b) << "black is left current";
}

// Fresh bytes become heights on the 168 scale and are drawn at 260 - h.
TEST_F(ScopeTest, SampleConversion)
{
    struct Case {
        int32_t stored;
        int height;
    };
    const Case cases[] = {
        {255, 255}, {-1, 255}, {128, 128}, {0, 0}, {-56, 200}, {200, 200}, {1, 1}, {167, 167},
    };
    MODOLINE = 1; // points: one pixel per sample
    const int n = sizeof cases / sizeof cases[0];
    for (int i = 0; i < n; ++i)
        DatosPan[i] = cases[i].stored;
    Representar(0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(cases[i].height, DatosPan[i]) << "stored " << cases[i].stored;
        EXPECT_EQ(kRed, PixelAt(30 + i, 260 - cases[i].height)) << "stored " << cases[i].stored;
        EXPECT_EQ(1, CountColour(kRed, 30 + i, 0, 30 + i, 599)) << "stored " << cases[i].stored;
    }
    // The examples on the 168 scale: 255 on row 5, 128 on row 132, 0 on 260.
    EXPECT_EQ(kRed, PixelAt(30, 5));
    EXPECT_EQ(kRed, PixelAt(32, 132));
    EXPECT_EQ(kRed, PixelAt(33, 260));
}

// Which samples each mode draws, where, and how far right, on a surface with
// a sentinel border that shows any write past the edges.
TEST_F(ScopeTest, TraceExtents)
{
    enum Mode { kPoints, kSteps, kLines };
    struct Case {
        Mode mode;
        int zoom, offset;
        int first, last; // sample indices drawn (for lines: segment starts)
        int max_x;       // rightmost red column
    };
    const Case cases[] = {
        {kPoints, 1, 0, 0, 769, 799},
        {kPoints, 1, 100, 100, 769, 699},
        {kLines, 1, 0, 0, 767, 798},
        {kLines, 1, 100, 100, 767, 698},
        {kSteps, 2, 0, 0, 385, 799},
        {kLines, 2, 0, 0, 385, 799},
        {kSteps, 8, 30, 30, 127, 799},
        {kLines, 8, 0, 0, 97, 799},
        {kLines, 10, 100, 100, 177, 799},
        {kSteps, 10, 0, 0, 77, 799},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", zoom " << c.zoom
                                        << ", offset " << c.offset);
        SentinelScreen s(800, 600);
        for (int i = 0; i < 800; ++i)
            DatosPan[i] = (i * 37) % 200 + 10; // converted heights, rows 60 to 250
        MODOLINE = c.mode == kLines ? 0 : 1;
        ZOOM = c.zoom;
        DESPLAZAMIENTO = c.offset;
        Representar(1);

        EXPECT_TRUE(s.BorderIntact()) << s.ChangedBorderPixels() << " pixels written outside";
        PixelSet red = PixelsOf(kRed);
        ASSERT_FALSE(red.empty());
        int min_x = 800, max_x = -1;
        for (const Pixel &p : red) {
            min_x = std::min(min_x, p.first);
            max_x = std::max(max_x, p.first);
        }
        EXPECT_EQ(30, min_x);
        EXPECT_EQ(c.max_x, max_x);

        auto x_of = [&](int i) { return 30 + (i - c.offset) * c.zoom; };
        auto y_of = [&](int i) { return 260 - DatosPan[i]; };
        if (c.mode == kLines) {
            // Every segment joins sample i to sample i + 1.
            for (int i = c.first; i <= c.last; ++i) {
                if (x_of(i) < 800) {
                    EXPECT_EQ(kRed, PixelAt(x_of(i), y_of(i))) << "sample " << i;
                }
                if (x_of(i) + c.zoom < 800) {
                    EXPECT_EQ(kRed, PixelAt(x_of(i) + c.zoom, y_of(i + 1))) << "sample " << i + 1;
                }
            }
        } else {
            // Points and dashes: exactly these pixels, nothing joins them.
            PixelSet want;
            for (int i = c.first; i <= c.last; ++i)
                for (int x = x_of(i); x <= x_of(i) + (c.mode == kSteps ? c.zoom : 0); ++x)
                    if (x < 800)
                        want.insert({x, y_of(i)});
            EXPECT_EQ(want, red);
        }
    }
}

TEST_F(ScopeTest, FlatTraceBeforeAnyFrame)
{
    Representar(1);
    EXPECT_EQ(769, CountColour(kRed, 0, 0, 799, 599));
    EXPECT_EQ(769, CountColour(kRed, 30, 260, 798, 260)) << "row 260 from x = 30 to 798";
    EXPECT_EQ(kBlack, PixelAt(130, 100)) << "the graticule is drawn under the trace";
}

TEST_F(ScopeTest, VoltmeterReadout)
{
    struct Case {
        int value;
        const char *text;
        int row;
    };
    const Case cases[] = {
        {255, "5008mV", 4},
        {128, "2514mV", 131},
        {0, "0mV", 259},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        FillScreen(kUntouched);
        RepresentarVol(c.value);
        EXPECT_STREQ(c.text, Tvoltios->text);
        EXPECT_STREQ(c.text, Tvoltios->text);
        EXPECT_EQ(kLavender, PixelAt(150, 470)) << "the field is redrawn";
        EXPECT_EQ(800, CountColour(kBlue, 0, c.row, 799, c.row));
        EXPECT_EQ(800, CountColour(kBlue, 0, 0, 799, 599)) << "one line and nothing else";
        EXPECT_EQ(0, CountColour(kRed, 0, 0, 799, 599)) << "no trace in voltmeter mode";
        EXPECT_EQ(kGreen, PixelAt(40, 100)) << "the graticule is drawn";
    }
}

// A device that reports a reference of 0 gets the nominal 168 scale, and the
// substitution is reported once for the whole process. The first report is
// checked in a process of its own, so that earlier calls cannot hide it.
TEST_F(ScopeTest, ZeroReferenceUsesNominalCount)
{
    TheDevice().V33 = 0;
    TheDevice().portok = true;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(2, 1);
            DatosPan[0] = 255;
            Representar(0);
            RepresentarVol(255);
            int ref = ReferenceCount();
            fflush(stdout);
            _exit(ref == 168 && DatosPan[0] == 255 && strcmp(Tvoltios->text, "5008mV") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^Reference reading 0 from the device: scaling by the nominal count 168\n$");

    // Here, too, without dividing by zero and on the same scale.
    MODOLINE = 1;
    DatosPan[0] = 255;
    Representar(0);
    EXPECT_EQ(255, DatosPan[0]);
    EXPECT_EQ(kRed, PixelAt(30, 5));
    RepresentarVol(255);
    EXPECT_STREQ("5008mV", Tvoltios->text);
    EXPECT_EQ(800, CountColour(kBlue, 0, 4, 799, 4));
    EXPECT_EQ(0, TheDevice().V33) << "the device's reading itself is left as it is";
    TheDevice().portok = false;
}

// Without a device there is no reading to speak of: the nominal scale is
// used without a word.
TEST_F(ScopeTest, NoDeviceScalesByTheNominalCountSilently)
{
    TheDevice().V33 = 0;
    TheDevice().portok = false;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(2, 1);
            RepresentarVol(255);
            const int ref = ReferenceCount();
            const VoltScale scale = ReferenceScale();
            fflush(stdout);
            _exit(ref == 168 && scale.reference == 168 && scale.offset == 0 &&
                          strcmp(Tvoltios->text, "5008mV") == 0
                      ? 0
                      : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

// Counts of 1 and above are used as they stand: with 40, a byte of 255 is a
// height of 1072, far above the top edge, where the pixels are dropped.
TEST_F(ScopeTest, LowReferenceDrawsAboveTheTopEdgeSafely)
{
    EXPECT_EQ(40, (TheDevice().V33 = 40, ReferenceCount()));
    SentinelScreen s(800, 600);
    for (int i = 0; i < 800; ++i)
        DatosPan[i] = i % 2 ? -1 : 20; // 255 and 20 alternately
    Representar(0);
    EXPECT_EQ(1072, DatosPan[1]);
    EXPECT_EQ(84, DatosPan[0]);
    EXPECT_EQ(kRed, PixelAt(30, 176));
    // Drawn down from its upper end, the steep segment to sample 1 keeps to
    // column 31 until its last pixel, and it is cut at row 0.
    EXPECT_EQ(kRed, PixelAt(31, 0));
    EXPECT_EQ(176, CountColour(kRed, 31, 0, 31, 599));
    EXPECT_TRUE(s.BorderIntact()) << s.ChangedBorderPixels() << " pixels written outside";

    RepresentarVol(255);
    EXPECT_STREQ("21037mV", Tvoltios->text);
    EXPECT_EQ(0, CountColour(kBlue, 0, 0, 799, 599)) << "the level line lies above the top";
    EXPECT_TRUE(s.BorderIntact()) << s.ChangedBorderPixels() << " pixels written outside";
}

// ---- Two channels ------------------------------------------------------------

namespace {

const Rgb kA2Blue{0, 0, 255};

// A frame of two channels as the device sends it: A0's sample k at
// position 2k, A2's at 2k + 1.
Frame TwoChannelFrame(const std::function<int(int)> &a0, const std::function<int(int)> &a2)
{
    uint8_t wire[Frame::kSamples];
    for (int k = 0; k < 400; ++k) {
        wire[2 * k] = static_cast<uint8_t>(a0(k));
        wire[2 * k + 1] = static_cast<uint8_t>(a2(k));
    }
    Frame f;
    SetWireSamples(&f, wire, 2);
    return f;
}

} // namespace

// Each channel's samples where their positions in a frame of one channel
// would be drawn, A0 red and A2 blue, under every zoom and offset; on a
// sentinel surface, since a sample's dash or line spans two positions.
TEST_F(ScopeTest, TwoChannelTracesAtTheirPositions)
{
    enum Mode { kPoints, kSteps, kLines };
    struct Case {
        Mode mode;
        int zoom, offset;
    };
    const Case cases[] = {{kPoints, 1, 0}, {kPoints, 1, 37}, {kSteps, 3, 10}, {kSteps, 10, 100},
                          {kLines, 1, 0},  {kLines, 2, 51},  {kLines, 10, 100}};
    // Counts that keep the channels in rows apart: A0 above row 140, A2 below.
    Frame f = TwoChannelFrame([](int k) { return 140 + (k * 7) % 60; },
                              [](int k) { return 20 + (k * 11) % 80; });
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", zoom " << c.zoom << ", offset "
                                        << c.offset);
        SentinelScreen s(800, 600);
        MODOLINE = c.mode == kLines ? 0 : 1;
        ZOOM = c.zoom;
        DESPLAZAMIENTO = c.offset;
        ShowFrame(f);
        EXPECT_TRUE(s.BorderIntact()) << s.ChangedBorderPixels() << " pixels written outside";
        for (int ch = 0; ch < 2; ++ch) {
            const Rgb colour = ch == 0 ? kRed : kA2Blue;
            PixelSet got = PixelsOf(colour);
            ASSERT_FALSE(got.empty()) << "channel " << ch;
            auto x_of = [&](int p) { return 30 + (p - c.offset) * c.zoom; };
            auto y_of = [&](int p) { return 260 - f.ChannelSample(p % 2, p / 2) * 1683 / 1680; };
            int first = c.offset + ((c.offset % 2) != ch);
            if (c.mode == kLines) {
                for (int p = first; p + 2 < 800 && x_of(p) < 800; p += 2) {
                    EXPECT_EQ(colour, PixelAt(x_of(p), y_of(p))) << "channel " << ch << ", " << p;
                }
                EXPECT_EQ(x_of(first), std::min_element(got.begin(), got.end())->first);
            } else {
                PixelSet want;
                const int dash = c.mode == kSteps ? 2 * c.zoom : 0;
                for (int p = first; p <= (c.mode == kSteps ? 767 : 769) && x_of(p) < 800; p += 2)
                    for (int x = x_of(p); x <= x_of(p) + dash && x < 800; ++x)
                        want.insert({x, y_of(p)});
                EXPECT_EQ(want, got) << "channel " << ch;
            }
        }
    }
}

// One signal on both inputs: the two traces together are the trace of one
// channel that took every conversion, each sample in its own column.
TEST_F(ScopeTest, SameSignalOnBothInputsDrawsOneTrace)
{
    auto signal = [](int position) { return 128 + static_cast<int>(90 * std::sin(position / 60.0)); };
    Frame f = TwoChannelFrame([&](int k) { return signal(2 * k); },
                              [&](int k) { return signal(2 * k + 1); });
    MODOLINE = 1;
    ShowFrame(f);
    PixelSet both = PixelsOf(kRed);
    for (const Pixel &p : PixelsOf(kA2Blue))
        both.insert(p);

    ForgetShownFrame();
    for (int i = 0; i < 800; ++i)
        DatosPan[i] = signal(i);
    Representar(0);
    EXPECT_EQ(PixelsOf(kRed), both);
}

// The XY view: a circle from A0 = cos and A2 = sin about 2.5 V, each
// point at its distance from the centre, in points and in lines; a frame
// of one channel falls back to the time view.
TEST_F(ScopeTest, XyViewDrawsACircleInItsSquare)
{
    const double r = 80, mid = 128; // counts
    const double period = 33;       // samples a channel
    // A2's sample k is taken half a sample after A0's.
    Frame f = TwoChannelFrame(
        [&](int k) { return static_cast<int>(std::lround(mid + r * std::cos(2 * M_PI * k / period))); },
        [&](int k) {
            return static_cast<int>(std::lround(mid + r * std::sin(2 * M_PI * (k + 0.5) / period)));
        });
    // At the reference 168 a count of 255 or less is as many pixels.
    const double px_r = r, cx = 272 + mid, cy = 259 - mid;
    for (int style : {1, 0}) {
        SCOPED_TRACE(style == 1 ? "points" : "lines");
        MODOLINE = style;
        ShowFrame(f);
        SetXyView(true);
        EXPECT_TRUE(XyViewOn());
        PixelSet red = PixelsOf(kRed);
        ASSERT_GT(red.size(), style == 1 ? 25u : 300u);
        for (const Pixel &p : red) {
            double d = std::hypot(p.first - cx, p.second - cy);
            // The counts' rounding, and A2 taken halfway between two of its
            // samples; a line is a chord of 11 degrees besides.
            ASSERT_NEAR(px_r, d, style == 1 ? 1.5 : 2.5) << "at (" << p.first << ", " << p.second << ")";
        }
        EXPECT_EQ(0, CountColour(kA2Blue, 0, 0, 799, 269)) << "no time traces";
        // The square's graticule: a black line every 51 pixels both ways.
        for (int v = 0; v <= 5; ++v) {
            EXPECT_EQ(kBlack, PixelAt(272 + 51 * v, 30)) << v << " V across";
            EXPECT_EQ(kBlack, PixelAt(290, 259 - 51 * v)) << v << " V up";
        }
        EXPECT_EQ(kWhite, PixelAt(130, 100)) << "no time graticule";
        SetXyView(false);
        EXPECT_EQ(kBlack, PixelAt(130, 100));
    }

    // A frame of one channel is drawn in time whatever the view.
    SetXyView(true);
    Frame one;
    ShowFrame(one);
    EXPECT_EQ(769, CountColour(kRed, 30, 260, 798, 260));
    EXPECT_TRUE(XyViewOn());
}

// The screen's reset is a fresh model: whatever the keys, the views and a
// frame left, the next run starts with the bare time view, nothing shown
// and every key's state off.
TEST_F(ScopeTest, ResetGivesAFreshModel)
{
    Frame f;
    f.samples[0] = 200;
    ShowFrame(f);
    SetSpectrumView(true);
    SetAveragingDepth(16);
    CycleCursors(ShownFrame());
    SetKeyHelpShown(true);
    MarkShownOld();
    ToggleReadout(MeasureLastFrame());
    ResetScreenState();
    EXPECT_EQ(nullptr, ShownFrame());
    EXPECT_EQ(-1, ShownVoltCount());
    EXPECT_EQ(&TimeView(), &ViewInForce());
    EXPECT_EQ(1, AveragingDepth());
    EXPECT_FALSE(CursorsShown());
    EXPECT_FALSE(KeyHelpShown());
    EXPECT_FALSE(ShownOld());
    EXPECT_FALSE(ReadoutOn());
    EXPECT_FALSE(FrameShown());
    EXPECT_EQ(0, DatosPan[0]);
}
