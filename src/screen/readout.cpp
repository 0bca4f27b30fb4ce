// SPDX-License-Identifier: GPL-3.0-or-later
// readout.cpp - the measurement line in the scope area.
#include "readout.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "frequency_view.h"
#include "globals.h"
#include "scope_map.h"
#include "units.h"
#include "window_copy.h"

namespace {

bool g_on = false;
bool g_counts_shown = false;
FrameCounts g_counts;

// The two strips of the scope area that the lines may take: the top one,
// just below the 5 V line, and the bottom one, just above the 0 V line,
// for a trace that reaches the top but not the bottom. Each starts right of
// the trigger's level tick, which a level near 5 V puts in the top strip's
// rows. Text and boxes are clipped to the strip, so the saved pixels are
// all that the lines can have changed.
const int kStripLeft = scope_map::kLevelTickRight + 1, kStripWidth = 797 - kStripLeft + 1;
const int kStripRows = scope_map::kReadoutBottom - scope_map::kReadoutTop;
const SDL_Rect kTopStrip = {kStripLeft, scope_map::kReadoutTop, kStripWidth, kStripRows};
const SDL_Rect kBottomStrip = {kStripLeft, scope_map::kReadoutLowTop, kStripWidth, kStripRows};
// Each line's text on its own box, so that the graticule and the trace do
// not run through its letters: the box reaches kPad columns beyond the
// text on either side and takes the line's rows.
const int kPad = 2;
const int kTextX = kStripLeft + 1 + kPad;
// Purple on a pale yellow: neither the trace's red, the graticule's green
// and black, the voltmeter's blue nor the area's white.
const SDL_Color kColour = {128, 0, 160, 0};
const Uint8 kBoxR = 255, kBoxG = 250, kBoxB = 205;

// The frame shown: its conversions a second and its channels.
int g_rate_sps = Frame().rate_sps, g_channels = 1;
// The strip the lines took at their last drawing.
SDL_Rect g_strip = kTopStrip;

const char kDash[] = "\xE2\x80\x94"; // "—"

SDL_Surface *g_under = nullptr;    // the pixels under the line
SDL_Surface *g_under_of = nullptr; // the surface they were taken from

void KeepPixelsUnder()
{
    SDL_PixelFormat *f = screen->format;
    if (g_under != nullptr && g_under->format->BitsPerPixel != f->BitsPerPixel) {
        SDL_FreeSurface(g_under);
        g_under = nullptr;
    }
    if (g_under == nullptr)
        g_under = SDL_CreateRGBSurface(SDL_SWSURFACE, kStripWidth, kStripRows, f->BitsPerPixel,
                                       f->Rmask, f->Gmask, f->Bmask, f->Amask);
    g_under_of = nullptr;
    if (g_under == nullptr)
        return;
    SDL_Rect from = g_strip;
    if (SDL_BlitSurface(screen, &from, g_under, nullptr) == 0)
        g_under_of = screen;
}

void PutPixelsBack()
{
    if (g_under == nullptr || g_under_of == nullptr || g_under_of != screen)
        return;
    SDL_Rect to = g_strip;
    SDL_BlitSurface(g_under, nullptr, screen, &to);
}

std::string Named(const char *name, double v, Unit unit)
{
    return std::string(name) + " " + FigureText(v, unit, kCentivolts);
}

std::string Frequency(double hz)
{
    return "f " + FigureText(hz, Unit::kHertz);
}

// One channel's group of the two-channel line: the figures' names where
// they cannot be made, the units once at the end.
std::string ChannelGroup(const char *name, const Measurements &m)
{
    std::string g = name;
    g += std::isnan(m.frequency_hz) ? std::string(" f ") + kDash
                                    : " " + FigureText(m.frequency_hz, Unit::kHertz);
    g += std::isnan(m.vpp_v) ? std::string(" Vpp ") + kDash
                             : " " + FigureParts(m.vpp_v, Unit::kVolt, kCentivolts).number + " Vpp";
    const bool no_volts = std::isnan(m.mean_v) && std::isnan(m.rms_v);
    for (auto [label, v] : {std::pair<const char *, double>{" mean ", m.mean_v}, {" RMS ", m.rms_v}})
        g += label + FigureParts(v, Unit::kVolt, kCentivolts).number;
    if (!no_volts)
        g += " V";
    return g;
}

std::string DelayGroup(const ChannelDelay &d)
{
    if (std::isnan(d.delay_s) || std::isnan(d.phase_deg))
        return std::string("A2-A0 ") + kDash;
    char phase[32];
    snprintf(phase, sizeof phase, " %+.1f\xC2\xB0", d.phase_deg);
    return "A2-A0 " + FigureText(d.delay_s, Unit::kSecond, FigureStyle{4, -1, true, true}) + phase;
}

// A time in its prefix: µs below a millisecond, ms from one.
std::string Duration(double s)
{
    return FigureText(s, Unit::kSecond);
}

std::string Duty(double percent)
{
    if (std::isnan(percent))
        return kDash;
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f %%", percent);
    return buf;
}

// The figures in time, `gap` between them.
std::string Timing(const Measurements &m, const char *gap)
{
    return std::string("period ") + Duration(m.period_ms / 1000) + gap + "duty " +
           Duty(m.duty_cycle_percent) + gap + "rise " + Duration(m.rise_time_s) + gap + "fall " +
           Duration(m.fall_time_s);
}

std::string CountsText(const char *gap)
{
    if (!g_counts_shown)
        return "";
    char buf[80];
    snprintf(buf, sizeof buf, "%s%.1f fr/s  bad %ld  lost %ld", gap, g_counts.fps, g_counts.bad,
             g_counts.lost);
    return buf;
}

std::string ScaleText()
{
    const int zoom = ZOOM > 0 ? ZOOM : 1;
    const int rate = g_rate_sps > 0 ? g_rate_sps : Frame().rate_sps;
    // A division is 100 columns: 100 / zoom conversions, whatever the
    // channels, since A2's samples sit between A0's.
    std::string text = FigureText(100.0 / zoom / rate, Unit::kSecond) + "/div at x" +
                       std::to_string(zoom) + "   ";
    if (g_channels == 2)
        return text + std::to_string(std::lround(rate / 2.0)) +
               " samples/s a channel (A0 and A2 alternate)";
    return text + std::to_string(rate) + " samples/s";
}

struct Lines {
    std::string first, second, third;
    // The volts the trace spans, for the strip that hides least of it.
    double low_v, high_v;
};

// The top strip, unless the trace reaches into its rows and stays out of
// the bottom strip's; a trace without figures takes the top one.
const SDL_Rect &StripFor(const Lines &lines)
{
    if (SpectrumViewOn())
        return kTopStrip; // its kHz labels are at the bottom
    const double per_volt = scope_map::kHeightScale / 33.0;
    const double top_v = (scope_map::kBottom - (kTopStrip.y + kTopStrip.h)) / per_volt;
    const double bottom_v = (scope_map::kBottom - kBottomStrip.y) / per_volt;
    const bool reaches_top = !(lines.high_v < top_v);
    const bool clear_of_bottom = lines.low_v > bottom_v;
    return reaches_top && clear_of_bottom ? kBottomStrip : kTopStrip;
}

// Draws the lines in their strip, one below the other, each on its box,
// over the pixels it keeps.
void DrawLines(const Lines &lines)
{
    if (!g_on || screen == nullptr || font1 == nullptr)
        return;
    g_strip = StripFor(lines);
    KeepPixelsUnder();
    SDL_Rect old;
    SDL_GetClipRect(screen, &old);
    SDL_Rect clip = g_strip;
    SDL_SetClipRect(screen, &clip);
    const Uint32 fill = SDL_MapRGB(screen->format, kBoxR, kBoxG, kBoxB);
    int y = g_strip.y;
    for (const std::string *line : {&lines.first, &lines.second, &lines.third}) {
        SDL_Surface *text = TTF_RenderUTF8_Solid(font1, line->c_str(), kColour);
        if (text != nullptr) {
            SDL_Rect box = {static_cast<Sint16>(kStripLeft), static_cast<Sint16>(y),
                            static_cast<Uint16>(text->w + 2 * kPad + 2),
                            static_cast<Uint16>(scope_map::kReadoutLineRows)};
            SDL_FillRect(screen, &box, fill);
            SDL_Rect at = {kTextX, static_cast<Sint16>(y), 0, 0};
            SDL_BlitSurface(text, nullptr, screen, &at);
            SDL_FreeSurface(text);
        }
        y += scope_map::kReadoutLineRows;
    }
    SDL_SetClipRect(screen, &old);
}

void Toggle(const Lines &lines)
{
    if (screen == nullptr)
        return;
    g_on = !g_on;
    if (g_on)
        DrawLines(lines);
    else
        PutPixelsBack();
    ShowWholeWindow();
}

Lines LinesOf(const Measurements &m)
{
    return {ReadoutText(m), ReadoutTimingText(m), ScaleText(), m.vmin_v, m.vmax_v};
}

Lines LinesOf(const TwoChannelFigures &f)
{
    const bool none = std::isnan(f.a0.vmin_v) || std::isnan(f.a2.vmin_v);
    const double low = none ? NAN : std::fmin(f.a0.vmin_v, f.a2.vmin_v);
    const double high = none ? NAN : std::fmax(f.a0.vmax_v, f.a2.vmax_v);
    return {ReadoutText(f), ReadoutTimingText(f), ScaleText(), low, high};
}

} // namespace

void ResetReadout()
{
    g_on = false;
    g_counts_shown = false;
    g_rate_sps = Frame().rate_sps;
    g_channels = 1;
    g_strip = kTopStrip;
}

void SetReadoutFrame(const Frame &shown)
{
    g_rate_sps = shown.rate_sps;
    g_channels = shown.ChannelCount();
}

std::string ReadoutScaleText()
{
    return ScaleText();
}

bool ReadoutOn()
{
    return g_on;
}

void SetReadoutFrameCounts(const FrameCounts *counts)
{
    g_counts_shown = counts != nullptr;
    if (counts != nullptr)
        g_counts = *counts;
}

std::string ReadoutText(const Measurements &m)
{
    const char *gap = "   ";
    std::string line = Frequency(m.frequency_hz) + gap + Named("Vpp", m.vpp_v, Unit::kVolt) +
                       gap + Named("Vmin", m.vmin_v, Unit::kVolt) + gap +
                       Named("Vmax", m.vmax_v, Unit::kVolt) + gap +
                       Named("mean", m.mean_v, Unit::kVolt) + gap + Named("RMS", m.rms_v, Unit::kVolt);
    return line + CountsText(gap);
}

std::string ReadoutText(const TwoChannelFigures &f)
{
    const char *gap = "   ";
    return ChannelGroup("A0", f.a0) + gap + ChannelGroup("A2", f.a2) + gap + DelayGroup(f.a2_delay) +
           CountsText(gap);
}

std::string ReadoutTimingText(const Measurements &m)
{
    return Timing(m, "   ");
}

std::string ReadoutTimingText(const TwoChannelFigures &f)
{
    return "A0 " + Timing(f.a0, " ") + "   A2 " + Timing(f.a2, " ");
}

void DrawReadout(const Measurements &m)
{
    DrawLines(LinesOf(m));
}

void DrawReadout(const TwoChannelFigures &f)
{
    DrawLines(LinesOf(f));
}

void ToggleReadout(const Measurements &now)
{
    Toggle(LinesOf(now));
}

void ToggleReadout(const TwoChannelFigures &now)
{
    Toggle(LinesOf(now));
}
