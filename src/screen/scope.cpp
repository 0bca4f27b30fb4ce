// SPDX-License-Identifier: GPL-3.0-or-later
// scope.cpp - the scope screen: the top 270 rows of the window.
//
// Scale: 51 pixels make one volt; row 259 is 0 V and row 4 is 5 V. A device
// count c stands for c / ref * 3.3 V, which is c * 1683 / (ref * 10) pixels
// (1683 = 3.3 * 51 * 10 keeps it in integers) and c * 3300 / ref millivolts.
// The trace's baseline is row 260, one below the 0 V line; the voltmeter's
// level line uses row 259 itself. Sample i of the frame lies at
// x = 30 + (i - DESPLAZAMIENTO) * ZOOM; in a frame of two channels i is the
// frame's position, 2k for A0's sample k and 2k + 1 for A2's.
#include "scope.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "actions.h"
#include "averaging.h"
#include "cursors.h"
#include "globals.h"
#include "key_help.h"
#include "objetos.h"
#include "protocol.h"
#include "readout.h"
#include "scope_map.h"
#include "frequency_view.h"
#include "trigger_marks.h"
#include "window_copy.h"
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
    DrawKeyHelp(); // over every picture of the area while it is shown
    SDL_Rect rects[2];
    int n = 0;
    int rows = kAreaHeight < screen->h ? kAreaHeight : screen->h;
    rects[n++] = {0, 0, static_cast<Uint16>(screen->w), static_cast<Uint16>(rows)};
    if (also != nullptr)
        rects[n++] = *also;
    ShowRects(n, rects);
}

// What the scope area shows now, so that it can be drawn again after the
// video mode was set anew.
enum class Shown { kGraticule, kTrace, kLevel };
Shown g_shown = Shown::kGraticule;
bool g_xy = false;
// The picture is the last from a device that has gone.
bool g_old = false;

// While it is, a label says so at the area's lower left, above the 0 V
// line, on white that clears the graticule behind its letters; in the
// spectrum view just below its kHz labels. It is drawn before the trace,
// which stays whole and in its colours over it.
void DrawOldLabel(bool level, bool spectrum = false)
{
    if (!g_old || screen == nullptr || font1 == nullptr)
        return;
    SDL_Surface *s = TTF_RenderUTF8_Solid(
        font1, level ? "old level: the device is lost" : "old trace: the device is lost",
        {kOldLabelR, kOldLabelG, kOldLabelB, 0});
    if (s == nullptr)
        return;
    const int y = spectrum ? kOldLabelSpectrumY : kOldLabelY;
    const int bottom = std::min(y + s->h, spectrum ? kAreaHeight : kZeroVolt - 1);
    setcolor(255, 255, 255);
    bar(kOldLabelX - 2, y, kOldLabelX + s->w + 2, bottom);
    apply_surface_within(kOldLabelX, y, s, 0, 0, 799, bottom - 1);
    SDL_FreeSurface(s);
}

// One channel of a frame of two: positions c, c + 2, ... from the first at
// or right of the offset. A sample stands for two positions' time, so a
// dash and a line span 2 * ZOOM; the bounds are the one-channel trace's.
void DrawChannelTrace(int c)
{
    int p = DESPLAZAMIENTO;
    if (p % 2 != c)
        ++p;
    int pos = (p - DESPLAZAMIENTO) * ZOOM;
    const int span = 2 * ZOOM;
    if (MODOLINE == 1 && ZOOM == 1) {
        for (; p <= 769 && pos <= 769; p += 2, pos += span)
            plot(kLeft + pos, kBottom - DatosPan[p]);
    } else if (MODOLINE == 1) {
        for (; p <= 767 && pos < ZOOM + 770; p += 2, pos += span) {
            int y = kBottom - DatosPan[p];
            line(kLeft + pos, y, kLeft + pos + span, y);
        }
    } else {
        for (; p <= 767 && pos < ZOOM + 770; p += 2, pos += span)
            line(kLeft + pos, kBottom - DatosPan[p], kLeft + pos + span, kBottom - DatosPan[p + 2]);
    }
}

// The XY square's graticule: a line every volt both ways, the volts of the
// vertical axis at its left and what each axis is at its right.
void XyGraticule()
{
    using namespace scope_map;
    setcolor(255, 255, 255);
    bar(0, 0, 800, kAreaHeight);
    setcolor(0, 0, 0);
    for (int v = 0; v <= 5; ++v) {
        const int d = v * kPixelsPerVolt;
        line(kXyLeft + d, kXyTop, kXyLeft + d, kXyBottom);
        line(kXyLeft, kXyBottom - d, kXyLeft + kXySide, kXyBottom - d);
    }
    PrintTexto(kXyLeft - 12, 0, "5", font1);
    PrintTexto(kXyLeft - 20, 128, "2.5", font1);
    PrintTexto(kXyLeft - 12, 246, "0", font1);
    // Below the rows the key m's line may cover.
    PrintTexto(kXyLeft + kXySide + 8, kReadoutBottom + 4, "A2 (up) against A0 (across)", font1);
    PrintTexto(kXyLeft + kXySide + 8, 246, "1 V a division, 0 .. 5 V", font1);
}

// A2 against A0. A2's sample k - 1 and k lie half a sample either side of
// A0's sample k: their mean is A2 at A0's instant, so that the one
// conversion between them does not skew the figure (a circle would lean
// by 360 / samples-a-period / 2 degrees).
void DrawXy()
{
    using namespace scope_map;
    XyGraticule();
    DrawOldLabel(false);
    setcolor(kA0R, kA0G, kA0B);
    int px = 0, py = 0;
    for (int k = 1; k < Frame::kSamples / 2; ++k) {
        const int x = kXyLeft + DatosPan[2 * k];
        const int y = kXyBottom - (DatosPan[2 * k - 1] + DatosPan[2 * k + 1] + 1) / 2;
        if (MODOLINE == 1)
            plot(x, y);
        else if (k > 1)
            line(px, py, x, y);
        px = x;
        py = y;
    }
}

// The cursors over the time view; `drawn`: the picture is the last frame.
void DrawCursorsOver(bool drawn)
{
    DrawCursors(LastFrameValid ? &LastFrame : nullptr, drawn);
}

void DrawReadoutOfFrame()
{
    if (TwoChannelsShown())
        DrawReadout(MeasureLastFrameChannels());
    else
        DrawReadout(MeasureLastFrame());
}

// The frame of one channel from DESPLAZAMIENTO, in the colour set, as
// points, steps or lines (MODOLINE) at ZOOM pixels a sample.
void DrawOneChannelTrace()
{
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
}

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
    if (g_xy && TwoChannelsShown()) {
        DrawXy();
        if (ReadoutOn())
            DrawReadoutOfFrame();
        DrawAveragingText();
        ShowArea();
        return;
    }
    if (SpectrumViewOn()) {
        DrawSpectrumView(LastFrameValid ? &LastFrame : nullptr, ReferenceScale());
        DrawOldLabel(false, true);
        if (ReadoutOn())
            DrawReadoutOfFrame();
        ShowArea();
        return;
    }
    Repintado();
    DrawOldLabel(false);
    if (TwoChannelsShown()) {
        setcolor(scope_map::kA0R, scope_map::kA0G, scope_map::kA0B);
        DrawChannelTrace(0);
        setcolor(scope_map::kA2R, scope_map::kA2G, scope_map::kA2B);
        DrawChannelTrace(1);
    } else {
        setcolor(255, 0, 0);
        DrawOneChannelTrace();
    }
    DrawCursorsOver(true);
    DrawTriggerMarks(ReferenceCount());
    if (ReadoutOn())
        DrawReadoutOfFrame();
    DrawAveragingText();
    ShowArea();
}

void RepresentarVol(int value)
{
    LastVoltCount = value;
    g_shown = Shown::kLevel;
    int ref = ReferenceCount();
    // The line stays on the picture's scale; the figure takes the finer one
    // where the device gave it, and the scope's own integer figure where not.
    const VoltScale scale = ReferenceScale();
    long millivolts = static_cast<long>(value) * kMilliVoltScale / ref;
    if (scale.offset != 0 || scale.reference != ref)
        millivolts = std::lround(LevelVolts(value & 0xFF, scale) * 1000);
    char text[32];
    snprintf(text, sizeof text, "%limV", millivolts);
    Tvoltios->Value(text);
    Tvoltios->Dibujar();

    Repintado();
    DrawOldLabel(true);
    int y = kZeroVolt - Height(value, ref);
    setcolor(0, 0, 255);
    line(0, y, 800, y);

    DrawCursorsOver(false);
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
        if (SpectrumViewOn()) {
            DrawSpectrumView(nullptr, ReferenceScale());
        } else {
            Repintado();
            DrawCursorsOver(false);
            DrawTriggerMarks(ReferenceCount());
            DrawAveragingText();
        }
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
    SetReadoutFrame(LastFrame);
    LastVoltCount = -1;
    g_shown = Shown::kGraticule;
    g_xy = false;
    g_old = false;
}

void MarkShownOld()
{
    g_old = true;
}

bool ShownOld()
{
    return g_old;
}

void ShowReading(int count)
{
    g_old = false;
    RepresentarVol(count);
}

bool XyViewOn()
{
    return g_xy;
}

void SetXyView(bool on)
{
    g_xy = on;
    RedrawScope();
}

bool FrameShown()
{
    return LastFrameValid && g_shown == Shown::kTrace;
}

bool TwoChannelsShown()
{
    return LastFrameValid && LastFrame.ChannelCount() == 2;
}

void ShowFrame(const Frame &f)
{
    // The mean of the last frames when averaging is on; f itself when off.
    LastFrame = AveragedFrame(f);
    LastFrameValid = true;
    SetReadoutFrame(LastFrame);
    g_old = false;
    // Widened as signed bytes, as the samples always were; the conversion
    // takes the low eight bits. The drawing reads them in the order they
    // were converted, the channels in turn.
    uint8_t converted[Frame::kSamples];
    WireSamples(LastFrame, converted);
    for (int k = 0; k < Frame::kSamples; ++k)
        DatosPan[k] = static_cast<signed char>(converted[k]);
    Representar(0);
}

namespace {

// Channel c of the last frame, its samples side by side.
void ChannelOfLastFrame(int c, uint8_t *out)
{
    for (int k = 0; k < LastFrame.ChannelLength(); ++k)
        out[k] = LastFrame.ChannelSample(c, k);
}

} // namespace

Measurements MeasureLastFrame()
{
    if (!LastFrameValid)
        return Measure(nullptr, 0, 0, 0);
    if (TwoChannelsShown())
        return MeasureLastFrameChannels().a0;
    return Measure(LastFrame.ChannelSamples(0), LastFrame.ChannelLength(0), ReferenceScale(),
                   LastFrame.ChannelRate(0));
}

TwoChannelFigures MeasureLastFrameChannels()
{
    TwoChannelFigures f;
    f.a0 = f.a2 = Measure(nullptr, 0, 0, 0);
    f.a2_delay = MeasureDelay(nullptr, nullptr, 0, 0, 0);
    if (!TwoChannelsShown())
        return f;
    uint8_t a0[Frame::kSamples / 2], a2[Frame::kSamples / 2];
    ChannelOfLastFrame(0, a0);
    ChannelOfLastFrame(1, a2);
    const int n = LastFrame.ChannelLength();
    const VoltScale ref = ReferenceScale();
    const double rate = LastFrame.ChannelRate();
    f.a0 = Measure(a0, n, ref, rate);
    f.a2 = Measure(a2, n, ref, rate);
    // A2's sample k is taken one conversion, half a channel's sample, after
    // A0's.
    f.a2_delay = MeasureDelay(a0, a2, n, rate, 0.5);
    return f;
}

Measurements MeasureLastReading()
{
    if (LastVoltCount < 0)
        return Measure(nullptr, 0, 0, 0);
    uint8_t one = static_cast<uint8_t>(LastVoltCount & 0xFF);
    return Measure(&one, 1, ReferenceScale(), 0);
}

Measurements MeasureForMode()
{
    return CurrentDevice().mode == 0 ? MeasureLastReading() : MeasureLastFrame();
}

void ToggleReadoutForMode()
{
    if (CurrentDevice().mode != 0 && TwoChannelsShown())
        ToggleReadout(MeasureLastFrameChannels());
    else
        ToggleReadout(MeasureForMode());
}
