// frame.h - one frame of samples, as it travels from the port to the pixels
// and the files: the device library fills one for each good frame and hands
// it to its listener; the screen draws, measures and saves the one it was
// handed, osci-capture writes the ones it collected. Everything a file or a
// readout says of a frame is here, so that no one reads the device's state
// to describe it.
#ifndef OSCI_FRAME_H
#define OSCI_FRAME_H

#include <cstdint>

struct Frame {
    static constexpr int kSamples = 800;
    uint8_t samples[kSamples] = {}; // counts 0..255, left to right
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
    // From a device that numbers its frames.
    bool has_sequence = false;
    uint16_t sequence = 0;
};

#endif
