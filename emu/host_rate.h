// SPDX-License-Identifier: GPL-3.0-or-later
// host_rate.h - the rate the host has set on its end of the pseudo-terminal.
//
// HostBaud(master) reads it through the master side (on Linux the master's
// termios calls act on the slave, which the host configures), as a number:
// the kernel keeps one for every speed, a named one (B115200) or any other
// (BOTHER, as 250000 needs). 0 for B0, the line hung up; -1 when it cannot
// be read.
#ifndef OSCI_AVR_HOST_RATE_H
#define OSCI_AVR_HOST_RATE_H

namespace osci_avr {

double HostBaud(int master);

} // namespace osci_avr

#endif
