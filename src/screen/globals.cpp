// SPDX-License-Identifier: GPL-3.0-or-later
// globals.cpp - the window's, the panel's and the loop's shared state.
#include "globals.h"

// ---- Screen, fonts and drawing ------------------------------------------
int32_t SCREEN_WIDTH = 800;
int32_t SCREEN_HEIGHT = 600;
int32_t SCREEN_BPP = 32;
SDL_Surface *screen = nullptr;
SDL_Color ColorDefault = {0, 0, 0, 0};
SDL_Color textColor = {25, 25, 25, 0};
TTF_Font *font = nullptr;
TTF_Font *font1 = nullptr;
TTF_Font *font2 = nullptr;
SDL_Surface *background = nullptr;
SDL_Surface *dots = nullptr;
SDL_Event event;

// ---- How the trace is drawn ---------------------------------------------
int32_t DatosPan[1030];
int32_t ZOOM = 1;
int32_t MODOLINE = 0;
int32_t DESPLAZAMIENTO = 0;

// ---- Control panel widgets ----------------------------------------------
Boton *Bacerca, *Bexit, *BDOWN_T, *BUP_T;
Chequeo *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton4;
TextoS *StaticText1, *StaticText2, *Titulo, *Tdesplaza;
TextoE *Tvoltios, *Tdivisor, *Bdevice;
SpinBox *Stimer, *Sdesplazamiento;
SpinBoxS *Szoom, *Sdivisor;
CBoton *BModoDibujo;
