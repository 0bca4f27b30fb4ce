// SPDX-License-Identifier: GPL-3.0-or-later
// average.cpp - the running mean of the frames of one setting.
#include "average.h"

#include <cstring>

AverageKey AverageKey::Of(const Frame &f, int mode)
{
    AverageKey k;
    k.mode = mode;
    k.divisor = f.divisor;
    k.channels = f.channels;
    k.has_trigger = f.has_trigger;
    k.trigger_level = f.trigger_level;
    k.trigger_index = f.trigger_index;
    k.trigger_source = f.trigger_source;
    k.trigger_wait_ms = f.trigger_wait_ms;
    return k;
}

bool AverageKey::operator==(const AverageKey &o) const
{
    return mode == o.mode && divisor == o.divisor && channels == o.channels &&
           has_trigger == o.has_trigger && trigger_level == o.trigger_level &&
           trigger_index == o.trigger_index && trigger_source == o.trigger_source &&
           trigger_wait_ms == o.trigger_wait_ms;
}

void FrameAverage::SetDepth(int depth)
{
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
    AverageKey key = AverageKey::Of(f, mode);
    if (count_ > 0 && key != key_)
        Reset();
    key_ = key;
    newest_ = f;
    // Full: the oldest slot takes the newest frame, its samples leaving the
    // sums as the new ones enter. Filling: the next free slot.
    int slot = (oldest_ + count_) % depth_;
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
    std::memset(sum_, 0, sizeof sum_);
}
