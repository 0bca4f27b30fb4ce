// SPDX-License-Identifier: GPL-3.0-or-later
// line_rate.h - setting any rate on a serial port or pseudo-terminal, named
// (115200) or not (250000, which has no speed code on Linux), as a host
// does with BOTHER. SetLineBaud() returns false when the port refuses.
#ifndef OSCI_TEST_LINE_RATE_H
#define OSCI_TEST_LINE_RATE_H

bool SetLineBaud(int fd, int baud);

#endif
