// SPDX-License-Identifier: GPL-3.0-or-later
// device.cpp - the device made current.
#include "device.h"

namespace {

Device *g_current = nullptr;

Device &Fallback()
{
    static Device fallback;
    g_current = &fallback;
    return fallback;
}

} // namespace

void UseDevice(Device &device)
{
    g_current = &device;
}

Device &TheDevice()
{
    // A call before UseDevice() (a fuzzer, a bench) finds the power-on
    // state rather than a null device. Called for nearly every byte
    // taken in: no guard of a local static on its way.
    return g_current != nullptr ? *g_current : Fallback();
}

DeviceInUse::DeviceInUse(Device &device) : previous_(g_current)
{
    g_current = &device;
}

DeviceInUse::~DeviceInUse()
{
    g_current = previous_;
}
