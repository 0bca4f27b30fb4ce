// scope.h - the scope screen: the top 270 rows of the window, the graticule
// with the last frame's trace or the voltmeter's level on it.
//
// Representar(0) takes a fresh frame from DatosPan (as the acquisition left
// it), keeps its counts and draws it; RepresentarVol() draws a voltmeter
// reading. Each of these flips; Repintado() alone does not.
#ifndef OSCI_SCOPE_H
#define OSCI_SCOPE_H

#include <cstdint>

#include "measure.h"

void Repintado();                 // white area and graticule; no flip
void Representar(int flag);       // flag 0: convert fresh samples first; flips
void RepresentarVol(int value);   // voltmeter reading 0..255; flips
// The raw counts of the last frame, kept before Representar(0) converts
// DatosPan; and the divisor and rate it was taken at, which are set before
// the frame is drawn (those of its request, or of its tail).
extern uint8_t LastFrameCounts[800];
extern bool LastFrameValid;
extern int LastFrameDivisor;
extern int LastFrameRate;
// Draws the scope area again as it was last shown: the graticule alone, the
// last trace (its stored heights) or the last voltmeter level; flips.
void RedrawScope();
// The voltmeter count last shown by RepresentarVol, -1 before the first.
extern int LastVoltCount;

// The figures of the last frame received (all NaN before the first) and of
// the last voltmeter reading shown (one sample), on the scope's scale.
Measurements MeasureLastFrame();
Measurements MeasureLastReading();
// Of these, the one for the mode in force: the reading in voltmeter mode,
// the frame otherwise.
Measurements MeasureForMode();

#endif
