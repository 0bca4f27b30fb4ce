// SPDX-License-Identifier: GPL-3.0-or-later
// cursors.cpp - the time and level cursors, their readout and CSV lines.
#include "cursors.h"

#include <cmath>
#include <cstdio>

#include "actions.h"
#include "globals.h"
#include "measure.h"
#include "model.h"
#include "scope_map.h"
#include "units.h"
#include "xgrafi.h"

namespace {

// Returns a reference into the shared screen model, so an assignment through C() changes the
// cursors' state in place; the functions below keep no copy of their own between calls.
ScopeModel::Cursors &C()
{
    return ScreenModel().cursors;
}

// 3.3 V * 51 px/V * 10 over 3.3 V * 10: the trace's pixels a volt.
constexpr double kPixelsPerVolt = scope_map::kHeightScale / 33.0;
// The vertical lines start below the trigger's index tick, the horizontal
// ones right of its level tick, so that no pixel is both's.
constexpr int kTimeTop = scope_map::kReadoutTop;
constexpr int kLevelLeft = scope_map::kLevelTickRight + 2;
constexpr int kLineSkip = 14;
// The texts' boxes: the measurement lines' pale yellow.
constexpr int kBoxPad = 1;
constexpr Uint8 kBoxR = 255, kBoxG = 250, kBoxB = 205;
const char kDash[] = "\xE2\x80\x94";  // "—"
const char kDelta[] = "\xCE\x94";     // "Δ"
const char kArrow[] = "\xE2\x86\x92"; // "→"

// The zoom in force, never 0 to divide by.
int Zoom()
{
    return ZOOM > 0 ? ZOOM : 1;
}

// A null frame and a rate of zero or less both fall back to the rate a default-constructed Frame
// carries. The result is a double on purpose: CursorDragTo() divides a whole position by it, and
// an integer rate would cut the quotient to whole seconds.
double RateOf(const Frame *last)
{
    const int rate = last != nullptr ? last->rate_sps : Frame().rate_sps;
    return rate > 0 ? rate : Frame().rate_sps;
}

// The sample of channel c nearest to time t (of two as near, the later:
// A0's sample after an A2 position), as volts; NaN outside the frame.
double ValueAt(const Frame *last, int c, double t_s)
{
    // The position to a millionth, so that a cursor put on a conversion
    // reads that conversion whatever the rounding of its seconds.
    const double q = std::round(t_s * RateOf(last) * 1e6) / 1e6;
    // Written as a negated range so that a NaN position fails it too. The half position allowed at
    // each end gives the first and last conversions the same catchment as those between them.
    if (!(q >= -0.5 && q <= Frame::kSamples - 0.5))
        return NAN;
    // From here `last` is dereferenced without a check: callers come here only when ChannelsOf()
    // gave a count above 0, which rules out null.
    const int n = last->ChannelCount();
    const long end = last->ChannelLength(c) - 1;
    // Channel c's sample k lies at position n * k + c; this inverts that and rounds halves up.
    // With two channels and q = 3, A0 gives floor(1.5 + 0.5) = 2, the sample at position 4, not
    // the one at 2.
    long k = static_cast<long>(std::floor((q - c) / n + 0.5));
    // Near the frame's ends the nearest index can fall outside the channel: A2 at q = -0.5 gives
    // floor(-0.75 + 0.5) = -1, which becomes 0.
    k = k < 0 ? 0 : k > end ? end : k;
    return CountToVolts(last->ChannelSample(c, static_cast<int>(k)), ReferenceScale());
}

std::string Time(double s)
{
    return FigureText(s, Unit::kSecond, kFullFigure);
}

std::string Frequency(double hz)
{
    return FigureText(hz, Unit::kHertz, kFullFigure);
}

// Gives the number without its unit, so that a pair of values can share one "V" that the caller
// appends.
std::string Volts(double v)
{
    return FigureParts(v, Unit::kVolt, kCentivolts).number;
}

std::string Number(double v, const char *fmt)
{
    // Infinities are written as "nan" as well, and the spelling does not depend on how the C
    // library prints such values.
    if (!std::isfinite(v))
        return "nan";
    char buf[64];
    snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The absolute value keeps the frequency positive when t2 lies left of t1: -0.001 s gives 1000 Hz.
// Coinciding cursors give NaN instead of a division by zero.
double InverseOf(double dt_s)
{
    return dt_s != 0 ? 1 / std::fabs(dt_s) : NAN;
}

// "A0 2.51 → 1.00 V", the unit left out when neither can be read.
std::string ChannelValues(const char *name, double v1, double v2)
{
    std::string g = std::string(name) + " " + Volts(v1) + " " + kArrow + " " + Volts(v2);
    return std::isnan(v1) && std::isnan(v2) ? g : g + " V";
}

// 0 means that no values can be read, either because there is no frame or because the picture does
// not show it; callers then use NaN and do not call ValueAt().
int ChannelsOf(const Frame *last, bool drawn)
{
    if (!drawn || last == nullptr)
        return 0;
    return last->ChannelCount();
}

// Text in the scope area only, so that nothing reaches the panel, on a
// pale box a column wider than it each side, so that the graticule, the
// trace and the cursors' own lines do not run through its letters.
void Text(int x, int y, const std::string &s)
{
    if (screen == nullptr || font1 == nullptr || s.empty())
        return;
    const SDL_Color colour = {kCursorR, kCursorG, kCursorB, 0};
    // Rendered before the clip is touched, so the early return on failure leaves the screen's clip
    // as it was. The surface belongs to this function and is freed at the end.
    SDL_Surface *text = TTF_RenderUTF8_Solid(font1, s.c_str(), colour);
    if (text == nullptr)
        return;
    // The clip in force is saved here and put back after the blit; otherwise later drawing outside
    // the scope area would be cut off.
    SDL_Rect old;
    SDL_GetClipRect(screen, &old);
    SDL_Rect clip = {0, 0, 800, scope_map::kAreaHeight};
    SDL_SetClipRect(screen, &clip);
    SDL_Rect box = {static_cast<Sint16>(x - kBoxPad), static_cast<Sint16>(y),
                    static_cast<Uint16>(text->w + 2 * kBoxPad), static_cast<Uint16>(text->h)};
    SDL_FillRect(screen, &box, SDL_MapRGB(screen->format, kBoxR, kBoxG, kBoxB));
    SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    SDL_BlitSurface(text, nullptr, screen, &at);
    SDL_SetClipRect(screen, &old);
    SDL_FreeSurface(text);
}

} // namespace

CursorMode CursorsMode()
{
    return C().mode;
}

bool CursorsShown()
{
    return C().mode != CursorMode::kOff;
}

bool TimeCursorsShown()
{
    return C().mode == CursorMode::kTime || C().mode == CursorMode::kBoth;
}

bool LevelCursorsShown()
{
    return C().mode == CursorMode::kLevel || C().mode == CursorMode::kBoth;
}

void CycleCursors(const Frame *last)
{
    switch (C().mode) {
    case CursorMode::kOff: C().mode = CursorMode::kTime; break;
    case CursorMode::kTime: C().mode = CursorMode::kLevel; break;
    case CursorMode::kLevel: C().mode = CursorMode::kBoth; break;
    case CursorMode::kBoth: C().mode = CursorMode::kOff; break;
    }
    // A mode change ends a drag in progress: the picked cursor may now be hidden, and
    // CursorDragTo() looks at the pick, not at the mode.
    C().picked = -1;
    // Inverts CursorColumn(). At zoom 4 and offset 40 the first position is 40 + 200 / 4 = 90,
    // drawn at 30 + (90 - 40) * 4 = 230. Once placed, the times survive a pass through off, until
    // ResetCursors().
    if (TimeCursorsShown() && !C().times_placed) {
        const double rate = RateOf(last);
        C().at.t1_s = (DESPLAZAMIENTO + 200.0 / Zoom()) / rate;
        C().at.t2_s = (DESPLAZAMIENTO + 500.0 / Zoom()) / rate;
        C().times_placed = true;
    }
}

void ResetCursors()
{
    C().mode = CursorMode::kOff;
    C().times_placed = false;
    // The two zero times are not meant to be seen: with times_placed false, CycleCursors()
    // replaces them when time cursors come on.
    C().at = {0, 0, 1.0, 3.0};
    C().picked = -1;
}

const char *CursorStatusText()
{
    switch (C().mode) {
    case CursorMode::kTime: return "Cursors: time";
    case CursorMode::kLevel: return "Cursors: level";
    case CursorMode::kBoth: return "Cursors: time+level";
    case CursorMode::kOff: break;
    }
    return nullptr;
}

CursorPlaces CursorsAt()
{
    return C().at;
}

void SetCursorsAt(const CursorPlaces &p)
{
    C().at = p;
    // Without this mark the next CycleCursors() that shows time cursors would overwrite the given
    // times with the default columns.
    C().times_placed = true;
}

// Neither rounded nor clamped: the result can lie outside the area when the view is scrolled, and
// DrawCursors() then leaves the line out.
double CursorColumn(const Frame *last, double t_s)
{
    return scope_map::kLeft + (t_s * RateOf(last) - DESPLAZAMIENTO) * Zoom();
}

// Rows grow downwards, so a higher voltage gives a smaller row: 1 V lies at 260 - 51 = 209.
int CursorRow(double v)
{
    return scope_map::kBottom - static_cast<int>(std::lround(v * kPixelsPerVolt));
}

void CursorPressAt(const Frame *last, int x, int y)
{
    C().picked = -1;
    double nearest = 0;
    // The first candidate is taken whatever its distance, later ones only when strictly nearer. On
    // a tie the earlier wins, in the order t1, t2, V1, V2, so of two coinciding time cursors t1
    // moves.
    auto consider = [&](int which, double d) {
        d = std::fabs(d);
        if (C().picked < 0 || d < nearest) {
            C().picked = which;
            nearest = d;
        }
    };
    if (TimeCursorsShown()) {
        consider(0, x - CursorColumn(last, C().at.t1_s));
        consider(1, x - CursorColumn(last, C().at.t2_s));
    }
    if (LevelCursorsShown()) {
        consider(2, y - CursorRow(C().at.v1_v));
        consider(3, y - CursorRow(C().at.v2_v));
    }
    // Moves the cursor just picked through the same code as a drag; with no cursors shown the pick
    // is still -1 and nothing happens.
    CursorDragTo(last, x, y);
}

void CursorDragTo(const Frame *last, int x, int y)
{
    if (C().picked < 0)
        return;
    // Picks 0 and 1 are t1 and t2, 2 and 3 are V1 and V2, as CursorPressAt() numbers them.
    if (C().picked < 2) {
        // On the conversion whose column or dash holds the pointer.
        const double d = static_cast<double>(x - scope_map::kLeft) / Zoom();
        // Rounding down keeps the pointer on the conversion that starts at or left of it: at zoom
        // 4 and offset 10, x = 37 gives floor(7 / 4) = 1, so position 11, drawn from column 34.
        long p = DESPLAZAMIENTO + std::lround(std::floor(d));
        // Kept within the frame's positions, so that ValueAt() can read a dragged cursor.
        p = p < 0 ? 0 : p > Frame::kSamples - 1 ? Frame::kSamples - 1 : p;
        (C().picked == 0 ? C().at.t1_s : C().at.t2_s) = p / RateOf(last);
    } else {
        // Limits a dragged level to 0 V at the bottom row and 260 / 51, about 5.10 V, at row 0.
        y = y < 0 ? 0 : y > scope_map::kBottom ? scope_map::kBottom : y;
        (C().picked == 2 ? C().at.v1_v : C().at.v2_v) = (scope_map::kBottom - y) / kPixelsPerVolt;
    }
}

void CursorRelease()
{
    C().picked = -1;
}

bool CursorDragging()
{
    return C().picked >= 0;
}

std::vector<std::string> CursorReadoutLines(const Frame *last, bool drawn)
{
    const CursorPlaces &at = C().at;
    std::vector<std::string> lines;
    const char *gap = "   ";
    if (TimeCursorsShown()) {
        const double dt = at.t2_s - at.t1_s;
        std::string l = "t1 " + Time(at.t1_s) + gap + "t2 " + Time(at.t2_s) + gap + kDelta +
                        "t " + Time(dt) + gap + "1/" + kDelta + "t " + Frequency(InverseOf(dt));
        const int n = ChannelsOf(last, drawn);
        // Without a readable frame the loop still runs once, so that A0 appears with dashes in
        // place of its values.
        for (int c = 0; c < (n == 0 ? 1 : n); ++c) {
            const double v1 = n == 0 ? NAN : ValueAt(last, c, at.t1_s);
            const double v2 = n == 0 ? NAN : ValueAt(last, c, at.t2_s);
            l += gap + ChannelValues(c == 0 ? "A0" : "A2", v1, v2);
        }
        lines.push_back(l);
    }
    if (LevelCursorsShown())
        lines.push_back("V1 " + Volts(at.v1_v) + " V" + gap + "V2 " + Volts(at.v2_v) + " V" +
                        gap + kDelta + "V " + Volts(at.v2_v - at.v1_v) + " V");
    return lines;
}

std::vector<std::pair<std::string, std::string>> CursorCsvComments(const Frame *last, bool drawn)
{
    const CursorPlaces &at = C().at;
    std::vector<std::pair<std::string, std::string>> out;
    if (TimeCursorsShown()) {
        const double dt = at.t2_s - at.t1_s;
        out.emplace_back("cursor_t1_us", Number(at.t1_s * 1e6, "%.3f"));
        out.emplace_back("cursor_t2_us", Number(at.t2_s * 1e6, "%.3f"));
        out.emplace_back("cursor_dt_us", Number(dt * 1e6, "%.3f"));
        out.emplace_back("cursor_inv_dt_hz", Number(InverseOf(dt), "%.3f"));
        const int n = ChannelsOf(last, drawn);
        // A0's two entries are written even when no frame can be read, with "nan" as their values;
        // A2's appear only for a two-channel frame.
        for (int c = 0; c < (n == 2 ? 2 : 1); ++c) {
            const std::string ch = c == 0 ? "a0" : "a2";
            for (int i = 1; i <= 2; ++i)
                out.emplace_back("cursor_t" + std::to_string(i) + "_" + ch + "_v",
                                 Number(n == 0 ? NAN : ValueAt(last, c, i == 1 ? at.t1_s : at.t2_s),
                                        "%.4f"));
        }
    }
    if (LevelCursorsShown()) {
        out.emplace_back("cursor_v1_v", Number(at.v1_v, "%.4f"));
        out.emplace_back("cursor_v2_v", Number(at.v2_v, "%.4f"));
        out.emplace_back("cursor_dv_v", Number(at.v2_v - at.v1_v, "%.4f"));
    }
    return out;
}

void DrawCursors(const Frame *last, bool drawn)
{
    if (!CursorsShown() || screen == nullptr)
        return;
    setcolor(kCursorR, kCursorG, kCursorB);
    if (TimeCursorsShown()) {
        const double t[2] = {C().at.t1_s, C().at.t2_s};
        for (int i = 0; i < 2; ++i) {
            // Kept as a long until the range test has passed, so that a column far off screen is
            // rejected before it is narrowed to int.
            const long x = std::lround(CursorColumn(last, t[i]));
            // Only where the trace can be: one scrolled out has no line.
            if (x < scope_map::kLeft || x > 799)
                continue;
            const int xi = static_cast<int>(x);
            line(xi, kTimeTop, xi, scope_map::kBottom);
            Text(xi + 3, scope_map::kBottom - 14, i == 0 ? "t1" : "t2");
        }
    }
    if (LevelCursorsShown()) {
        const double v[2] = {C().at.v1_v, C().at.v2_v};
        for (int i = 0; i < 2; ++i) {
            const int y = CursorRow(v[i]);
            line(kLevelLeft, y, 799, y);
            // The label stands above its line, but below it near the top, where it would leave the
            // area: row 100 puts it at 87, row 10 at 12.
            Text(782, y > 20 ? y - 13 : y + 2, i == 0 ? "V1" : "V2");
        }
    }
    // The readout comes last so that its boxes cover the cursor lines already drawn.
    int y = kCursorReadoutTop;
    for (const std::string &l : CursorReadoutLines(last, drawn)) {
        Text(kLevelLeft, y, l);
        y += kLineSkip;
    }
}
