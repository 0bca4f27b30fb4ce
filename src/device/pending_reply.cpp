// SPDX-License-Identifier: GPL-3.0-or-later
// pending_reply.cpp - the reply still owed, the dropping of a superseded
// one's rest, and the timebase each request was sent under.
#include "pending_reply.h"

#include <cstring>

#include "answers.h"
#include "channels.h"
#include "device.h"
#include "frame_check.h"
#include "offers.h"
#include "port.h"
#include "protocol.h"

namespace {

// A superseded reply that stops short is taken as ended after this long
// without a byte: the new reply must not be eaten for the old one's sake.
const long kQuietEndsDiscardMs = 100;

// The tail's rate is the device's measure of the divisor's nominal rate;
// one further off than this is no rate but other bytes.
const int kRateTolerancePercent = 10;

static_assert(proto::kDivisors[3] == proto::kStartDivisor, "the start divisor's rate");

// This module's part of the device made current (device.h).
PendingState &S() { return TheDevice().pending; }

// A device whose answers are told apart is owed no count of bytes: each
// request is noted with what it was asked under, and its answer, whenever
// it comes, is paired with it (answers.h).
void NoteAnswerDue(int reply_len, const TriggerSetting &trigger)
{
    Request r;
    r.kind = reply_len == proto::kVoltReplyLen ? Request::kReading : Request::kFrame;
    r.generation = S().generation;
    r.timebase = S().in_force;
    r.trigger = trigger;
    r.channels = ChannelsHeld();
    AnswerRequested(r);
}

// The rest of the reply counted now becomes bytes owed.
void OweOutstanding()
{
    const int owed = S().expected > 0 && TheDevice().ContadorI < S().expected ? S().expected - TheDevice().ContadorI : 0;
    if (owed > 0) {
        S().owed += owed;
        S().owed_since = NowMs();
        // The frames dropped took numbers of their own.
        ForgetSequence();
    }
    ++S().generation;
}

void Dropped()
{
    --S().owed;
    S().owed_since = NowMs();
}

bool ValidTail(const unsigned char *f, Timebase *tb)
{
    const unsigned char mark = f[proto::kTailTriggerPos];
    const bool one = mark == OSCI_TAIL_TRIGGERED || mark == OSCI_TAIL_UNTRIGGERED;
    // A streamed frame has its CRC where the other ends "\r\n".
    if ((!one && FrameChannels(f) != proto::kChannelsTwo) ||
        (!FrameIsLive(f) && (f[proto::kTailEndPos] != '\r' || f[proto::kTailEndPos + 1] != '\n')))
        return false;
    const int index = TimebaseIndexOf(f[proto::kTailDivisorPos]);
    if (index < 0)
        return false;
    const long rate = f[proto::kTailRatePos] | (f[proto::kTailRatePos + 1] << 8) |
                      (static_cast<long>(f[proto::kTailRatePos + 2]) << 16);
    const long nominal = proto::kSampleRates[index];
    const long off = rate > nominal ? rate - nominal : nominal - rate;
    if (off * 100 > nominal * kRateTolerancePercent)
        return false;
    tb->divisor = proto::kDivisors[index];
    tb->rate_sps = static_cast<int>(rate);
    return true;
}

} // namespace

void SendRequest(const char *command, int reply_len, const TriggerSetting &trigger)
{
    if (AnswersApart()) {
        // Nothing is purged: every byte waiting belongs to an answer that
        // pairs with a request of its own.
        S().pipelined = false;
        ++S().generation;
        NoteAnswerDue(reply_len, trigger);
        PrintSerial(command);
        return;
    }
    if (S().expected > 0 && TheDevice().ContadorI < S().expected) {
        // Whatever of the old replies is waiting in the port counts towards
        // what they owe, so nothing is purged here.
        OweOutstanding();
    } else {
        S().pipelined = false;
        ++S().generation;
        // Nothing owed: what waits answered an earlier request in full.
        if (S().owed == 0)
            PurgeSerial();
    }
    TheDevice().ContadorI = 0;
    S().expected = reply_len;
    S().requested = S().in_force;
    S().requested_trigger = trigger;
    S().requested_channels = ChannelsHeld();
    PrintSerial(command);
}

void ReplyStarted(int reply_len)
{
    S().expected = reply_len;
    S().requested = S().in_force;
}

void WriteOffReply()
{
    if (S().expected > 0 && TheDevice().ContadorI < S().expected)
        S().expected = 0;
}

void ResetPendingReplyState()
{
    ForgetAnswers();
    S() = PendingState();
}

void ForgetPendingReply()
{
    ForgetAnswers();
    S().expected = 0;
    S().owed = 0;
    S().pipelined = false;
    ++S().generation;
}

void SendPipelinedRequest(const char *command, int reply_len, const TriggerSetting &trigger)
{
    // With streamed frames the next request goes out once the one before
    // is answered: none due is the pipeline going on, not drained.
    if (!AnswersApart() || !S().pipelined || (FrameAnswersDue() == 0 && !DeviceOffered().live)) {
        SendRequest(command, reply_len, trigger);
        S().pipelined = AnswersApart();
        return;
    }
    NoteAnswerDue(reply_len, trigger);
    PrintSerial(command);
}

bool Pipelined()
{
    return S().pipelined;
}

void DiscardOutstanding()
{
    // Their answers still come, each paired with its request, and are not
    // handed out: they belong to an older generation.
    S().pipelined = false;
    ++S().generation;
}

unsigned SettingGeneration()
{
    return S().generation;
}

void NewSetting()
{
    ++S().generation;
}

bool Discarding()
{
    return S().owed > 0;
}

int DiscardSuperseded()
{
    if (S().owed == 0)
        return 0;
    int taken = 0;
    while (S().owed > 0 && taken < proto::kMaxBytesPerDrain && ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1) > 0) {
        Dropped();
        ++taken;
    }
    if (taken == 0 && NowMs() - S().owed_since >= kQuietEndsDiscardMs)
        S().owed = 0;
    return taken;
}

bool DropIfSuperseded()
{
    if (S().owed == 0)
        return false;
    Dropped();
    return true;
}

void TimebaseSent(int index)
{
    if (index < 0 || index > 5)
        return;
    if (S().pipelined)
        DiscardOutstanding();
    S().in_force = {proto::kDivisors[index], proto::kSampleRates[index]};
}

Timebase TimebaseInForce()
{
    return S().in_force;
}

Timebase FrameTimebase(const unsigned char *frame)
{
    return FrameTimebase(frame, S().requested);
}

Timebase FrameTimebase(const unsigned char *frame, const Timebase &requested)
{
    Timebase tb;
    if (memcmp(&frame[proto::kEndMarkPos], proto::kEndMark, proto::kEndMarkLen) == 0 &&
        ValidTail(frame, &tb))
        return tb;
    return requested;
}

TriggerSetting RequestedTrigger()
{
    return S().requested_trigger;
}

int RequestedChannels()
{
    return S().requested_channels;
}

int TimebaseIndexOf(int divisor)
{
    for (int i = 0; i < 6; ++i)
        if (proto::kDivisors[i] == divisor)
            return i;
    return -1;
}
