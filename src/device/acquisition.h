// acquisition.h - the periodic acquisition step: requests and replies.
//
// MiTimer() runs once per main-loop pass (about 15 ms). It drains the port
// every few passes; the 820th byte after a request completes a frame, whose
// 800 samples go to the device listener's OnFrame() (and into DatosPan). In
// voltmeter mode it hands the reply to the previous "VOL=" to OnReading()
// and asks for the next one; in automatic mode it asks for the next frame
// when its countdown runs out. The trigger modes' requests come from the
// panel. State lives in device_state.h.
#ifndef OSCI_ACQUISITION_H
#define OSCI_ACQUISITION_H

void MiTimer();                   // one main-loop pass of the cycle

#endif
