// SPDX-License-Identifier: GPL-3.0-or-later
// acquisition.h - the periodic acquisition step: requests and replies.
//
// MiTimer() runs once per main-loop pass (about 15 ms). It drains the port
// every few passes; the 820th byte after a request completes a frame, whose
// 800 samples go to the device listener's OnFrame() (and into DatosPan). In
// voltmeter mode it hands the reply to the previous "VOL=" to OnReading()
// and asks for the next one; in automatic mode it asks for the next frame
// when its countdown runs out. A trigger mode asks for one frame at a time:
// whoever runs the device (the panel's clicks, a capture that wants the
// next frame) calls ArmTrigger(). SendTimebase() sets the device's sampling
// rate, SendChannels() its channel mode. State lives in the Device (device.h).
//
// Our firmware (osci/2 with crc) answers every request once, each answer
// told apart by its first bytes (answers.h): with it every mode takes in
// bytes at every pass, nothing is counted as owed, each frame is checked
// (frame_check.h) and handed out only when good and when it answers a
// request of the setting in force, and a single mode whose frame was
// spoilt or dropped asks for it again. Automatic mode is pipelined then:
// two requests outstanding (one, asked again the moment its frame is
// whole, with frames streamed while sampled: "live"), bytes taken in as
// they come, and at most one frame (the newest whole one) handed out per
// pass. Between passes the
// main loop asks AcquisitionWantsInput(): while it holds, the loop waits on
// the port (WaitForInput) rather than sleeping, and calls
// AcquisitionInput() when bytes have come, so that the next request goes
// out as soon as a reply begins.
#ifndef OSCI_ACQUISITION_H
#define OSCI_ACQUISITION_H

void MiTimer();                   // one main-loop pass of the cycle
void ResetAcquisitionState();     // its own bookkeeping, as at start
bool AcquisitionWantsInput();
int AcquisitionInput();           // bytes taken in

// Switches MODO to `mode` (2 trigger up, 3 trigger down) and asks for one
// frame triggered that way; reception starts over at position 0 of
// Binput. Coming from automatic mode it first pauses 300 ms, so that the
// device finishes a frame it may be sending.
void ArmTrigger(int mode);

// A single mode whose request a command just cancelled (a trigger the user
// set, a timebase) asks again, under the new setting.
void RearmIfCancelled();

// Sends "DIV<divisor>" for timebase index 0..5 (clamped) and records it as
// the timebase in force. Returns the command without its line feed, valid
// until the next call.
const char *SendTimebase(int index);

// Sends "CHAN=<n>" (1 or 2) to a device that offered "ch=2" and records it
// as the mode it holds: the frames due, asked for in the old layout, are
// not handed out, a capture waiting for its crossing counts as cancelled,
// and the trigger goes again when its P changed (trigger.h).
void SendChannels(int n);

#endif
