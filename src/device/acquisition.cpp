// SPDX-License-Identifier: GPL-3.0-or-later
// acquisition.cpp - the periodic acquisition step, run once per main-loop
// pass. Three countdowns, counted in passes (about 15 ms each), decide when
// to drain the port, when to show and request a voltmeter reading, and when
// automatic mode asks for the next frame.
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "acquisition.h"
#include "answers.h"
#include "channels.h"
#include "device_listener.h"
#include "device.h"
#include "frame_check.h"
#include "link.h"
#include "offers.h"
#include "pending_reply.h"
#include "port.h"
#include "protocol.h"
#include "stream.h"
#include "trigger.h"

namespace {

const int kReceptionReload = 10; // drain the port every 11 passes
const int kRearmReload = 50;     // automatic request every 51 passes
// After a frame with the end mark: next drain 2 passes, next request 3.
const int kRearmAfterEndMark = 2;
const int kReceptionAfterEndMark = 1;
// ContadorI advances only while at most 1028: 1029 is the last position
// written, so a flood of bytes without a new request stays in the buffer.
const int kLastAdvance = 1028;
// One reception reads for at most this long: a device that streams without
// pause would otherwise hold a click for as long as its 4096 bytes take. What
// is left waits for the next reception.
const long kReceptionMs = 20;
// Leaving automatic mode gives the device time to finish the frame it may be
// sending before the trigger request.
const int kLeaveAutoPauseMs = 300;

// Pipelined: a device whose replies have stopped (a request lost on the
// line, a device that started again) is asked afresh after this long
// without a byte; the longest a frame of ours takes to begin is the
// trigger's wait of 250 ms and 90 ms of sampling.
const long kPipelineStallMs = 500;

// A countdown that has run out keeps falling while its duty is idle; it
// stops at the bottom of the range instead of overflowing after months.
inline void CountDown(int32_t &t)
{
    if (t > INT32_MIN)
        --t;
}

// This module's part of the device made current (device.h).
AcquisitionState &S() { return TheDevice().acquisition; }

// Hands the whole frame in `bytes` (820) to the listener as one value, with
// the timebase and trigger its request went out under, in the layout
// `channels` that its request and its own byte 813 agree on.
void HandOver(const unsigned char *bytes, const Timebase &tb, const TriggerSetting &trigger,
              int channels)
{
    Frame f;
    SetWireSamples(&f, &bytes[proto::kSampleFirst], channels);
    f.divisor = tb.divisor;
    f.rate_sps = tb.rate_sps;
    if (TheDevice().MODEMDEVICE != nullptr)
        f.port = TheDevice().MODEMDEVICE;
    if (DeviceOffered().trig) {
        f.has_trigger = true;
        f.trigger_level = trigger.level;
        f.trigger_wait_ms = trigger.wait_ms;
        f.trigger_index = bytes[proto::kHeaderTriggerIndexPos] |
                          (bytes[proto::kHeaderTriggerIndexPos + 1] << 8);
        const unsigned char mark = bytes[proto::kTailTriggerPos];
        f.triggered = mark == OSCI_TAIL_TRIGGERED ||
                      (channels == proto::kChannelsTwo && mark == OSCI_TAIL_TRIGGERED_TWO);
        // A frame of A0 alone watched A0 whatever S the device held.
        f.trigger_source = channels == proto::kChannelsTwo ? trigger.source
                                                           : proto::kTriggerSourceA0;
    }
    if (DeviceOffered().crc) {
        f.has_sequence = true;
        f.sequence = FrameSequence(bytes);
    }
    CurrentDeviceListener().OnFrame(f);
}

// Automatic mode, pipelined, with a device whose answers are told apart.
// Normal mode's requests wait for their crossing for ever: one at a time,
// as in the single modes, so that none pile up in the device behind it.
bool Pipelining()
{
    return TheDevice().portok && TheDevice().mode() == Mode::kAutomatic && AnswersApart() && !NormalMode();
}

// Takes in every byte waiting in the port, one at a time; the 820th byte
// after a request completes a frame.
void Reception()
{
    Device &d = TheDevice();
    const long until = NowMs() + kReceptionMs;
    int taken = 0;
    for (; taken < proto::kMaxBytesPerDrain && (taken == 0 || NowMs() < until) &&
           ReadSerie(d.hSerial, d.Binput2, 1) > 0;
         ++taken) {
        if (DropIfSuperseded())
            continue;
        d.Binput[d.ContadorI] = d.Binput2[0];
        if (d.ContadorI > kLastAdvance)
            continue;
        ++d.ContadorI;
        if (d.ContadorI != proto::kFrameLen)
            continue;
        // A frame in another layout than its request's is not read in
        // either: the device holds the other mode, asked again next.
        const int channels = FrameChannels(d.Binput);
        if (channels == RequestedChannels())
            HandOver(d.Binput, FrameTimebase(d.Binput), RequestedTrigger(), channels);
        else
            ChannelsSeen(channels);
        if (memcmp(&d.Binput[proto::kEndMarkPos], proto::kEndMark, proto::kEndMarkLen) == 0) {
            d.tiempo3 = kRearmAfterEndMark;
            d.tiempo2 = kReceptionAfterEndMark;
        }
    }
    if (taken > 0)
        LinkBytesReceived();
}

// Every request of the acquisition goes out through these, which decide
// once whether its silence counts for the link's rule that a device silent
// for 3 s has gone (LinkRequestSent): our firmware answers every request
// within its wait (a capture that waits for ever is the link's own case);
// the basic device answers its periodic requests, automatic and voltmeter,
// while a single shot may wait for a crossing as long as the signal takes.
void Counted()
{
    if (AnswersApart() || !IsSingleShot(TheDevice().mode()))
        LinkRequestSent();
}

void AskFrame(const char *command, bool pipelined = false)
{
    // The device was found to hold another channel mode than the chosen
    // one: it is told again before the request, which is then the
    // chosen mode's.
    if (ChannelsToSend())
        SendChannels(ChannelsChosen());
    if (pipelined)
        SendPipelinedRequest(command, proto::kFrameLen, SentTrigger());
    else
        SendRequest(command, proto::kFrameLen, SentTrigger());
    TriggerRequestSent();
    Counted();
}

void AskReading()
{
    SendRequest(proto::kVoltmeter, proto::kVoltReplyLen);
    Counted();
}

// ---- A device whose answers are told apart (answers.h) -----------------

// The frame request of the single mode in force; with our firmware the
// mode then waits for a good frame.
void SendSingleRequest()
{
    AskFrame(TheDevice().mode() == Mode::kTriggerDown ? proto::kTriggerDown : proto::kTriggerUp);
    if (AnswersApart())
        S().single_wants = true;
}

bool OfTheSetting(const Answer &a)
{
    return a.paired && a.request.generation == SettingGeneration();
}

void Handle(const Answer &a)
{
    for (int i = 0; i < a.frames_lost_before; ++i)
        CountBadFrame(NowMs());
    if (a.frames_lost_before > 0 && a.what != Answer::kFrame && a.what != Answer::kSpoilt)
        CurrentDeviceListener().OnFrameCounts(CurrentFrameCounts());
    switch (a.what) {
    case Answer::kNone:
    case Answer::kCancelled:
        // A single mode asks again at the pass, once nothing is due.
        return;
    case Answer::kReading:
        if (a.paired && TheDevice().mode() == Mode::kVoltmeter) {
            S().reading = a.reading;
            S().reading_new = true;
        }
        return;
    case Answer::kSpoilt:
        if (a.request.kind != Request::kFrame)
            return;
        CountBadFrame(NowMs());
        CurrentDeviceListener().OnFrameCounts(CurrentFrameCounts());
        // Normal mode asks again at once, as after a frame.
        if (OfTheSetting(a) && TheDevice().mode() == Mode::kAutomatic && TheDevice().tiempo3 > kRearmAfterEndMark)
            TheDevice().tiempo3 = kRearmAfterEndMark;
        return;
    case Answer::kFrame:
        CheckFrame(TheDevice().Binput, NowMs());
        CurrentDeviceListener().OnFrameCounts(CurrentFrameCounts());
        if (!OfTheSetting(a))
            return;
        if (FrameChannels(TheDevice().Binput) != a.request.channels) {
            // A good frame, but not of the mode its request went out
            // under: like an older setting's, it is not drawn, and the
            // device, which holds the other mode, is told again.
            ChannelsSeen(FrameChannels(TheDevice().Binput));
            return;
        }
        memcpy(S().newest, TheDevice().Binput, sizeof S().newest);
        S().newest_tb = FrameTimebase(TheDevice().Binput, a.request.timebase);
        S().newest_trigger = a.request.trigger;
        S().newest_channels = a.request.channels;
        S().newest_generation = a.request.generation;
        S().newest_ready = true;
        if (IsSingleShot(TheDevice().mode()))
            S().single_wants = false;
        if (TheDevice().mode() == Mode::kAutomatic && TheDevice().tiempo3 > kRearmAfterEndMark)
            TheDevice().tiempo3 = kRearmAfterEndMark;
        return;
    }
}

// When the next pipelined request goes out. A frame sent after its capture
// begins once it is sampled: the next request goes out at its first byte,
// so that the device finds it waiting and the bytes arrive while the frame
// is on the line. A streamed frame begins at its crossing and is sampled
// while it comes: the bytes of a request then would arrive between its
// conversions, whose receive interrupts at 2,000,000 baud take most of the
// chip's time and make some conversions late. The next goes out once it is
// whole instead, and comes to a device that has stopped sampling: a frame
// costs the line's way back besides its sampling, less than its wait for
// the next crossing most often.
bool NextRequestDue()
{
    if (DeviceOffered().live)
        return FrameAnswersDue() == 0;
    return FrameAnswersDue() == 1 && AnswerBegun();
}

// Takes in what has arrived, never waiting for more, and hands each whole
// answer on. While pipelined, the first byte of an answer sends the
// request after it, so that the device finds it waiting.
int TakeAnswers()
{
    Device &d = TheDevice();
    const long until = NowMs() + kReceptionMs;
    int taken = 0;
    while (taken < proto::kMaxBytesPerDrain && (taken == 0 || NowMs() < until) &&
           WaitForInput(0) && ReadSerie(d.hSerial, d.Binput2, 1) > 0) {
        ++taken;
        S().answers.clear();
        TakeAnswerByte(static_cast<unsigned char>(d.Binput2[0]), NowMs(), &S().answers);
        for (const Answer &a : S().answers)
            Handle(a);
        if (Pipelining() && Pipelined() && NextRequestDue())
            AskFrame(proto::kTriggerUp, true);
    }
    if (taken == 0) {
        Handle(AnswerPause(NowMs()));
        return 0;
    }
    LinkBytesReceived();
    // Requests still due: a line that goes silent from here is noticed by
    // the link's clock.
    if (AnswersDue() > 0)
        LinkRequestSent();
    S().last_progress = NowMs();
    return taken;
}

// One pass with such a device: every mode reads at every pass, since no
// answer can be mistaken for another's.
void AnswerPass()
{
    if (Pipelining()) {
        if (Pipelined() && NowMs() - S().last_progress >= kPipelineStallMs) {
            // Requests lost on the line: asked afresh.
            ForgetPendingReply();
            ForgetSequence();
        }
        if (!Pipelined() || FrameAnswersDue() == 0) {
            AskFrame(proto::kTriggerUp, true);
            S().last_progress = NowMs();
        }
    }
    TakeAnswers();
    // A single mode waits for a good frame: one whose request was dropped,
    // spoilt or forgotten (a line found again) is asked for once more.
    if (IsSingleShot(TheDevice().mode()) && S().single_wants && FrameAnswersDue() == 0)
        SendSingleRequest();
    if (TheDevice().mode() == Mode::kVoltmeter && TheDevice().tiempo1 < 0) {
        // Shows the answer to the previous request, then asks for the next.
        if (S().reading_new)
            CurrentDeviceListener().OnReading(S().reading);
        S().reading_new = false;
        TheDevice().tiempo1 = TheDevice().xtiempo2;
        AskReading();
    }
    // Normal mode: one request at a time, each waiting for its crossing.
    if (TheDevice().mode() == Mode::kAutomatic && !Pipelining() && TheDevice().tiempo3 < 0 && !TriggerCaptureWaits()) {
        TheDevice().tiempo3 = kRearmReload;
        TriggerBeforeRequest();
        AskFrame(proto::kTriggerUp);
    }
    if (!S().newest_ready)
        return;
    S().newest_ready = false;
    if (S().newest_generation == SettingGeneration())
        HandOver(S().newest, S().newest_tb, S().newest_trigger, S().newest_channels);
}

} // namespace

void ResetAcquisitionState()
{
    S() = AcquisitionState();
}

bool AcquisitionWantsInput()
{
    return !StreamRunning() && Pipelining() && Pipelined() && FrameAnswersDue() == 1;
}

int AcquisitionInput()
{
    return !StreamRunning() && Pipelining() && Pipelined() ? TakeAnswers() : 0;
}

void MiTimer()
{
    CountDown(TheDevice().tiempo1);
    CountDown(TheDevice().tiempo2);
    CountDown(TheDevice().tiempo3);
    // Another mode, or no device, restarts the index for requests of its
    // own (a trigger, the reference test): the last "VOL=" is not answered.
    if (!TheDevice().portok || TheDevice().mode() != Mode::kVoltmeter) {
        S().voltmeter_asked = false;
        S().reading_new = false;
    }
    if (!IsSingleShot(TheDevice().mode()))
        S().single_wants = false;
    // A stream owns the line: its bytes are the stream's step's, and any
    // request would end it.
    if (StreamRunning())
        return;
    // Leaving automatic mode: the frames still due were asked for under it.
    if (Pipelined() && !Pipelining())
        DiscardOutstanding();
    if (TheDevice().portok && AnswersApart()) {
        AnswerPass();
        return;
    }

    // The rest of a superseded reply is taken off the line as it comes,
    // so that its end is known; the current reply's bytes stay for the
    // reception.
    if (TheDevice().portok && Discarding() && DiscardSuperseded() > 0) {
        LinkBytesReceived();
        S().last_progress = NowMs();
    }
    if (TheDevice().portok && TheDevice().tiempo2 < 0) {
        TheDevice().tiempo2 = kReceptionReload;
        Reception();
    }
    if (TheDevice().portok && TheDevice().mode() == Mode::kVoltmeter && TheDevice().tiempo1 < 0) {
        // Shows the reply to the previous request, then asks for the next;
        // without a reply that reached position 15 the readout stays.
        if (S().voltmeter_asked && TheDevice().ContadorI > proto::kVoltPos)
            CurrentDeviceListener().OnReading(TheDevice().Binput[proto::kVoltPos]);
        // A reading that has not come by now is not waited for: what it
        // never sent is not owed by the next one.
        if (S().voltmeter_asked)
            WriteOffReply();
        TheDevice().tiempo1 = TheDevice().xtiempo2;
        AskReading();
        S().voltmeter_asked = true;
    }
    // In normal mode a request waits for its crossing as long as it takes;
    // the next goes out once it is answered.
    if (TheDevice().portok && TheDevice().mode() == Mode::kAutomatic && TheDevice().tiempo3 < 0 && !TriggerCaptureWaits()) {
        TheDevice().tiempo3 = kRearmReload;
        TriggerBeforeRequest();
        AskFrame(proto::kTriggerUp);
    }
}

void ArmTrigger(int mode)
{
    if (TheDevice().mode() == Mode::kAutomatic)
        DelayMs(kLeaveAutoPauseMs);
    TheDevice().MODO = mode;
    // A trigger the user set goes first: it cancels a capture that still
    // waits for its crossing, and this request waits for its own edge.
    TriggerBeforeRequest();
    TriggerCancelledCapture();
    // The rest of the previous request's reply (an automatic frame, a
    // voltmeter reply, the trigger frame being re-armed) is dropped first:
    // the frame read next is this one's.
    SendSingleRequest();
}

void RearmIfCancelled()
{
    if (TriggerCancelledCapture() && IsSingleShot(TheDevice().mode()))
        SendSingleRequest();
}

const char *SendTimebase(int index)
{
    static char command[16];
    if (index < 0)
        index = 0;
    if (index > 5)
        index = 5;
    snprintf(command, sizeof command, "%s%d", proto::kTimebasePrefix, proto::kDivisors[index]);
    PrintSerial(command);
    PrintSerial(proto::kLineEnd);
    TimebaseSent(index);
    return command;
}

void SendChannels(int n)
{
    WriteChannels(n);
    // The frames due were asked for in the old layout; a capture waiting
    // for its crossing was cancelled by the command; P counts the source
    // channel's samples, so the trigger goes again when it changed.
    if (Pipelined())
        DiscardOutstanding();
    TriggerOtherCommandSent();
    TriggerChannelsChanged();
}
