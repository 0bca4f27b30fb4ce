// SPDX-License-Identifier: GPL-3.0-or-later
// average.h - the mean of the last N frames taken under the same settings.
//
// The caller owns one FrameAverage, sets its depth (1, which is off, 4, 16
// or 64), and Feed()s it every frame with the mode the frame was taken in.
// Mean() is then the frame to draw, measure and save in place of the one
// fed: the newest frame with each sample the rounded mean of that position
// over the frames held. A frame whose settings differ from those held (its
// AverageKey: timebase, channels, trigger, mode) starts the average again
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

// What two frames must share to be averaged together. The trigger index is
// the TRIG= P the request went out under (the same in every frame of a
// setting), not a crossing found anew per frame; whether a frame triggered
// is left out, as automatic mode mixes both.
struct AverageKey {
    int mode = 0; // the caller's: automatic, trigger up or down, ...
    int divisor = 0;
    int channels = 0;
    bool has_trigger = false;
    int trigger_level = 0;
    int trigger_index = 0;
    int trigger_source = 0;
    int trigger_wait_ms = 0;

    static AverageKey Of(const Frame &f, int mode);
    bool operator==(const AverageKey &o) const;
    bool operator!=(const AverageKey &o) const { return !(*this == o); }
};

struct FrameAverage {
    static constexpr int kMaxDepth = 64;

    // 1, 4, 16 or 64; any other value is taken as 1. Changing the depth
    // starts again.
    void SetDepth(int depth);
    int Depth() const { return depth_; }
    // The depth after this one in the key a's cycle: 1, 4, 16, 64, 1.
    static int NextDepth(int depth);

    // Takes the frame in under key(f, mode), first starting again when the
    // key differs from the frames held.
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
    AverageKey key_;
    Frame newest_;
    uint32_t sum_[Frame::kSamples] = {};
    uint8_t ring_[kMaxDepth][Frame::kSamples] = {};
};

#endif
