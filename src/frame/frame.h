// SPDX-License-Identifier: GPL-3.0-or-later
// frame.h - one frame of samples, as it travels from the port to the pixels
// and the files: the device library fills one for each good frame and hands
// it to its listener; the screen draws, measures and saves the one it was
// handed, osci-capture writes the ones it collected. Everything a file or a
// readout says of a frame is here, so that no one reads the device's state
// to describe it.
//
// A frame holds a list of channels, each one input's samples with their
// times as data: one channel, two or four are read by the same loops,
// through ChannelCount(), ChannelLength(c), ChannelSample(c, k),
// ChannelSamples(c), ChannelRate(c), ChannelTime(c, k) and ChannelInput(c).
// SetWireSamples() is the one place that knows how the device's frame lays
// its channels out; a frame made in a test or a file reader that is not the
// device's says its channels with SetChannels() and fills ChannelData(c).
#ifndef OSCI_FRAME_H
#define OSCI_FRAME_H

#include <cstdint>
#include <string>

// One input's part of a frame. Its samples are conversions `lag`, `lag` +
// `step`, `lag` + 2 `step`, ... counted from the frame's first conversion.
struct FrameChannel {
    int input = 0;  // the analog input: 0 for A0, 2 for A2
    int first = 0;  // where its samples start in Frame::samples
    int length = 0; // how many it has
    int lag = 0;    // conversions from the frame's first to its own first
    int step = 1;   // conversions from one of its samples to the next
    bool operator==(const FrameChannel &o) const
    {
        return input == o.input && first == o.first && length == o.length && lag == o.lag &&
               step == o.step;
    }
    bool operator!=(const FrameChannel &o) const { return !(*this == o); }
};

struct Frame {
    static constexpr int kSamples = 800;
    static constexpr int kMaxChannels = 4;
    // Every channel's samples, counts 0..255, each channel's a run of its
    // own in time order (channel[c].first onwards): a channel is measured
    // and drawn from one pointer, and a frame copies as 800 bytes whatever
    // its channels.
    uint8_t samples[kSamples] = {};
    FrameChannel channel[kMaxChannels] = {{0, 0, kSamples, 0, 1}};
    int channel_count = 1;
    // The timebase it was taken at: its request's, or its own tail's.
    // rate_sps is the conversions' rate, shared among the channels.
    int divisor = 16;
    int rate_sps = 66000;
    // From a device with a settable trigger: the trigger its request went
    // out under, the crossing's index from its header, and whether it
    // triggered (or was taken when the wait ran out).
    bool has_trigger = false;
    int trigger_level = 128;
    int trigger_index = 0;
    int trigger_wait_ms = 250;
    bool triggered = false;
    // The input the trigger watched: 0 (A0) or 2 (A2). trigger_index counts
    // that channel's samples (0..399 in a frame of two channels).
    int trigger_source = 0;
    // From a device that numbers its frames.
    bool has_sequence = false;
    uint16_t sequence = 0;
    // The port it came from: a frame saved after its device was lost still
    // names it.
    std::string port;

    // How many inputs the frame holds.
    int ChannelCount() const { return channel_count; }
    // Samples of channel c: 800 alone, 400 each of two.
    int ChannelLength(int c = 0) const { return channel[c].length; }
    // Sample k (0..ChannelLength(c) - 1) of channel c, in the frame's order
    // of channels (0 is A0; with two, 1 is A2).
    uint8_t ChannelSample(int c, int k) const { return samples[channel[c].first + k]; }
    const uint8_t *ChannelSamples(int c) const { return samples + channel[c].first; }
    uint8_t *ChannelData(int c) { return samples + channel[c].first; }
    int ChannelInput(int c) const { return channel[c].input; }
    // A channel's own rate, samples a second: the conversions' rate over
    // its step; 0 with no rate.
    double ChannelRate(int c = 0) const
    {
        return static_cast<double>(rate_sps) / channel[c].step;
    }
    // The time of channel c's sample k from the frame's first conversion,
    // seconds; 0 with no rate.
    double ChannelTime(int c, int k) const
    {
        return rate_sps > 0 ? static_cast<double>(channel[c].lag + k * channel[c].step) / rate_sps
                            : 0.0;
    }
    // Channel c's delay behind channel 0, in its own samples (A2's 0.5: one
    // conversion of its two).
    double ChannelLagSamples(int c) const
    {
        return static_cast<double>(channel[c].lag - channel[0].lag) / channel[c].step;
    }
    // Whether the channel list can be read: 1..kMaxChannels channels, each
    // run inside the samples, each step at least 1. A frame the device
    // library or SetChannels() made always is.
    bool Valid() const;
    // The channel that samples `input`, or -1.
    int ChannelOfInput(int input) const;

    // The frame's channels: `count` (1..kMaxChannels) inputs converted in
    // turn, in the order `inputs` gives, `length` samples each (0: as many
    // as fill the frame), laid out one channel after another. The samples
    // are left as they are.
    void SetChannels(const int *inputs, int count, int length = 0);
    // The same layout and times: frames that can be set sample by sample
    // against each other.
    bool SameLayout(const Frame &o) const;
};

// Makes *f a frame of A0 alone holding the n counts (1..kSamples; a
// voltmeter reading is a frame of one), its other fields left as they are.
void SetA0Samples(Frame *f, const uint8_t *counts, int n);

// The inputs the device's frames of 1 and 2 channels carry, in the order of
// their conversions; nullptr for a count it has no frame for.
const int *WireChannelInputs(int channels);
// `channels` when the device has a layout of that many, else 1: what a
// stream's interleaved counts are read as.
int WireChannels(int channels);
// Gives the frame the layout of the device's frames of `channels` inputs
// (WireChannelInputs), its samples left as they are; false, the frame left
// as it was, for a count the device has no layout for.
bool SetWireChannels(Frame *f, int channels);
// Fills the frame's samples from the device's Frame::kSamples sample bytes
// `wire`, taken with `channels` inputs (WireChannelInputs): each
// conversion goes to its channel's run (`wire` may be f->samples itself).
// False, the frame left as it was, for a count the device has no layout
// for.
bool SetWireSamples(Frame *f, const uint8_t *wire, int channels);
// The frame's samples as the device sent them, Frame::kSamples bytes:
// conversions in time order, the channels in turn (a stream's order, and
// the screen's DatosPan). A conversion no channel holds reads 0, and so
// does every one of a frame that is not Valid().
void WireSamples(const Frame &f, uint8_t *wire);

#endif
