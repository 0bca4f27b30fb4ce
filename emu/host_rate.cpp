// SPDX-License-Identifier: GPL-3.0-or-later
// host_rate.cpp - reading the host's rate with TCGETS2, whose termios2 has
// the speed as a number. Its own file: the kernel's termios2 header and the
// C library's <termios.h> define the same names.
#include "host_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace osci_avr {

double HostBaud(int master)
{
    struct termios2 t;
    if (ioctl(master, TCGETS2, &t) != 0)
        return -1;
    if ((t.c_cflag & CBAUD) == B0)
        return 0;
    return static_cast<double>(t.c_ospeed);
}

} // namespace osci_avr
