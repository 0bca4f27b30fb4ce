// SPDX-License-Identifier: GPL-3.0-or-later
// channels.cpp - the channel mode chosen and the one the device holds.
#include "channels.h"

#include <cstdio>

#include "device_state.h"
#include "offers.h"
#include "port.h"
#include "protocol.h"

namespace {

// The mode chosen and held; ResetChannelsState() puts back a fresh one.
struct ChannelsState {
    int chosen = proto::kChannelsOne;
    int held = proto::kChannelsOne; // the device's power-on mode
};
ChannelsState g;

} // namespace

bool ChannelsOffered()
{
    return DeviceOffered().channels;
}

bool ChooseChannels(int n)
{
    if (n != proto::kChannelsOne && n != proto::kChannelsTwo)
        return false;
    g.chosen = n;
    return true;
}

int ChannelsChosen()
{
    return g.chosen;
}

int ChannelsHeld()
{
    // A device without the offer has frames of A0 alone, whatever was sent
    // to an earlier one.
    return ChannelsOffered() ? g.held : proto::kChannelsOne;
}

bool ChannelsToSend()
{
    return ChannelsOffered() && portok && hSerial != nullptr && g.held != g.chosen;
}

void WriteChannels(int n)
{
    char cmd[16];
    snprintf(cmd, sizeof cmd, "%s%d%s", proto::kChannelsPrefix, n, proto::kLineEnd);
    PrintSerial(cmd);
    g.held = n;
}

void ChannelsSeen(int channels)
{
    g.held = channels;
}

void ChannelsDeviceAttached()
{
    g.held = proto::kChannelsOne;
    if (ChannelsToSend())
        WriteChannels(g.chosen);
}

void ResetChannelsState()
{
    g = ChannelsState();
}
