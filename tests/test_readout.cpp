// The measurement line of the key m: its text, where it draws, and that the
// picture without it is exactly the scope screen's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "device_state.h"
#include "objetos.h"
#include "readout.h"
#include "scope.h"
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
        {{kNaN, kNaN, 0, 2.2, 2.2, 2.2, 2.2},
         "f \xE2\x80\x94   Vpp 0.00 V   Vmin 2.20 V   Vmax 2.20 V   mean 2.20 V   RMS 2.20 V"},
        {{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
         "f \xE2\x80\x94   Vpp \xE2\x80\x94   Vmin \xE2\x80\x94   Vmax \xE2\x80\x94   "
         "mean \xE2\x80\x94   RMS \xE2\x80\x94"},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.text, ReadoutText(c.m));
}

class ReadoutScreen : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        if (Tvoltios == nullptr)
            Tvoltios = new TextoE(55, 448, "Volt.");
        V33 = 168;
    }
    // A square near the top of the scope area, so that the trace runs
    // through the strip that the line covers.
    void NewFrame()
    {
        for (int i = 0; i < 800; ++i)
            DatosPan[i] = i % 100 < 50 ? 250 : 60;
        Representar(0);
    }
    std::vector<Rgb> Shot()
    {
        std::vector<Rgb> s;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                s.push_back(PixelAt(x, y));
        return s;
    }
    // Pixels that differ from `ref`; all must lie in the line's strip.
    int DiffersOutsideStrip(const std::vector<Rgb> &ref, int *inside)
    {
        int outside = 0;
        *inside = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                if (PixelAt(x, y) != ref[static_cast<size_t>(y) * 800 + x]) {
                    bool in = x >= 34 && x < 34 + 764 && y >= 6 && y < 6 + 14;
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
    MODO = 0;
    RepresentarVol(240);
    std::vector<Rgb> without = Shot();
    int inside = 0;
    ToggleReadout(MeasureForMode());
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_GT(inside, 100);
    RepresentarVol(240);
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_EQ(240, LastVoltCount);
    ToggleReadout(MeasureForMode());
    EXPECT_EQ(0, DiffersOutsideStrip(without, &inside));
    EXPECT_EQ(0, inside);

    // A zoom or offset change redraws the stored frame with the line too.
    MODO = 1;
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

TEST_F(ReadoutScreen, RawFrameKeptBeforeConversion)
{
    Frame f;
    for (int i = 0; i < 800; ++i)
        f.samples[i] = static_cast<uint8_t>(i & 0xFF);
    ShowFrame(f);
    ASSERT_TRUE(LastFrameValid);
    for (int i = 0; i < 800; ++i)
        ASSERT_EQ(i & 0xFF, LastFrame.samples[i]) << i;
    EXPECT_EQ(255 * 1683 / 1680, DatosPan[255]) << "converted in place as before";
}

} // namespace
