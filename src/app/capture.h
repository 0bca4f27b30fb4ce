// SPDX-License-Identifier: GPL-3.0-or-later
// capture.h - osci-capture: frames or voltmeter readings from the device
// into a file, without a window.
//
// CaptureMain() is the whole program; its entry (app/osci_capture.cpp) only
// calls it. It runs the device code as osci does: the same search
// (ConnectDevice: --port, OSCI_PORTS, the built-in list), the reference
// test, the timebase, and then MiTimer() and LinkStep() once per 15 ms pass
// on the same deadlines (pacing.h). Only the listener differs: frames and
// readings go into the output file instead of onto a screen.
//
// Standard output is kept for the CSV of "--output -": the device code's
// lines (the same as osci's, through the log sink of log.h) and the
// program's own go to standard error, whatever the output is.
//
// Statuses: 0 done; 1 the output's folder cannot be written (known before
// the search), no device, the device lost, a write failed; 2 a wrong
// command line, or --channels 2 to a device that offers one channel (no
// file); 128 + the signal for SIGINT, SIGTERM, SIGHUP or SIGQUIT.
// The whole frames taken before a loss or a signal are kept.
#ifndef OSCI_CAPTURE_H
#define OSCI_CAPTURE_H

int CaptureMain(int argc, char *argv[]);

#endif
