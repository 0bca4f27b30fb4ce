// SPDX-License-Identifier: GPL-3.0-or-later
// pending_reply.cpp - the reply still owed, the dropping of a superseded
// one's rest, and the timebase each request was sent under.
#include "pending_reply.h"

#include <cstring>

#include "answers.h"
#include "channels.h"
#include "device_state.h"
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

// What is owed, the pipelining, the generations and each request's
// setting; ResetPendingReplyState() puts back a fresh one.
struct PendingState {
    int expected = 0;      // length of the reply that ContadorI counts, 0: none
    int owed = 0;          // bytes of superseded replies still to be dropped
    long owed_since = 0;   // when the dropping began or last dropped a byte
    bool pipelined = false; // automatic mode's frames asked for two at a time
    unsigned generation = 0;

    // The device starts at DIV16, and start-up sends that again.
    Timebase in_force = {proto::kStartDivisor, proto::kSampleRates[3]};
    Timebase requested = in_force; // in force when the current request went out
    TriggerSetting requested_trigger; // sent when the current request went out
    int requested_channels = proto::kChannelsOne; // held when it went out
};
PendingState g;

// A device whose answers are told apart is owed no count of bytes: each
// request is noted with what it was asked under, and its answer, whenever
// it comes, is paired with it (answers.h).
void NoteAnswerDue(int reply_len, const TriggerSetting &trigger)
{
    Request r;
    r.kind = reply_len == proto::kVoltReplyLen ? Request::kReading : Request::kFrame;
    r.generation = g.generation;
    r.timebase = g.in_force;
    r.trigger = trigger;
    r.channels = ChannelsHeld();
    AnswerRequested(r);
}

// The rest of the reply counted now becomes bytes owed.
void OweOutstanding()
{
    const int owed = g.expected > 0 && ContadorI < g.expected ? g.expected - ContadorI : 0;
    if (owed > 0) {
        g.owed += owed;
        g.owed_since = NowMs();
        // The frames dropped took numbers of their own.
        ForgetSequence();
    }
    ++g.generation;
}

void Dropped()
{
    --g.owed;
    g.owed_since = NowMs();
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
        g.pipelined = false;
        ++g.generation;
        NoteAnswerDue(reply_len, trigger);
        PrintSerial(command);
        return;
    }
    if (g.expected > 0 && ContadorI < g.expected) {
        // Whatever of the old replies is waiting in the port counts towards
        // what they owe, so nothing is purged here.
        OweOutstanding();
    } else {
        g.pipelined = false;
        ++g.generation;
        // Nothing owed: what waits answered an earlier request in full.
        if (g.owed == 0)
            PurgeSerial();
    }
    ContadorI = 0;
    g.expected = reply_len;
    g.requested = g.in_force;
    g.requested_trigger = trigger;
    g.requested_channels = ChannelsHeld();
    PrintSerial(command);
}

void ReplyStarted(int reply_len)
{
    g.expected = reply_len;
    g.requested = g.in_force;
}

void WriteOffReply()
{
    if (g.expected > 0 && ContadorI < g.expected)
        g.expected = 0;
}

void ResetPendingReplyState()
{
    ForgetAnswers();
    g = PendingState();
}

void ForgetPendingReply()
{
    ForgetAnswers();
    g.expected = 0;
    g.owed = 0;
    g.pipelined = false;
    ++g.generation;
}

void SendPipelinedRequest(const char *command, int reply_len, const TriggerSetting &trigger)
{
    // With streamed frames the next request goes out once the one before
    // is answered: none due is the pipeline going on, not drained.
    if (!AnswersApart() || !g.pipelined || (FrameAnswersDue() == 0 && !DeviceOffered().live)) {
        SendRequest(command, reply_len, trigger);
        g.pipelined = AnswersApart();
        return;
    }
    NoteAnswerDue(reply_len, trigger);
    PrintSerial(command);
}

bool Pipelined()
{
    return g.pipelined;
}

void DiscardOutstanding()
{
    // Their answers still come, each paired with its request, and are not
    // handed out: they belong to an older generation.
    g.pipelined = false;
    ++g.generation;
}

unsigned SettingGeneration()
{
    return g.generation;
}

void NewSetting()
{
    ++g.generation;
}

bool Discarding()
{
    return g.owed > 0;
}

int DiscardSuperseded()
{
    if (g.owed == 0)
        return 0;
    int taken = 0;
    while (g.owed > 0 && taken < proto::kMaxBytesPerDrain && ReadSerie(hSerial, Binput2, 1) > 0) {
        Dropped();
        ++taken;
    }
    if (taken == 0 && NowMs() - g.owed_since >= kQuietEndsDiscardMs)
        g.owed = 0;
    return taken;
}

bool DropIfSuperseded()
{
    if (g.owed == 0)
        return false;
    Dropped();
    return true;
}

void TimebaseSent(int index)
{
    if (index < 0 || index > 5)
        return;
    if (g.pipelined)
        DiscardOutstanding();
    g.in_force = {proto::kDivisors[index], proto::kSampleRates[index]};
}

Timebase TimebaseInForce()
{
    return g.in_force;
}

Timebase FrameTimebase(const unsigned char *frame)
{
    return FrameTimebase(frame, g.requested);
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
    return g.requested_trigger;
}

int RequestedChannels()
{
    return g.requested_channels;
}

int TimebaseIndexOf(int divisor)
{
    for (int i = 0; i < 6; ++i)
        if (proto::kDivisors[i] == divisor)
            return i;
    return -1;
}
