// SPDX-License-Identifier: GPL-3.0-or-later
// trigger_marks.h - the two thin markers of a trigger the user set: a short
// horizontal tick at the level on the scope area's left edge and a short
// vertical tick at the trigger index on its top edge, in magenta, which
// neither the graticule nor the trace nor the voltmeter's level uses; with
// two channels on, in the colour of the channel the trigger watches (red
// A0, blue A2), so that the source shows where the trigger does.
//
// The scope's drawings call DrawTriggerMarks() with the reference count
// they scale by, before the measurement line and the flip; it draws only
// while a trigger point is set (trigger.h), so until then the picture is
// unchanged. The index is placed with the zoom and offset in force.
#ifndef OSCI_TRIGGER_MARKS_H
#define OSCI_TRIGGER_MARKS_H

constexpr int kTriggerMarkR = 255, kTriggerMarkG = 0, kTriggerMarkB = 255;

void DrawTriggerMarks(int ref);

#endif
