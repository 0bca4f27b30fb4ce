// SPDX-License-Identifier: GPL-3.0-or-later
// The main loop's handling of one event: keys, mouse, window close, the
// arrow-key report lines, and a video mode that cannot be had back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fake_port.h"
#include "main.h"
#include "objetos.h"
#include "panel.h"
#include "screen_fixture.h"
#include "sdl_events.h"
#include "xgrafi.h"

namespace {

class MainLoop : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        CreateWidgets();
        Uint8 *keys = SDL_GetKeyState(nullptr);
        keys[SDLK_UP] = keys[SDLK_RIGHT] = 0;
    }
    void TearDown() override
    {
        Uint8 *keys = SDL_GetKeyState(nullptr);
        keys[SDLK_UP] = keys[SDLK_RIGHT] = 0;
    }
    FakePort port; // the panel's commands go nowhere
};

TEST_F(MainLoop, QuitOnEscapeAndWindowClose)
{
    struct {
        SDL_Event ev;
        bool quits;
    } cases[] = {
        {KeyEvent(SDLK_ESCAPE), true},
        {KeyEvent(SDLK_a), false},
        {KeyEvent(SDLK_UP), false},
        {MouseEvent(SDL_MOUSEBUTTONDOWN, 720, 490, SDL_BUTTON_RIGHT), true}, // "Salir"
        {MouseEvent(SDL_MOUSEBUTTONDOWN, 720, 490, SDL_BUTTON_MIDDLE), true},
        {MouseEvent(SDL_MOUSEBUTTONUP, 720, 490, SDL_BUTTON_LEFT), false},
    };
    for (auto &c : cases) {
        bool quit = false;
        HandleEvent(c.ev, quit);
        EXPECT_EQ(c.quits, quit) << "event type " << int(c.ev.type);
    }
    SDL_Event close = {};
    close.type = SDL_QUIT;
    bool quit = false;
    HandleEvent(close, quit);
    EXPECT_TRUE(quit);
}

TEST_F(MainLoop, ReleaseAndKeyRRedrawThePanelButNotTheScope)
{
    for (SDL_Event ev : {KeyEvent(SDLK_r), MouseEvent(SDL_MOUSEBUTTONUP, 5, 5, SDL_BUTTON_LEFT)}) {
        FillScreen({0, 0, 0});
        bool quit = false;
        HandleEvent(ev, quit);
        EXPECT_EQ((Rgb{255, 0, 0}), PixelAt(24, 328)) << "Auto mark drawn";
        EXPECT_EQ((Rgb{0, 0, 0}), PixelAt(5, 100)) << "scope area left alone";
    }
}

TEST_F(MainLoop, HeldArrowKeysPrintOnEveryEvent)
{
    Uint8 *keys = SDL_GetKeyState(nullptr);
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    struct {
        bool up, right;
        const char *printed;
    } cases[] = {
        {true, false, "ARRIBA Keys Pressed.\n"},
        {false, true, "DERECHA Keys Pressed.\n"},
        {true, true, "ARRIBA Keys Pressed.\nDERECHA Keys Pressed.\nDOS teclas Pressed.\n"},
        {false, false, ""},
    };
    for (auto &c : cases) {
        keys[SDLK_UP] = c.up;
        keys[SDLK_RIGHT] = c.right;
        StdoutCapture out;
        bool quit = false;
        HandleEvent(motion, quit);
        HandleEvent(motion, quit);
        EXPECT_EQ(std::string(c.printed) + c.printed, out.Take());
        EXPECT_FALSE(quit);
    }
}

// A video mode that cannot be set again must not leave the program drawing
// through a null surface: it says so and ends. Run in a child, since it
// takes SDL's video away.
TEST(MainLoopDeath, LostVideoModeEndsTheLoop)
{
    EXPECT_EXIT(
        {
            EnsureDummyScreen();
            CreateWidgets();
            FakePort port;
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
            bool quit = false;
            HandleEvent(KeyEvent(SDLK_F1), quit);
            bool ok = quit && screen == nullptr;
            // Later events in the same pass must not draw either.
            HandleEvent(KeyEvent(SDLK_r), quit);
            fflush(stdout);
            fprintf(stderr, "%s", ok ? "ended" : "went on");
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "ended");
}

} // namespace
