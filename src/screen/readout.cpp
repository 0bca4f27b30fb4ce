// SPDX-License-Identifier: GPL-3.0-or-later
// readout.cpp - the measurement line in the scope area.
#include "readout.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "globals.h"
#include "scope_map.h"
#include "window_copy.h"

namespace {

bool g_on = false;
bool g_counts_shown = false;
FrameCounts g_counts;

// The strip of the scope area that the lines may cover: just below the 5 V
// line, right of the graticule's left edge. Text outside it is clipped, so
// the saved pixels are all it can have changed. The text starts right of the
// trigger's level tick, which a level near 5 V puts in the strip's rows.
const SDL_Rect kStrip = {34, scope_map::kReadoutTop, 764,
                         scope_map::kReadoutBottom - scope_map::kReadoutTop};
const int kTextX = scope_map::kLevelTickRight + 2, kTextY = scope_map::kReadoutTop;
// Purple: neither the trace's red, the graticule's green and black nor the
// voltmeter's blue.
const SDL_Color kColour = {128, 0, 160, 0};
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
        g_under = SDL_CreateRGBSurface(SDL_SWSURFACE, kStrip.w, kStrip.h, f->BitsPerPixel, f->Rmask,
                                       f->Gmask, f->Bmask, f->Amask);
    g_under_of = nullptr;
    if (g_under == nullptr)
        return;
    SDL_Rect from = kStrip;
    if (SDL_BlitSurface(screen, &from, g_under, nullptr) == 0)
        g_under_of = screen;
}

void PutPixelsBack()
{
    if (g_under == nullptr || g_under_of == nullptr || g_under_of != screen)
        return;
    SDL_Rect to = kStrip;
    SDL_BlitSurface(g_under, nullptr, screen, &to);
}

std::string Figure(const char *name, double v, const char *unit)
{
    if (std::isnan(v))
        return std::string(name) + " " + kDash;
    char buf[48];
    snprintf(buf, sizeof buf, "%s %.2f %s", name, v, unit);
    return buf;
}

std::string Frequency(double hz)
{
    if (std::isnan(hz))
        return std::string("f ") + kDash;
    char buf[48];
    if (hz >= 1000)
        snprintf(buf, sizeof buf, "f %.4g kHz", hz / 1000);
    else
        snprintf(buf, sizeof buf, "f %.4g Hz", hz);
    return buf;
}

// One channel's group of the two-channel line: the figures' names where
// they cannot be made, the units once at the end.
std::string ChannelGroup(const char *name, const Measurements &m)
{
    std::string g = name;
    char buf[48];
    if (std::isnan(m.frequency_hz))
        g += std::string(" f ") + kDash;
    else if (m.frequency_hz >= 1000)
        g += (snprintf(buf, sizeof buf, " %.4g kHz", m.frequency_hz / 1000), buf);
    else
        g += (snprintf(buf, sizeof buf, " %.4g Hz", m.frequency_hz), buf);
    if (std::isnan(m.vpp_v))
        g += std::string(" Vpp ") + kDash;
    else
        g += (snprintf(buf, sizeof buf, " %.2f Vpp", m.vpp_v), buf);
    const bool no_volts = std::isnan(m.mean_v) && std::isnan(m.rms_v);
    for (auto [label, v] : {std::pair<const char *, double>{" mean ", m.mean_v}, {" RMS ", m.rms_v}}) {
        g += label;
        g += std::isnan(v) ? std::string(kDash) : (snprintf(buf, sizeof buf, "%.2f", v), buf);
    }
    if (!no_volts)
        g += " V";
    return g;
}

std::string DelayGroup(const ChannelDelay &d)
{
    if (std::isnan(d.delay_s) || std::isnan(d.phase_deg))
        return std::string("A2-A0 ") + kDash;
    char buf[64];
    const double us = d.delay_s * 1e6;
    if (std::fabs(us) >= 1000)
        snprintf(buf, sizeof buf, "A2-A0 %+.4g ms %+.1f\xC2\xB0", us / 1000, d.phase_deg);
    else
        snprintf(buf, sizeof buf, "A2-A0 %+.4g \xC2\xB5s %+.1f\xC2\xB0", us, d.phase_deg);
    return buf;
}

// A time in µs below a millisecond, in ms from one.
std::string Duration(double s)
{
    if (std::isnan(s))
        return kDash;
    char buf[48];
    const double us = s * 1e6;
    // From what "%.4g" would round to 1000 µs.
    if (std::fabs(us) >= 999.95)
        snprintf(buf, sizeof buf, "%.4g ms", us / 1000);
    else
        snprintf(buf, sizeof buf, "%.4g \xC2\xB5s", us);
    return buf;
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

struct Lines {
    std::string first, second;
};

// Draws the lines in the strip, one below the other, over the pixels it
// keeps.
void DrawLines(const Lines &lines)
{
    if (!g_on || screen == nullptr || font1 == nullptr)
        return;
    KeepPixelsUnder();
    SDL_Rect old;
    SDL_GetClipRect(screen, &old);
    SDL_Rect clip = kStrip;
    SDL_SetClipRect(screen, &clip);
    int y = kTextY;
    for (const std::string *line : {&lines.first, &lines.second}) {
        SDL_Surface *text = TTF_RenderUTF8_Solid(font1, line->c_str(), kColour);
        if (text != nullptr) {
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
    return {ReadoutText(m), ReadoutTimingText(m)};
}

Lines LinesOf(const TwoChannelFigures &f)
{
    return {ReadoutText(f), ReadoutTimingText(f)};
}

} // namespace

void ResetReadout()
{
    g_on = false;
    g_counts_shown = false;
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
    std::string line = Frequency(m.frequency_hz) + gap + Figure("Vpp", m.vpp_v, "V") + gap +
                       Figure("Vmin", m.vmin_v, "V") + gap + Figure("Vmax", m.vmax_v, "V") +
                       gap + Figure("mean", m.mean_v, "V") + gap + Figure("RMS", m.rms_v, "V");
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
