// SPDX-License-Identifier: GPL-3.0-or-later
// average.cpp - the running mean of the frames of one setting.
#include "average.h"

#include <cstring>

// Keeps the samples of up to depth_ frames in a ring, with a running sum for each sample position,
// so the cost of a new frame does not grow with the depth. Feed() starts over when the mode or a
// setting compared here differs from the newest frame's; Mean() and MeanCounts() divide the sums
// by the frames held.
bool SameSettings(const Frame &a, const Frame &b)
{
    return a.divisor == b.divisor && a.SameLayout(b) && a.has_trigger == b.has_trigger &&
           a.trigger_level == b.trigger_level && a.trigger_index == b.trigger_index &&
           a.trigger_source == b.trigger_source && a.trigger_wait_ms == b.trigger_wait_ms;
}

void FrameAverage::SetDepth(int depth)
{
    // Slots are counted modulo depth_, so frames stored under another depth cannot be kept.
    depth_ = depth == 4 || depth == 16 || depth == kMaxDepth ? depth : 1;
    Reset();
}

int FrameAverage::NextDepth(int depth)
{
    switch (depth) {
    case 1: return 4;
    case 4: return 16;
    case 16: return kMaxDepth;
    default: return 1;
    }
}

void FrameAverage::Feed(const Frame &f, int mode)
{
    if (count_ > 0 && (mode != mode_ || !SameSettings(f, newest_)))
        Reset();
    mode_ = mode;
    newest_ = f;
    // Full: the oldest slot takes the newest frame, its samples leaving the
    // sums as the new ones enter. Filling: the next free slot.
    int slot = (oldest_ + count_) % depth_;
    // With depth 4 and oldest_ 1, a full ring gives slot (1 + 4) % 4 = 1, the oldest itself.
    if (count_ == depth_) {
        for (int i = 0; i < Frame::kSamples; ++i)
            sum_[i] -= ring_[slot][i];
        oldest_ = (oldest_ + 1) % depth_;
    } else {
        ++count_;
    }
    std::memcpy(ring_[slot], f.samples, Frame::kSamples);
    for (int i = 0; i < Frame::kSamples; ++i)
        sum_[i] += f.samples[i];
}

Frame FrameAverage::Mean() const
{
    if (count_ == 0)
        return Frame();
    Frame m = newest_;
    const uint32_t n = static_cast<uint32_t>(count_);
    // Rounds to nearest, halves up: a sum of 10 over 4 frames gives (20 + 4) / 8 = 3.
    for (int i = 0; i < Frame::kSamples; ++i)
        m.samples[i] = static_cast<uint8_t>((2 * sum_[i] + n) / (2 * n));
    return m;
}

std::vector<double> FrameAverage::MeanCounts() const
{
    std::vector<double> out;
    if (count_ == 0)
        return out;
    out.resize(Frame::kSamples);
    for (int i = 0; i < Frame::kSamples; ++i)
        out[i] = static_cast<double>(sum_[i]) / count_;
    return out;
}

std::string FrameAverage::Text() const
{
    if (depth_ == 1)
        return "";
    std::string text = "avg " + std::to_string(depth_);
    if (count_ < depth_)
        text += " (" + std::to_string(count_) + "/" + std::to_string(depth_) + ")";
    return text;
}

void FrameAverage::Reset()
{
    count_ = 0;
    oldest_ = 0;
    // Old samples may stay in the ring, since a filling slot is overwritten without being
    // subtracted.
    std::memset(sum_, 0, sizeof sum_);
}
