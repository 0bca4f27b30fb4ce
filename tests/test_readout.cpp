// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement lines of the key m: their text (of one channel and of
// two), where they draw, and that the picture without them is exactly the
// scope screen's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "device.h"
#include "model.h"
#include "objetos.h"
#include "readout.h"
#include "scope.h"
#include "scope_map.h"
#include "screen_fixture.h"
#include "trigger.h"
#include "xgrafi.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const Rgb kPurple{128, 0, 160};
const Rgb kMark{255, 0, 255}; // the trigger's ticks

TEST(Readout, TextOfFiguresAndOfWhatCannotBeMade)
{
    struct {
        Measurements m;
        const char *text;
    } cases[] = {
        {{515.625, 1.94, 3.0054, 1.0018, 4.0071, 2.56, 2.97},
         "f 515.6 Hz   Vpp 3.01 V   Vmin 1.00 V   Vmax 4.01 V   mean 2.56 V   RMS 2.97 V"},
        {{12345.6, 0.081, 4, 0.5, 4.5, 2.5, 2.87},
         "f 12.35 kHz   Vpp 4.00 V   Vmin 0.50 V   Vmax 4.50 V   mean 2.50 V   RMS 2.87 V"},
        // Just under the boundaries: 1 kHz as the others write it, no -0.00.
        {{999.957, 1.00004, 0.9996, -0.004, 0.9956, 0.49, 0.58},
         "f 1 kHz   Vpp 1.00 V   Vmin 0.00 V   Vmax 1.00 V   mean 0.49 V   RMS 0.58 V"},
        {{kNaN, kNaN, 0, 2.2, 2.2, 2.2, 2.2},
         "f \xE2\x80\x94   Vpp 0.00 V   Vmin 2.20 V   Vmax 2.20 V   mean 2.20 V   RMS 2.20 V"},
        {{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
         "f \xE2\x80\x94   Vpp \xE2\x80\x94   Vmin \xE2\x80\x94   Vmax \xE2\x80\x94   "
         "mean \xE2\x80\x94   RMS \xE2\x80\x94"},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.text, ReadoutText(c.m));
}

TEST(Readout, TwoChannelTextOfFiguresAndOfWhatCannotBeMade)
{
    const Measurements sine = {1000.2, 1, 2.0054, 1.5, 3.5, 2.5, 2.693};
    const Measurements level = {kNaN, kNaN, 0, 1.2, 1.2, 1.2, 1.2};
    const Measurements none = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
    const char *dash = "\xE2\x80\x94";
    struct {
        TwoChannelFigures f;
        std::string text;
    } cases[] = {
        {{sine, sine, {-250.3e-6, 90.11}},
         "A0 1 kHz 2.01 Vpp mean 2.50 RMS 2.69 V   A2 1 kHz 2.01 Vpp mean 2.50 RMS 2.69 V   "
         "A2-A0 -250.3 \xC2\xB5s +90.1\xC2\xB0"},
        {{{515.625, 1.94, 3.0054, 1, 4, 2.56, 2.97}, sine, {1.5e-3, -179.96}},
         "A0 515.6 Hz 3.01 Vpp mean 2.56 RMS 2.97 V   A2 1 kHz 2.01 Vpp mean 2.50 RMS 2.69 V   "
         "A2-A0 +1.5 ms -180.0\xC2\xB0"},
        // 999.957 Hz is "1 kHz" as 1000.2 Hz is; a delay just under 1 ms is 1 ms.
        {{{999.957, 1, 2.0054, 1.5, 3.5, 2.5, 2.693}, sine, {-999.96e-6, 359.96}},
         "A0 1 kHz 2.01 Vpp mean 2.50 RMS 2.69 V   A2 1 kHz 2.01 Vpp mean 2.50 RMS 2.69 V   "
         "A2-A0 -1 ms +360.0\xC2\xB0"},
        {{sine, level, {kNaN, kNaN}},
         std::string("A0 1 kHz 2.01 Vpp mean 2.50 RMS 2.69 V   A2 f ") + dash +
             " 0.00 Vpp mean 1.20 RMS 1.20 V   A2-A0 " + dash},
        {{none, none, {kNaN, kNaN}},
         std::string("A0 f ") + dash + " Vpp " + dash + " mean " + dash + " RMS " + dash + "   A2 f " +
             dash + " Vpp " + dash + " mean " + dash + " RMS " + dash + "   A2-A0 " + dash},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.text, ReadoutText(c.f));
}

// Figures with those in time set: the period in ms, the duty cycle in %,
// the rise and fall time in s.
Measurements Timed(double period_ms, double duty, double rise_s, double fall_s)
{
    Measurements m = {1000 / period_ms, period_ms, 3, 1, 4, 2.5, 2.7};
    m.duty_cycle_percent = duty;
    m.rise_time_s = rise_s;
    m.fall_time_s = fall_s;
    return m;
}

TEST(Readout, TimingTextOfFiguresAndOfWhatCannotBeMade)
{
    const Measurements none = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
    const char *dash = "\xE2\x80\x94";
    struct {
        Measurements m;
        std::string text;
    } cases[] = {
        {Timed(1.93939, 50, 12.1212e-6, 0.8e-3),
         "period 1.939 ms   duty 50.0 %   rise 12.12 \xC2\xB5s   fall 800 \xC2\xB5s"},
        {Timed(0.0094, 99.9, 3.77e-6, 1.21e-3),
         "period 9.4 \xC2\xB5s   duty 99.9 %   rise 3.77 \xC2\xB5s   fall 1.21 ms"},
        // Where "%.4g" of µs would round up to 1000.
        {Timed(0.99996, 0.5, 999.94e-6, 999.96e-6),
         "period 1 ms   duty 0.5 %   rise 999.9 \xC2\xB5s   fall 1 ms"},
        // A step: an edge, no period.
        {Timed(kNaN, kNaN, 242.4e-6, kNaN),
         std::string("period ") + dash + "   duty " + dash + "   rise 242.4 \xC2\xB5s   fall " + dash},
        {none, std::string("period ") + dash + "   duty " + dash + "   rise " + dash + "   fall " + dash},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.text, ReadoutTimingText(c.m));
    EXPECT_EQ(std::string("A0 period 1 ms duty 25.0 % rise 24.24 \xC2\xB5s fall 1.2 ms   A2 period ") +
                  dash + " duty " + dash + " rise " + dash + " fall " + dash,
              ReadoutTimingText(TwoChannelFigures{Timed(1, 25, 24.24e-6, 1.2e-3), none, {kNaN, kNaN}}));
}

// The lines' two strips: their first rows, three lines of 14 each, from
// the column right of the trigger's level tick.
const int kTop = scope_map::kReadoutTop, kLow = scope_map::kReadoutLowTop;
const int kStripLeft = scope_map::kLevelTickRight + 1;
bool InRows(int y, int top)
{
    return y >= top && y < top + 3 * scope_map::kReadoutLineRows;
}
const Rgb kBox{255, 250, 205};

class ReadoutScreen : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        if (Tvoltios == nullptr)
            Tvoltios = new TextoE(55, 448, "Volt.");
        TheDevice().V33 = 168;
    }
    // A square from near the top of the scope area to near its bottom, so
    // that the trace runs through the top strip, which the lines then take.
    void NewFrame(int high = 250, int low = 5)
    {
        Frame f;
        for (int i = 0; i < 800; ++i)
            f.samples[i] = static_cast<uint8_t>(i % 100 < 50 ? high : low);
        ShowFrame(f);
    }
    std::vector<Rgb> Shot() { return Pixels(0, 0, 799, 599); }
    // Pixels that differ from `ref`; all must lie in the line's strip.
    int DiffersOutsideStrip(const std::vector<Rgb> &ref, int *inside)
    {
        int outside = 0;
        *inside = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                if (PixelAt(x, y) != ref[static_cast<size_t>(y) * 800 + x]) {
                    const bool in = x >= kStripLeft && x <= 797 && (InRows(y, kTop) || InRows(y, kLow));
                    (in ? *inside : outside) += 1;
                }
        return outside;
    }
};

TEST_F(ReadoutScreen, OnOnlyInItsStripOffExactlyThePictureWithout)
{
    NewFrame();
    std::vector<Rgb> without = Shot();
    int inside = 0;

    ToggleReadout(MeasureForMode()); // on: drawn at once over the frame on screen
    ASSERT_TRUE(ReadoutOn());
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_GT(inside, 100);
    EXPECT_GT(CountColour(kPurple, 34, 6, 797, 19), 100);
    EXPECT_GT(CountColour(kRed, 34, 6, 797, 19), 0) << "the trace still shows in the strip";
    EXPECT_GT(CountColour(kPurple, 34, 20, 797, 33), 100) << "the second line";

    NewFrame(); // every frame draws it again
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_GT(inside, 100);

    ToggleReadout(MeasureForMode()); // off: the covered pixels back
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_EQ(0, inside);
    NewFrame();
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_EQ(0, inside);
}

TEST_F(ReadoutScreen, VoltmeterReadingAndZoomRedraw)
{
    TheDevice().MODO = 0;
    RepresentarVol(240);
    std::vector<Rgb> without = Shot();
    int inside = 0;
    ToggleReadout(MeasureForMode());
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_GT(inside, 100);
    RepresentarVol(240);
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_EQ(240, ScreenModel().volt_count);
    ToggleReadout(MeasureForMode());
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_EQ(0, inside);

    // A zoom or offset change redraws the stored frame with the line too.
    TheDevice().MODO = 1;
    NewFrame();
    ZOOM = 3;
    Representar(1);
    without = Shot();
    ToggleReadout(MeasureForMode());
    Representar(1);
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_GT(inside, 100);
    ToggleReadout(MeasureForMode());
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_EQ(0, inside);
}

// The trigger's ticks and the line's text, both drawn: every pixel of each
// is still there, so neither runs through the other. Levels near 5 V put
// the level tick in the strip's rows; indices under the text put the index
// tick above its letters.
TEST_F(ReadoutScreen, TriggerTicksAndTheTextKeepClearOfEachOther)
{
    const struct {
        int level, index;
    } cases[] = {{250, 5}, {245, 20}, {240, 100}, {255, 300}, {128, 450}};
    auto pixels_of = [this](const Rgb &colour) {
        std::vector<int> at;
        for (int y = 0; y < 270; ++y)
            for (int x = 0; x < 800; ++x)
                if (PixelAt(x, y) == colour)
                    at.push_back(y * 800 + x);
        return at;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", index " << c.index);
        SetTriggerPoint(c.level, c.index);
        NewFrame();
        const std::vector<int> ticks = pixels_of(kMark);
        ResetTriggerState();
        ToggleReadout(MeasureForMode());
        NewFrame();
        const std::vector<int> text = pixels_of(kPurple);
        ASSERT_GT(ticks.size(), 10u);
        ASSERT_GT(text.size(), 100u);
        SetTriggerPoint(c.level, c.index);
        NewFrame();
        int ticks_hidden = 0, text_hidden = 0;
        for (int p : ticks)
            ticks_hidden += PixelAt(p % 800, p / 800) != kMark;
        for (int p : text)
            text_hidden += PixelAt(p % 800, p / 800) != kPurple;
        EXPECT_EQ(0, ticks_hidden);
        EXPECT_EQ(0, text_hidden);
        ToggleReadout(MeasureForMode());
        ResetTriggerState();
    }
}

// The line of two channels with its widest figures and five-digit frame
// counts still fits the strip from where its text starts.
TEST_F(ReadoutScreen, TwoChannelLineFitsTheStrip)
{
    const Measurements wide = {12345.6, 0.081, 5.01, 0, 5.01, 5.01, 5.01};
    FrameCounts counts;
    counts.fps = 66.6;
    counts.bad = 99999;
    counts.lost = 99999;
    SetReadoutFrameCounts(&counts);
    const std::string text = ReadoutText(TwoChannelFigures{wide, wide, {-1.2345e-3, -179.9}});
    int w = 0, h = 0;
    ASSERT_EQ(0, TTF_SizeUTF8(font1, text.c_str(), &w, &h));
    EXPECT_LE(kStripLeft + 3 + w, 797) << text;
    EXPECT_LE(h, 14);
}

// The widest lines of each kind, with five-digit frame counts, fit the
// strip from where their text starts.
TEST_F(ReadoutScreen, WidestLinesFitTheStrip)
{
    const Measurements wide = {12345.6, 88.88, 5.01, 0, 5.01, 5.01, 5.01};
    Measurements timed = Timed(88.88, 99.9, 888.8e-6, 888.8e-6);
    FrameCounts counts;
    counts.fps = 66.6;
    counts.bad = 99999;
    counts.lost = 99999;
    SetReadoutFrameCounts(&counts);
    const TwoChannelFigures two{timed, timed, {-1.2345e-3, -179.9}};
    for (const std::string &text : {ReadoutText(wide), ReadoutTimingText(timed), ReadoutText(two),
                                    ReadoutTimingText(two)}) {
        int w = 0, h = 0;
        ASSERT_EQ(0, TTF_SizeUTF8(font1, text.c_str(), &w, &h));
        EXPECT_LE(kStripLeft + 3 + w, 797) << text;
        EXPECT_LE(h, 14);
    }
}

// The figures of a frame of two channels: each channel at its own rate (the
// conversions' rate halved), A2's lead of 90 degrees; the key m draws them
// in the strip alone.
TEST_F(ReadoutScreen, TwoChannelFrameFigures)
{
    Frame f;
    f.rate_sps = 66000;
    for (int k = 0; k < 400; ++k) {
        f.samples[2 * k] = static_cast<uint8_t>(std::lround(128 + 90 * std::sin(2 * M_PI * k / 33)));
        f.samples[2 * k + 1] = static_cast<uint8_t>(
            std::lround(100 + 60 * std::sin(2 * M_PI * (k + 0.5) / 33 + M_PI / 2)));
    }
    SetWireSamples(&f, f.samples, 2);
    ShowFrame(f);
    std::vector<Rgb> without = Shot();
    TwoChannelFigures got = MeasureLastFrameChannels();
    EXPECT_NEAR(1000, got.a0.frequency_hz, 2);
    EXPECT_NEAR(1000, got.a2.frequency_hz, 2);
    EXPECT_NEAR(180 * 3.3 / 168, got.a0.vpp_v, 0.03);
    EXPECT_NEAR(120 * 3.3 / 168, got.a2.vpp_v, 0.03);
    EXPECT_NEAR(100 * 3.3 / 168, got.a2.mean_v, 0.03); // 12.1 periods
    EXPECT_NEAR(90, got.a2_delay.phase_deg, 1);
    EXPECT_NEAR(-250e-6, got.a2_delay.delay_s, 3e-6);
    EXPECT_DOUBLE_EQ(got.a0.frequency_hz, MeasureLastFrame().frequency_hz) << "A0's figures";
    // A sine's 10 % to 90 % is 0.2952 of its period, 1 ms at the channel's
    // 33000 samples/s (at the frame's 66000 it would read half of that).
    EXPECT_NEAR(295.2e-6, got.a0.rise_time_s, 15e-6);
    EXPECT_NEAR(295.2e-6, got.a2.fall_time_s, 15e-6);
    EXPECT_NEAR(50, got.a2.duty_cycle_percent, 2);

    int inside = 0;
    ToggleReadoutForMode();
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_GT(inside, 200);
    ToggleReadoutForMode();
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_EQ(0, inside);
}

TEST_F(ReadoutScreen, RawFrameKeptBeforeConversion)
{
    Frame f;
    for (int i = 0; i < 800; ++i)
        f.samples[i] = static_cast<uint8_t>(i & 0xFF);
    ShowFrame(f);
    ASSERT_TRUE(ScreenModel().frame_valid);
    for (int i = 0; i < 800; ++i)
        ASSERT_EQ(i & 0xFF, ScreenModel().frame.samples[i]) << i;
    EXPECT_EQ(255 * 1683 / 1680, DatosPan[255]) << "converted in place as before";
}

// The third line: the time of a division of 100 columns at the zoom in
// force, and the rate of the frame shown.
TEST_F(ReadoutScreen, ScaleOfTheZoomAndTheFrameShown)
{
    const struct {
        int rate, channels, zoom;
        const char *text;
    } cases[] = {
        {66000, 1, 1, "1.515 ms/div at x1   66000 samples/s"},
        {66000, 1, 10, "151.5 \xC2\xB5s/div at x10   66000 samples/s"},
        {8880, 1, 1, "11.26 ms/div at x1   8880 samples/s"},
        {100000, 1, 1, "1 ms/div at x1   100000 samples/s"}, // 1.000 ms, not 1000 us
        {212000, 2, 4, "117.9 \xC2\xB5s/div at x4   106000 samples/s a channel (A0 and A2 alternate)"},
    };
    EXPECT_EQ("1.515 ms/div at x1   66000 samples/s", ReadoutScaleText()) << "before any frame";
    for (const auto &c : cases) {
        Frame f;
        f.rate_sps = c.rate;
        SetWireChannels(&f, c.channels);
        ShowFrame(f);
        ZOOM = c.zoom;
        EXPECT_EQ(c.text, ReadoutScaleText());
    }
    ZOOM = 1;
}

// Each line on its box: inside the box only the box's colour and the
// text's, whatever the trace and the graticule there; the lines take the
// top strip unless the trace reaches it and not the bottom one.
TEST_F(ReadoutScreen, EachLineOnItsBoxInTheStripTheTraceLeaves)
{
    const struct {
        int high, low;
        int top;
    } cases[] = {{250, 5, kTop}, {250, 60, kLow}, {200, 60, kTop}, {128, 128, kTop}, {255, 255, kLow}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "square " << c.low << " to " << c.high);
        ResetReadout();
        NewFrame(c.high, c.low);
        ToggleReadout(MeasureForMode());
        int lines = 0;
        for (int k = 0; k < 3; ++k) {
            const int y0 = c.top + 14 * k, y1 = y0 + 12;
            // The box: from the strip's left edge to the last column of its colour.
            int right = -1;
            for (int x = kStripLeft; x <= 797; ++x)
                if (PixelAt(x, y0) == kBox)
                    right = x;
            ASSERT_GT(right, kStripLeft + 100) << "line " << k;
            int others = 0;
            for (int y = y0; y <= y1; ++y)
                for (int x = kStripLeft; x <= right; ++x)
                    others += PixelAt(x, y) != kBox && PixelAt(x, y) != kPurple;
            EXPECT_EQ(0, others) << "line " << k;
            EXPECT_GT(CountColour(kPurple, kStripLeft, y0, right, y1), 100) << "line " << k;
            ++lines;
        }
        EXPECT_EQ(3, lines);
        const int other = c.top == kTop ? kLow : kTop;
        EXPECT_EQ(0, CountColour(kPurple, 0, other, 799, other + 41)) << "the other strip";
        EXPECT_EQ(0, CountColour(kBox, 0, other, 799, other + 41)) << "the other strip";
        ToggleReadout(MeasureForMode());
    }
}

// Every line the key m can show, with the widest figures, lies inside the
// window, from where its text starts.
TEST_F(ReadoutScreen, WidestScaleLineFitsTheWindow)
{
    Frame f;
    f.rate_sps = 212000;
    SetWireChannels(&f, 2);
    ShowFrame(f);
    ZOOM = 10;
    int w = 0, h = 0;
    ASSERT_EQ(0, TTF_SizeUTF8(font1, ReadoutScaleText().c_str(), &w, &h));
    EXPECT_LE(kStripLeft + 3 + w, 797) << ReadoutScaleText();
    ZOOM = 1;
}

} // namespace
