// SPDX-License-Identifier: GPL-3.0-or-later
// frequency_view.cpp - the spectrum in the scope area.
#include "frequency_view.h"

#include <cmath>
#include <cstdio>

#include "averaging.h"
#include "globals.h"
#include "log.h"
#include "model.h"
#include "scope_map.h"
#include "units.h"
#include "xgrafi.h"

namespace {

// 225 rows over 90 dB. The dBV limits are doubles, so the division keeps its fraction, and the 10
// dB between two lines takes 25 rows.
constexpr double kPixelsPerDb = (kSpecBottom - kSpecTop) / (kSpecTopDbv - kSpecBottomDbv); // 2.5

std::string Hz(double hz)
{
    return FigureText(hz, Unit::kHertz, kFullFigure);
}

std::string PeakOf(const Spectrum &s)
{
    const SpectrumPeak p = StrongestComponent(s);
    if (!p.found)
        return "peak \xE2\x80\x94";
    char level[32];
    snprintf(level, sizeof level, " %.2f dBV", p.dbv);
    return "peak " + Hz(p.frequency_hz) + level;
}

// Without a font, or when measuring fails, the width counts as 0, so the label positions computed
// from it stay defined.
int TextWidth(const char *text)
{
    int w = 0, h = 0;
    if (font1 == nullptr || TTF_SizeText(font1, text, &w, &h) != 0)
        return 0;
    return w;
}

// Lines every 10 dB (0 dBV black, the others green) and verticals at each
// step of the kHz axis (0 Hz and the right edge black), then the labels.
void Graticule(double half_rate_hz)
{
    setcolor(255, 255, 255);
    bar(0, 0, 800, scope_map::kAreaHeight);
    setcolor(0, 255, 0);
    // The test for a positive rate also keeps NaN away from SpectrumStepKhz(), whose search would
    // never end on it. A step of 0 leaves out the verticals and the kHz labels.
    const double step_khz = half_rate_hz > 0 ? SpectrumStepKhz(half_rate_hz) : 0;
    if (step_khz > 0)
        for (int i = 1; i * step_khz * 1000 < half_rate_hz; ++i) {
            const int x = SpectrumColumn(i * step_khz * 1000, half_rate_hz);
            line(x, kSpecTop, x, kSpecBottom);
        }
    for (int db = static_cast<int>(kSpecTopDbv); db >= kSpecBottomDbv; db -= 10)
        if (db != 0) {
            const int y = SpectrumRow(db);
            line(kSpecLeft, y, kSpecRight, y);
        }
    // The black lines follow the green ones so that they cover the green drawn at the top and
    // bottom edges.
    setcolor(0, 0, 0);
    line(kSpecLeft, kSpecTop, kSpecLeft, kSpecBottom);
    line(kSpecRight, kSpecTop, kSpecRight, kSpecBottom);
    line(kSpecLeft, kSpecTop, kSpecRight, kSpecTop);
    line(kSpecLeft, kSpecBottom, kSpecRight, kSpecBottom);
    line(kSpecLeft, SpectrumRow(0), kSpecRight, SpectrumRow(0));

    // The levels right-aligned before the left edge, each centred on its
    // line (the digits' rows are 3 ... 9 of the small font's surface).
    char text[16];
    for (int db = static_cast<int>(kSpecTopDbv); db >= kSpecBottomDbv; db -= 10) {
        snprintf(text, sizeof text, db > 0 ? "+%d" : "%d", db);
        PrintTexto(kSpecLeft - 3 - TextWidth(text), SpectrumRow(db) - 6, text, font1);
    }
    PrintTexto(2, kSpecLabelY, "dBV", font1);
    if (!(step_khz > 0))
        return;
    // The frequencies centred under their verticals, the last with its unit.
    const int steps = static_cast<int>(std::floor(half_rate_hz / (step_khz * 1000) + 1e-9));
    // For a half rate of 4700 Hz the step is 0.5 kHz and steps is 9, giving labels from 0 to "4.5
    // kHz". The small tolerance in steps keeps the last label when the rate is a whole number of
    // steps but the quotient rounds just below it.
    for (int i = 0; i <= steps; ++i) {
        const double khz = i * step_khz;
        char number[16];
        snprintf(number, sizeof number, "%g", khz);
        const std::string label = i == steps ? std::string(number) + " kHz" : number;
        const int x = SpectrumColumn(khz * 1000, half_rate_hz);
        // Centring uses the number's width alone, so the last label's unit hangs to the right of
        // its vertical; the check below then shifts a label that would pass column 799.
        int left = i == 0 ? x : x - TextWidth(number) / 2;
        const int w = TextWidth(label.c_str());
        if (left + w > 799)
            left = 799 - w;
        PrintTexto(left, kSpecLabelY, label.c_str(), font1);
    }
}

void Trace(const Spectrum &s, double half_rate_hz)
{
    int px = 0, py = 0;
    for (size_t k = 0; k < s.dbv.size(); ++k) {
        const int x = SpectrumColumn(k * s.bin_hz, half_rate_hz);
        const int y = SpectrumRow(s.dbv[k]);
        // The first bin has no predecessor to be joined to; it only sets the starting point.
        if (k > 0)
            line(px, py, x, y);
        px = x;
        py = y;
    }
}

} // namespace

bool SpectrumViewOn()
{
    return ScreenModel().view == ViewId::kSpectrum;
}

void SetSpectrumView(bool on)
{
    // Switching off acts only if the spectrum is the current view, so a different view is left as
    // it is.
    ScopeModel &m = ScreenModel();
    if (on)
        m.view = ViewId::kSpectrum;
    else if (m.view == ViewId::kSpectrum)
        m.view = ViewId::kTime;
}

void ResetSpectrumView()
{
    SetSpectrumView(false);
    ScreenModel().panel.spectrum_press_told = false;
}

int SpectrumColumn(double hz, double half_rate_hz)
{
    if (!(half_rate_hz > 0))
        return kSpecLeft;
    // With a half rate of 5000 Hz, 1250 Hz lies at 30 + 0.25 * 760 = 220. Frequencies beyond the
    // axis end on its nearer edge.
    double x = kSpecLeft + hz / half_rate_hz * (kSpecRight - kSpecLeft);
    if (x < kSpecLeft)
        x = kSpecLeft;
    if (x > kSpecRight)
        x = kSpecRight;
    return static_cast<int>(std::lround(x));
}

int SpectrumRow(double dbv)
{
    // The negated comparison catches NaN along with levels at or above the top: NaN goes to the
    // bottom line, the others to the top one.
    if (!(dbv < kSpecTopDbv))
        dbv = std::isnan(dbv) ? kSpecBottomDbv : kSpecTopDbv;
    if (dbv < kSpecBottomDbv)
        dbv = kSpecBottomDbv;
    // -30 dBV gives 10 + 40 * 2.5 = row 110.
    return static_cast<int>(std::lround(kSpecTop + (kSpecTopDbv - dbv) * kPixelsPerDb));
}

double SpectrumStepKhz(double half_rate_hz)
{
    // Tries 1, 2 and 5 in rising decades from 0.001 kHz and returns the first that fits. For 5000
    // Hz, 0.2 would give 25 intervals and 0.5 gives 10, so 0.5 is returned; the tolerance absorbs
    // rounding in the repeated multiplication by ten.
    const double khz = half_rate_hz / 1000;
    for (double decade = 0.001;; decade *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (khz / (m * decade) <= 10 + 1e-9)
                return m * decade;
}

void DrawSpectrumView(const Frame *f, const VoltScale &ref)
{
    std::vector<Spectrum> spectra;
    if (f != nullptr)
        spectra = FrameSpectra(*f, ref);
    const double half = f != nullptr ? f->ChannelRate() / 2 : 0;
    Graticule(half);
    static const int kColours[2][3] = {{scope_map::kA0R, scope_map::kA0G, scope_map::kA0B},
                                       {scope_map::kA2R, scope_map::kA2G, scope_map::kA2B}};
    for (size_t c = 0; c < spectra.size() && c < 2; ++c) {
        setcolor(kColours[c][0], kColours[c][1], kColours[c][2]);
        Trace(spectra[c], half);
    }
    // The peaks come first and the averaging's words after them, with the gap only when both are
    // present. Before the first frame there are no spectra, and the averaging's words can stand
    // alone.
    std::string corner = spectra.empty() ? "" : SpectrumPeakText(spectra);
    const std::string avg = AveragingText();
    if (!avg.empty())
        corner += corner.empty() ? avg : "   " + avg;
    DrawCornerText(corner);
}

bool SpectrumViewTakesPress(int button)
{
    if (!SpectrumViewOn())
        return false;
    // A reference to the model's flag, so setting it below lasts until ResetSpectrumView() clears
    // it.
    bool &told = ScreenModel().panel.spectrum_press_told;
    if ((button == SDL_BUTTON_LEFT || button == SDL_BUTTON_RIGHT) && !told) {
        LogMessage(LogLevel::Warning, "The trigger is set in the time view: the key f returns to it\n");
        told = true;
    }
    // Any button counts as taken while the view is on, even one that brings no message.
    return true;
}

std::string SpectrumPeakText(const std::vector<Spectrum> &spectra)
{
    // A single channel's peak goes without a channel name; an empty list falls through to the loop
    // and gives an empty text.
    if (spectra.size() == 1)
        return PeakOf(spectra[0]);
    std::string text;
    for (size_t c = 0; c < spectra.size() && c < 2; ++c) {
        if (c > 0)
            text += "   ";
        text += (c == 0 ? "A0 " : "A2 ") + PeakOf(spectra[c]);
    }
    return text;
}
