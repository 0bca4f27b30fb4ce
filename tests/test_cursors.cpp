// SPDX-License-Identifier: GPL-3.0-or-later
// The cursors of the key c, in-process on the dummy driver with a fake port
// whose device has a settable trigger: the cycle and the status field, the
// press that moves the nearest cursor instead of setting the trigger, the
// readout's figures of known frames of one and two channels, the places kept
// in time and volts over zoom and offset, and the cursor_ lines of key s.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "actions.h"
#include "cursors.h"
#include "device.h"
#include "e2e_fixture.h"
#include "fake_port.h"
#include "main.h"
#include "objetos.h"
#include "offers.h"
#include "panel.h"
#include "port.h"
#include "protocol.h"
#include "readout.h"
#include "save_shown.h"
#include "scope.h"
#include "panel_fixture.h"
#include "screen_fixture.h"
#include "sdl_events.h"
#include "text_files.h"
#include "trigger.h"

namespace {

const Rgb kOrange{kCursorR, kCursorG, kCursorB};
const double kRate = 66000;

// A frame at 66000 conversions a second whose every count tells its place:
// one channel counts i % 200; of two, A0's sample k counts k % 200 and A2's
// 200 - k % 200.
Frame Numbered(int channels)
{
    Frame f;
    f.rate_sps = static_cast<int>(kRate);
    for (int i = 0; i < Frame::kSamples; ++i) {
        const int k = i / channels;
        f.samples[i] = static_cast<uint8_t>(channels == 2 && i % 2 == 1 ? 200 - k % 200 : k % 200);
    }
    SetWireSamples(&f, f.samples, channels);
    return f;
}

class Cursors : public PanelTest {
protected:
    Cursors() : PanelTest("OK osci/2 baud=1000000 trig crc") {}
    void SetUp() override
    {
        PanelTest::SetUp();
        ShowFrame(Numbered(1));
        dev->written.clear();
    }
    void Event(SDL_Event ev)
    {
        bool quit = false;
        HandleEvent(ev, quit);
    }
    void Mouse(Uint8 type, int button, int x, int y)
    {
        Event(MouseEvent(type, x, y, static_cast<Uint8>(button)));
    }
    void Press(int button, int x, int y)
    {
        Mouse(SDL_MOUSEBUTTONDOWN, button, x, y);
        Mouse(SDL_MOUSEBUTTONUP, button, x, y);
    }
    void Motion(int x, int y)
    {
        Event(MotionEvent(x, y));
    }
    void KeyC()
    {
        Event(KeyEvent(SDLK_c));
    }
    // Shows the cursors of `mode` (from off) at positions p1, p2 and v1, v2.
    void ShowAt(CursorMode mode, double p1, double p2, double v1 = 1, double v2 = 3)
    {
        while (CursorsMode() != mode)
            KeyC();
        SetCursorsAt({p1 / kRate, p2 / kRate, v1, v2});
        RedrawScope();
    }
    // A time cursor's column between the level cursors' rows (107 and
    // 209), below the readout's text.
    int OrangeColumn(int x) { return CountColour(kOrange, x, 110, x, 200); }
    int OrangeRow(int y) { return CountColour(kOrange, 0, y, 799, y); }
    std::vector<Rgb> Area() { return Pixels(0, 0, 799, 269); }
};

// off, time, level, both, off: the lines drawn (the time cursors start at
// columns 230 and 530, the level ones at 1 V and 3 V, rows 209 and 107) and
// the status field; off again, the picture is the one without cursors.
TEST_F(Cursors, KeyCCyclesAndTheStatusFieldSaysWhich)
{
    const std::vector<Rgb> without = Area();
    EXPECT_EQ(0, CountColour(kOrange, 0, 0, 799, 599));
    const struct {
        const char *status;
        bool time, level;
    } steps[] = {
        {"Cursors: time", true, false},
        {"Cursors: level", false, true},
        {"Cursors: time+level", true, true},
        {"scope", false, false},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.status);
        KeyC();
        EXPECT_STREQ(s.status, Bdevice->text);
        for (int x : {230, 530})
            EXPECT_EQ(s.time, OrangeColumn(x) > 85) << x;
        for (int y : {209, 107})
            EXPECT_EQ(s.level, OrangeRow(y) > 700) << y;
    }
    EXPECT_FALSE(CursorsShown());
    EXPECT_TRUE(Area() == without) << "off, the picture is as before the key";
    EXPECT_EQ("", dev->written) << "the key sends nothing";
}

// A press moves the nearest shown cursor, across its own line, to the
// pointer, a time cursor onto the conversion under it; the trigger stays.
TEST_F(Cursors, PressMovesTheNearestCursorToThePointer)
{
    struct Case {
        CursorMode mode;
        int zoom, offset, x, y;
        CursorPlaces want; // positions for the times
    } cases[] = {
        {CursorMode::kBoth, 1, 0, 240, 160, {210, 500, 1, 3}},         // t1 10 px away, V1 49
        {CursorMode::kBoth, 1, 0, 500, 110, {200, 500, 1, 150 / 51.0}}, // V2 3 px, t2 30
        {CursorMode::kBoth, 1, 0, 520, 205, {200, 500, 55 / 51.0, 3}}, // V1 4 px, t2 10
        {CursorMode::kTime, 1, 0, 100, 209, {70, 500, 1, 3}},          // levels not shown
        {CursorMode::kLevel, 1, 0, 230, 120, {200, 500, 1, 140 / 51.0}},
        {CursorMode::kTime, 3, 10, 101, 50, {33, 500, 1, 3}},          // a dash's 2nd column
        {CursorMode::kTime, 1, 0, 795, 50, {200, 765, 1, 3}},
        {CursorMode::kLevel, 1, 0, 400, 268, {200, 500, 0, 3}},        // below 0 V: 0 V
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "press at " << c.x << ", " << c.y);
        ZOOM = c.zoom;
        DESPLAZAMIENTO = c.offset;
        ShowAt(c.mode, 200, 500);
        Press(SDL_BUTTON_LEFT, c.x, c.y);
        const CursorPlaces at = CursorsAt();
        EXPECT_NEAR(c.want.t1_s, at.t1_s * kRate, 1e-9);
        EXPECT_NEAR(c.want.t2_s, at.t2_s * kRate, 1e-9);
        EXPECT_NEAR(c.want.v1_v, at.v1_v, 1e-9);
        EXPECT_NEAR(c.want.v2_v, at.v2_v, 1e-9);
    }
    EXPECT_EQ("", dev->written) << "no trigger set while cursors are shown";
    EXPECT_FALSE(CurrentTrigger().point_set);
}

TEST_F(Cursors, DragMovesThePickedCursorUntilRelease)
{
    ShowAt(CursorMode::kBoth, 200, 500);
    Mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 233, 150); // t1, 3 px away
    Motion(400, 100);
    Motion(450, 107); // along V2's row: still t1
    EXPECT_NEAR(420, CursorsAt().t1_s * kRate, 1e-9);
    EXPECT_GT(OrangeColumn(450), 85);
    EXPECT_EQ(0, OrangeColumn(230));
    Mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 450, 107);
    Motion(600, 107);
    EXPECT_NEAR(420, CursorsAt().t1_s * kRate, 1e-9) << "released";
    EXPECT_NEAR(500, CursorsAt().t2_s * kRate, 1e-9);
    // A level dragged below the area stops at 0 V.
    Mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 700, 210);
    Motion(700, 590);
    EXPECT_NEAR(0, CursorsAt().v1_v, 1e-9);
    Mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 700, 590);
    EXPECT_EQ("", dev->written);
}

// The readout's lines, below the measurement line's rows, for frames whose
// counts are known.
TEST_F(Cursors, ReadoutFiguresOfKnownFrames)
{
    const std::string d = "\xCE\x94", dash = "\xE2\x80\x94", to = " \xE2\x86\x92 ", us = " \xC2\xB5s";
    struct Case {
        int channels;
        bool drawn; // the frame on screen, not a voltmeter level
        double p1, p2;
        std::string time_line;
    } cases[] = {
        // Counts 100 and 166 on the reference 168: 1.964 V and 3.261 V.
        {1, true, 100, 166,
         "t1 1.515 ms   t2 2.515 ms   " + d + "t 1.000 ms   1/" + d + "t 1.000 kHz   A0 1.96" + to +
             "3.26 V"},
        {1, true, 0, 10,
         "t1 0" + us + "   t2 151.5" + us + "   " + d + "t 151.5" + us + "   1/" + d +
             "t 6.600 kHz   A0 0.00" + to + "0.20 V"},
        // A cursor beyond the frame (placed at a slower timebase).
        {1, true, 700, 1000,
         "t1 10.61 ms   t2 15.15 ms   " + d + "t 4.545 ms   1/" + d + "t 220.0 Hz   A0 1.96" + to +
             dash + " V"},
        {1, true, 300, 300,
         "t1 4.545 ms   t2 4.545 ms   " + d + "t 0" + us + "   1/" + d + "t " + dash + "   A0 1.96" +
             to + "1.96 V"},
        {1, false, 100, 166,
         "t1 1.515 ms   t2 2.515 ms   " + d + "t 1.000 ms   1/" + d + "t 1.000 kHz   A0 " + dash + to +
             dash},
        // Two channels: position 100 is A0's sample 50, its A2 neighbour
        // after it A2's 50; position 167 is A2's sample 83, A0's next 84.
        {2, true, 100, 167,
         "t1 1.515 ms   t2 2.530 ms   " + d + "t 1.015 ms   1/" + d + "t 985.1 Hz   A0 0.98" + to +
             "1.65 V   A2 2.95" + to + "2.30 V"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time_line);
        ShowFrame(Numbered(c.channels));
        ShowAt(CursorMode::kBoth, c.p1, c.p2, 1, 4);

        const Frame *last = ShownFrame();
        const std::vector<std::string> lines = CursorReadoutLines(last, c.drawn);
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(c.time_line, lines[0]);
        EXPECT_EQ("V1 1.00 V   V2 4.00 V   " + d + "V 3.00 V", lines[1]);
        KeyC(); // off for the next case
    }
    // Drawn in the cursors' colour below the measurement lines, each on
    // its box: nothing of the graticule or the trace between its letters.
    ShowFrame(Numbered(1));
    ShowAt(CursorMode::kTime, 100, 166);
    ToggleReadoutForMode();
    const int top = kCursorReadoutTop, bottom = kCursorReadoutTop + 12;
    EXPECT_GT(CountColour(kOrange, 40, top, 799, bottom), 300);
    int right = 40;
    for (int x = 40; x < 800; ++x)
        if (CountColour(kOrange, x, top, x, bottom) > 0)
            right = x;
    for (const Rgb &c : {kRed, kBlack, Rgb{0, 255, 0}, kWhite})
        EXPECT_EQ(0, CountColour(c, 40, top, right, bottom)) << c;
    EXPECT_EQ(0, CountColour({128, 0, 160}, 0, kCursorReadoutTop, 799, 269))
        << "the measurement lines stay above";
    EXPECT_EQ(1u, CursorReadoutLines(ShownFrame(), true).size());
}

// Zoom and offset move the lines with the trace; the places and the
// figures stay.
TEST_F(Cursors, PlacesStayInTimeAndVoltsOverZoomAndOffset)
{
    ShowAt(CursorMode::kBoth, 100, 300);
    const std::vector<std::string> figures = CursorReadoutLines(ShownFrame(), true);
    const struct {
        int zoom, offset;
    } views[] = {{1, 0}, {2, 50}, {5, 100}, {10, 0}, {3, 37}};
    for (const auto &v : views) {
        SCOPED_TRACE(testing::Message() << "zoom " << v.zoom << ", offset " << v.offset);
        ZOOM = v.zoom;
        DESPLAZAMIENTO = v.offset;
        Representar(1); // as the zoom and offset boxes draw
        for (int p : {100, 300}) {
            const int x = 30 + (p - v.offset) * v.zoom;
            if (x <= 799) {
                EXPECT_GT(OrangeColumn(x), 85) << p;
            }
        }
        EXPECT_GT(OrangeRow(209), 700);
        EXPECT_GT(OrangeRow(107), 700);
        EXPECT_NEAR(100, CursorsAt().t1_s * kRate, 1e-9);
        EXPECT_NEAR(300, CursorsAt().t2_s * kRate, 1e-9);
        EXPECT_EQ(figures, CursorReadoutLines(ShownFrame(), true));
    }
    // Zoom 10 at offset 0 shows positions 0 to 76: neither line is drawn.
    ZOOM = 10;
    DESPLAZAMIENTO = 0;
    Representar(1);
    EXPECT_EQ(0, CountColour(kOrange, 0, 110, 779, 200)) << "left of the level lines' labels";
}

// Shown cursors take the left button; the right one still restores the
// trigger; off, a click sets the trigger again; the XY view refuses clicks
// as before.
TEST_F(Cursors, ClickSetsTheTriggerAgainOnceCursorsAreOff)
{
    ShowAt(CursorMode::kTime, 200, 500);
    Press(SDL_BUTTON_LEFT, 430, 132);
    EXPECT_EQ("", dev->written);
    EXPECT_NEAR(400, CursorsAt().t2_s * kRate, 1e-9) << "the nearer of 230 and 530";
    while (CursorsShown())
        KeyC();
    Press(SDL_BUTTON_LEFT, 430, 132);
    EXPECT_EQ("TRIG=128,400,250\n", dev->written);
    dev->written.clear();
    KeyC();
    Press(SDL_BUTTON_RIGHT, 400, 100);
    EXPECT_EQ("TRIG=128,0,250\n", dev->written);
    EXPECT_TRUE(CursorsShown());

    // The XY view with two channels: no cursors drawn, a click refused.
    ShowFrame(Numbered(2));
    SetXyView(true);
    EXPECT_EQ(0, CountColour(kOrange, 0, 0, 799, 269));
    StdoutCapture out;
    Press(SDL_BUTTON_LEFT, 300, 100);
    EXPECT_EQ("The trigger is set in the time view: the key x returns to it\n", out.Take());
    EXPECT_NEAR(400, CursorsAt().t2_s * kRate, 1e-9) << "not moved";
    SetXyView(false);
}

// Key s: the cursors' lines after all the others, only while shown in the
// time view; nan for the values of a voltmeter reading.
TEST_F(Cursors, KeySWritesTheCursorLines)
{
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    SetSaveDir(dir);
    auto saved = [&]() {
        StdoutCapture out;
        SaveFrame(ShownForSave());
        const std::string said = out.Take();
        const size_t at = said.find(".csv, ");
        EXPECT_EQ(0u, said.find("Saved ")) << said;
        std::vector<std::string> cursor;
        std::vector<std::string> l = Lines(ReadFile(said.substr(6, at - 2)));
        size_t last_other = 0, first_cursor = l.size();
        for (size_t i = 0; i < l.size(); ++i) {
            if (l[i].rfind("# cursor_", 0) == 0) {
                cursor.push_back(l[i]);
                first_cursor = std::min(first_cursor, i);
            } else if (l[i].rfind("# ", 0) == 0) {
                last_other = i;
            }
        }
        if (!cursor.empty()) {
            EXPECT_LT(last_other, first_cursor) << "after the others";
        }
        return cursor;
    };
    ShowFrame(Numbered(2));
    EXPECT_TRUE(saved().empty()) << "off: nothing of the cursors";
    ShowAt(CursorMode::kBoth, 100, 167, 1, 4);
    const std::vector<std::string> both = {
        "# cursor_t1_us: 1515.152", "# cursor_t2_us: 2530.303", "# cursor_dt_us: 1015.152",
        "# cursor_inv_dt_hz: 985.075", "# cursor_t1_a0_v: 0.9821", "# cursor_t2_a0_v: 1.6500",
        "# cursor_t1_a2_v: 2.9464", "# cursor_t2_a2_v: 2.2982", "# cursor_v1_v: 1.0000",
        "# cursor_v2_v: 4.0000", "# cursor_dv_v: 3.0000"};
    EXPECT_EQ(both, saved());
    SetXyView(true);
    EXPECT_TRUE(saved().empty()) << "not drawn in the XY view";
    SetXyView(false);
    ShowFrame(Numbered(1));
    KeyC(); // off
    KeyC(); // time
    SetCursorsAt({0, 66 / kRate, 1, 4});
    const std::vector<std::string> time = {
        "# cursor_t1_us: 0.000", "# cursor_t2_us: 1000.000", "# cursor_dt_us: 1000.000",
        "# cursor_inv_dt_hz: 1000.000", "# cursor_t1_a0_v: 0.0000", "# cursor_t2_a0_v: 1.2964"};
    EXPECT_EQ(time, saved());
    TheDevice().MODO = 0; // the voltmeter's reading is saved
    RepresentarVol(100);
    std::vector<std::string> reading = saved();
    ASSERT_EQ(6u, reading.size());
    EXPECT_EQ("# cursor_t1_a0_v: nan", reading[4]);
    TheDevice().MODO = 1;
    SetSaveDir("");
    RemoveAll(dir);
}

// The widest readout, of two channels with both kinds shown and a time
// cursor before the other (Δt negative), fits the window from where its
// text starts.
TEST_F(Cursors, WidestReadoutFitsTheWindow)
{
    ShowFrame(Numbered(2));
    ShowAt(CursorMode::kBoth, 799, 11, 4.876, 0.123);
    for (const std::string &l : CursorReadoutLines(ShownFrame(), true)) {
        int w = 0, h = 0;
        ASSERT_EQ(0, TTF_SizeUTF8(font1, l.c_str(), &w, &h));
        EXPECT_LE(scope_map::kLevelTickRight + 2 + w, 798) << l;
    }
}

} // namespace
