// SPDX-License-Identifier: GPL-3.0-or-later
// trigger.h - the trigger the user sets on a device that offers "trig":
// level, index, the single modes' wait for their edge and normal mode, and
// the TRIG= commands that carry them.
//
// Nothing here sends a byte until the user first sets a trigger
// (SetTriggerPoint), switches normal mode on or has A2 watched: until then
// a device gets exactly the basic conversation, and one that did not offer
// "trig" never gets a TRIG= at all. Once engaged, the wait W follows the
// mode: 0 (for ever) in the single modes and in normal mode's automatic
// requests, 250 ms otherwise.
//
// With a device that offered "ch=2" the trigger may watch A2
// (ChooseTriggerSource), which the device must then hold too: TRIG= gets its
// fourth field ",2", and only then, so that a device whose user never
// watches A2 hears exactly the three fields it always did. The point's
// index is a time position of a frame of A0 alone (0..799): while the
// device holds two channels (channels.h), P on the wire is index / 2, the
// source channel's sample at that time, and a change of the channel mode
// sends the trigger again (TriggerChannelsChanged).
//
// Calls: the panel calls TriggerBeforeRequest() right before every frame
// request it sends and TriggerModeChanged() when the mode changes without
// one; both send the TRIG= that the mode needs, first, so that it cancels a
// capture still waiting for its crossing (the device sends nothing for a
// cancelled capture, and the reply is then no longer owed). After each
// frame request goes out, TriggerRequestSent(); any command cancels a
// capture that is still waiting for its crossing, whatever its W. TriggerDeviceAttached()
// after a device's start-up or return conversation sends the settings
// again; TriggerCaptureWaits() says whether a request that waits for ever
// is outstanding (no loss by silence then, and automatic mode asks again
// only once it is answered).
#ifndef OSCI_TRIGGER_H
#define OSCI_TRIGGER_H

#include "request_setting.h"

// Whether the device in use offered a settable trigger.
bool TriggerSettable();
// Whether the user set a trigger point (the markers show) or normal mode
// is on: only then does anything here send or show.
bool TriggerEngaged();
bool TriggerPointSet();
int TriggerLevel();
int TriggerIndex();

// A left click or drag: level and index (clamped), sent at once.
void SetTriggerPoint(int level, int index);
// While dragging: the point moves at once, but a TRIG= goes out at most once
// per `min_gap_ms`; TriggerDragEnd() sends the last point if it is not sent.
void DragTriggerPoint(int level, int index, long min_gap_ms);
void TriggerDragEnd();
// A right click: back to 128,0 and no markers, sent at once.
void ResetTriggerPoint();

// A wait of its own (0..60000 ms, 0 for ever) instead of the one the mode
// gives; below 0 goes back to the mode's. osci-capture's --trigger-wait.
// Sent with the next TRIG=.
void SetTriggerWait(int wait_ms);

void SetNormalMode(bool on);
bool NormalMode();

// The input watched, 0 (A0) or 2 (A2), sent at once when it changes what
// the device holds; false, nothing changed, for a device that did not
// offer both "trig" and "ch=2", or another input.
bool ChooseTriggerSource(int input);
int TriggerSource();
// The device holds another channel mode now (CHAN= sent): the trigger goes
// again when its P, which counts the source channel's samples, changed.
void TriggerChannelsChanged();

// What the device should hold for the mode in force (MODO) and the channel
// mode it holds, as the wire counts it.
TriggerSetting WantedTrigger();
// What was last sent (the power-on setting before any).
TriggerSetting SentTrigger();

void TriggerBeforeRequest();
void TriggerModeChanged();
void TriggerRequestSent();
// Another command (a timebase) went out: a capture waiting for its
// crossing on such a device was cancelled by it.
void TriggerOtherCommandSent();
// Whether the last TRIG= or other command cancelled the frame request
// outstanding (its reply is no longer owed); true once, then false. The
// single modes ask again.
bool TriggerCancelledCapture();
void TriggerDeviceAttached();
bool TriggerCaptureWaits();
// The trigger in force, sent once more to a device whose answers are told
// apart: it cancels the capture that waits, which the device answers with
// its notice and the mode asks for again. The link's proof that a fast line
// still carries while a capture waits for ever.
void ProveWaitingCapture();
// When the last command that cancelled a capture of a device whose answers
// are told apart went out (below 0: none since TriggerNoticeSettled() or an
// attach). Its notice must follow within the line's reply time: the
// link's proof that a fast line still hears after a re-arm.
long TriggerNoticeOwedSince();
void TriggerNoticeSettled();


// Puts every setting back to the start (tests, a new run).
void ResetTriggerState();

#endif
