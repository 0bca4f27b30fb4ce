// SPDX-License-Identifier: GPL-3.0-or-later
// window_events.h - what the long waits outside the main loop may do with
// the window's event queue: see a close waiting in it without taking it.
//
// InstallEventFilter() is called once right after SDL_Init, before any event
// can be queued (init() does). WindowClosePending() then pumps and peeks:
// every event, the close included, stays queued for the main loop.
#ifndef OSCI_WINDOW_EVENTS_H
#define OSCI_WINDOW_EVENTS_H

// Lets WindowClosePending() pump without mouse moves filling SDL's queue.
void InstallEventFilter();

// Whether a window close (SDL_QUIT) waits in the event queue; false while
// SDL's video is not initialised.
bool WindowClosePending();

#endif
