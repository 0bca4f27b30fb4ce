// SPDX-License-Identifier: GPL-3.0-or-later
// The control panel with synthetic clicks: what each control changes, what
// it sends to the device (captured by a fake port back end) and the panel's
// invariants.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "actions.h"
#include "device.h"
#include "fake_port.h"
#include "objetos.h"
#include "offers.h"
#include "panel.h"
#include "port.h"
#include "scope.h"
#include "panel_fixture.h"
#include "screen_fixture.h"

namespace {

class Panel : public PanelTest {
protected:
    bool Click(int x, int y)
    {
        bool quit = false;
        ClickDispatch(x, y, quit);
        return quit;
    }
    // Panel invariants that every sequence of clicks keeps.
    void ExpectInvariants()
    {
        Chequeo *group[4] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
        const int modes[4] = {1, 2, 3, 0};
        int marked = 0;
        for (int i = 0; i < 4; ++i)
            if (group[i]->value()) {
                ++marked;
                EXPECT_EQ(modes[i], TheDevice().MODO);
            }
        EXPECT_EQ(1, marked);
        EXPECT_EQ(Szoom->GetValue() + 1, ZOOM);
        EXPECT_GE(ZOOM, 1);
        EXPECT_LE(ZOOM, 10);
        EXPECT_EQ(Sdesplazamiento->GetValue(), DESPLAZAMIENTO);
        EXPECT_GE(DESPLAZAMIENTO, 0);
        EXPECT_LE(DESPLAZAMIENTO, 100);
        EXPECT_EQ(Stimer->GetValue(), TheDevice().xtiempo2);
        EXPECT_GE(TheDevice().xtiempo2, 7);
        EXPECT_LE(TheDevice().xtiempo2, 20);
        EXPECT_EQ(MODOLINE == 1, BModoDibujo->GetValue());
        EXPECT_STREQ(MODOLINE == 1 ? "POINT" : "LINE", BModoDibujo->label);
        static const char *cmd[6] = {"DIV128", "DIV64", "DIV32", "DIV16", "DIV8", "DIV4"};
        EXPECT_STREQ(cmd[Sdivisor->GetValue()], Tdivisor->text);
    }
};

TEST_F(Panel, StartUpValues)
{
    EXPECT_TRUE(RadioButton1->value());
    EXPECT_EQ(10, Stimer->GetValue());
    EXPECT_EQ(3, Sdivisor->GetValue());
    EXPECT_STREQ("DIV16", Tdivisor->text);
    EXPECT_FALSE(BModoDibujo->GetValue());
    EXPECT_STREQ("LINE", BModoDibujo->label);
    ExpectInvariants();
    // Title and formula are drawn by the panel itself.
    EXPECT_GT(CountColour({253, 251, 7}, 16, 270, 300, 310), 0);
}

// Each control of the dispatch table: a point inside it, and what follows.
struct ClickCase {
    const char *name;
    int x, y;
    int mode_after;     // -1: unchanged
    const char *sent;   // what the device receives
    long pause_ms;      // the pause before the command, from automatic mode
};

class PanelClick : public Panel, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(PanelClick, ChangesModeAndSends)
{
    const ClickCase &c = GetParam();
    long t0 = port.now();
    EXPECT_FALSE(Click(c.x, c.y));
    if (c.mode_after >= 0) {
        EXPECT_EQ(c.mode_after, TheDevice().MODO);
    }
    EXPECT_EQ(c.sent, dev->written);
    EXPECT_EQ(c.pause_ms, port.now() - t0);
    ExpectInvariants();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PanelClick,
    ::testing::Values(ClickCase{"DownButton", 170, 396, 3, "GETDOWN=\n", 300},
                      ClickCase{"UpButton", 170, 364, 2, "GETUP=\n", 300},
                      ClickCase{"Auto", 24, 328, 1, "", 0},
                      ClickCase{"TriUp", 24, 360, 2, "GETUP=\n", 300},
                      ClickCase{"TriDown", 24, 392, 3, "GETDOWN=\n", 300},
                      ClickCase{"Voltimetro", 24, 424, 0, "", 0},
                      ClickCase{"TimerUp", 105, 485, 1, "", 0},
                      ClickCase{"OffsetUp", 309, 317, 1, "", 0},
                      ClickCase{"ZoomUp", 309, 349, 1, "", 0},
                      ClickCase{"TimebaseUp", 309, 381, 1, "DIV8\n", 0},
                      ClickCase{"TimebaseDown", 309, 395, 1, "DIV32\n", 0},
                      ClickCase{"Style", 470, 356, 1, "", 0},
                      ClickCase{"CheckBoxLabel", 60, 328, 1, "", 0},
                      ClickCase{"SpinValuePart", 330, 320, 1, "", 0},
                      ClickCase{"WhereAcercaWouldBe", 600, 490, 1, "", 0},
                      ClickCase{"ScopeArea", 400, 100, 1, "", 0},
                      ClickCase{"A2BoxOfADeviceWithOneChannel", 24, 520, 1, "", 0}),
    [](const ::testing::TestParamInfo<ClickCase> &i) { return std::string(i.param.name); });

TEST_F(Panel, TriggerResetsReception)
{
    TheDevice().ContadorI = 500;
    Click(170, 364);
    EXPECT_EQ(0, TheDevice().ContadorI);
    EXPECT_TRUE(RadioButton2->value());
    EXPECT_FALSE(RadioButton1->value());
}

TEST_F(Panel, PauseOnlyWhenLeavingAutomaticMode)
{
    Click(24, 424); // voltmeter
    long t0 = port.now();
    Click(24, 360); // trigger up, from voltmeter: at once
    EXPECT_EQ(0, port.now() - t0);
    Click(24, 392); // trigger down, from trigger up: at once
    Click(170, 396); // its own button again
    Click(24, 392);  // the marked box again still sends
    EXPECT_EQ(0, port.now() - t0);
    EXPECT_EQ("GETUP=\nGETDOWN=\nGETDOWN=\nGETDOWN=\n", dev->written);
}

TEST_F(Panel, ExitButtonSetsQuit)
{
    EXPECT_TRUE(Click(720, 490));
    EXPECT_FALSE(Click(672, 490)) << "the outline is outside";
}

TEST_F(Panel, SpinLimitsReapplyTheUnchangedValue)
{
    for (int i = 0; i < 30; ++i)
        Click(105, 485);
    EXPECT_EQ(20, TheDevice().xtiempo2);
    for (int i = 0; i < 30; ++i)
        Click(105, 500);
    EXPECT_EQ(7, TheDevice().xtiempo2);
    for (int i = 0; i < 120; ++i)
        Click(309, 317);
    EXPECT_EQ(100, DESPLAZAMIENTO);
    for (int i = 0; i < 12; ++i)
        Click(309, 349);
    EXPECT_EQ(10, ZOOM);
    dev->written.clear();
    for (int i = 0; i < 4; ++i)
        Click(309, 381);
    EXPECT_EQ(5, Sdivisor->GetValue());
    EXPECT_EQ("DIV4\nDIV4\nDIV4\n", dev->written.substr(dev->written.size() - 15));
    ExpectInvariants();
}

TEST_F(Panel, ZoomClickRedrawsTheTrace)
{
    for (int32_t &v : DatosPan)
        v = 0;
    FillScreen({0, 0, 0});
    Click(309, 349);
    EXPECT_EQ(2, ZOOM);
    EXPECT_EQ((Rgb{255, 0, 0}), PixelAt(40, 260)) << "flat trace redrawn on row 260";
    EXPECT_EQ((Rgb{255, 255, 255}), PixelAt(5, 100));
}

TEST_F(Panel, TwoStyleClicksReturnToTheStart)
{
    Click(470, 356);
    EXPECT_EQ(1, MODOLINE);
    EXPECT_STREQ("POINT", BModoDibujo->label);
    Click(470, 356);
    EXPECT_EQ(0, MODOLINE);
    EXPECT_STREQ("LINE", BModoDibujo->label);
    EXPECT_FALSE(BModoDibujo->GetValue());
}

TEST_F(Panel, FirstHitInTableOrderWins)
{
    // Lay the "*" button of trigger up over the Auto check box: the button
    // is tested first and takes the click.
    int w = BUP_T->x2 - BUP_T->x1, h = BUP_T->y2 - BUP_T->y1;
    BUP_T->x1 = 10;
    BUP_T->y1 = 315;
    BUP_T->x2 = 10 + w;
    BUP_T->y2 = 315 + h;
    Click(24, 328);
    EXPECT_EQ(2, TheDevice().MODO);
    EXPECT_EQ("GETUP=\n", dev->written);
}

// A device without A2: its box is drawn disabled below TIMER's row, and the
// box, the key 2 and the keys t and x each say so in one line, send nothing
// and change nothing.
TEST_F(Panel, SecondChannelOfADeviceWithOneChannel)
{
    TheDevice().portok = true;
    Repaint();
    EXPECT_FALSE(ChannelBox()->enabled);
    EXPECT_FALSE(ChannelBox()->value());
    EXPECT_EQ((Rgb{kDisabledFill, kDisabledFill, kDisabledFill}), PixelAt(24, 520));
    EXPECT_EQ((Rgb{kDisabledOutline, kDisabledOutline, kDisabledOutline}), PixelAt(16, 520));
    EXPECT_EQ(0, CountColour(kRed, 16, 512, 32, 528));

    StdoutCapture out;
    EXPECT_FALSE(Click(24, 520));
    ToggleSecondChannel();
    ToggleTriggerSource();
    ToggleXyView();
    const std::string line = "The device offers no second channel (A2)\n";
    EXPECT_EQ(line + line + line + line, out.Take());
    EXPECT_EQ("", dev->written);
    EXPECT_FALSE(XyViewOn());
    EXPECT_FALSE(ChannelBox()->value());
    ExpectInvariants();

    TheDevice().portok = false;
    StdoutCapture none;
    ToggleSecondChannel();
    EXPECT_EQ("No device: the second channel (A2) needs one that offers it\n", none.Take());

    // --basic: a device that would offer A2 has none in that conversation.
    SetDeviceOffers(ParseOffers("OK osci/2 baud=1000000 trig crc ch=2"));
    SetBasicConversation(true);
    TheDevice().portok = true;
    StdoutCapture basic;
    ToggleSecondChannel();
    SetBasicConversation(false);
    EXPECT_EQ("In the basic conversation the device offers no second channel (A2)\n", basic.Take());
    EXPECT_EQ("", dev->written);
}

// A device that offers A2: the box enabled, a click sends CHAN=2 and marks
// it; the key t moves the trigger to A2 and its ticks turn blue (red for
// A0, magenta again with one channel); the key 2 turns A2 off, leaving the
// XY view.
TEST_F(Panel, SecondChannelOfADeviceThatOffersIt)
{
    SetDeviceOffers(ParseOffers("OK osci/2 baud=1000000 trig crc ch=2"));
    TheDevice().portok = true;
    ShowChannelControl();
    EXPECT_TRUE(ChannelBox()->enabled);
    EXPECT_FALSE(ChannelBox()->value());
    EXPECT_EQ((Rgb{230, 230, 230}), PixelAt(24, 520));
    EXPECT_EQ(kBlack, PixelAt(16, 520));

    StdoutCapture out;
    Click(24, 520);
    EXPECT_NE(std::string::npos, dev->written.find("CHAN=2\n")) << dev->written;
    EXPECT_EQ(2, CurrentDevice().channels);
    EXPECT_TRUE(ChannelBox()->value());
    EXPECT_EQ(kRed, PixelAt(24, 520));

    // The ticks of a trigger point in the source's colour.
    SetTrigger(128, 300);
    Frame f;
    SetWireChannels(&f, 2);
    auto tick_at_index = [&]() {
        ShowFrame(f);
        return PixelAt(30 + 300, 2);
    };
    EXPECT_EQ(kRed, tick_at_index()) << "A0";
    ToggleTriggerSource();
    EXPECT_EQ(2, CurrentTrigger().source);
    EXPECT_EQ((Rgb{0, 0, 255}), tick_at_index()) << "A2";
    ToggleTriggerSource();
    EXPECT_EQ(0, CurrentTrigger().source);
    EXPECT_EQ(kRed, tick_at_index()) << "A0 again";

    ToggleXyView();
    EXPECT_TRUE(XyViewOn());
    dev->written.clear();
    ScopeAreaPress(SDL_BUTTON_LEFT, 400, 100); // no time axis: no trigger point
    EXPECT_EQ("", dev->written);
    ToggleSecondChannel();
    EXPECT_NE(std::string::npos, dev->written.find("CHAN=1\n")) << dev->written;
    EXPECT_FALSE(XyViewOn()) << "no XY view of one channel";
    EXPECT_FALSE(ChannelBox()->value());
    EXPECT_EQ((Rgb{255, 0, 255}), tick_at_index()) << "one channel: magenta as always";
    ToggleTriggerSource();
    EXPECT_EQ("Trigger source A2\nTrigger source A0\n"
              "The trigger is set in the time view: the key x returns to it\n"
              "Only A0 is on: the key 2 or the A2 box turns A2 on\n",
              out.Take());
    ExpectInvariants();
}

TEST_F(Panel, RandomClicksKeepTheInvariants)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> px(0, 799), py(270, 599);
    const int targets[][2] = {{170, 396}, {170, 364}, {24, 328},  {24, 360},  {24, 392},
                              {24, 424},  {105, 485}, {105, 500}, {309, 317}, {309, 330},
                              {309, 349}, {309, 362}, {309, 381}, {309, 395}, {470, 356}};
    std::uniform_int_distribution<int> pick(0, 14);
    for (int i = 0; i < 400; ++i) {
        if (i % 3 == 0)
            Click(px(rng), py(rng));
        else {
            const int *t = targets[pick(rng)];
            Click(t[0], t[1]);
        }
        Repaint(); // the release that follows each press
    }
    ExpectInvariants();
}

} // namespace
