// SPDX-License-Identifier: GPL-3.0-or-later
// device_state.h - the state that the device's conversation keeps between
// main-loop passes: the mode asked of the device, the countdowns of the
// acquisition and the receive buffer. A frame leaves it as a value (frame.h).
//
// The program runs on one thread; nothing here is guarded. Initial values
// are static initialisers and hold before the program's entry runs. The
// screen reads these (the samples, the reference, the mode) and the panel
// writes the mode and the voltmeter period; nothing here knows either.
#ifndef OSCI_DEVICE_STATE_H
#define OSCI_DEVICE_STATE_H

#include <cstdint>

// ---- Settings and modes -------------------------------------------------
extern int32_t MODO;           // 0 voltmeter, 1 automatic, 2 trigger up, 3 trigger down
extern int32_t xtiempo2;       // voltmeter period in main-loop passes, 7..20
extern char VARI[100];         // shared scratch text

// ---- Acquisition --------------------------------------------------------
extern int32_t tiempo1;        // countdown to the next voltmeter request
extern int32_t tiempo2;        // countdown to the next draining of the port
extern int32_t tiempo3;        // countdown to the next automatic trigger request
extern int32_t ContadorI;      // write index into Binput
extern unsigned char Binput[1032]; // receive buffer
extern unsigned char Binput2[4];   // landing place of each one-byte read
extern int32_t V33;            // reference count: the reading for 3.3 V
extern bool portok;            // a device is connected

#endif
