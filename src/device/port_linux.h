// SPDX-License-Identifier: GPL-3.0-or-later
// port_linux.h - the port calls that need the kernel's own headers, which
// define names that <termios.h> defines too: the rate as a number (termios2,
// for rates without a speed code such as 250000) and the driver's
// low-latency flag. Only port_posix.cpp calls these.
//
// SetLinuxRate() sets both directions of the open port fd to `baud`, with
// its speed code when it has one (`code`, from <termios.h>; 0 for none) or
// as a number, and checks what the driver made of it. LowLatencyOn() asks
// the driver to hand over each received byte at once; it returns true, with
// the flags it found in *saved, only when it changed them, and
// RestoreSerialFlags() puts those back.
#ifndef OSCI_PORT_LINUX_H
#define OSCI_PORT_LINUX_H

#include <cstdint>

bool SetLinuxRate(int fd, uint32_t baud, unsigned code);
bool LowLatencyOn(int fd, int *saved);
void RestoreSerialFlags(int fd, int saved);

#endif
