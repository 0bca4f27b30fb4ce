// SPDX-License-Identifier: GPL-3.0-or-later
// link.cpp - the device's life cycle: connection at start-up, loss, return
// and late plug-in.
//
// A device is taken as gone when its port fails with a hang-up (the port
// layer tells a loss from other failures), when its device file no longer
// exists, or when in automatic or voltmeter mode, whose requests are
// periodic, nothing has come for 3 s. The trigger modes may wait for their
// trigger as long as the signal takes.
//
// While no device is connected the candidate paths are looked at once a
// second, which costs a stat() each. A path that has appeared since the
// previous look, or the lost port's own path once it exists again, is tried
// with the identification exchange, which holds the window for about 3.6 s
// as the start-up search does. A path that did not answer waits 10 s before
// it is tried again, and one that has been there all along is not tried at
// all: it was tried by the search, or it is not the lost device's. A path
// that another program held or this user could not open is asked again at
// every look, which costs only the open while the refusal lasts and says
// nothing more until the refusal changes; once free it gets the exchange.
#include "link.h"

#include <cstdio>
#include <cstring>

#include "answers.h"
#include "channels.h"
#include "device_listener.h"
#include "device.h"
#include "discovery.h"
#include "frame_check.h"
#include "line_speed.h"
#include "log.h"
#include "offers.h"
#include "pending_reply.h"
#include "port.h"
#include "protocol.h"
#include "trigger.h"

namespace {

const long kLookEveryMs = 1000;  // the look at the candidate paths
const long kRetryAfterMs = 10000; // a path that did not answer rests this long
const long kSilenceMs = 3000;    // no byte for this long after a periodic request
// A fast line that owes a reply and stays silent this long is tried at
// 115200 first: the device may have fallen back there by itself.
const long kFastSilenceMs = 300;
// Our firmware sends a frame's first byte only once its samples are taken
// (its header's CRC covers them), after waiting up to this long for the
// trigger when the signal does not cross.
const long kTriggerWaitMs = 250;

const int kSlots = 16;           // entries of myport

// A capture that waits for ever on a fast line would never notice the line
// falling back to 115200 by itself (a command spoilt on the way does that):
// after this long without a byte, the trigger goes out again. Our firmware
// answers the capture it cancels with its notice, and the capture is asked
// for again; no notice means a silent line. A request is no sign of a line
// that hears: a user who re-arms every few seconds would put the proof off
// for ever, so that each re-arm's own cancel notice is awaited instead
// (TriggerNoticeOwedSince).
const long kProveWaitMs = 5000;

using Candidate = LinkCandidate;
static_assert(sizeof(LinkState::candidates) / sizeof(LinkCandidate) == kSlots, "one per entry of myport");

bool AskedAgain(const Candidate &c)
{
    return c.refusal == SerialBackend::kBusy || c.refusal == SerialBackend::kPermissionDenied;
}

// This module's part of the device made current (device.h).
LinkState &S() { return TheDevice().link; }

// The current state of every candidate path is "there all along".
// Refusals are kept: a port held by another program is still worth asking.
void NoteWhatExists()
{
    for (int i = 0; i < kSlots; ++i) {
        const SerialBackend::OpenError refusal = S().candidates[i].refusal;
        S().candidates[i] = Candidate();
        S().candidates[i].refusal = refusal;
        S().candidates[i].existed = TheDevice().myport[i] != nullptr && PortExists(TheDevice().myport[i]);
    }
    S().next_look = NowMs() + kLookEveryMs;
}

// Opens MODEMDEVICE, found by the identification exchange, and measures the
// reference: the part of a connection that start-up and a return share.
void Attach()
{
    if (TheDevice().hSerial != nullptr)
        CloseRs232();
    IniRs232();
    CheckPortRates();
    TheDevice().portok = true;
    // A device found or back counts its frames afresh.
    ResetFrameCounts();
    CurrentDeviceListener().OnStatus("Test 3.3V");
    TheDevice().V33 = test3v3();
    S().unanswered_since = -1;
    S().proving = false;
    S().last_activity = NowMs();
}

int IndexOf(const char *name)
{
    for (int i = 0; i < kSlots; ++i)
        if (TheDevice().myport[i] != nullptr && name != nullptr &&
            (TheDevice().myport[i] == name || strcmp(TheDevice().myport[i], name) == 0))
            return i;
    return -1;
}

void Lose()
{
    LogMessage(LogLevel::Error, "Device lost on %s\n", TheDevice().MODEMDEVICE);
    S().lost = IndexOf(TheDevice().MODEMDEVICE);
    LeaveFastRate();
    CloseRs232();
    ForgetPendingReply();
    TheDevice().portok = false;
    S().unanswered_since = -1;
    CurrentDeviceListener().OnDeviceEvent(DeviceListener::kLost, TheDevice().MODEMDEVICE);
    NoteWhatExists();
}

// The identification exchange on candidate i; on "OK" the device is taken
// up, and the listener gives it the timebase in force. False when the port
// could not be opened, which took no time.
bool Try(int i)
{
    Candidate &c = S().candidates[i];
    c.due = false;
    TheDevice().MODEMDEVICE = TheDevice().myport[i];
    SilenceRefusal(c.refusal);
    const bool answered = ProbePort(proto::kIdentWord);
    c.refusal = LastOpenRefusal();
    if (!answered) {
        if (AskedAgain(c))
            return false;
        c.retry_at = NowMs() + kRetryAfterMs;
        return c.refusal == SerialBackend::kOpenOk;
    }
    const bool back = i == S().lost;
    if (!back)
        LogPrintf("%s found at %s\n", proto::kIdentWord, TheDevice().MODEMDEVICE);
    Attach();
    // The listener sends the timebase in force, not the start-up one; the
    // mode needs nothing: automatic and voltmeter requests follow from their
    // countdowns, which have run out meanwhile, and a trigger mode waits for
    // its click.
    CurrentDeviceListener().OnDeviceEvent(DeviceListener::kBack, TheDevice().MODEMDEVICE);
    // It starts with A0 alone and its power-on trigger: the user's channel
    // mode and trigger go out again, after the timebase the listener sent,
    // the channels first since the trigger's P counts a channel's samples.
    ChannelsDeviceAttached();
    TriggerDeviceAttached();
    if (back)
        LogMessage(LogLevel::Info, "Device back on %s\n", TheDevice().MODEMDEVICE);
    S().lost = -1;
    NegotiateLineRate();
    return true;
}

// The longest a frame of ours may wait for its crossing before its first
// byte: the wait of the requests due, when each answer is told apart.
long FrameWaitMs()
{
    return AnswersApart() ? LongestFrameWaitDue() : kTriggerWaitMs;
}

// How long a fast line may stay silent while a reply is due: a frame's
// first byte comes only after the trigger's wait and its 800 samples.
long FastSilenceLimit()
{
    if (TheDevice().mode() == Mode::kVoltmeter)
        return kFastSilenceMs;
    const long rate = TimebaseInForce().rate_sps > 0 ? TimebaseInForce().rate_sps : 1;
    return kFastSilenceMs + FrameWaitMs() + proto::kSamples * 1000L / rate;
}

// The same for any line: a device silent this long has gone.
long SilenceLimit()
{
    return kSilenceMs + (AnswersApart() ? LongestFrameWaitDue() : 0);
}

// Whether the replies due may take as long as a signal takes to cross: a
// basic device's single-mode frame, or any capture that waits for ever. A
// device that answers every request answers a single mode's within its
// wait.
bool MayWaitForEver()
{
    if (TriggerCaptureWaits())
        return true;
    return !AnswersApart() && IsSingleShot(TheDevice().mode());
}

// The fast line went silent: back at 115200 and found there, the request
// that was due goes out again on the next pass; not found, it is a loss.
void RecoverOrLose()
{
    S().unanswered_since = -1;
    S().proving = false;
    S().last_activity = NowMs();
    ForgetPendingReply();
    TheDevice().ContadorI = 0;
    if (!RecoverSilentLine()) {
        Lose();
        return;
    }
    ForgetPendingReply();
    TheDevice().ContadorI = 0;
    TriggerNoticeSettled();
    // A board that fell back because it was reset holds its power-on
    // timebase, channel mode and trigger; one that fell back by itself
    // loses nothing by hearing them again. Nothing is due, so the trigger
    // cancels nothing.
    char cmd[16];
    snprintf(cmd, sizeof cmd, "%s%d", proto::kTimebasePrefix, TimebaseInForce().divisor);
    PrintSerial(cmd);
    PrintSerial(proto::kLineEnd);
    TimebaseSent(TimebaseIndexOf(TimebaseInForce().divisor));
    ChannelsDeviceAttached();
    TriggerDeviceAttached();
    // A single mode's request goes out again from the acquisition, which
    // sees that nothing is due for it.
    if (TheDevice().mode() == Mode::kAutomatic)
        TheDevice().tiempo3 = -1;
    else if (TheDevice().mode() == Mode::kVoltmeter)
        TheDevice().tiempo1 = -1;
}

void Look()
{
    int pick = -1;
    const long now = NowMs();
    for (int i = 0; i < kSlots; ++i) {
        if (TheDevice().myport[i] == nullptr)
            continue;
        Candidate &c = S().candidates[i];
        bool exists = PortExists(TheDevice().myport[i]);
        if (exists && !c.existed)
            c.due = true;
        if (!exists)
            c.due = false;
        c.existed = exists;
        if (pick < 0 && exists && !AskedAgain(c) && (c.due || i == S().lost) && now >= c.retry_at)
            pick = i;
    }
    // The refused ones first, since they cost nothing while they stay so.
    // One exchange per pass: each may hold the window for seconds.
    for (int i = 0; i < kSlots && !TheDevice().portok && !DeviceStopRequested(); ++i)
        if (TheDevice().myport[i] != nullptr && S().candidates[i].existed && AskedAgain(S().candidates[i]) &&
            Try(i))
            return;
    if (pick >= 0 && !TheDevice().portok)
        Try(pick);
}

} // namespace

void ResetLinkState()
{
    S() = LinkState();
}

void ConnectDevice()
{
    TheDevice().MiBAUDIOS = 115200;
    if (TheDevice().hSerial != nullptr)
        CloseRs232();
    LoadCandidatePorts();
    int found = SearchPort(proto::kIdentWord);
    S().lost = -1;
    for (int i = 0; i < kSlots; ++i)
        S().candidates[i].refusal = SearchRefusal(i);
    if (found == -1) {
        // A search cut short by the program's end ("Search stopped") has
        // not shown that no device is there.
        if (!DeviceStopRequested())
            LogPrintf("No Osci %d\n", found);
        CurrentDeviceListener().OnDeviceEvent(DeviceListener::kNotFound, nullptr);
        NoteWhatExists();
        return;
    }
    TheDevice().MODEMDEVICE = TheDevice().myport[found];
    Attach();
    CurrentDeviceListener().OnDeviceEvent(DeviceListener::kFound, TheDevice().MODEMDEVICE);
    NoteWhatExists();
    // Asked to end during the reference test: nothing more goes out.
    if (DeviceStopRequested())
        return;
    char cmd[16];
    snprintf(cmd, sizeof cmd, "%s%d", proto::kTimebasePrefix, proto::kStartDivisor);
    PrintSerial(cmd);
    PrintSerial(proto::kLineEnd);
    TimebaseSent(TimebaseIndexOf(proto::kStartDivisor));
    NegotiateLineRate();
}

void LinkStep()
{
    const long now = NowMs();
    if (TheDevice().portok) {
        // A cancel's notice (or the frame whose crossing had come) is owed:
        // bytes since it went out are the proof, none within the line's
        // reply time are silence.
        const long owed = TriggerNoticeOwedSince();
        if (owed >= 0 && S().last_byte >= owed) {
            TriggerNoticeSettled();
        } else if (owed >= 0 && AnswersApart() && !S().proving) {
            S().proving = true;
            S().unanswered_since = owed;
        }
        if (LineIsFast() && AnswersApart() && TriggerCaptureWaits() && !S().proving &&
            now - S().last_activity >= kProveWaitMs) {
            ProveWaitingCapture();
            S().proving = true;
            S().unanswered_since = now;
        }
        // A trigger may take for ever: the single modes', and normal mode's.
        if (MayWaitForEver() && !S().proving)
            S().unanswered_since = -1;
        if (TheDevice().hSerial != nullptr && !PortLost() && LineIsFast() && S().unanswered_since >= 0 &&
            now - S().unanswered_since >= FastSilenceLimit()) {
            RecoverOrLose();
            return;
        }
        // No port behind portok (its reopening failed) is a loss as well.
        if (TheDevice().hSerial == nullptr || PortLost() ||
            (S().unanswered_since >= 0 && now - S().unanswered_since >= SilenceLimit())) {
            Lose();
            return;
        }
        if (now >= S().next_look) {
            S().next_look = now + kLookEveryMs;
            if (!PortExists(TheDevice().MODEMDEVICE))
                Lose();
        }
        return;
    }
    if (now < S().next_look)
        return;
    Look();
    S().next_look = NowMs() + kLookEveryMs;
}

void LinkRequestSent()
{
    if (S().unanswered_since < 0)
        S().unanswered_since = NowMs();
}

void LinkBytesReceived()
{
    S().last_activity = NowMs();
    S().last_byte = S().last_activity;
    S().proving = false;
    S().unanswered_since = -1;
}
