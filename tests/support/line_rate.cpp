// SPDX-License-Identifier: GPL-3.0-or-later
// line_rate.cpp - TCSETS2 with the rate as a number. Its own file: the
// kernel's termios2 header and the C library's <termios.h> define the same
// names.
#include "line_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool SetLineBaud(int fd, int baud)
{
    struct termios2 t;
    if (baud <= 0 || ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}
