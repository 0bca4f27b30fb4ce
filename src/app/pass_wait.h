// SPDX-License-Identifier: GPL-3.0-or-later
// pass_wait.h - the wait between two passes of the main loop, shared by osci
// and osci-capture.
//
// WaitForPass(deadline) returns at the deadline (pacing.h). While the
// acquisition wants the bytes of a reply as they come (pipelined frames on a
// fast line), it waits on the port instead of sleeping and hands over what
// arrives, so that the next request goes out as soon as a frame is whole
// rather than at the next pass.
#ifndef OSCI_PASS_WAIT_H
#define OSCI_PASS_WAIT_H

#include <cstdint>

void WaitForPass(int64_t deadline_us);

#endif
