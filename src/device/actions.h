// SPDX-License-Identifier: GPL-3.0-or-later
// actions.h - what a front end does with the device, and what it may read
// of it: the window's panel and osci-capture call these, and nothing else of
// the device library but the listener (device_listener.h) and the protocol's
// names (protocol.h).
//
// Each action keeps the conversation's rules behind it: the trigger a mode
// needs goes out before its request, a single shot that a command cancelled
// is asked for again under the new setting, and the replies due and the
// link's silence clock are looked after by the acquisition. None of them
// draws: what comes back reaches the listener. A gapless stream has its
// own actions, in stream.h.
//
// Modes are MODO's: 0 voltmeter, 1 automatic, 2 trigger up, 3 trigger down
// (Mode and its constants in mode.h; IsSingleShot() tells trigger
// up and down). Both front ends name a mode and scale a count with
// ModeName() and ReferenceCount(), so that their files say the same.
//
// Conventions of the whole library. Results: the port layer and the search
// keep the integer codes their callers have always had (0 / -1 for a port
// operation, 1 / -2 / -1 for a read, the candidate's index or -1 for the
// search); every other call that can fail returns bool, true when done.
// Why something failed is never returned as text: it is printed, as one
// line, through the log sink the front end installs. State: the Device
// that the front end owns and made current (device.h) holds all of it, a
// member per module; ResetDeviceState() below makes it fresh.
#ifndef OSCI_ACTIONS_H
#define OSCI_ACTIONS_H

#include "measure.h"
#include "mode.h"

// ---- Actions -------------------------------------------------------------

// The acquisition mode: 2 and 3 ask for one frame at once (pausing 300 ms
// first when automatic mode ran, so that the device ends a frame it may be
// sending); 0 and 1 send the trigger their mode needs, and their requests
// follow from the acquisition's countdowns.
void EnterMode(int mode);
// The mode alone, before anything was asked of the device (a capture that
// sets its trigger next, with the mode's wait): nothing is sent.
void SelectMode(int mode);
// A single mode's frame asked for once more (the re-arm buttons, the next
// frame of a capture).
void Rearm();
// "DIV<divisor>" for timebase index 0..5 (clamped); a single shot waiting
// with a trigger the user set stays armed at the new rate. Returns the
// command as sent, without its line feed, valid until the next call.
const char *SetTimebase(int index);
// The trigger point (a count 0..255 and a sample index 0..799, clamped),
// sent at once; a single shot waiting is asked for again under it. The
// index is a time position of a frame of A0 alone in either channel mode
// (TriggerView::index keeps it so): with two channels, where sample k of
// each channel is drawn at position 2k (A2's at 2k + 1), the device is
// sent P = index / 2, the source channel's sample 0..399, and a frame's
// own Frame::trigger_index counts those samples.
void SetTrigger(int level, int index);
// The same, with a wait of its own (0..60000 ms, 0 for ever; below 0 the
// mode's): osci-capture's --trigger-wait.
void SetTrigger(int level, int index, int wait_ms);
// While the point is dragged: it moves at once, a TRIG= goes out at most
// once per `min_gap_ms`; EndTriggerDrag() sends the last point.
void DragTrigger(int level, int index, long min_gap_ms);
void EndTriggerDrag();
// The power-on trigger again (128, 0, 250) and no point set.
void RestoreTrigger();
// Normal mode: automatic requests wait for their crossing.
void SwitchNormalMode(bool on);
// The voltmeter's period in main-loop passes (7..20).
void SetVoltmeterPeriod(int passes);
// Frames of A0 alone (1) or of A0 and A2 (2), from the next request on; a
// single shot waiting is asked for again. False, and nothing sent, for a
// device that did not offer two channels or any other n. "CHAN=n" goes out
// only when the device holds another mode (it starts with 1), the trigger
// after it when its P changed; the frames already asked for in the old
// layout are not handed out, and a frame whose own layout (its byte 813)
// is not its request's is never drawn in the wrong one.
bool SetChannels(int n);
// Why no second channel can be had, in one line to the user: no device,
// the basic conversation (--basic), which has A0 alone whatever the device
// is, or a device that offers no A2.
void SayWhyNoSecondChannel();
// The input the trigger watches, 0 (A0) or 2 (A2); it matters in frames of
// two channels. False, and nothing changed, for a device that did not offer
// two channels (and a settable trigger) or any other input. A2 goes to the
// device at once as TRIG='s fourth field, ",2"; A0 as the three fields of
// old, which mean A0.
bool SetTriggerSource(int input);

// ---- State -----------------------------------------------------------------

// The device library's state as at start: the mode, countdowns, receive
// buffer and reference, what the device offered, the trigger (watching
// A0), the channel mode (A0 alone), the replies due, the frame counts, the
// link's bookkeeping: a fresh Device in place of the current one. Ports are
// left as they are (the handle, its settings, its name and the candidates).
// Tests and a run that starts afresh call it.
void ResetDeviceState();

// ---- What a front end may read ---------------------------------------------

struct DeviceView {
    bool connected = false;
    const char *port = nullptr; // the device's port, when connected
    int mode = 1;
    int reference = 0;          // V33: the count that stands for 3.3 V
    int voltmeter_period = 10;
    bool two_channels = false;  // the device offered A2 beside A0
    int channels = 1;           // what SetChannels() chose
    // The timebase in force: the divisor last sent and its rate.
    int divisor = 16;
    int rate_sps = 66000;
};
DeviceView CurrentDevice();

// What a saved file calls a mode: "voltmeter", "automatic", "trigger-up",
// "trigger-down"; "unknown" for any other value.
const char *ModeName(int mode);

// The count that stands for 3.3 V when counts become volts: the device's
// reading (DeviceView::reference), or the nominal count when it read 0
// there, since scaling by it would divide by zero; the first such call with
// a device connected says so in one line (without a device there is no
// reading to speak of). The reading itself is left as it is.
int ReferenceCount();

// The scale on which every volt is shown: from a device that gave its
// ten-bit reference readings (offered "ref10", and not in basic mode) that
// reference in fractions of a count, each sample standing for half a count
// more; from any other, ReferenceCount() as it stands. The picture keeps
// ReferenceCount(): it is the scope's own scale.
VoltScale ReferenceScale();

struct TriggerView {
    bool settable = false;  // the device offered a settable trigger
    bool point_set = false; // the user set a point: markers show
    bool normal = false;    // normal mode is on
    bool waiting = false;   // a capture waits for its crossing for ever
    int level = 128;
    int index = 0;
    int source = 0; // the input it watches: 0 (A0) or 2 (A2)
};
TriggerView CurrentTrigger();

#endif
