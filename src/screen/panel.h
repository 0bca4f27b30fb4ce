// panel.h - the control panel below the scope area: its twenty widgets,
// their redraw, the status field and the click dispatch.
//
// CreateWidgets() makes the widgets once; InitPanelValues() sets their
// start values and sends the start timebase. A click goes to
// ClickDispatch(), which applies it to the settings and the device (the
// trigger requests, the timebase) and draws what changed. Drawing functions
// flip only where said so.
#ifndef OSCI_PANEL_H
#define OSCI_PANEL_H

// Creates the twenty panel widgets in their fixed order, "Auto" marked.
void CreateWidgets();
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

#endif
