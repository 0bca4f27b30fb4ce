// SPDX-License-Identifier: GPL-3.0-or-later
// port_linux.cpp - termios2 rates and the low-latency flag; see port_linux.h.
#include "port_linux.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

bool SetLinuxRate(int fd, uint32_t baud, unsigned code)
{
    struct termios2 t;
    if (baud == 0 || ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // The input rate's bits (CIBAUD) cleared: input goes at the output's
    // rate. Left as a number from an earlier rate, they would keep the
    // receiver there after a change by speed code.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code != 0 ? code : BOTHER;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &t) != 0)
        return false;
    // A driver sets the nearest rate its divider gives and reports it; one
    // more than 2 % away loses bytes at the other end.
    struct termios2 got;
    if (ioctl(fd, TCGETS2, &got) != 0)
        return false;
    const uint32_t diff = got.c_ospeed > baud ? got.c_ospeed - baud : baud - got.c_ospeed;
    return diff <= baud / 50;
}

bool LowLatencyOn(int fd, int *saved)
{
    // A USB adapter's driver otherwise holds received bytes up to 16 ms
    // before handing them over. Pseudo-terminals and many drivers refuse
    // these calls, which changes nothing.
    struct serial_struct ss;
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0 || (ss.flags & ASYNC_LOW_LATENCY))
        return false;
    *saved = ss.flags;
    ss.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &ss) == 0;
}

void RestoreSerialFlags(int fd, int saved)
{
    struct serial_struct ss;
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return;
    ss.flags = saved;
    ioctl(fd, TIOCSSERIAL, &ss);
}
