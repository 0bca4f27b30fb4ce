// SPDX-License-Identifier: GPL-3.0-or-later
// process.h - what both programs need from the process they run in:
// standard descriptors that lead somewhere, no death by SIGPIPE, and a way
// to be asked to end from outside. Needs no SDL: osci-capture uses it too.
//
// osci calls PrepareProcess() first of all, before SDL opens anything (SDL
// then keeps these handlers instead of its own). osci-capture calls
// FillStandardDescriptors() first and CatchQuitSignals() once its command
// line is read. From then on SIGTERM, SIGINT, SIGHUP and SIGQUIT only set
// the quit request, after which the port layer sends nothing more; the
// programs' loops end when QuitRequested() holds, and the device's long
// waits ask it through the device's stop check and stop early.
#ifndef OSCI_PROCESS_H
#define OSCI_PROCESS_H

#include <string>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed.
void FillStandardDescriptors();
// Ignores SIGPIPE and routes SIGTERM, SIGINT, SIGHUP and SIGQUIT to the
// quit request.
void CatchQuitSignals();
// Both of the above.
void PrepareProcess();

void RequestQuit();        // async-signal-safe
bool QuitRequested();      // a signal or RequestQuit(); costs nothing
// The first of the four signals that came, or 0 (none came, or the request
// was RequestQuit()'s alone).
int QuitSignal();
void ClearQuitRequest();   // for tests

// Writes the whole of `text` to `fd`, going on after EINTR and short
// writes; false when a write fails (errno says why) or writes nothing.
bool WriteAll(int fd, const std::string &text);

#endif
