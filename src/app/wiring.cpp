// SPDX-License-Identifier: GPL-3.0-or-later
// wiring.cpp - the device's events passed on to the panel and the scope.
#include "wiring.h"

#include <SDL.h>

#include "device_listener.h"
#include "globals.h"
#include "objetos.h"
#include "panel.h"
#include "port.h"
#include "process.h"
#include "protocol.h"
#include "readout.h"
#include "scope.h"
#include "trigger.h"
#include "window_events.h"

namespace {

class ScreenListener : public DeviceListener {
public:
    void OnFrame(const Frame &frame) override
    {
        ShowFrame(frame);
        ShowTriggerStatus();
    }
    void OnFrameCounts(const FrameCounts &counts) override { SetReadoutFrameCounts(&counts); }
    void OnReading(int count) override { ShowReading(count); }
    void OnStatus(const char *text) override { PrintConsola(text); }
    void OnDeviceEvent(Event e, const char *port) override
    {
        // A device found or back starts its counts afresh (the device
        // library reset them); they show again once it sends a checked frame.
        if (e == kFound || e == kBack)
            SetReadoutFrameCounts(nullptr);
        switch (e) {
        case kFound:
            // The panel is drawn whole right after start-up's search.
            Bdevice->Value(StatusFieldName(port));
            break;
        case kNotFound:
            Bdevice->Value("No Osci");
            break;
        case kProbing:
            PrintConsola(StatusFieldName(port));
            break;
        case kLost:
            PrintConsola("No Osci");
            // The last trace stays, labelled old: it is not the input now.
            MarkShownOld();
            RedrawScope();
            break;
        case kBack:
            PrintConsola(StatusFieldName(port));
            // The timebase in force; the user's trigger follows it from the
            // device library.
            CalldivisorSelect();
            ShowTriggerStatus();
            break;
        }
    }
};

ScreenListener g_listener;

// Whether an Escape key press waits in the event queue (pumped just before,
// by WindowClosePending()); it stays there for the main loop, which ends on
// it.
bool EscapePending()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    // SDL 1.2's queue holds at most 128 events.
    SDL_Event keys[128];
    const int n = SDL_PeepEvents(keys, 128, SDL_PEEKEVENT, SDL_KEYDOWNMASK);
    for (int i = 0; i < n; ++i)
        if (keys[i].key.keysym.sym == SDLK_ESCAPE)
            return true;
    return false;
}

// The quit request, or a window close (SDL_QUIT) or Escape waiting in the
// event queue: the long waits of start-up (the device search, the reference
// test, DelayMs) end early on any of them. The queue is pumped and peeked:
// every event, the close and the key included, stays queued for the main
// loop.
bool QuitPending()
{
    return QuitRequested() || WindowClosePending() || EscapePending();
}

} // namespace

void WireDeviceToScreen()
{
    SetDeviceListener(&g_listener);
    SetDeviceStopCheck(QuitPending);
    SetDeviceEndCheck(QuitRequested);
}
