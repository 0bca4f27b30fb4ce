// SPDX-License-Identifier: GPL-3.0-or-later
// line_speed.h - the line's rate with a device that offers faster ones:
// the switch after start-up, its fallbacks to 115200, the recovery of a fast
// line gone silent, and the way back to 115200 before the port is closed.
//
// The device code calls, in this order on each connection:
//   CheckPortRates()     right after the port opens, before anything is
//                        sent: which offered rates the port itself can take;
//   NegotiateLineRate()  after the start-up commands (TEST=, the timebase):
//                        BAUD=R at 115200, the switch, OSCI= at R; on any
//                        failure back to 115200, checked with OSCI= there,
//                        and the next rate down tried once; then LIVE=1
//                        to a device that offered "live";
//   RecoverSilentLine()  when a fast line owes a reply and stays silent;
//   LeaveFastRate()      before the port closes.
// A device that did not say "osci/2" (or any device with the basic
// conversation forced) gets none of these bytes: each call is then a no-op.
// Each prints its diagnostic lines through the log sink (log.h); the rate
// in use is named once per negotiation ("Line at 1000000 baud").
#ifndef OSCI_LINE_SPEED_H
#define OSCI_LINE_SPEED_H

void CheckPortRates();
void NegotiateLineRate();
// Whether the open port runs faster than the basic 115200.
bool LineIsFast();
// Back to 115200 and OSCI= there; when the device answers, the rate is
// negotiated again and true returned. False: it did not answer.
bool RecoverSilentLine();
// With the line at a fast rate: BAUD=115200, so that a board which does not
// reset when its port opens answers at 115200 next time. Sent even when the
// program has been asked to end; waits at most half a second for its answer.
void LeaveFastRate();
// What the line's rate keeps between calls, as at start.
void ResetLineSpeedState();
// A ceiling the user sets on the rates asked for (an adapter known to fail
// faster ones, a stream measured at a given rate); 0, the default, is none.
// A setting, not bookkeeping: ResetLineSpeedState() keeps it.
void SetLineRateCeiling(long baud);

#endif
