// SPDX-License-Identifier: GPL-3.0-or-later
// pending_reply.h - the reply that the device still owes, and what becomes
// of it when a new request takes its place.
//
// Replies of fixed length (frame 820 bytes, reference 30, voltmeter 16) are
// counted into Binput from ContadorI 0 after their request. A request that
// goes out while the previous reply has not all arrived (a re-arm, a mode
// change, the next voltmeter request) would otherwise count the old reply's
// rest as the start of its own. So SendRequest() notes how many bytes the
// old one still owes, and those are dropped by count before the new reply
// is counted; a device that never finishes the old reply is given 100 ms
// without a byte, then the dropping ends. With nothing owed, a request
// drops what is waiting in the port, as it always has.
//
// A device whose answers are told apart (AnswersApart(), our firmware) is
// owed no count: SendRequest() notes each request with answers.h, where
// its answer is paired with it whenever it comes, and nothing is dropped by
// count or purged. With such a device automatic mode is pipelined:
// SendPipelinedRequest() adds a request while one is due, so that two are
// outstanding. Every other request, a change of timebase while pipelined,
// DiscardOutstanding() and NewSetting() advance SettingGeneration(): a
// frame that answers a request of an older generation belongs to an old
// setting and is not drawn.
//
// Each request also records the timebase in force, the trigger sent and
// the channel mode the device holds (channels.h) when it went out: the
// frame that answers it was taken under those, whatever the panel says by
// the time it arrives.
//
// Calls: SendRequest() for every request with a fixed-length reply;
// ReplyStarted() after the reference command; the acquisition step calls
// DiscardSuperseded() once per pass and DropIfSuperseded() for each byte it
// reads; ForgetPendingReply() when a port is opened or lost;
// TimebaseSent() whenever a "DIV" command goes out.
#ifndef OSCI_PENDING_REPLY_H
#define OSCI_PENDING_REPLY_H

#include "request_setting.h"

// Sends `command`, whose reply is `reply_len` bytes long: the rest of a
// reply still due is marked to be dropped, ContadorI restarts at 0.
// `trigger`: the trigger the device holds for it (a frame request to a
// device that offers one), carried by the frame that answers.
void SendRequest(const char *command, int reply_len,
                 const TriggerSetting &trigger = TriggerSetting());
// A request sent by other means (the reference test, which restarts
// ContadorI itself) whose reply of `reply_len` bytes is now due.
void ReplyStarted(int reply_len);
// The reply being counted will not be waited for any longer (a reference
// reply after its last poll, a voltmeter reply past its time): what it
// never sent is not owed.
void WriteOffReply();
// Nothing is owed: a new port, or none.
void ForgetPendingReply();
// That, and the timebase in force and the generations as at start.
void ResetPendingReplyState();

// The pipelined request (a device whose answers are told apart): the first
// one like SendRequest(), then one more while frames are due. With any
// other device, SendRequest().
void SendPipelinedRequest(const char *command, int reply_len,
                          const TriggerSetting &trigger = TriggerSetting());
// Whether automatic mode's requests are pipelined now.
bool Pipelined();
// Pipelining ends: the answers due are of an older generation.
void DiscardOutstanding();
// Advances whenever outstanding replies are given up or a new setting's
// request goes out.
unsigned SettingGeneration();
// A new setting took effect (a trigger sent while frames are due): frames
// asked for before are of the old one and are not handed out.
void NewSetting();

// Whether bytes of a superseded reply are still to be dropped.
bool Discarding();
// Once per pass while Discarding(): reads and drops what is owed and has
// arrived, never more; ends the dropping after 100 ms without a byte.
// Returns the number of bytes dropped (they count as the device alive).
int DiscardSuperseded();
// For a byte just read: true when it belongs to a superseded reply and has
// been dropped, false when it is the current reply's.
bool DropIfSuperseded();

// The device was sent "DIV<divisor>" for the panel's timebase `index`.
// While pipelined, the replies outstanding were asked for under the old
// one and are discarded.
void TimebaseSent(int index);
Timebase TimebaseInForce();
// The timebase of the frame now complete in `frame` (820 bytes): what its
// tail says when it carries a valid one (positions 813..819: 'T' or 'N',
// or 't' or 'n' from a device that offered ch=2; the divisor, the rate in
// 24 bits LSB first, "\r\n"), otherwise the one in
// force when its request was sent.
Timebase FrameTimebase(const unsigned char *frame);
// The same for a frame whose request went out under `requested`.
Timebase FrameTimebase(const unsigned char *frame, const Timebase &requested);
// The trigger sent, and the channel mode held, when the reply being
// counted was asked for.
TriggerSetting RequestedTrigger();
int RequestedChannels();

// Index 0..5 of a divisor in the timebase table, or -1.
int TimebaseIndexOf(int divisor);

#endif
