// SPDX-License-Identifier: GPL-3.0-or-later
// device_state.cpp - the device's shared state and its start values.
#include "device_state.h"

// ---- Settings and modes -------------------------------------------------
int32_t MODO = 1;
int32_t xtiempo2 = 10;
char VARI[100];

// ---- Acquisition --------------------------------------------------------
int32_t tiempo1 = 25;
int32_t tiempo2 = 50;
int32_t tiempo3 = 100;
int32_t ContadorI = 0;
unsigned char Binput[1032];
unsigned char Binput2[4];
int32_t V33 = 0;
bool portok = false;
