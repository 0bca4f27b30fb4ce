// SPDX-License-Identifier: GPL-3.0-or-later
// discovery.h - finding the device on the candidate ports and measuring its
// 3.3 V reference.
//
// LoadCandidatePorts() fills myport; SearchPort() then runs the
// identification exchange (ProbePort) on each name in order until one
// answers, and test3v3() asks the open port for the reference readings. The
// search says what it is doing through the device listener ("Search
// serial", each port it tries) and its waits end early on the stop check.
// A name the user gave (--port, OSCI_PORTS) that no device file has gets
// the line "No such port <name>"; SearchRefusal() then tells the link which
// candidates another program held or the user may not open, to ask again.
#ifndef OSCI_DISCOVERY_H
#define OSCI_DISCOVERY_H

#include <string>
#include <vector>

#include "port.h"

// Fills myport with this system's candidate names, or with OSCI_PORTS.
void LoadCandidatePorts();
// Ports named on the command line: when not empty, LoadCandidatePorts takes
// them instead of OSCI_PORTS and the built-in names.
void SetCommandLinePorts(const std::vector<std::string> &ports);
// The port that answered in an earlier run (empty: none): tried first, ahead
// of OSCI_PORTS or the built-in names, once. Names given with --port leave
// it out.
void SetRememberedPort(const std::string &port);
int SearchPort(const char *word); // index into myport, or -1
// Why the last SearchPort() could not open candidate i (kBusy,
// kPermissionDenied, kNoSuchPort, ...); kOpenOk for one that opened or was
// not reached.
SerialBackend::OpenError SearchRefusal(int i);
// The identification exchange on MODEMDEVICE: opens it, sends the preamble
// and `word`, listens for a line that begins with "OK". True when the device
// answered; the port is closed again either way.
bool ProbePort(const char *word);
int test3v3();                    // reference count 0..255

// The finer reference that test3v3() read from a device that offered
// "ref10": the mean of its ten-bit readings of the 3.3 V pin in counts of a
// sample, (mean + 0.5) / 4, e.g. 168.875; 0 when the device gave none (a
// basic device, a reply cut short or failing its CRC). Each test3v3() sets
// it afresh; ForgetFineReference() clears it.
double FineReference();
void ForgetFineReference();

#endif
