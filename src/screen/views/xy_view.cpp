// SPDX-License-Identifier: GPL-3.0-or-later
// xy_view.cpp - the XY view: A2 against A0 of a frame of two channels in a
// square of 1 V a division; no time axis, so no cursors, ticks or trigger
// from a press.
#include "view.h"

#include "averaging.h"
#include "globals.h"
#include "log.h"
#include "scope.h"
#include "scope_map.h"
#include "xgrafi.h"

namespace {

constexpr int kPixelsPerVolt = 51;

// A line every volt both ways, the volts of the vertical axis at its left
// and what each axis is at its right.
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

// A2's sample k - 1 and k lie half a sample either side of A0's sample k:
// their mean is A2 at A0's instant, so that the one conversion between
// them does not skew the figure (a circle would lean by 360 /
// samples-a-period / 2 degrees). DatosPan keeps the frame's positions.
void DrawFigure(const Frame &f)
{
    using namespace scope_map;
    setcolor(kA0R, kA0G, kA0B);
    int px = 0, py = 0;
    for (int k = 1; k < f.ChannelLength(); ++k) {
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

class XyPicture : public View {
public:
    bool Shows(const ScopeModel &m) const override
    {
        return m.frame_valid && m.frame.ChannelCount() == 2;
    }
    void DrawFrame(ScopeModel &m) override
    {
        XyGraticule();
        DrawOldLabel(false);
        DrawFigure(m.frame);
        DrawFrameReadout();
        DrawAveragingText();
    }
    // Never in force without a frame; drawn as the time view would.
    void DrawBare(ScopeModel &m) override { TimeView().DrawBare(m); }
    void Press(ScopeModel &m, int button, int, int) override
    {
        if (button != SDL_BUTTON_LEFT && button != SDL_BUTTON_RIGHT)
            return;
        if (!m.panel.xy_press_told)
            LogMessage(LogLevel::Warning, "The trigger is set in the time view: the key x returns to it\n");
        m.panel.xy_press_told = true;
    }
    // A drag begun in the time view goes on to its end.
    void Drag(ScopeModel &m, int x, int y) override { TimeView().Drag(m, x, y); }
    void Release(ScopeModel &m, int button) override { TimeView().Release(m, button); }
    ViewSave Save(const ScopeModel &, bool) const override { return {}; }
};

} // namespace

View &XyView()
{
    static XyPicture view;
    return view;
}
