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
#include "model.h"
#include "objetos.h"
#include "protocol.h"
#include "readout.h"
#include "scope_map.h"
#include "frequency_view.h"
#include "trigger_marks.h"
#include "view.h"
#include "window_copy.h"
#include "xgrafi.h"

namespace {

using scope_map::Height;
using scope_map::kAreaHeight;
using scope_map::kBottom;         // the graticule lines' lower end and the trace's baseline
using scope_map::kLeft;           // the graticule's left edge, where the trace starts
constexpr int kTop = 4;           // the 5 V line
constexpr int kZeroVolt = 259;    // the 0 V line
constexpr int kPixelsPerVolt = 51;
constexpr int kMilliVoltScale = 3300;

ScopeModel &M()
{
    return ScreenModel();
}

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

} // namespace

// The label goes at the area's lower left, above the 0 V line, on white
// that clears the graticule behind its letters; in the spectrum view just
// below its kHz labels. It is drawn before the trace, which stays whole and
// in its colours over it.
void DrawOldLabel(bool level, bool spectrum)
{
    if (!M().old || screen == nullptr || font1 == nullptr)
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

void DrawFrameReadout()
{
    if (!ReadoutOn())
        return;
    if (TwoChannelsShown())
        DrawReadout(MeasureLastFrameChannels());
    else
        DrawReadout(MeasureLastFrame());
}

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
        // measuring take the counts from the model's frame.
        int ref = ReferenceCount();
        // Samples arrive sign-extended from their bytes; only the low eight
        // bits are the reading, so -56 converts as 200.
        for (int i = 0; i < 800; ++i)
            DatosPan[i] = Height(DatosPan[i] & 0xFF, ref);
    }
    M().shown = Shown::kTrace;
    ViewInForce().DrawFrame(M());
    ShowArea();
}

void RepresentarVol(int value)
{
    M().volt_count = value;
    M().shown = Shown::kLevel;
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

    // The level has no spectrum and no second channel: every view shows it
    // so.
    Repintado();
    DrawOldLabel(true);
    int y = kZeroVolt - Height(value, ref);
    setcolor(0, 0, 255);
    line(0, y, 800, y);

    DrawCursors(M().ShownFrame(), false);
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
    switch (M().shown) {
    case Shown::kTrace:
        Representar(1);
        break;
    case Shown::kLevel:
        RepresentarVol(M().volt_count);
        break;
    case Shown::kGraticule:
        ViewInForce().DrawBare(M());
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
    ScopeModel &m = M();
    m.frame = Frame();
    m.frame_valid = false;
    SetReadoutFrame(m.frame);
    m.volt_count = -1;
    m.shown = Shown::kGraticule;
    if (m.view == ViewId::kXy)
        m.view = ViewId::kTime;
    m.old = false;
}

void MarkShownOld()
{
    M().old = true;
}

bool ShownOld()
{
    return M().old;
}

void ShowReading(int count)
{
    M().old = false;
    RepresentarVol(count);
}

bool XyViewOn()
{
    return M().view == ViewId::kXy;
}

void SetXyView(bool on)
{
    if (on)
        M().view = ViewId::kXy;
    else if (M().view == ViewId::kXy)
        M().view = ViewId::kTime;
    RedrawScope();
}

bool FrameShown()
{
    return M().frame_valid && M().shown == Shown::kTrace;
}

bool TwoChannelsShown()
{
    return M().frame_valid && M().frame.ChannelCount() == 2;
}

const Frame *ShownFrame()
{
    return M().ShownFrame();
}

int ShownVoltCount()
{
    return M().volt_count;
}

void ShowFrame(const Frame &f)
{
    ScopeModel &m = M();
    // The mean of the last frames when averaging is on; f itself when off.
    m.frame = AveragedFrame(f);
    m.frame_valid = true;
    SetReadoutFrame(m.frame);
    m.old = false;
    // Widened as signed bytes, as the samples always were; the conversion
    // takes the low eight bits. The drawing reads them in the order they
    // were converted, the channels in turn.
    uint8_t converted[Frame::kSamples];
    WireSamples(m.frame, converted);
    for (int k = 0; k < Frame::kSamples; ++k)
        DatosPan[k] = static_cast<signed char>(converted[k]);
    Representar(0);
}

Measurements MeasureLastFrame()
{
    if (!M().frame_valid)
        return Measure(nullptr, 0, 0, 0);
    if (TwoChannelsShown())
        return MeasureLastFrameChannels().a0;
    return Measure(M().frame.ChannelSamples(0), M().frame.ChannelLength(0), ReferenceScale(),
                   M().frame.ChannelRate(0));
}

TwoChannelFigures MeasureLastFrameChannels()
{
    TwoChannelFigures f;
    f.a0 = f.a2 = Measure(nullptr, 0, 0, 0);
    f.a2_delay = MeasureDelay(nullptr, nullptr, 0, 0, 0);
    if (!TwoChannelsShown())
        return f;
    const Frame &shown = M().frame;
    const uint8_t *a0 = shown.ChannelSamples(0), *a2 = shown.ChannelSamples(1);
    const int n = shown.ChannelLength(0);
    const VoltScale ref = ReferenceScale();
    const double rate = shown.ChannelRate(0);
    f.a0 = Measure(a0, n, ref, rate);
    f.a2 = Measure(a2, n, ref, rate);
    // A2's samples lag A0's by the frame's own account (half a channel's
    // sample: one conversion).
    f.a2_delay = MeasureDelay(a0, a2, n, rate, shown.ChannelLagSamples(1));
    return f;
}

Measurements MeasureLastReading()
{
    if (M().volt_count < 0)
        return Measure(nullptr, 0, 0, 0);
    uint8_t one = static_cast<uint8_t>(M().volt_count & 0xFF);
    return Measure(&one, 1, ReferenceScale(), 0);
}

Measurements MeasureForMode()
{
    return CurrentDevice().mode == kModeVoltmeter ? MeasureLastReading() : MeasureLastFrame();
}

void ToggleReadoutForMode()
{
    if (CurrentDevice().mode != kModeVoltmeter && TwoChannelsShown())
        ToggleReadout(MeasureLastFrameChannels());
    else
        ToggleReadout(MeasureForMode());
}
