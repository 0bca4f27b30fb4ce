// scope.h - the scope screen: the top 270 rows of the window, the graticule
// with the last frame's trace or the voltmeter's level on it.
//
// ShowFrame() takes the frame the device handed over: it becomes LastFrame,
// the value that is measured and saved, its samples go to DatosPan, and
// Representar(0) converts and draws them. RepresentarVol() draws a
// voltmeter reading. Each of these flips; Repintado() alone does not.
#ifndef OSCI_SCOPE_H
#define OSCI_SCOPE_H

#include <cstdint>

#include "frame.h"
#include "measure.h"

void Repintado();                 // white area and graticule; no flip
void Representar(int flag);       // flag 0: convert fresh samples first; flips
void RepresentarVol(int value);   // voltmeter reading 0..255; flips
// The frame last handed to the screen, as it came (its counts, timebase
// and trigger); LastFrameValid once one has come.
extern Frame LastFrame;
extern bool LastFrameValid;
void ShowFrame(const Frame &f);
// Nothing shown yet: no frame, no reading, the bare graticule to redraw.
void ForgetShownFrame();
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
