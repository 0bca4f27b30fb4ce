// SPDX-License-Identifier: GPL-3.0-or-later
// frame.h - one frame of samples, as it travels from the port to the pixels
// and the files: the device library fills one for each good frame and hands
// it to its listener; the screen draws, measures and saves the one it was
// handed, osci-capture writes the ones it collected. Everything a file or a
// readout says of a frame is here, so that no one reads the device's state
// to describe it.
#ifndef OSCI_FRAME_H
#define OSCI_FRAME_H

#include <cstdint>
#include <string>

struct Frame {
    static constexpr int kSamples = 800;
    uint8_t samples[kSamples] = {}; // counts 0..255, left to right
    // 1: every position is A0's. 2: A0 and A2 taken alternately, A0's
    // sample k at position 2k and A2's, one conversion later, at 2k + 1.
    int channels = 1;
    // The timebase it was taken at: its request's, or its own tail's.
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

    // How many inputs the frame holds: 1 or 2.
    int ChannelCount() const { return channels; }
    // Samples a channel: 800 alone, 400 each of two.
    int ChannelLength() const { return kSamples / channels; }
    // Sample k (0..ChannelLength() - 1) of channel c: 0 for A0, 1 for A2.
    uint8_t ChannelSample(int c, int k) const { return samples[k * channels + c]; }
    // A channel's own rate: the conversions' rate shared among the channels.
    double ChannelRate() const { return static_cast<double>(rate_sps) / channels; }
};

#endif
