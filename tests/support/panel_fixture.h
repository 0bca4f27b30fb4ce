// SPDX-License-Identifier: GPL-3.0-or-later
// panel_fixture.h - the control panel in-process, on the dummy screen, over
// a device on the fake port, as start-up leaves them.
//
// Derive a test's fixture from PanelTest: its SetUp() builds the widgets,
// opens the fake port's device "scope" (`dev`, whose written bytes and
// writes it then clears), takes the reference 168 and sets the panel's
// start values; TearDown() closes the port. A fixture that passes the
// identification line's offers (PanelTest("OK osci/2 trig crc")) gets a
// device of ours that the search found (portok), with those offers in force
// before the panel is built; without them it is the basic device, not
// marked found.
#ifndef OSCI_TEST_PANEL_FIXTURE_H
#define OSCI_TEST_PANEL_FIXTURE_H

#include "fake_port.h"
#include "fresh_device.h"
#include "screen_fixture.h"

class PanelTest : public ScreenTest {
protected:
    explicit PanelTest(const char *offers = nullptr) : offers_(offers) {}
    void SetUp() override;
    void TearDown() override;

    // The device at its power-on state, current for the test.
    FreshDevice fresh;
    FakePort port;
    FakePort::Device *dev = nullptr;

private:
    const char *offers_;
};

#endif
