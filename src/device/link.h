// SPDX-License-Identifier: GPL-3.0-or-later
// link.h - the device's life above the port and the search: connecting at
// start-up, noticing that the device has gone, and taking it up again when
// it comes back or is plugged in late.
//
// ConnectDevice() runs once, at start-up, where the search belongs. LinkStep()
// runs once per main-loop pass, right after MiTimer(); it never blocks except
// for the identification exchange of a path it decides to try (about 3.6 s,
// as at start-up, and at most once per 10 s for a path that did not answer).
// All time is the port layer's NowMs(), so the fake port's clock drives it.
// The acquisition step tells it when a periodic request goes out and when
// bytes come in, for the rule that a device silent for 3 s has gone; only
// bytes show that the line hears, never a request. A re-arm's cancel of a
// capture that waits (trigger.h) is answered by our firmware at once: its
// silence on a fast line has the line tried at 115200 at once.
#ifndef OSCI_LINK_H
#define OSCI_LINK_H

// Start-up: search the candidate ports, open the device's, measure the
// reference and send the first timebase. The listener hears kFound with the
// port's name, or kNotFound when none answers.
void ConnectDevice();

// One main-loop pass of the link: loss detection while connected, and the
// once-a-second look for the device while not.
void LinkStep();

// From the acquisition step, which decides it for every request in one
// place: a request whose silence counts went out (every request to our
// firmware, which answers each within its wait; the basic device's
// automatic and voltmeter requests, not its single shots, which may wait
// for a crossing as long as the signal takes); bytes were received.
void LinkRequestSent();
// Its bookkeeping as at start (tests, a new run).
void ResetLinkState();
void LinkBytesReceived();

#endif
