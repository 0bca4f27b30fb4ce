// SPDX-License-Identifier: GPL-3.0-or-later
// request_setting.h - what a request to the device is asked under: the
// timebase in force, the trigger last sent and the channel mode the device
// holds (channels.h). Each request records them when it goes out, and the
// frame that answers it carries them, whatever the panel says by the time
// it arrives.
#ifndef OSCI_REQUEST_SETTING_H
#define OSCI_REQUEST_SETTING_H

// A divisor and the samples per second of a frame.
struct Timebase {
    int divisor;
    int rate_sps;
};

// The trigger a device with a settable one holds: "TRIG=L,P,W[,S]", as
// the wire counts it. The defaults are its power-on setting.
struct TriggerSetting {
    int level = 128;  // count 0..255
    int index = 0;    // P: 0..799, the samples of the channel watched
    int wait_ms = 250; // 0: for ever
    int source = 0;   // S: 0 (A0) or 2 (A2), to a device that offered ch=2
    bool operator==(const TriggerSetting &o) const
    {
        return level == o.level && index == o.index && wait_ms == o.wait_ms &&
               source == o.source;
    }
    bool operator!=(const TriggerSetting &o) const { return !(*this == o); }
};

// A request as it went out, and the answer paired with it (answers.h).
struct Request {
    enum Kind { kFrame, kReading };
    Kind kind = kFrame;
    unsigned generation = 0; // the setting it was asked under (pending_reply.h)
    Timebase timebase = {16, 66000};
    TriggerSetting trigger;
    int channels = 1; // the channel mode the device held for it
};

struct Answer {
    enum What {
        kNone,      // nothing whole yet
        kFrame,     // a good frame, whole in Binput[0..819] until the next byte
        kSpoilt,    // bytes that were no good answer, taken as `request`'s
        kCancelled, // a frame request dropped unsent by the device
        kReading,   // the voltmeter's `reading`
    };
    What what = kNone;
    bool paired = false; // a request was due for it: `request`
    Request request;
    int reading = 0;
    // Frame requests given up on the way to this answer's: an answer of
    // another kind came first, so theirs were lost on the line.
    int frames_lost_before = 0;
};

#endif
