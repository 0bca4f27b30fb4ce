// SPDX-License-Identifier: GPL-3.0-or-later
// wiring.h - the device's listener of the program with a window: what the
// device hands out goes to the screen.
//
// WireDeviceToScreen() installs it, and makes the quit request, or a window
// close or an Escape key waiting in SDL's queue, the device's stop check;
// SDL_main calls it before the device search (the tests that drive the
// device with the screen do too). Safe to call again.
//   frame               the trace is drawn (Representar(0))
//   frame counts        kept for the measurement line (readout.h)
//   voltmeter reading   the level and the readout (RepresentarVol)
//   status text         shown in the status field at once
//   found / not found   the status field's text, drawn with the panel
//   probing, back       the port's name in the status field at once; a
//                       device back gets the panel's timebase
//   lost                "No Osci" at once
#ifndef OSCI_WIRING_H
#define OSCI_WIRING_H

void WireDeviceToScreen();

#endif
