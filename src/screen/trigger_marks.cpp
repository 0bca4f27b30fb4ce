// SPDX-License-Identifier: GPL-3.0-or-later
// trigger_marks.cpp - the trigger's level and index ticks.
#include "trigger_marks.h"

#include "actions.h"
#include "globals.h"
#include "scope_map.h"
#include "xgrafi.h"

namespace {

// The level tick reaches from the scale's text into the graticule; the
// index tick hangs from the top row across the 5 V line (row 4) and ends
// above the key m's line, whose text it would otherwise run through.
constexpr int kLevelTickX0 = 22, kLevelTickX1 = scope_map::kLevelTickRight;
constexpr int kIndexTickY0 = 0, kIndexTickY1 = scope_map::kReadoutTop - 1;

} // namespace

void DrawTriggerMarks(int ref)
{
    const TriggerView t = CurrentTrigger();
    if (!t.point_set || ref < 1)
        return;
    if (CurrentDevice().channels == 2 && t.source == 2)
        setcolor(scope_map::kA2R, scope_map::kA2G, scope_map::kA2B);
    else if (CurrentDevice().channels == 2)
        setcolor(scope_map::kA0R, scope_map::kA0G, scope_map::kA0B);
    else
        setcolor(kTriggerMarkR, kTriggerMarkG, kTriggerMarkB);
    const int y = scope_map::YOfCount(t.level, ref);
    if (y >= 0 && y < scope_map::kAreaHeight)
        line(kLevelTickX0, y, kLevelTickX1, y);
    // An index scrolled out of view has no tick. It is a time position of
    // a frame of one channel in either mode (the device turns it into the
    // source channel's sample), so it lies where the traces' time does.
    const int x = scope_map::XOfIndex(t.index, ZOOM, DESPLAZAMIENTO);
    if (x >= scope_map::kLeft && x < 800)
        line(x, kIndexTickY0, x, kIndexTickY1);
}
