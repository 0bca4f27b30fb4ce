// SPDX-License-Identifier: GPL-3.0-or-later
// window_events.cpp - peeking at the window's event queue during long waits.
#include "window_events.h"

#include <SDL.h>

namespace {

bool g_pumping_for_quit = false;

int DropMotionWhileBusy(const SDL_Event *ev)
{
    return !(g_pumping_for_quit && ev->type == SDL_MOUSEMOTION);
}

} // namespace

void InstallEventFilter()
{
    // SDL 1.2 empties the event queue when a filter is set (as it does for
    // SDL_EventState), so this is done once, before the window exists.
    SDL_SetEventFilter(DropMotionWhileBusy);
}

bool WindowClosePending()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    // SDL's queue holds 128 events and drops what comes when it is full,
    // a window close too: the mouse moving over the window during the
    // search would fill it. Nothing needs those moves, so this pump does not
    // queue them, and drops those already queued.
    g_pumping_for_quit = true;
    SDL_PumpEvents();
    g_pumping_for_quit = false;
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_MOUSEMOTIONMASK) > 0) {
    }
    return SDL_PeepEvents(&ev, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0;
}
