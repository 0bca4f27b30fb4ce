// globals.h - the whole shared state of osci.
//
// Every module reads and writes these variables directly; the program runs on
// one thread, so nothing here is guarded. The `port` module defines the five
// serial-port variables (MiBAUDIOS, hSerial, dcbSerialParams, time_out,
// MODEMDEVICE); main.cpp defines all the others. Initial values are static
// initialisers and hold before SDL_main runs.
//
// Invariants once start-up has finished (kept by the control panel):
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

// ---- Settings and modes -------------------------------------------------
extern int32_t MODO;           // 0 voltmeter, 1 automatic, 2 trigger up, 3 trigger down
extern int32_t ZOOM;           // screen pixels per sample, 1..10
extern int32_t MODOLINE;       // 1 points, otherwise lines
extern int32_t DESPLAZAMIENTO; // first sample shown, 0..100
extern int32_t xtiempo2;       // voltmeter period in main-loop passes, 7..20
extern char VARI[100];         // shared scratch text

// ---- Acquisition --------------------------------------------------------
extern int32_t tiempo1;        // countdown to the next voltmeter request
extern int32_t tiempo2;        // countdown to the next draining of the port
extern int32_t tiempo3;        // countdown to the next automatic trigger request
extern int32_t ContadorI;      // write index into Binput
extern unsigned char Binput[1032]; // receive buffer
extern unsigned char Binput2[4];   // landing place of each one-byte read
extern int32_t DatosPan[1030]; // samples of the last frame (0..799 used)
extern int32_t V33;            // reference count: the reading for 3.3 V
extern bool portok;            // the device was found at start-up

// ---- Serial port (defined in the port module) ---------------------------
// Port parameters and timeouts keep the field names the protocol's timing is
// described with; the back end translates them to the platform's own form.
struct PortParams {
    uint32_t BaudRate;
    uint8_t ByteSize;
    uint8_t Parity;   // 0: none
    uint8_t StopBits; // 0: one stop bit
};
struct PortTimeouts {
    uint32_t ReadIntervalTimeout;
    uint32_t ReadTotalTimeoutMultiplier;
    uint32_t ReadTotalTimeoutConstant;
    uint32_t WriteTotalTimeoutMultiplier;
    uint32_t WriteTotalTimeoutConstant;
};
extern int32_t MiBAUDIOS;          // baud rate for the next opening (9600, then 115200)
extern void *hSerial;              // the open port; null while none is open
extern PortParams dcbSerialParams; // filled by IniRs232
extern PortTimeouts time_out;      // filled by IniRs232
extern const char *MODEMDEVICE;    // name of the port probed or in use

// Candidate port names in probing order; entries 12..15 stay null.
extern const char *myport[16];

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
