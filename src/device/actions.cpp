// SPDX-License-Identifier: GPL-3.0-or-later
// actions.cpp - the front ends' actions on the device: each one the
// commands it needs, in the order the conversation wants them.
#include "actions.h"

#include <cstdio>
#include <cstring>

#include "acquisition.h"
#include "channels.h"
#include "device.h"
#include "discovery.h"
#include "frame_check.h"
#include "line_speed.h"
#include "link.h"
#include "log.h"
#include "offers.h"
#include "pending_reply.h"
#include "port.h"
#include "protocol.h"
#include "stream.h"
#include "trigger.h"

void EnterMode(int mode)
{
    if (IsSingleShot(mode)) {
        ArmTrigger(mode);
        return;
    }
    TheDevice().MODO = mode;
    TriggerModeChanged();
    // A capture the trigger cancelled is not asked again: the mode has
    // requests of its own.
    TriggerCancelledCapture();
}

void SelectMode(int mode)
{
    TheDevice().MODO = mode;
}

void Rearm()
{
    if (IsSingleShot(TheDevice().mode()))
        ArmTrigger(TheDevice().MODO);
}

const char *SetTimebase(int index)
{
    const char *command = SendTimebase(index);
    // The command cancels a capture waiting for its crossing; a single mode
    // with a trigger the user set stays armed at the new timebase.
    TriggerOtherCommandSent();
    if (TriggerEngaged())
        RearmIfCancelled();
    else
        TriggerCancelledCapture();
    return command;
}

void SetTrigger(int level, int index)
{
    SetTriggerPoint(level, index);
    RearmIfCancelled();
}

void SetTrigger(int level, int index, int wait_ms)
{
    SetTriggerWait(wait_ms);
    SetTrigger(level, index);
}

void DragTrigger(int level, int index, long min_gap_ms)
{
    DragTriggerPoint(level, index, min_gap_ms);
    RearmIfCancelled();
}

void EndTriggerDrag()
{
    TriggerDragEnd();
    RearmIfCancelled();
}

void RestoreTrigger()
{
    ResetTriggerPoint();
    RearmIfCancelled();
}

void SwitchNormalMode(bool on)
{
    SetNormalMode(on);
    RearmIfCancelled();
}

void SetVoltmeterPeriod(int passes)
{
    TheDevice().xtiempo2 = passes;
}

bool SetChannels(int n)
{
    if (!ChannelsOffered() || !ChooseChannels(n))
        return false;
    // What the device holds already is not sent again: a capture that asks
    // for A0 alone sends nothing new.
    if (!ChannelsToSend())
        return true;
    SendChannels(n);
    RearmIfCancelled();
    return true;
}

void SayWhyNoSecondChannel()
{
    if (!TheDevice().portok)
        LogMessage(LogLevel::Warning, "No device: the second channel (A2) needs one that offers it\n");
    else if (BasicConversation())
        LogMessage(LogLevel::Warning,
                   "In the basic conversation the device offers no second channel (A2)\n");
    else
        LogMessage(LogLevel::Warning, "The device offers no second channel (A2)\n");
}

bool SetTriggerSource(int input)
{
    if (!ChooseTriggerSource(input))
        return false;
    RearmIfCancelled();
    return true;
}

void ResetDeviceState()
{
    Device &d = TheDevice();
    Device fresh;
    // The port stays as it is: a handle open, its settings and its name,
    // and the candidates that the name may point into.
    fresh.hSerial = d.hSerial;
    fresh.dcbSerialParams = d.dcbSerialParams;
    fresh.time_out = d.time_out;
    fresh.MODEMDEVICE = d.MODEMDEVICE;
    for (int i = 0; i < 16; ++i)
        fresh.myport[i] = d.myport[i];
    // The rate that start-up sets before any port is opened.
    fresh.MiBAUDIOS = 115200;
    d = fresh;
}

DeviceView CurrentDevice()
{
    DeviceView v;
    v.connected = TheDevice().portok;
    v.port = TheDevice().portok ? TheDevice().MODEMDEVICE : nullptr;
    v.mode = TheDevice().MODO;
    v.reference = TheDevice().V33;
    v.voltmeter_period = TheDevice().xtiempo2;
    v.two_channels = ChannelsOffered();
    v.channels = v.two_channels ? ChannelsChosen() : 1;
    const Timebase tb = TimebaseInForce();
    v.divisor = tb.divisor;
    v.rate_sps = tb.rate_sps;
    return v;
}

TriggerView CurrentTrigger()
{
    TriggerView v;
    v.settable = TriggerSettable();
    v.point_set = TriggerPointSet();
    v.normal = NormalMode();
    v.waiting = TriggerCaptureWaits();
    v.level = TriggerLevel();
    v.index = TriggerIndex();
    v.source = TriggerSource();
    return v;
}

const char *ModeName(int mode)
{
    switch (mode) {
    case kModeVoltmeter: return "voltmeter";
    case kModeAutomatic: return "automatic";
    case kModeTriggerUp: return "trigger-up";
    case kModeTriggerDown: return "trigger-down";
    }
    return "unknown";
}

int ReferenceCount()
{
    if (TheDevice().V33 >= 1)
        return TheDevice().V33;
    if (!TheDevice().nominal_reference_said && TheDevice().portok) {
        TheDevice().nominal_reference_said = true;
        LogPrintf("Reference reading %d from the device: scaling by the nominal count %d\n",
                  static_cast<int>(TheDevice().V33), proto::kNominalReference);
    }
    return proto::kNominalReference;
}

VoltScale ReferenceScale()
{
    // Half a count: the mean of a sample's input above the floor it reads.
    const double kFloorOffset = 0.5;
    const double fine = FineReference();
    if (TheDevice().portok && fine > 0 && DeviceOffered().ref10)
        return VoltScale(fine, kFloorOffset);
    return VoltScale(ReferenceCount());
}
