// SPDX-License-Identifier: GPL-3.0-or-later
// fresh_device.h - a device at its power-on state, current for as long as
// the holder lives: a fixture member, so that each test sets the members it
// needs on its own object and leaves nothing behind for the next.
//
//   struct MyTest : ::testing::Test { FreshDevice fresh; };
//   TEST_F(MyTest, ...) { fresh->MODO = kModeTriggerUp; ... }
#ifndef OSCI_TEST_FRESH_DEVICE_H
#define OSCI_TEST_FRESH_DEVICE_H

#include "device.h"

struct FreshDevice {
    Device device;
    DeviceInUse in_use{device};
    Device *operator->() { return &device; }
    Device &operator*() { return device; }
};

#endif
