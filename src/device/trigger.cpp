// SPDX-License-Identifier: GPL-3.0-or-later
// trigger.cpp - the user's trigger and its TRIG= commands.
#include "trigger.h"

#include <cstdio>

#include "answers.h"
#include "channels.h"
#include "device_state.h"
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

// The trigger's whole state; ResetTriggerState() puts back a fresh one.
struct TriggerState {
    int level = proto::kTriggerLevelPowerOn;
    int index = proto::kTriggerIndexPowerOn;
    bool point_set = false;
    bool normal = false;
    int wait_ms = -1; // below 0: the mode's
    int source = proto::kTriggerSourceA0;
    TriggerSetting sent = PowerOn();
    // A frame request went out to a device that offered "trig" and its frame
    // has not all come; whether a command now cancels it.
    bool outstanding = false;
    bool cancelled = false;
    // When a command cancelled a capture of a device that answers each
    // request (below 0: none owed since): its notice, or the frame whose
    // crossing had come, is the proof that the line still hears.
    long notice_owed_since = -1;
    // A dragged point not sent yet, and when the last TRIG= went out.
    bool drag_unsent = false;
    long last_send_ms = -1000000;
};
TriggerState g;

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

bool CanSend()
{
    return TriggerSettable() && portok && hSerial != nullptr;
}

// Whether the device must hold a setting of the user's: a point, normal
// mode, or A2 watched.
bool Held()
{
    return TriggerEngaged() || g.source != proto::kTriggerSourceA0;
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
        g.cancelled = true;
        g.notice_owed_since = NowMs();
        if (MODO == 1 && tiempo3 > 0)
            tiempo3 = 0;
        return;
    }
    if (!g.outstanding || MODO == 0 || ContadorI >= proto::kFrameLen)
        return;
    g.outstanding = false;
    if (Discarding() || ContadorI != 0)
        return;
    if (ReadSerie(hSerial, Binput2, 1) > 0) {
        Binput[ContadorI++] = Binput2[0];
        return;
    }
    ForgetPendingReply();
    g.cancelled = true;
    // Automatic mode asks again at the next pass instead of a period later.
    if (MODO == 1 && tiempo3 > 0)
        tiempo3 = 0;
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
    g.sent = t;
    g.last_send_ms = NowMs();
    g.drag_unsent = false;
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
    if (want != g.sent || waits)
        Send(want);
}

} // namespace

bool TriggerSettable()
{
    return DeviceOffered().trig;
}

bool TriggerEngaged()
{
    return g.point_set || g.normal;
}

bool TriggerPointSet()
{
    return g.point_set;
}

int TriggerLevel()
{
    return g.level;
}

int TriggerIndex()
{
    return g.index;
}

void SetTriggerPoint(int level, int index)
{
    g.level = Clamp(level, 0, proto::kTriggerLevelMax);
    g.index = Clamp(index, 0, proto::kTriggerIndexMax);
    g.point_set = true;
    SendIfNeeded();
}

void DragTriggerPoint(int level, int index, long min_gap_ms)
{
    g.level = Clamp(level, 0, proto::kTriggerLevelMax);
    g.index = Clamp(index, 0, proto::kTriggerIndexMax);
    g.point_set = true;
    if (NowMs() - g.last_send_ms >= min_gap_ms)
        SendIfNeeded();
    else
        g.drag_unsent = WantedTrigger() != g.sent;
}

void TriggerDragEnd()
{
    if (g.drag_unsent)
        SendIfNeeded();
    g.drag_unsent = false;
}

void ResetTriggerPoint()
{
    g.level = proto::kTriggerLevelPowerOn;
    g.index = proto::kTriggerIndexPowerOn;
    g.point_set = false;
    const TriggerSetting want = WantedTrigger();
    if (want != g.sent)
        Send(want);
}

void SetTriggerWait(int wait_ms)
{
    g.wait_ms = wait_ms < 0 ? -1 : Clamp(wait_ms, 0, proto::kTriggerWaitMaxMs);
}

void SetNormalMode(bool on)
{
    g.normal = on;
    const TriggerSetting want = WantedTrigger();
    if (want != g.sent)
        Send(want);
}

bool NormalMode()
{
    return g.normal;
}

TriggerSetting WantedTrigger()
{
    TriggerSetting t = PowerOn();
    t.level = g.level;
    // The point is a time position of a frame of A0 alone; in a frame of
    // two channels sample k of each sits where position 2k would.
    t.index = ChannelsHeld() == proto::kChannelsTwo ? g.index / 2 : g.index;
    if (ChannelsOffered())
        t.source = g.source;
    if (TriggerEngaged() && (MODO == 2 || MODO == 3 || (MODO == 1 && g.normal)))
        t.wait_ms = 0;
    if (TriggerEngaged() && g.wait_ms >= 0)
        t.wait_ms = g.wait_ms;
    return t;
}

TriggerSetting SentTrigger()
{
    return g.sent;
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
    g.outstanding = CanSend();
    g.cancelled = false;
}

void TriggerOtherCommandSent()
{
    if (CanSend())
        CaptureCancelled();
}

bool TriggerCancelledCapture()
{
    const bool c = g.cancelled;
    g.cancelled = false;
    return c;
}

void TriggerDeviceAttached()
{
    // Whatever the device held went with it; a device back from a reset
    // holds the power-on setting.
    g.outstanding = false;
    g.cancelled = false;
    g.notice_owed_since = -1;
    g.sent = PowerOn();
    if (Held() && CanSend())
        Send(WantedTrigger());
}

bool ChooseTriggerSource(int input)
{
    if (!ChannelsOffered() || !TriggerSettable() ||
        (input != proto::kTriggerSourceA0 && input != proto::kTriggerSourceA2))
        return false;
    g.source = input;
    const TriggerSetting want = WantedTrigger();
    if (want != g.sent)
        Send(want);
    return true;
}

int TriggerSource()
{
    return g.source;
}

void TriggerChannelsChanged()
{
    const TriggerSetting want = WantedTrigger();
    if (Held() && want != g.sent)
        Send(want);
}

void ProveWaitingCapture()
{
    // The same setting: the capture answered by the notice is the same
    // request again, so nothing of it is of an older setting.
    if (CanSend())
        Write(g.sent);
}

long TriggerNoticeOwedSince()
{
    return g.notice_owed_since;
}

void TriggerNoticeSettled()
{
    g.notice_owed_since = -1;
}

bool TriggerCaptureWaits()
{
    if (AnswersApart())
        return portok && MODO != 0 && FrameAnswerWaitsForEver();
    return g.outstanding && g.sent.wait_ms == 0 && portok && MODO != 0 &&
           ContadorI < proto::kFrameLen;
}

void ResetTriggerState()
{
    g = TriggerState();
}
