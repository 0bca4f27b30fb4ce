// SPDX-License-Identifier: GPL-3.0-or-later
// our_device_fixture.h - a test on the fake port against a device that
// answers as our firmware does (osci/2 with crc) on the port "scope": the
// device library from its start state, the test's listener installed, and
// the main loop's passes on the fake clock. The test puts its own device
// model on port.Add("scope") and calls Open() from its SetUp().
#ifndef OSCI_TEST_OUR_DEVICE_FIXTURE_H
#define OSCI_TEST_OUR_DEVICE_FIXTURE_H

#include <gtest/gtest.h>

#include "actions.h"
#include "device_listener.h"
#include "device.h"
#include "fake_port.h"
#include "fresh_device.h"
#include "offers.h"
#include "port.h"

class OurDeviceTest : public ::testing::Test {
protected:
    // Declared first: current from the fixture's start to its very end.
    FreshDevice fresh;

    // `link`: whether each pass runs the link's step too.
    void Open(DeviceListener *listener, bool link)
    {
        link_ = link;
        dev = &port.Add("scope");
        fresh->MODEMDEVICE = "scope";
        ASSERT_EQ(0, IniRs232());
        ResetDeviceState();
        SetDeviceListener(listener);
        SetDeviceOffers(ParseOffers("OK osci/2 baud=1000000 trig crc"));
        fresh->portok = true;
    }
    void TearDown() override
    {
        SetDeviceListener(nullptr);
        CloseRs232();
        ResetDeviceState();
    }
    void Pass() { MainLoopPass(port, link_); }
    void RunFor(long ms)
    {
        const long end = port.now() + ms;
        while (port.now() < end)
            Pass();
    }

    FakePort port;
    FakePort::Device *dev = nullptr;

private:
    bool link_ = true;
};

#endif
