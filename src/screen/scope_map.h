// SPDX-License-Identifier: GPL-3.0-or-later
// scope_map.h - where a sample lies in the scope area, and back: the
// trace's own mapping, for drawing it and for pointing at it.
//
// Sample i of the frame lies at x = 30 + (i - offset) * zoom; a count c on
// the reference count ref lies c * 1683 / (ref * 10) pixels above row 260
// (1683 = 3.3 V * 51 px/V * 10 keeps it in integers). The inverses give the
// sample under a column (the one whose column or dash holds it) and the
// count nearest to a row, clamped to what a frame holds.
#ifndef OSCI_SCOPE_MAP_H
#define OSCI_SCOPE_MAP_H

namespace scope_map {

constexpr int kLeft = 30;          // column of the first sample shown
constexpr int kBottom = 260;       // the trace's baseline
constexpr int kHeightScale = 1683; // 3.3 V * 51 px/V * 10
constexpr int kAreaHeight = 270;   // rows 0 ... 269; the panel starts below

// What the key m's lines and the trigger's ticks share: the lines cover rows
// from kReadoutTop on (just below the 5 V line, row 4), and their boxes
// start right of column kLevelTickRight, where the level tick ends; the
// index tick ends above kReadoutTop. Neither then runs through the other.
constexpr int kReadoutTop = 6;
constexpr int kLevelTickRight = 38;
// Its three lines of text, 14 rows each; the first row below them.
constexpr int kReadoutLineRows = 14;
constexpr int kReadoutBottom = kReadoutTop + 3 * kReadoutLineRows;
// The same lines moved down, for a trace that takes the top rows: they end
// two rows above the 0 V line (row 259), clear of the corner text below it.
constexpr int kReadoutLowTop = 257 - 3 * kReadoutLineRows;

// The traces' colours: A0 red, as the one channel always was; A2 blue,
// which reads well on the white area beside it.
constexpr int kA0R = 255, kA0G = 0, kA0B = 0;
constexpr int kA2R = 0, kA2G = 0, kA2B = 255;

// The XY view: A2 (up) against A0 (across) in a square of 5 V a side on
// the trace's 51 pixels a volt, 0 V at its lower left corner (kXyLeft,
// kXyBottom), centred in the area.
constexpr int kXySide = 255;
constexpr int kXyLeft = (800 - kXySide) / 2; // 272
constexpr int kXyBottom = 259;               // the time view's 0 V line
constexpr int kXyTop = kXyBottom - kXySide;  // 4, its 5 V line

// Pixel height of a count on the reference's scale.
inline int Height(int count, int ref)
{
    return count * kHeightScale / (ref * 10);
}

inline int XOfIndex(int index, int zoom, int offset)
{
    return kLeft + (index - offset) * zoom;
}

inline int YOfCount(int count, int ref)
{
    return kBottom - Height(count, ref);
}

// The sample drawn at column x, 0..799.
inline int IndexAtX(int x, int zoom, int offset)
{
    int d = x - kLeft;
    int i = offset + (d >= 0 ? d / zoom : -((-d + zoom - 1) / zoom));
    return i < 0 ? 0 : i > 799 ? 799 : i;
}

// The count 0..255 whose height comes nearest to row y.
inline int CountAtY(int y, int ref)
{
    long up = kBottom - y;
    long c = (up * ref * 10 * 2 + kHeightScale) / (2 * kHeightScale);
    if (up < 0)
        c = 0;
    return c < 0 ? 0 : c > 255 ? 255 : static_cast<int>(c);
}

} // namespace scope_map

#endif
