// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger the user sets, in-process on the dummy driver with a fake
// port: the TRIG= commands that clicks, drags, modes and the key n send,
// their order against the frame requests, the markers and the status field,
// and a device that offers no trigger.
#include <gtest/gtest.h>

#include <string>

#include "acquisition.h"
#include "device.h"
#include "fake_port.h"
#include "fresh_device.h"
#include "main.h"
#include "objetos.h"
#include "offers.h"
#include "panel.h"
#include "port.h"
#include "protocol.h"
#include "scope.h"
#include "panel_fixture.h"
#include "screen_fixture.h"
#include "sdl_events.h"
#include "trigger.h"

namespace {

const Rgb kMark{255, 0, 255};

class Trigger : public PanelTest {
protected:
    Trigger() : PanelTest("OK osci/2 baud=1000000 trig crc") {}
    void SetUp() override
    {
        PanelTest::SetUp();
        RedrawScope();
        dev->written.clear();
    }
    void Mouse(Uint8 type, int button, int x, int y)
    {
        bool quit = false;
        HandleEvent(MouseEvent(type, x, y, static_cast<Uint8>(button)), quit);
    }
    void Press(int button, int x, int y)
    {
        Mouse(SDL_MOUSEBUTTONDOWN, button, x, y);
        Mouse(SDL_MOUSEBUTTONUP, button, x, y);
    }
    void Motion(int x, int y)
    {
        bool quit = false;
        HandleEvent(MotionEvent(x, y), quit);
    }
    void Key(SDLKey k)
    {
        bool quit = false;
        HandleEvent(KeyEvent(k), quit);
    }
    int Marks() { return CountColour(kMark, 0, 0, 799, 269); }
    std::string Take()
    {
        std::string s = dev->written;
        dev->written.clear();
        return s;
    }
};

TEST_F(Trigger, ClickMapsLikeTheTraceAndRightClickRestores)
{
    struct Case {
        int zoom, offset, x, y;
        const char *sent;
    } cases[] = {
        {1, 0, 430, 132, "TRIG=128,400,250\n"}, // 2.5 V on the nominal reference
        {1, 0, 30, 260, "TRIG=0,0,250\n"},
        {2, 50, 431, 209, "TRIG=51,250,250\n"}, // 1 V; a dash's second column
        {3, 100, 799, 0, "TRIG=255,356,250\n"}, // above 5 V clamps to 255
        {1, 0, 2, 200, "TRIG=60,0,250\n"},      // left of the trace: its first sample
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        ZOOM = c.zoom;
        DESPLAZAMIENTO = c.offset;
        Press(SDL_BUTTON_LEFT, c.x, c.y);
        EXPECT_EQ(c.sent, Take());
    }
    Press(SDL_BUTTON_RIGHT, 400, 100);
    EXPECT_EQ("TRIG=128,0,250\n", Take());
    Press(SDL_BUTTON_RIGHT, 400, 100); // already there: nothing new
    EXPECT_EQ("", Take());
    // The panel below still takes every button as a click.
    Press(SDL_BUTTON_RIGHT, 24, 424); // "Voltimetro"
    EXPECT_EQ(0, fresh->MODO);
}

TEST_F(Trigger, MarkersOnlyOnceSetAndGoneAfterRightClick)
{
    EXPECT_EQ(0, Marks());
    Press(SDL_BUTTON_LEFT, 430, 132);
    EXPECT_EQ(kMark, PixelAt(25, 132)); // level tick on the left edge
    EXPECT_EQ(kMark, PixelAt(430, 2));  // index tick on the top edge
    EXPECT_EQ(17 + 6, Marks());
    // Zoom and offset move the index tick with the trace.
    ZOOM = 2;
    DESPLAZAMIENTO = 100;
    RedrawScope();
    EXPECT_EQ(kMark, PixelAt(30 + 600, 2));
    Press(SDL_BUTTON_RIGHT, 400, 100);
    EXPECT_EQ(0, Marks());
}

TEST_F(Trigger, DragSendsAtMostOncePerPassAndTheLastPointOnRelease)
{
    Mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 430, 132);
    EXPECT_EQ("TRIG=128,400,250\n", Take());
    Motion(440, 132); // same clock: held back
    Motion(450, 132);
    EXPECT_EQ("", Take());
    EXPECT_EQ(kMark, PixelAt(450, 2));
    DelayMs(15);
    Motion(460, 132);
    EXPECT_EQ("TRIG=128,430,250\n", Take());
    Motion(470, 132);
    Mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 470, 132);
    EXPECT_EQ("TRIG=128,440,250\n", Take());
}

TEST_F(Trigger, SingleModeWaitsAndReArmSendsTriggerFirst)
{
    Press(SDL_BUTTON_LEFT, 430, 132);
    Take();
    Press(SDL_BUTTON_LEFT, 24, 360); // "Tri. UP"
    EXPECT_EQ("TRIG=128,400,0\nGETUP=\n", Take());
    EXPECT_STREQ("Waiting for trigger", Bdevice->text);
    Press(SDL_BUTTON_LEFT, 170, 364); // re-arm: the waiting capture is cancelled
    EXPECT_EQ("TRIG=128,400,0\nGETUP=\n", Take());
    // A new level cancels the capture too, and the mode asks again.
    Press(SDL_BUTTON_LEFT, 430, 100);
    EXPECT_EQ("TRIG=160,400,0\nGETUP=\n", Take());
    // The device answers the two cancelled requests with its notice, then
    // the last one with its frame, which ends the waiting: the port's name
    // is back.
    port.Feed(*dev, std::string(proto::kCancelNotice) + proto::kCancelNotice);
    port.Feed(*dev, MakeOurFrame([](int) { return 100; }, 0, 16, 400));
    for (int i = 0; i < 200 && fresh->ContadorI < 820; ++i)
        MiTimer();
    EXPECT_EQ(820, fresh->ContadorI);
    EXPECT_STREQ("scope", Bdevice->text);
    Press(SDL_BUTTON_LEFT, 24, 328); // "Auto": back to the 250 ms wait
    EXPECT_EQ("TRIG=160,400,250\n", Take());
}

TEST_F(Trigger, KeyNTogglesNormalMode)
{
    Key(SDLK_n);
    EXPECT_EQ("TRIG=128,0,0\n", Take());
    EXPECT_STREQ("Normal mode", Bdevice->text);
    EXPECT_EQ(0, Marks()); // no point set: no markers
    Key(SDLK_n);
    EXPECT_EQ("TRIG=128,0,250\n", Take());
    EXPECT_STREQ("scope", Bdevice->text);
}

TEST_F(Trigger, SettingsGoOutAgainWhenTheDeviceReturns)
{
    Press(SDL_BUTTON_LEFT, 430, 132);
    Take();
    TriggerDeviceAttached();
    EXPECT_EQ("TRIG=128,400,250\n", Take());
}

TEST_F(Trigger, BasicDeviceGetsNothingAndOneLine)
{
    SetDeviceOffers(ParseOffers("OK"));
    Uint32 before = 0;
    for (int y = 0; y < 270; y += 7)
        for (int x = 0; x < 800; x += 7)
            before = before * 31 + static_cast<Uint32>(PixelAt(x, y).r * 65536 +
                                                        PixelAt(x, y).g * 256 + PixelAt(x, y).b);
    StdoutCapture out;
    Press(SDL_BUTTON_LEFT, 430, 132);
    Press(SDL_BUTTON_RIGHT, 430, 132);
    Key(SDLK_n);
    Press(SDL_BUTTON_LEFT, 24, 360); // "Tri. UP" as ever
    const std::string text = out.Take();
    EXPECT_EQ("GETUP=\n", Take());
    EXPECT_EQ("The device has no settable trigger: clicks in the scope area change nothing\n", text);
    Uint32 after = 0;
    RedrawScope();
    for (int y = 0; y < 270; y += 7)
        for (int x = 0; x < 800; x += 7)
            after = after * 31 + static_cast<Uint32>(PixelAt(x, y).r * 65536 +
                                                       PixelAt(x, y).g * 256 + PixelAt(x, y).b);
    EXPECT_EQ(before, after);
    EXPECT_EQ(0, Marks());
}

} // namespace
