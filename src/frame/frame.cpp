// SPDX-License-Identifier: GPL-3.0-or-later
// frame.cpp - a frame's channels, and the device's layout of them.
#include "frame.h"

#include <cstring>

namespace {

// The device's frames: A0 alone, or A0 and A2 converted alternately, A2's
// sample k one conversion after A0's. A third input is a row here (and the
// firmware's multiplexer step).
const int kOneInput[] = {0};
const int kTwoInputs[] = {0, 2};

} // namespace

bool Frame::Valid() const
{
    if (channel_count < 1 || channel_count > kMaxChannels)
        return false;
    for (int c = 0; c < channel_count; ++c) {
        const FrameChannel &ch = channel[c];
        if (ch.first < 0 || ch.length < 0 || ch.first + ch.length > kSamples || ch.step < 1 ||
            ch.lag < 0)
            return false;
    }
    return true;
}

int Frame::ChannelOfInput(int input) const
{
    for (int c = 0; c < channel_count; ++c)
        if (channel[c].input == input)
            return c;
    return -1;
}

void Frame::SetChannels(const int *inputs, int count, int length)
{
    if (count < 1)
        count = 1;
    if (count > kMaxChannels)
        count = kMaxChannels;
    const int most = kSamples / count;
    if (length <= 0 || length > most)
        length = most;
    channel_count = count;
    for (int c = 0; c < kMaxChannels; ++c)
        channel[c] = FrameChannel();
    for (int c = 0; c < count; ++c) {
        channel[c].input = inputs[c];
        channel[c].first = c * length;
        channel[c].length = length;
        channel[c].lag = c;
        channel[c].step = count;
    }
}

bool Frame::SameLayout(const Frame &o) const
{
    if (channel_count != o.channel_count)
        return false;
    for (int c = 0; c < channel_count; ++c)
        if (channel[c] != o.channel[c])
            return false;
    return true;
}

void SetA0Samples(Frame *f, const uint8_t *counts, int n)
{
    n = n < 1 ? 1 : n > Frame::kSamples ? Frame::kSamples : n;
    f->SetChannels(kOneInput, 1, n);
    memcpy(f->samples, counts, static_cast<size_t>(n));
}

const int *WireChannelInputs(int channels)
{
    switch (channels) {
    case 1: return kOneInput;
    case 2: return kTwoInputs;
    default: return nullptr;
    }
}

int WireChannels(int channels)
{
    return WireChannelInputs(channels) != nullptr ? channels : 1;
}

bool SetWireChannels(Frame *f, int channels)
{
    const int *inputs = WireChannelInputs(channels);
    if (inputs == nullptr)
        return false;
    f->SetChannels(inputs, channels);
    return true;
}

bool SetWireSamples(Frame *f, const uint8_t *wire, int channels)
{
    if (!SetWireChannels(f, channels))
        return false;
    // `wire` may be the frame's own samples, read in the device's order.
    uint8_t in[Frame::kSamples];
    memcpy(in, wire, sizeof in);
    for (int c = 0; c < f->channel_count; ++c) {
        const FrameChannel &ch = f->channel[c];
        uint8_t *out = f->samples + ch.first;
        for (int k = 0; k < ch.length; ++k)
            out[k] = in[ch.lag + k * ch.step];
    }
    return true;
}

void WireSamples(const Frame &f, uint8_t *wire)
{
    // A conversion no channel holds reads 0; a list that cannot be read
    // gives nothing else.
    memset(wire, 0, Frame::kSamples);
    if (!f.Valid())
        return;
    for (int c = 0; c < f.channel_count; ++c) {
        const FrameChannel &ch = f.channel[c];
        for (int k = 0; k < ch.length; ++k) {
            const int at = ch.lag + k * ch.step;
            if (at >= 0 && at < Frame::kSamples)
                wire[at] = f.samples[ch.first + k];
        }
    }
}
