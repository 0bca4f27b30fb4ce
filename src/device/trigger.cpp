// SPDX-License-Identifier: GPL-3.0-or-later
// trigger.cpp - the user's trigger and its TRIG= commands.
#include "trigger.h"

#include <cstdio>

#include "answers.h"
#include "channels.h"
#include "device.h"
#include "offers.h"
#include "pending_reply.h"
#include "port.h"
#include "protocol.h"

namespace {

TriggerSetting PowerOn()
{
    TriggerSetting t;
    t.level = proto::kTriggerLevelPowerOn;
    t.index = proto::kTriggerIndexPowerOn;
    t.wait_ms = proto::kTriggerWaitPowerOnMs;
    return t;
}

// This module's part of the device made current (device.h).
TriggerState &S() { return TheDevice().trigger; }

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

bool CanSend()
{
    return TriggerSettable() && TheDevice().portok && TheDevice().hSerial != nullptr;
}

// Whether the device must hold a setting of the user's: a point, normal
// mode, or A2 watched.
bool Held()
{
    return TriggerEngaged() || S().source != proto::kTriggerSourceA0;
}

// A capture that waited for its crossing was cancelled by the command just
// sent. The device sends nothing for it, so it is no longer owed, unless
// its frame had begun: then some of it has been counted or is waiting in
// the port, and it is owed as before.
void CaptureCancelled()
{
    if (AnswersApart()) {
        // The device answers each request it drops with a notice, and one
        // whose crossing had come with its frame: either way the frames
        // due are the old setting's, and are not handed out.
        if (FrameAnswersDue() == 0)
            return;
        NewSetting();
        S().cancelled = true;
        S().notice_owed_since = NowMs();
        if (TheDevice().mode() == Mode::kAutomatic && TheDevice().tiempo3 > 0)
            TheDevice().tiempo3 = 0;
        return;
    }
    if (!S().outstanding || TheDevice().mode() == Mode::kVoltmeter || TheDevice().ContadorI >= proto::kFrameLen)
        return;
    S().outstanding = false;
    if (Discarding() || TheDevice().ContadorI != 0)
        return;
    if (ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1) > 0) {
        TheDevice().Binput[TheDevice().ContadorI++] = TheDevice().Binput2[0];
        return;
    }
    ForgetPendingReply();
    S().cancelled = true;
    // Automatic mode asks again at the next pass instead of a period later.
    if (TheDevice().mode() == Mode::kAutomatic && TheDevice().tiempo3 > 0)
        TheDevice().tiempo3 = 0;
}

void Write(const TriggerSetting &t)
{
    // The source only when it is A2: three fields mean A0, and so a device
    // that never watches A2 hears the TRIG= it always did.
    char source[8] = "";
    if (t.source != proto::kTriggerSourceA0)
        snprintf(source, sizeof source, ",%d", t.source);
    char cmd[48];
    snprintf(cmd, sizeof cmd, "%s%d,%d,%d%s%s", proto::kTriggerSetPrefix, t.level, t.index,
             t.wait_ms, source, proto::kLineEnd);
    PrintSerial(cmd);
}

void Send(const TriggerSetting &t)
{
    if (!CanSend())
        return;
    Write(t);
    S().sent = t;
    S().last_send_ms = NowMs();
    S().drag_unsent = false;
    CaptureCancelled();
}

// The wanted setting, when it differs from the device's or a waiting
// capture has to be cancelled.
void SendIfNeeded()
{
    const bool waits = TriggerCaptureWaits();
    if (!Held() && !waits)
        return;
    const TriggerSetting want = WantedTrigger();
    if (want != S().sent || waits)
        Send(want);
}

} // namespace

bool TriggerSettable()
{
    return DeviceOffered().trig;
}

bool TriggerEngaged()
{
    return S().point_set || S().normal;
}

bool TriggerPointSet()
{
    return S().point_set;
}

int TriggerLevel()
{
    return S().level;
}

int TriggerIndex()
{
    return S().index;
}

void SetTriggerPoint(int level, int index)
{
    S().level = Clamp(level, 0, proto::kTriggerLevelMax);
    S().index = Clamp(index, 0, proto::kTriggerIndexMax);
    S().point_set = true;
    SendIfNeeded();
}

void DragTriggerPoint(int level, int index, long min_gap_ms)
{
    S().level = Clamp(level, 0, proto::kTriggerLevelMax);
    S().index = Clamp(index, 0, proto::kTriggerIndexMax);
    S().point_set = true;
    if (NowMs() - S().last_send_ms >= min_gap_ms)
        SendIfNeeded();
    else
        S().drag_unsent = WantedTrigger() != S().sent;
}

void TriggerDragEnd()
{
    if (S().drag_unsent)
        SendIfNeeded();
    S().drag_unsent = false;
}

void ResetTriggerPoint()
{
    S().level = proto::kTriggerLevelPowerOn;
    S().index = proto::kTriggerIndexPowerOn;
    S().point_set = false;
    const TriggerSetting want = WantedTrigger();
    if (want != S().sent)
        Send(want);
}

void SetTriggerWait(int wait_ms)
{
    S().wait_ms = wait_ms < 0 ? -1 : Clamp(wait_ms, 0, proto::kTriggerWaitMaxMs);
}

void SetNormalMode(bool on)
{
    S().normal = on;
    const TriggerSetting want = WantedTrigger();
    if (want != S().sent)
        Send(want);
}

bool NormalMode()
{
    return S().normal;
}

TriggerSetting WantedTrigger()
{
    TriggerSetting t = PowerOn();
    t.level = S().level;
    // The point is a time position of a frame of A0 alone; in a frame of
    // two channels sample k of each sits where position 2k would.
    t.index = ChannelsHeld() == proto::kChannelsTwo ? S().index / 2 : S().index;
    if (ChannelsOffered())
        t.source = S().source;
    if (TriggerEngaged() && (IsSingleShot(TheDevice().mode()) || (TheDevice().mode() == Mode::kAutomatic && S().normal)))
        t.wait_ms = 0;
    if (TriggerEngaged() && S().wait_ms >= 0)
        t.wait_ms = S().wait_ms;
    return t;
}

TriggerSetting SentTrigger()
{
    return S().sent;
}

void TriggerBeforeRequest()
{
    SendIfNeeded();
}

void TriggerModeChanged()
{
    SendIfNeeded();
}

void TriggerRequestSent()
{
    S().outstanding = CanSend();
    S().cancelled = false;
}

void TriggerOtherCommandSent()
{
    if (CanSend())
        CaptureCancelled();
}

bool TriggerCancelledCapture()
{
    const bool c = S().cancelled;
    S().cancelled = false;
    return c;
}

void TriggerDeviceAttached()
{
    // Whatever the device held went with it; a device back from a reset
    // holds the power-on setting.
    S().outstanding = false;
    S().cancelled = false;
    S().notice_owed_since = -1;
    S().sent = PowerOn();
    if (Held() && CanSend())
        Send(WantedTrigger());
}

bool ChooseTriggerSource(int input)
{
    if (!ChannelsOffered() || !TriggerSettable() ||
        (input != proto::kTriggerSourceA0 && input != proto::kTriggerSourceA2))
        return false;
    S().source = input;
    const TriggerSetting want = WantedTrigger();
    if (want != S().sent)
        Send(want);
    return true;
}

int TriggerSource()
{
    return S().source;
}

void TriggerChannelsChanged()
{
    const TriggerSetting want = WantedTrigger();
    if (Held() && want != S().sent)
        Send(want);
}

void ProveWaitingCapture()
{
    // The same setting: the capture answered by the notice is the same
    // request again, so nothing of it is of an older setting.
    if (CanSend())
        Write(S().sent);
}

long TriggerNoticeOwedSince()
{
    return S().notice_owed_since;
}

void TriggerNoticeSettled()
{
    S().notice_owed_since = -1;
}

bool TriggerCaptureWaits()
{
    if (AnswersApart())
        return TheDevice().portok && TheDevice().mode() != Mode::kVoltmeter && FrameAnswerWaitsForEver();
    return S().outstanding && S().sent.wait_ms == 0 && TheDevice().portok && TheDevice().mode() != Mode::kVoltmeter &&
           TheDevice().ContadorI < proto::kFrameLen;
}

void ResetTriggerState()
{
    S() = TriggerState();
}
