// SPDX-License-Identifier: GPL-3.0-or-later
// device.cpp - the device made current.
#include "device.h"

namespace {

Device *g_current = nullptr;

} // namespace

void UseDevice(Device &device)
{
    g_current = &device;
}

Device &TheDevice()
{
    if (g_current == nullptr) {
        // Made on first use, so that a call before UseDevice() (a fuzzer, a
        // bench) finds the power-on state rather than a null device.
        static Device fallback;
        g_current = &fallback;
    }
    return *g_current;
}

DeviceInUse::DeviceInUse(Device &device) : previous_(g_current)
{
    g_current = &device;
}

DeviceInUse::~DeviceInUse()
{
    g_current = previous_;
}
