// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel_fixture.h"

#include "device.h"
#include "objetos.h"
#include "offers.h"
#include "panel.h"
#include "port.h"

// Stacks the panel on the screen fixture and a fake port, each step relying on earlier ones.
void PanelTest::SetUp()
{
    // Resets the device state, so it must precede the offers set next.
    ScreenTest::SetUp();
    if (offers_ != nullptr)
        SetDeviceOffers(ParseOffers(offers_));
    CreateWidgets();
    dev = &port.Add("scope");
    fresh->MODEMDEVICE = "scope";
    ASSERT_EQ(0, IniRs232());
    if (offers_ != nullptr)
        fresh->portok = true;
    fresh->V33 = 168;
    InitPanelValues();
    dev->written.clear();
    dev->writes.clear();
}

void PanelTest::TearDown()
{
    CloseRs232();
}
