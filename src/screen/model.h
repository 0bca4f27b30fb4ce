// SPDX-License-Identifier: GPL-3.0-or-later
// model.h - the scope model: everything the screen shows, as one value.
//
// ScreenModel() is the one model the window draws: the frame shown (the
// mean when averaging is on) or the voltmeter count, what the area shows
// of them, the view chosen, the cursors, the averaging, the measurement
// line, the key help, the message line and the panel's trigger texts. The
// screen's modules keep no other state of what is shown (only the widgets,
// a cache of the pixels under the measurement line, the timebase labels the
// panel's list box points at, and the window's own: its title, its route to
// the display); a fresh model, ScreenModel() = ScopeModel(), is the
// screen's reset (ResetScreenState(), screen_state.h).
//
// Zoom, offset and the drawing style are not in it: the globals ZOOM,
// DESPLAZAMIENTO and MODOLINE (globals.h) are their one owner, kept in step
// with their widgets by the panel and read by the views at every drawing.
// The samples as drawn, heights after the first drawing of a frame, are
// DatosPan.
//
// One thread: nothing here is guarded. Include this header for the types;
// the modules that change a part (cursors.h, averaging.h, readout.h,
// messages.h, panel.h, the views) are the way to change it from outside.
#ifndef OSCI_MODEL_H
#define OSCI_MODEL_H

#include <SDL.h>

#include <string>

#include "stages.h"
#include "device_listener.h"
#include "frame.h"
#include "log.h"

enum class CursorMode { kOff, kTime, kLevel, kBoth };

// The cursors' places: t1, t2 in seconds, v1, v2 in volts.
struct CursorPlaces {
    double t1_s, t2_s, v1_v, v2_v;
};

// What the scope area shows now, so that it can be drawn again at any
// time (a new video surface, a key, a drag).
enum class Shown { kGraticule, kTrace, kLevel };

// The views the keys choose between; the table of views (views/view.h)
// has one entry for each.
enum class ViewId { kTime, kXy, kSpectrum };

struct ScopeModel {
    // The frame last handed to the screen (the mean while averaging), as
    // it came: its counts, timebase and trigger; frame_valid once one has.
    Frame frame;
    bool frame_valid = false;
    // The voltmeter count last shown, -1 before the first.
    int volt_count = -1;
    Shown shown = Shown::kGraticule;
    // The picture is the last from a device that has gone.
    bool old = false;
    // The view chosen; the XY view is in force only with a frame of two
    // channels shown (ViewInForce(), views/view.h).
    ViewId view = ViewId::kTime;

    struct Cursors {
        CursorMode mode = CursorMode::kOff;
        bool times_placed = false;
        CursorPlaces at = {0, 0, 1.0, 3.0};
        // The cursor a press picked: 0 t1, 1 t2, 2 v1, 3 v2; -1 none.
        int picked = -1;
    } cursors;

    struct Averaging {
        // The frame pipeline's averaging stage; depth 1: off.
        AverageStage stage;
        // The last frame received as it came, shown again when the depth
        // changes.
        Frame raw;
        bool raw_valid = false;
    } averaging;

    struct Readout {
        bool on = false;
        bool counts_shown = false;
        FrameCounts counts;
        // The frame shown: its conversions a second and its channels.
        int rate_sps = Frame().rate_sps;
        int channels = 1;
        // The strip the lines took at their last drawing (readout.cpp
        // picks one of its two).
        SDL_Rect strip = {0, 0, 0, 0};
    } readout;

    struct Message {
        bool in_window = false; // the log's lines reach the window
        bool have = false;
        LogLevel level = LogLevel::Info;
        std::string text;
    } message;

    // The panel: the status field shows a trigger or cursor text of ours
    // (the port's name comes back after it); the lines said once.
    struct Panel {
        bool status_ours = false;
        bool no_trigger_told = false;
        bool xy_press_told = false;
        bool spectrum_press_told = false;
        // A left press in the scope area moves the trigger while held.
        bool dragging = false;
    } panel;

    bool key_help_shown = false;

    // The frame shown, null before the first.
    const Frame *ShownFrame() const { return frame_valid ? &frame : nullptr; }
};

ScopeModel &ScreenModel();

#endif
