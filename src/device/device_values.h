// SPDX-License-Identifier: GPL-3.0-or-later
// device_values.h - values that the device's modules hand each other and
// keep in the device's state (device.h): what the device offered
// (offers.h) and the stream it runs (stream.h). Include those headers, not
// this one.
#ifndef OSCI_DEVICE_VALUES_H
#define OSCI_DEVICE_VALUES_H

#include <vector>

struct DeviceOffers {
    bool v2 = false;          // "osci/2": the words below mean what they say
    std::vector<long> rates;  // "baud=R,R,...": rates it can switch to, as given
    bool trig = false;        // "trig": a settable trigger
    bool crc = false;         // "crc": frames carry a sequence number and a CRC
    bool channels = false;    // "ch=2": frames of A0 and A2 on CHAN=2
    bool live = false;        // "live": frames streamed while sampled on LIVE=1
    bool stream = false;      // "stream": samples without end in blocks on STREAM=
    bool ref10 = false;       // "ref10": ten-bit reference readings, samples that are floors
};

enum class StreamStart {
    kStarted,
    kRefused,    // the device or its line cannot: refused here or by the device
    kUnanswered, // no device, or no answer it could be read by
};

struct StreamInfo {
    int divisor = 0;
    int rate_sps = 0; // R of "STREAM ON D R C": samples (conversions) a second
    int channels = 1;
};

#endif
