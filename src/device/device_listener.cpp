// SPDX-License-Identifier: GPL-3.0-or-later
// device_listener.cpp - the installed listener, or one that drops all.
#include "device_listener.h"

namespace {

DeviceListener g_nobody;
DeviceListener *g_listener = nullptr;

} // namespace

void SetDeviceListener(DeviceListener *l)
{
    g_listener = l;
}

DeviceListener &CurrentDeviceListener()
{
    return g_listener != nullptr ? *g_listener : g_nobody;
}
