// SPDX-License-Identifier: GPL-3.0-or-later
// device_listener.h - what the device code hands out: finished frames,
// voltmeter readings, status texts and changes of the connection.
//
// The device code (discovery, acquisition, link, stream) draws nothing and knows no
// window: whoever runs it installs a listener with SetDeviceListener() and
// decides what each call shows. Calls come from inside the device's own
// steps (MiTimer, LinkStep, ConnectDevice), at the point of the
// conversation where the thing happened, and the listener may talk to the
// device from there (send a timebase): the next byte on the line waits for
// it. With no listener installed everything is dropped.
#ifndef OSCI_DEVICE_LISTENER_H
#define OSCI_DEVICE_LISTENER_H

#include <cstdint>

#include "frame.h"

struct StreamLoss; // stream_blocks.h

// The figures of the line's health with a device that checks its frames
// (frame_check.h).
struct FrameCounts {
    long good = 0;
    long bad = 0;   // CRC or end mark wrong
    long lost = 0;  // numbers skipped between good frames
    double fps = 0; // good frames a second, over the last second or so
};


class DeviceListener {
public:
    enum Event {
        kFound,    // start-up: the search found the device on `port`
        kNotFound, // start-up: no candidate answered (`port` is null)
        kProbing,  // the search is about to try `port`
        kLost,     // the device on `port` went away
        // A device answered on `port` after start-up: the lost one back, or
        // one plugged in late. It is in whatever timebase it kept or powered
        // up in; the listener sends the one it wants.
        kBack,
    };
    virtual ~DeviceListener() {}
    // A whole, good frame, with everything it says of itself (frame.h):
    // valid during the call.
    virtual void OnFrame(const Frame &frame) { (void)frame; }
    // With a device that checks its frames: the counts after each frame
    // checked, good or bad, ahead of the good one's OnFrame(). A bad frame
    // gets no OnFrame() at all.
    virtual void OnFrameCounts(const FrameCounts &counts) { (void)counts; }
    // The voltmeter's count 0..255, the reply to the previous request.
    virtual void OnReading(int count) { (void)count; }
    // A progress text of the search or the reference test, to be shown now.
    virtual void OnStatus(const char *text) { (void)text; }
    virtual void OnDeviceEvent(Event e, const char *port) { (void)e; (void)port; }
    // A gapless stream (stream.h): a good block, `number` counted from the
    // stream's first, its 128 samples as sent (A0 and A2 in turn with two
    // channels), valid during the call; and each block missed, bad or lost,
    // in the stream's order among them.
    virtual void OnStreamBlock(uint64_t number, const uint8_t *samples)
    {
        (void)number;
        (void)samples;
    }
    virtual void OnStreamLoss(const StreamLoss &loss) { (void)loss; }
};

// Installs `l` (not owned; it must outlive its use); null drops everything.
void SetDeviceListener(DeviceListener *l);
DeviceListener &CurrentDeviceListener();

#endif
