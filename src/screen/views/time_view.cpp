// SPDX-License-Identifier: GPL-3.0-or-later
// time_view.cpp - the time view: each channel's trace against time on the
// graticule, the cursors, the trigger's ticks; a press sets the trigger or
// moves a cursor.
//
// Position p of the frame (DatosPan keeps them: A0's sample k at n * k, A2's
// at n * k + 1 of a frame of n channels) lies at
// x = 30 + (p - DESPLAZAMIENTO) * ZOOM, so each channel's samples stand
// n * ZOOM pixels apart, each at its own conversion's time.
#include "view.h"

#include "actions.h"
#include "averaging.h"
#include "cursors.h"
#include "globals.h"
#include "panel.h"
#include "readout.h"
#include "scope.h"
#include "scope_map.h"
#include "screen_keys.h"
#include "trigger_marks.h"
#include "xgrafi.h"

namespace {

using scope_map::kBottom;
using scope_map::kLeft;

// Channel c of a frame of n, from the first of its positions at or right
// of the offset, as points, steps or lines (MODOLINE) at ZOOM pixels a
// position. With n = 1 this is the frame's one trace: points for positions
// up to 769 at ZOOM 1; above it steps, a dash of span + 1 pixels whose
// neighbours share their boundary column; lines join each sample to the
// next, so positions up to 767 + n are read. Above zoom 1 the last dash or
// segment reaches past the right edge (up to x = 814); the drawing layer
// drops what falls outside the surface.
void DrawChannelTrace(int c, int n)
{
    int p = DESPLAZAMIENTO;
    while (p % n != c)
        ++p;
    int pos = (p - DESPLAZAMIENTO) * ZOOM;
    const int span = n * ZOOM;
    if (MODOLINE == 1 && ZOOM == 1) {
        for (; p <= 769 && pos <= 769; p += n, pos += span)
            plot(kLeft + pos, kBottom - DatosPan[p]);
    } else if (MODOLINE == 1) {
        for (; p <= 767 && pos < ZOOM + 770; p += n, pos += span) {
            int y = kBottom - DatosPan[p];
            line(kLeft + pos, y, kLeft + pos + span, y);
        }
    } else {
        for (; p <= 767 && pos < ZOOM + 770; p += n, pos += span)
            line(kLeft + pos, kBottom - DatosPan[p], kLeft + pos + span, kBottom - DatosPan[p + n]);
    }
}

const int kChannelColours[2][3] = {{scope_map::kA0R, scope_map::kA0G, scope_map::kA0B},
                                   {scope_map::kA2R, scope_map::kA2G, scope_map::kA2B}};

class TimePicture : public View {
public:
    void DrawFrame(ScopeModel &m) override
    {
        Repintado();
        DrawOldLabel(false);
        // Before the first frame the zeroed buffer is one flat trace.
        const int n = m.frame_valid ? m.frame.ChannelCount() : 1;
        for (int c = 0; c < n && c < 2; ++c) {
            setcolor(kChannelColours[c][0], kChannelColours[c][1], kChannelColours[c][2]);
            DrawChannelTrace(c, n);
        }
        DrawCursors(m.ShownFrame(), true);
        DrawTriggerMarks(ReferenceCount());
        DrawFrameReadout();
        DrawAveragingText();
    }
    void DrawBare(ScopeModel &m) override
    {
        Repintado();
        DrawCursors(m.ShownFrame(), false);
        DrawTriggerMarks(ReferenceCount());
        DrawAveragingText();
    }
    // The left button is the cursors' while they are shown, else the
    // trigger's; the right button puts the trigger back.
    void Press(ScopeModel &, int button, int x, int y) override
    {
        if (!CursorPress(button, x, y))
            TriggerPress(button, x, y);
    }
    void Drag(ScopeModel &, int x, int y) override
    {
        if (ScopeAreaDragging())
            ScopeAreaDrag(x, y);
        CursorMotion(x, y);
    }
    void Release(ScopeModel &, int button) override
    {
        ScopeAreaRelease(button);
        CursorButtonUp(button);
    }
    ViewSave Save(const ScopeModel &m, bool frame_saved) const override
    {
        ViewSave s;
        if (CursorsShown())
            s.comments = CursorCsvComments(m.ShownFrame(), frame_saved && m.frame_valid);
        return s;
    }
};

} // namespace

View &TimeView()
{
    static TimePicture view;
    return view;
}
