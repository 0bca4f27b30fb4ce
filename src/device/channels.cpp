// SPDX-License-Identifier: GPL-3.0-or-later
// channels.cpp - the channel mode chosen and the one the device holds.
#include "channels.h"

#include <cstdio>

#include "device.h"
#include "offers.h"
#include "port.h"
#include "protocol.h"

namespace {

// This module's part of the device made current (device.h).
ChannelsState &S() { return TheDevice().channels; }

} // namespace

bool ChannelsOffered()
{
    return DeviceOffered().channels;
}

bool ChooseChannels(int n)
{
    if (n != proto::kChannelsOne && n != proto::kChannelsTwo)
        return false;
    S().chosen = n;
    return true;
}

int ChannelsChosen()
{
    return S().chosen;
}

int ChannelsHeld()
{
    // A device without the offer has frames of A0 alone, whatever was sent
    // to an earlier one.
    return ChannelsOffered() ? S().held : proto::kChannelsOne;
}

bool ChannelsToSend()
{
    return ChannelsOffered() && TheDevice().portok && TheDevice().hSerial != nullptr && S().held != S().chosen;
}

void WriteChannels(int n)
{
    char cmd[16];
    snprintf(cmd, sizeof cmd, "%s%d%s", proto::kChannelsPrefix, n, proto::kLineEnd);
    PrintSerial(cmd);
    S().held = n;
}

void ChannelsSeen(int channels)
{
    S().held = channels;
}

void ChannelsDeviceAttached()
{
    S().held = proto::kChannelsOne;
    if (ChannelsToSend())
        WriteChannels(S().chosen);
}

void ResetChannelsState()
{
    S() = ChannelsState();
}
