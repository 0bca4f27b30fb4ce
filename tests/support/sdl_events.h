// SPDX-License-Identifier: GPL-3.0-or-later
// sdl_events.h - SDL events as the window delivers them, for the in-process
// tests that hand them to the main loop's HandleEvent() (main.h).
//
// KeyEvent() is a key pressed, MouseEvent() a button pressed or released
// (SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP) at a window pixel, MotionEvent()
// the pointer moved to one with the buttons of `state` held.
#ifndef OSCI_TEST_SDL_EVENTS_H
#define OSCI_TEST_SDL_EVENTS_H

#include <SDL.h>

inline SDL_Event KeyEvent(SDLKey sym, SDLMod mod = KMOD_NONE)
{
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

inline SDL_Event MouseEvent(Uint8 type, int x, int y, Uint8 button)
{
    SDL_Event e = {};
    e.type = type;
    e.button.x = static_cast<Uint16>(x);
    e.button.y = static_cast<Uint16>(y);
    e.button.button = button;
    return e;
}

inline SDL_Event MotionEvent(int x, int y, Uint8 state = SDL_BUTTON(SDL_BUTTON_LEFT))
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.state = state;
    e.motion.x = static_cast<Uint16>(x);
    e.motion.y = static_cast<Uint16>(y);
    return e;
}

#endif
