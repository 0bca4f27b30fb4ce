// request_setting.h - what a request to the device is asked under: the
// timebase in force and the trigger last sent. Each request records both
// when it goes out, and the frame that answers it carries them, whatever
// the panel says by the time it arrives.
#ifndef OSCI_REQUEST_SETTING_H
#define OSCI_REQUEST_SETTING_H

// A divisor and the samples per second of a frame.
struct Timebase {
    int divisor;
    int rate_sps;
};

// The trigger a device with a settable one holds: "TRIG=L,P,W". The
// defaults are its power-on setting.
struct TriggerSetting {
    int level = 128;  // count 0..255
    int index = 0;    // 0..799
    int wait_ms = 250; // 0: for ever
    bool operator==(const TriggerSetting &o) const
    {
        return level == o.level && index == o.index && wait_ms == o.wait_ms;
    }
    bool operator!=(const TriggerSetting &o) const { return !(*this == o); }
};

#endif
