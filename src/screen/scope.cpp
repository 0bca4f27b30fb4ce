// scope.cpp - the scope screen: the top 270 rows of the window.
//
// Scale: 51 pixels make one volt; row 259 is 0 V and row 4 is 5 V. A device
// count c stands for c / ref * 3.3 V, which is c * 1683 / (ref * 10) pixels
// (1683 = 3.3 * 51 * 10 keeps it in integers) and c * 3300 / ref millivolts.
// The trace's baseline is row 260, one below the 0 V line; the voltmeter's
// level line uses row 259 itself. Sample i of the frame lies at
// x = 30 + (i - DESPLAZAMIENTO) * ZOOM.
#include "scope.h"

#include <cstdio>

#include "actions.h"
#include "globals.h"
#include "objetos.h"
#include "protocol.h"
#include "readout.h"
#include "scope_map.h"
#include "trigger_marks.h"
#include "xgrafi.h"

Frame LastFrame;
bool LastFrameValid = false;
int LastVoltCount = -1;

namespace {

using scope_map::Height;
using scope_map::kAreaHeight;
using scope_map::kBottom;         // the graticule lines' lower end and the trace's baseline
using scope_map::kLeft;           // the graticule's left edge, where the trace starts
constexpr int kTop = 4;           // the 5 V line
constexpr int kZeroVolt = 259;    // the 0 V line
constexpr int kPixelsPerVolt = 51;
constexpr int kMilliVoltScale = 3300;

// Puts the scope area on the window. A frame changes nothing else, so only
// these rows are copied: on the compatibility layer over SDL 2 every copy to
// the window costs in proportion to its size.
void ShowArea(const SDL_Rect *also = nullptr)
{
    if (screen == nullptr)
        return;
    SDL_Rect rects[2];
    int n = 0;
    int rows = kAreaHeight < screen->h ? kAreaHeight : screen->h;
    rects[n++] = {0, 0, static_cast<Uint16>(screen->w), static_cast<Uint16>(rows)};
    if (also != nullptr)
        rects[n++] = *also;
    SDL_UpdateRects(screen, n, rects);
}

// What the scope area shows now, so that it can be drawn again after the
// video mode was set anew.
enum class Shown { kGraticule, kTrace, kLevel };
Shown g_shown = Shown::kGraticule;

} // namespace

void Repintado()
{
    setcolor(255, 255, 255);
    bar(0, 0, 800, 270);

    setcolor(0, 255, 0);
    for (int x = kLeft; x < 800; x += 10)
        line(x, kTop, x, kBottom);

    // Every tenth vertical is black, drawn over its green one.
    setcolor(0, 0, 0);
    for (int x = kLeft; x < 800; x += 100)
        line(x, kTop, x, kBottom);
    for (int y = kTop; y <= kBottom; y += kPixelsPerVolt)
        line(31, y, 798, y);

    PrintTexto(2, 0, "5", font1);
    PrintTexto(2, 128, "2.5", font1);
    PrintTexto(2, 246, "0", font1);
}

void Representar(int flag)
{
    if (flag == 0) {
        // The conversion replaces the counts by heights; saving and
        // measuring take the counts from LastFrame.
        int ref = ReferenceCount();
        // Samples arrive sign-extended from their bytes; only the low eight
        // bits are the reading, so -56 converts as 200.
        for (int i = 0; i < 800; ++i)
            DatosPan[i] = Height(DatosPan[i] & 0xFF, ref);
    }

    g_shown = Shown::kTrace;
    Repintado();
    setcolor(255, 0, 0);

    int i = DESPLAZAMIENTO;
    int pos = 0;
    if (MODOLINE == 1 && ZOOM == 1) {
        for (; i <= 769 && pos <= 769; ++i, pos += ZOOM)
            plot(kLeft + pos, kBottom - DatosPan[i]);
    } else if (MODOLINE == 1) {
        // Steps: a dash of ZOOM + 1 pixels per sample; neighbours share
        // their boundary column.
        for (; i <= 767 && pos < ZOOM + 770; ++i, pos += ZOOM) {
            int y = kBottom - DatosPan[i];
            line(kLeft + pos, y, kLeft + pos + ZOOM, y);
        }
    } else {
        // Lines join each sample to the next, so indices up to 768 are read.
        // Above zoom 1 the last segment reaches past the right edge (up to
        // x = 814); the drawing layer drops what falls outside the surface.
        for (; i <= 767 && pos < ZOOM + 770; ++i, pos += ZOOM)
            line(kLeft + pos, kBottom - DatosPan[i], kLeft + pos + ZOOM,
                 kBottom - DatosPan[i + 1]);
    }

    DrawTriggerMarks(ReferenceCount());
    if (ReadoutOn())
        DrawReadout(MeasureLastFrame());
    ShowArea();
}

void RepresentarVol(int value)
{
    LastVoltCount = value;
    g_shown = Shown::kLevel;
    int ref = ReferenceCount();
    long millivolts = static_cast<long>(value) * kMilliVoltScale / ref;
    char text[32];
    snprintf(text, sizeof text, "%limV", millivolts);
    Tvoltios->Value(text);
    Tvoltios->Dibujar();

    Repintado();
    int y = kZeroVolt - Height(value, ref);
    setcolor(0, 0, 255);
    line(0, y, 800, y);

    DrawTriggerMarks(ref);
    if (ReadoutOn())
        DrawReadout(MeasureLastReading());
    // The A0 field in the panel shows the level too; its outline includes
    // its right and bottom edges.
    SDL_Rect field = {static_cast<Sint16>(Tvoltios->x1), static_cast<Sint16>(Tvoltios->y1),
                      static_cast<Uint16>(Tvoltios->x2 - Tvoltios->x1 + 1),
                      static_cast<Uint16>(Tvoltios->y2 - Tvoltios->y1 + 1)};
    ShowArea(&field);
}

void RedrawScope()
{
    switch (g_shown) {
    case Shown::kTrace:
        Representar(1);
        break;
    case Shown::kLevel:
        RepresentarVol(LastVoltCount);
        break;
    case Shown::kGraticule:
        Repintado();
        DrawTriggerMarks(ReferenceCount());
        // Before the first frame the measurement line stands on the bare
        // graticule, as the key m drew it.
        if (ReadoutOn())
            DrawReadout(MeasureForMode());
        ShowArea();
        break;
    }
}

void ForgetShownFrame()
{
    LastFrame = Frame();
    LastFrameValid = false;
    LastVoltCount = -1;
    g_shown = Shown::kGraticule;
}

void ShowFrame(const Frame &f)
{
    LastFrame = f;
    LastFrameValid = true;
    // Widened as signed bytes, as the samples always were; the conversion
    // takes the low eight bits.
    for (int k = 0; k < Frame::kSamples; ++k)
        DatosPan[k] = static_cast<signed char>(f.samples[k]);
    Representar(0);
}

Measurements MeasureLastFrame()
{
    if (!LastFrameValid)
        return Measure(nullptr, 0, 0, 0);
    return Measure(LastFrame.samples, Frame::kSamples, ReferenceCount(), LastFrame.rate_sps);
}

Measurements MeasureLastReading()
{
    if (LastVoltCount < 0)
        return Measure(nullptr, 0, 0, 0);
    uint8_t one = static_cast<uint8_t>(LastVoltCount & 0xFF);
    return Measure(&one, 1, ReferenceCount(), 0);
}

Measurements MeasureForMode()
{
    return CurrentDevice().mode == 0 ? MeasureLastReading() : MeasureLastFrame();
}
