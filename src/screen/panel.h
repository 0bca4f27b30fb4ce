// SPDX-License-Identifier: GPL-3.0-or-later
// panel.h - the control panel below the scope area: its widgets (the
// twenty of the basic panel and the A2 box below them), their redraw, the
// status field and the click dispatch.
//
// CreateWidgets() makes the widgets once; InitPanelValues() sets their
// start values and sends the start timebase. A click goes to
// ClickDispatch(), which tests the controls in their fixed order (a table
// of hit tests and actions), applies the first hit to the settings and the
// device (the trigger requests, the timebase) and draws what changed. Drawing functions
// flip only where said so.
#ifndef OSCI_PANEL_H
#define OSCI_PANEL_H

class Chequeo;

// Creates the panel's widgets in their fixed order, "Auto" marked, then the
// A2 box.
void CreateWidgets();
// The A2 box (null before CreateWidgets()): enabled when the device offers
// a second channel, marked while it is on.
Chequeo *ChannelBox();
// The panel's values at the end of start-up: timer, timebase (sent to the
// device), drawing style; then the panel is drawn.
void InitPanelValues();
void Repaint();                       // draws the whole panel and flips
void PrintConsola(const char *text);  // shows a status text at once
void OnSzoomSelect();                 // ZOOM = Szoom index + 1
void CalldivisorSelect();             // shows and sends the timebase command
void ModifiG();                       // does nothing; kept as the change hook
// Click dispatch for a mouse press at (x, y); sets `quit` for "Salir".
void ClickDispatch(int x, int y, bool &quit);

// The part of a port name that the 19-character status field shows: the
// whole name, or the last 19 characters of a longer one, where names such
// as /dev/serial/by-id/... differ.
const char *StatusFieldName(const char *name);

// ---- The trigger a device with "trig" lets the user set ----------------
// The scope area: rows 0..269 of the window's 800 columns.
bool InScopeArea(int x, int y);
// A press in the scope area goes to the view in force (views/view.h).
void ScopeAreaPress(int button, int x, int y);
// The time view's press: the left button sets the trigger point from the
// pointer with the trace's mapping (and starts a drag), the right one
// restores the power-on trigger; other buttons do nothing. A device without
// a settable trigger gets nothing; the first such press prints one line.
void TriggerPress(int button, int x, int y);
// The pointer moved with the left button held since a TriggerPress().
void ScopeAreaDrag(int x, int y);
void ScopeAreaRelease(int button);
bool ScopeAreaDragging();
// The key n: normal mode on or off.
void ToggleNormalMode();
// The status field's trigger text ("Waiting for trigger" while a single
// mode waits, "Normal mode"), or the port's name back once neither holds.
// Draws only when the text changes, and only after a trigger was engaged.
void ShowTriggerStatus();
// Tests: the line about a device without trigger is printed again, no drag.
void ForgetTriggerScreenState();

// ---- The second channel ------------------------------------------------
// The key 2 and the A2 box: A2 on or off. A device that does not offer it
// (or none) gets one line and nothing else; turning A2 off leaves the XY
// view.
void ToggleSecondChannel();
// The key t: the trigger watches A2 instead of A0, or back; only while
// both channels are on, else one line. The markers take its colour.
void ToggleTriggerSource();
// The key x: the XY view on or off; only while both channels are on.
void ToggleXyView();
// The A2 box as the device has it now: enabled when it offers A2, marked
// when A2 is on. Drawn and shown at once only when that changed (a device
// found, lost or reset between two passes of the main loop).
void ShowChannelControl();

#endif
