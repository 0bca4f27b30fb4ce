// SPDX-License-Identifier: GPL-3.0-or-later
// main.h - the program's entry and its main loop.
//
// SDL_main runs everything in a fixed order: drawing layer, panel, device
// search, then a loop of 15 ms passes that alternates MiTimer() and
// LinkStep() with the window events. It is the one place where the device,
// the frame files and the screen meet: the device's listener (wiring.h)
// passes what the device hands out on to the screen.
#ifndef OSCI_MAIN_H
#define OSCI_MAIN_H

#include <cstddef>

#include "globals.h"

// Entry function: returns the exit status (0 normal end, 1 SDL/video/font
// engine failed, 3 first flip failed, 2 font file could not be opened).
extern "C" int SDL_main(int argc, char *argv[]);

// ---- Main loop (main.cpp) -----------------------------------------------
// Handles one polled event; sets `quit` on Escape, window close or "Salir".
void HandleEvent(const SDL_Event &ev, bool &quit);

// The window's keys: the key's symbol and what it does (`quit` set to end).
struct WindowKey {
    SDLKey sym;
    void (*action)(bool &quit);
};
const WindowKey *WindowKeyTable(size_t *count);

#endif
