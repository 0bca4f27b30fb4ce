// SPDX-License-Identifier: GPL-3.0-or-later
// cursors.h - the key c's cursors: two time cursors (vertical lines) and two
// level cursors (horizontal lines) in the scope's time view, their readout
// and their figures for the saved CSV.
//
// The key c cycles CursorMode (model.h keeps their state): off, time,
// level, both, off. A time cursor is kept as a time in seconds from the
// frame's first sample, a level cursor in volts, so that zoom and offset
// move them with the trace; both are drawn through the trace's own mapping
// (scope_map.h): frame position p, the conversion p after the first, lies
// at x = 30 + (p - offset) * zoom and at time p / rate, so that A2's sample
// k (position 2k + 1) reads the one conversion it comes after A0's; v volts
// lie v * 51 pixels above row 260. A press picks the cursor nearest to the
// pointer (by the pixels across its line) and puts it at the pointer, a
// time cursor on a conversion's position; a drag moves the one picked.
//
// Every function takes `last`, the frame last received (null before the
// first): its rate is the one the times count in (the start timebase's
// before any frame). `drawn` says whether the picture shows that frame (not
// the bare graticule or the voltmeter's level): only then are the channels'
// values at the time cursors read, "—" or nan otherwise. Zoom and offset
// are the globals ZOOM and DESPLAZAMIENTO, volts ReferenceCount()'s scale.
//
// The scope's time-view drawings call DrawCursors() after the traces and
// before the trigger's ticks and the measurement line; the XY view does
// not, and screen_keys.h routes the key and the mouse.
#ifndef OSCI_CURSORS_H
#define OSCI_CURSORS_H

#include <string>
#include <utility>
#include <vector>

#include "frame.h"
#include "model.h"
#include "scope_map.h"

// Dark orange: it reads on the white area and is none of the traces' red
// and blue, the trigger ticks' magenta, the measurement line's purple or
// the graticule's green and black.
constexpr int kCursorR = 224, kCursorG = 112, kCursorB = 0;

CursorMode CursorsMode();
bool CursorsShown();
bool TimeCursorsShown();
bool LevelCursorsShown();
// The next mode of the cycle. Time cursors that come on for the first time
// are put at columns 230 and 530 of the view in force; level cursors start
// at 1 V and 3 V.
void CycleCursors(const Frame *last);
// Off, and the places forgotten (a new run, tests).
void ResetCursors();

// The status field's text while shown: "Cursors: time", "Cursors: level",
// "Cursors: time+level"; null while off.
const char *CursorStatusText();

// The places (CursorPlaces, model.h).
CursorPlaces CursorsAt();
void SetCursorsAt(const CursorPlaces &p);

// A left press at (x, y) of the scope area: the nearest shown cursor is
// picked and moved there. CursorDragTo() moves the picked one (clamped to
// the area); CursorRelease() lets it go.
void CursorPressAt(const Frame *last, int x, int y);
void CursorDragTo(const Frame *last, int x, int y);
void CursorRelease();
bool CursorDragging();

// Where a cursor lies on screen: the column of a time, the row of a level.
double CursorColumn(const Frame *last, double t_s);
int CursorRow(double v);

// Draws the shown cursors and their readout; does not flip. The readout's
// lines start at row kCursorReadoutTop, below the three lines the
// measurement lines take at the top, right of the trigger's level tick;
// each text stands on a pale box, so that no line runs through its letters.
constexpr int kCursorReadoutTop = scope_map::kReadoutBottom;
void DrawCursors(const Frame *last, bool drawn);

// The readout's lines (UTF-8), those of the cursors shown: "t1 1.515 ms
// t2 2.515 ms   Δt 1.000 ms   1/Δt 1.000 kHz   A0 2.51 → 1.00 V" (A2's
// values after A0's with two channels), and "V1 1.00 V   V2 4.00 V
// ΔV 3.00 V". 1/Δt is of Δt's size, "—" when the two coincide.
std::vector<std::string> CursorReadoutLines(const Frame *last, bool drawn);

// The CSV's comment lines of the cursors shown, in this order:
// cursor_t1_us, cursor_t2_us, cursor_dt_us, cursor_inv_dt_hz,
// cursor_t1_a0_v, cursor_t2_a0_v (and _a2_ with two channels);
// cursor_v1_v, cursor_v2_v, cursor_dv_v. Empty while off.
std::vector<std::pair<std::string, std::string>> CursorCsvComments(const Frame *last, bool drawn);

#endif
