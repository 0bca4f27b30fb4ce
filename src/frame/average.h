// SPDX-License-Identifier: GPL-3.0-or-later
// average.h - the mean of the last N frames taken under the same settings.
//
// The caller owns one FrameAverage, sets its depth (1, which is off, 4, 16
// or 64), and Feed()s it every frame with the mode the frame was taken in.
// Mean() is then the frame to draw, measure and save in place of the one
// fed: the newest frame with each sample the rounded mean of that position
// over the frames held. A frame whose settings differ from those held (the
// frame's own timebase, channels and trigger, SameSettings(), and the mode
// it was fed with) starts the average again
// from itself, so that frames of different settings never mix. Automatic
// mode's untriggered frames are averaged like any other: their phases
// differ, so their mean smears a periodic wave towards its mean level.
//
// A frame costs O(800) whatever the depth: the sums of the frames held are
// kept and the oldest is taken out as the newest comes in. It holds 64
// frames' samples, about 55 kB: keep it with long-lived state, not on a
// small stack.
#ifndef OSCI_AVERAGE_H
#define OSCI_AVERAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"

// Whether frames a and b were taken under the same settings, so that they
// may be averaged together: the timebase, the channels (inputs, layout,
// times) and the trigger. The trigger index is the TRIG= P the request
// went out under (the same in every frame of a setting), not a crossing
// found anew per frame; whether a frame triggered is left out, as
// automatic mode mixes both; so are the tail's rate and the sequence.
bool SameSettings(const Frame &a, const Frame &b);

struct FrameAverage {
    static constexpr int kMaxDepth = 64;

    // 1, 4, 16 or 64; any other value is taken as 1. Changing the depth
    // starts again.
    void SetDepth(int depth);
    int Depth() const { return depth_; }
    // The depth after this one in the key a's cycle: 1, 4, 16, 64, 1.
    static int NextDepth(int depth);

    // Takes the frame in, first starting again when its settings or the
    // mode differ from the frames held.
    void Feed(const Frame &f, int mode);
    // The frames held now, 0..Depth().
    int Count() const { return count_; }
    // The newest frame fed, its samples the means of the frames held,
    // rounded to the nearest count (halves up). A default Frame while
    // Count() is 0.
    Frame Mean() const;
    // The same means unrounded: Frame::kSamples values in the frame's
    // positions, for a measurement that wants more than whole counts.
    // Empty while Count() is 0.
    std::vector<double> MeanCounts() const;
    // The readout's words: "" when off, "avg 16 (9/16)" while it fills,
    // "avg 16" once full.
    std::string Text() const;

    // Forgets the frames held; the depth stays.
    void Reset();

  private:
    int depth_ = 1;
    int count_ = 0;
    int oldest_ = 0; // ring position of the oldest frame held
    int mode_ = 0;
    Frame newest_; // its settings are those of the frames held
    uint32_t sum_[Frame::kSamples] = {};
    uint8_t ring_[kMaxDepth][Frame::kSamples] = {};
};

#endif
