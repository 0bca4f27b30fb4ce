// SPDX-License-Identifier: GPL-3.0-or-later
#include "host_reader.h"

#include "actions.h"
#include "device.h"
#include "port.h"

// Polls the current device's port one byte at a time against a steady-clock deadline, and brackets
// each test with a closed port on the real back end.
long MsSince(Clock::time_point t0)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

std::string ReadHost(size_t n, int timeout_ms)
{
    std::string out;
    auto t0 = Clock::now();
    // The deadline is checked only between reads; running out returns the bytes so far.
    while (out.size() < n && MsSince(t0) < timeout_ms) {
        int r = ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1);
        if (r == 1)
            out += static_cast<char>(TheDevice().Binput2[0]);
        else if (r == -1)
            break;
    }
    return out;
}

void RealPortTest::SetUp()
{
    SetSerialBackend(nullptr);
    CloseRs232();
    ResetDeviceState();
}

void RealPortTest::TearDown()
{
    CloseRs232();
    SetSerialBackend(nullptr);
    TheDevice().MODEMDEVICE = nullptr;
}
