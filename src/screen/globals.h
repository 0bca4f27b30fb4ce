// SPDX-License-Identifier: GPL-3.0-or-later
// globals.h - the state that the window, the panel and the main loop share.
//
// The screen's modules and the main loop read and write these variables
// directly; the program runs on one thread, so nothing here is guarded.
// globals.cpp defines them. Initial values are static initialisers and hold
// before SDL_main runs. The device's own state (the mode, the countdowns,
// the receive buffer, the port) is the device library's, read through
// device/actions.h; it needs nothing of this.
//
// Invariants once start-up has finished (kept by the control panel, over
// these and the device's MODO and xtiempo2):
//   - exactly one of RadioButton1..4 is marked and MODO is 1, 2, 3, 0 resp.;
//   - ZOOM == Szoom index + 1, DESPLAZAMIENTO == Sdesplazamiento value,
//     xtiempo2 == Stimer value;
//   - MODOLINE == 1 exactly when BModoDibujo's state is true ("POINT"),
//     otherwise 0 ("LINE").
#ifndef OSCI_GLOBALS_H
#define OSCI_GLOBALS_H

#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdint>

class TextoE;
class TextoS;
class Boton;
class CBoton;
class Chequeo;
class SpinBox;
class SpinBoxS;

// ---- Screen, fonts and drawing ------------------------------------------
extern int32_t SCREEN_WIDTH;   // 800
extern int32_t SCREEN_HEIGHT;  // 600
extern int32_t SCREEN_BPP;     // 32, asked of every video mode
extern SDL_Surface *screen;    // the video surface; all drawing targets it
extern SDL_Color ColorDefault; // current drawing colour (setcolor)
extern SDL_Color textColor;    // fixed widget text colour (25, 25, 25)
extern TTF_Font *font;         // setam.ttf at 20: widget texts
extern TTF_Font *font1;        // setam.ttf at 10: graticule scale, formula
extern TTF_Font *font2;        // setam.ttf at 40: the title
extern SDL_Surface *background; // optional images; start-up loads none
extern SDL_Surface *dots;
extern SDL_Event event;        // the record the main loop polls into

// ---- How the trace is drawn ---------------------------------------------
// The samples of the frame last handed to the screen, widened as signed
// bytes (0..799 used); Representar(0) turns them into heights in place.
extern int32_t DatosPan[1030];
extern int32_t ZOOM;           // screen pixels per sample, 1..10
extern int32_t MODOLINE;       // 1 points, otherwise lines
extern int32_t DESPLAZAMIENTO; // first sample shown, 0..100

// ---- Control panel widgets ----------------------------------------------
// Created with new at start-up, never deleted.
extern Boton *Bacerca, *Bexit, *BDOWN_T, *BUP_T;
extern Chequeo *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton4;
extern TextoS *StaticText1, *StaticText2, *Titulo, *Tdesplaza;
extern TextoE *Tvoltios, *Tdivisor, *Bdevice;
extern SpinBox *Stimer, *Sdesplazamiento;
extern SpinBoxS *Szoom, *Sdivisor;
extern CBoton *BModoDibujo;

#endif
