// main.h - the application core of osci: start-up, the main loop, the control
// panel, the scope screen, device discovery and the acquisition cycle.
//
// SDL_main runs everything in a fixed order: drawing layer, panel, device
// search, then a loop of 15 ms passes that alternates MiTimer() with the
// window events. The other functions are called from there (and from the
// tests); each works on the globals of globals.h and none owns state of its
// own. Drawing functions never flip the screen unless said so below.
#ifndef OSCI_MAIN_H
#define OSCI_MAIN_H

#include <string>
#include <vector>

#include "globals.h"

// Entry function: returns the exit status (0 normal end, 1 SDL/video/font
// engine failed, 3 first flip failed, 2 font file could not be opened).
extern "C" int SDL_main(int argc, char *argv[]);

// ---- Main loop (main.cpp) -----------------------------------------------
// Handles one polled event; sets `quit` on Escape, window close or "Salir".
void HandleEvent(const SDL_Event &ev, bool &quit);

// ---- Control panel (panel.cpp) ------------------------------------------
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

// ---- Scope screen (scope.cpp) -------------------------------------------
void Repintado();                 // white area and graticule; no flip
void Representar(int flag);       // flag 0: convert fresh samples first; flips
void RepresentarVol(int value);   // voltmeter reading 0..255; flips
// The raw counts of the last frame, kept before Representar(0) converts
// DatosPan, with the timebase index in force when it arrived; and the last
// voltmeter count that RepresentarVol showed, -1 before the first.
extern uint8_t LastFrameCounts[800];
extern bool LastFrameValid;
extern int LastFrameTimebase;
// Draws the scope area again as it was last shown: the graticule alone, the
// last trace (its stored heights) or the last voltmeter level; flips.
void RedrawScope();
// The voltmeter count last shown by RepresentarVol, -1 before the first.
extern int LastVoltCount;
// The reference count the scope divides by: V33, or the nominal 168 when the
// device reported 0 (a line says so once).
int ScopeReference();

// ---- Device discovery and reference test (discovery.cpp) ----------------
// Fills myport with this system's candidate names, or with OSCI_PORTS.
void LoadCandidatePorts();
// Ports named on the command line: when not empty, LoadCandidatePorts takes
// them instead of OSCI_PORTS and the built-in names.
void SetCommandLinePorts(const std::vector<std::string> &ports);
int SearchPort(const char *word); // index into myport, or -1
// The identification exchange on MODEMDEVICE: opens it, sends the preamble
// and `word`, listens for a line that begins with "OK". True when the device
// answered; the port is closed again either way.
bool ProbePort(const char *word);
int test3v3();                    // reference count 0..255

// ---- Acquisition cycle (acquisition.cpp) --------------------------------
void MiTimer();                   // one main-loop pass of the cycle

#endif
