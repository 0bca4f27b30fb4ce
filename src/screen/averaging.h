// SPDX-License-Identifier: GPL-3.0-or-later
// averaging.h - the key a: the frame drawn, measured and saved is the mean
// of the last 4, 16 or 64 frames taken under the same settings.
//
// The screen owns one FrameAverage (average.h). ShowFrame() hands every
// frame received to AveragedFrame() and keeps what it returns as the frame
// shown; with averaging off that is the frame itself, untouched. A frame of
// other settings (timebase, mode, trigger, channels: SameSettings()) starts the
// average again from itself. The key a (CycleAveraging(), analysis_keys.h)
// sets the next depth with SetAveragingDepth() and shows the frame that
// LastFrameReceived() gives anew under it. The readout's words ("avg 16
// (9/16)" while it fills, "avg 16" once full) are drawn at the right end of
// the scope area's bottom rows (260 ... 269, below the time view's
// graticule) by DrawAveragingText(), which draws nothing while off.
// ResetAveraging() puts it off, as at start (ResetScreenState()).
#ifndef OSCI_AVERAGING_H
#define OSCI_AVERAGING_H

#include <string>

#include "frame.h"

// The frame to show for the frame `f` just received: `f` while off, else
// the mean of the frames held after taking `f` in under the mode in force.
Frame AveragedFrame(const Frame &f);
// 1 (off), 4, 16 or 64.
int AveragingDepth();
// How many frames the mean on screen holds: 0 while averaging is off.
int AveragedFrames();
// Another depth (any but 4, 16 and 64 is off): nothing held then.
void SetAveragingDepth(int depth);
// The last frame handed to AveragedFrame(), as it came; false before one.
bool LastFrameReceived(Frame *f);
// "" while off; "avg 16 (9/16)", "avg 16".
std::string AveragingText();
// Draws AveragingText() when on; does not flip.
void DrawAveragingText();
// Off, nothing held.
void ResetAveraging();

// Where the bottom-right texts go: their right edge and the row their
// surface starts at (the glyphs fill rows 260 ... 269).
constexpr int kCornerTextRight = 797;
constexpr int kCornerTextY = 258;
// Draws `text` (UTF-8) in the readout's purple, right-aligned at the
// bottom right of the scope area, clipped to the area; does not flip.
void DrawCornerText(const std::string &text);

#endif
