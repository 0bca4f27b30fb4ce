// process.h - what the program needs from the process it runs in: standard
// descriptors that lead somewhere, no death by SIGPIPE, and a way to be asked
// to end from outside.
//
// SDL_main calls PrepareProcess() first of all, before SDL opens anything.
// From then on SIGTERM, SIGINT, SIGHUP and SIGQUIT only set the quit
// request, after which the port layer sends nothing more; the main loop
// ends when QuitRequested() holds, and the long waits of start-up (the
// device search, the reference test, DelayMs) ask QuitPending() through the
// device's stop check; it also notices a window close waiting in SDL's event
// queue, and they stop early.
#ifndef OSCI_PROCESS_H
#define OSCI_PROCESS_H

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, ignores
// SIGPIPE and routes SIGTERM, SIGINT, SIGHUP and SIGQUIT to RequestQuit().
void PrepareProcess();

void RequestQuit();        // async-signal-safe
bool QuitRequested();      // the request alone; costs nothing
// The request, or a window close (SDL_QUIT) waiting in the event queue. The
// queue is pumped and peeked: every event, the close included, stays queued
// for the main loop.
bool QuitPending();
void ClearQuitRequest();   // for tests

#endif
