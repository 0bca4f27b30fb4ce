// SPDX-License-Identifier: GPL-3.0-or-later
// port_posix.cpp - the serial back end for Linux and other POSIX systems:
// termios devices (USB adapters, on-board UARTs, pseudo-terminals).
//
// All termios knowledge lives here. The port stays in O_NONBLOCK mode for
// its whole life and every wait is a poll() bounded by the port's timeouts,
// so no read or write can block the single-threaded program for longer than
// the timeout table allows, whatever the device or the driver does.
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "port.h"
#include "port_linux.h"

namespace {

struct PosixPort {
    int fd = -1;
    bool locked = false;
    bool exclusive = false;
    bool have_termios = false;
    bool gone = false;  // the last failed call found the device gone
    // The settings the port had when it was opened; Close puts them back, so
    // that a probed port which is not the device is left as it was found.
    bool have_saved = false;
    termios saved{};
    termios tio{};  // the settings as read by GetParams, changed by SetParams
    // The driver's flags before low latency was asked for, put back at close.
    bool serial_flags_changed = false;
    int serial_flags = 0;
    // Until SetTimeouts runs, the same bounds as the port layer's table, so
    // that no call can wait without limit.
    PortTimeouts timeouts = {10, 1, 2, 2, 50};
    // Read-ahead: callers take one byte per call, and a frame is 820 bytes;
    // one read() takes in all that has arrived, and the following calls are
    // served from here without a system call. Bytes left here when the port
    // is closed would have been discarded by the close all the same.
    unsigned char ahead[4096];
    int ahead_pos = 0;
    int ahead_len = 0;

    // Moves up to `want` read-ahead bytes to `dst`; returns how many.
    int TakeAhead(char *dst, int want)
    {
        int k = ahead_len - ahead_pos;
        if (k > want)
            k = want;
        for (int i = 0; i < k; ++i)
            dst[i] = static_cast<char>(ahead[ahead_pos + i]);
        ahead_pos += k;
        if (ahead_pos == ahead_len)
            ahead_pos = ahead_len = 0;
        return k;
    }
};

struct SpeedEntry {
    uint32_t baud;
    speed_t speed;
};

const SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

bool BaudToSpeed(uint32_t baud, speed_t *speed)
{
    for (const SpeedEntry &e : kSpeeds)
        if (e.baud == baud) {
            *speed = e.speed;
            return true;
        }
    return false;
}

uint32_t SpeedToBaud(speed_t speed)
{
    for (const SpeedEntry &e : kSpeeds)
        if (e.speed == speed)
            return e.baud;
    return 0;
}

long MonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Waits for `events` on fd for at most timeout_ms. Returns the revents (0 on
// timeout), or -1 when poll itself failed.
int WaitFor(int fd, short events, long timeout_ms)
{
    for (;;) {
        pollfd p = {fd, events, 0};
        int r = poll(&p, 1, timeout_ms < 0 ? 0 : static_cast<int>(timeout_ms));
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
        // Interrupted: poll again for what is left (the caller's deadline is
        // re-checked by the caller's loop, so a short over-wait is harmless).
    }
}

class PosixBackend : public SerialBackend {
public:
    void *Open(const char *name, OpenError *why) override
    {
        int fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            switch (errno) {
            case ENOENT: case ENODEV: case ENXIO: case ENOTDIR:
                *why = kNoSuchPort; break;
            case EACCES: case EPERM:
                *why = kPermissionDenied; break;
            case EBUSY:  // another holder set TIOCEXCL
                *why = kBusy; break;
            default:
                *why = kOtherError; break;
            }
            return nullptr;
        }
        // Decided before anything is written or changed: the terminal this
        // program runs in (a candidate such as /dev/tty) would be left raw,
        // and setting it from a background job stops that job.
        pid_t sid = tcgetsid(fd);
        if (sid != -1 && sid == getsid(0)) {
            *why = kOwnTerminal;
            close(fd);
            return nullptr;
        }
        // Another program holds the port exclusively. Root passes that hold,
        // and would then clear it at close: the port is skipped instead.
        int held = 0;
        const bool asked = ioctl(fd, TIOCGEXCL, &held) == 0;
        if (asked && held != 0) {
            *why = kBusy;
            close(fd);
            return nullptr;
        }
        // The advisory lock is what other programs that honour it (and root,
        // whom TIOCEXCL does not stop) see.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *why = errno == EWOULDBLOCK ? kBusy : kOtherError;
            close(fd);
            return nullptr;
        }
        PosixPort *p = new PosixPort;
        p->fd = fd;
        p->locked = true;
        p->have_saved = tcgetattr(fd, &p->saved) == 0;
        // Not a terminal (ENOTTY): the open itself succeeds, and reading the
        // settings fails next, as it would for any other non-port device.
        // The flag is set, and so cleared at close, only when it is known not
        // to be someone else's: the kernel said so, or this program is not
        // root, whose open a foreign flag would have refused.
        if (asked || geteuid() != 0)
            p->exclusive = ioctl(fd, TIOCEXCL) == 0;
        p->serial_flags_changed = LowLatencyOn(fd, &p->serial_flags);
        *why = kOpenOk;
        return p;
    }

    bool GetParams(void *h, PortParams *params) override
    {
        PosixPort *p = static_cast<PosixPort *>(h);
        if (p == nullptr || tcgetattr(p->fd, &p->tio) != 0)
            return false;
        p->have_termios = true;
        params->BaudRate = SpeedToBaud(cfgetospeed(&p->tio));
        switch (p->tio.c_cflag & CSIZE) {
        case CS5: params->ByteSize = 5; break;
        case CS6: params->ByteSize = 6; break;
        case CS7: params->ByteSize = 7; break;
        default: params->ByteSize = 8; break;
        }
        if (!(p->tio.c_cflag & PARENB))
            params->Parity = 0;
        else
            params->Parity = (p->tio.c_cflag & PARODD) ? 1 : 2;
        params->StopBits = (p->tio.c_cflag & CSTOPB) ? 2 : 0;
        return true;
    }

    bool SetParams(void *h, const PortParams &params) override
    {
        PosixPort *p = static_cast<PosixPort *>(h);
        if (p == nullptr)
            return false;
        if (!p->have_termios && tcgetattr(p->fd, &p->tio) != 0)
            return false;
        speed_t speed;
        if (!BaudToSpeed(params.BaudRate, &speed))
            return false;
        termios t = p->tio;
        // Raw: the frames are binary, and cooked mode would eat or translate
        // bytes such as 0x0D, 0x11, 0x13 and 0x7F. Every byte value passes.
        t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                       IXON | IXOFF | IXANY | INPCK);
        t.c_oflag &= ~OPOST;
        t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
        switch (params.ByteSize) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        case 8: t.c_cflag |= CS8; break;
        default: return false;
        }
        switch (params.Parity) {
        case 0: break;
        case 1: t.c_cflag |= PARENB | PARODD; break;
        case 2: t.c_cflag |= PARENB; break;
        default: return false;
        }
        switch (params.StopBits) {
        case 0: break;
        case 2: t.c_cflag |= CSTOPB; break;
        default: return false;
        }
        // No modem control lines needed to talk, and the receiver on.
        // CRTSCTS is left as the port has it.
        t.c_cflag |= CLOCAL | CREAD;
        // Reads never wait inside read(): poll() does the waiting.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
            return false;
        if (tcsetattr(p->fd, TCSANOW, &t) != 0)
            return false;
        // tcsetattr succeeds when any of the changes took; check the ones
        // the link depends on.
        termios check;
        if (tcgetattr(p->fd, &check) != 0 || cfgetospeed(&check) != speed ||
            (check.c_cflag & CSIZE) != (t.c_cflag & CSIZE) ||
            (check.c_lflag & ICANON) || (check.c_oflag & OPOST))
            return false;
        p->tio = check;
        // Whatever came in before, under other settings, is noise; a freshly
        // opened device starts with an empty buffer.
        tcflush(p->fd, TCIFLUSH);
        return true;
    }

    bool SetRate(void *h, uint32_t baud) override
    {
        PosixPort *p = static_cast<PosixPort *>(h);
        if (p == nullptr)
            return false;
        // A change takes effect at once, also for bytes still queued: they
        // go first at the rate they were written for. Bounded, since a port
        // held by flow control never empties.
        const long until = MonotonicMs() + 100;
        int queued = 0;
        while (ioctl(p->fd, TIOCOUTQ, &queued) == 0 && queued > 0 && MonotonicMs() < until)
            WaitFor(p->fd, 0, 1);
        speed_t code = 0;
        if (!BaudToSpeed(baud, &code))
            code = 0;
        if (!SetLinuxRate(p->fd, baud, static_cast<unsigned>(code)))
            return false;
        tcgetattr(p->fd, &p->tio);
        return true;
    }

    bool SetTimeouts(void *h, const PortTimeouts &t) override
    {
        PosixPort *p = static_cast<PosixPort *>(h);
        if (p == nullptr)
            return false;
        p->timeouts = t;
        return true;
    }

    bool Write(void *h, const char *buf, int n, unsigned long *written) override
    {
        *written = 0;
        PosixPort *p = static_cast<PosixPort *>(h);
        if (p == nullptr)
            return false;
        p->gone = false;
        if (n <= 0)
            return true;
        const long deadline = MonotonicMs() + static_cast<long>(p->timeouts.WriteTotalTimeoutMultiplier) * n +
                              p->timeouts.WriteTotalTimeoutConstant;
        int done = 0;
        while (done < n) {
            ssize_t r = write(p->fd, buf + done, static_cast<size_t>(n - done));
            if (r > 0) {
                done += static_cast<int>(r);
                *written = static_cast<unsigned long>(done);
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                p->gone = PosixErrorMeansGone(errno);
                return false;
            }
            long left = deadline - MonotonicMs();
            if (left <= 0)
                return true;  // cut short by the timeout: not an error
            int ev = WaitFor(p->fd, POLLOUT, left);
            if (ev > 0 && (ev & (POLLERR | POLLHUP)) && !(ev & POLLNVAL))
                p->gone = true;
            if (ev < 0 || (ev & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
        }
        return true;
    }

    bool Read(void *h, char *buf, int n, unsigned long *got) override
    {
        *got = 0;
        PosixPort *p = static_cast<PosixPort *>(h);
        if (p == nullptr)
            return false;
        p->gone = false;
        if (n <= 0)
            return true;
        int done = p->TakeAhead(buf, n);
        *got = static_cast<unsigned long>(done);
        if (done == n)
            return true;
        const PortTimeouts &to = p->timeouts;
        const long start = MonotonicMs();
        const long total = static_cast<long>(to.ReadTotalTimeoutMultiplier) * n +
                           to.ReadTotalTimeoutConstant;
        long last_byte = start;
        for (;;) {
            long now = MonotonicMs();
            long wait = start + total - now;
            // Once bytes have come, a gap longer than the interval timeout
            // also ends the read.
            if (done > 0 && to.ReadIntervalTimeout > 0) {
                long gap = last_byte + static_cast<long>(to.ReadIntervalTimeout) - now;
                if (gap < wait)
                    wait = gap;
            }
            int ev = WaitFor(p->fd, POLLIN, wait);
            if (ev < 0)
                return done > 0;
            if (ev == 0)
                return true;  // timeout: what has come so far (maybe nothing)
            if (ev & POLLNVAL)
                return done > 0;
            // Ready: read even when POLLHUP is set, bytes may still wait.
            ssize_t r = read(p->fd, p->ahead, sizeof p->ahead);
            const int err = r < 0 ? errno : 0;
            if (r > 0) {
                p->ahead_pos = 0;
                p->ahead_len = static_cast<int>(r);
                done += p->TakeAhead(buf + done, n - done);
                *got = static_cast<unsigned long>(done);
                last_byte = MonotonicMs();
                if (done == n)
                    return true;
                continue;
            }
            if (r < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) &&
                !(ev & (POLLHUP | POLLERR))) {
                // Spurious readiness: wait out the rest, but never past the
                // deadline even if poll keeps saying ready.
                if (MonotonicMs() >= start + total)
                    return true;
                continue;
            }
            // read() gave 0 after poll said ready (a hung-up line or a closed
            // pseudo-terminal), or an error: the port is gone. Bytes already
            // taken are still handed over; the next read reports the loss.
            // Any other error is a failure of its own, not a loss.
            if (done == 0)
                p->gone = r == 0 || (ev & (POLLHUP | POLLERR)) || PosixErrorMeansGone(err);
            return done > 0;
        }
    }

    bool ReadWaiting(void *h, char *buf, int n, unsigned long *got) override
    {
        *got = 0;
        PosixPort *p = static_cast<PosixPort *>(h);
        if (p == nullptr)
            return false;
        p->gone = false;
        int done = n > 0 ? p->TakeAhead(buf, n) : 0;
        // Straight into the caller's buffer: a stream's pass takes a
        // kilobyte or more at once, and poll() first so that a port with
        // nothing waiting costs no read().
        while (done < n) {
            const int ev = WaitFor(p->fd, POLLIN, 0);
            if (ev <= 0 || (ev & POLLNVAL))
                break;
            const ssize_t r = read(p->fd, buf + done, static_cast<size_t>(n - done));
            const int err = r < 0 ? errno : 0;
            if (r > 0) {
                done += static_cast<int>(r);
                continue;
            }
            if (r < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) &&
                !(ev & (POLLHUP | POLLERR)))
                break;
            if (done == 0) {
                p->gone = r == 0 || (ev & (POLLHUP | POLLERR)) || PosixErrorMeansGone(err);
                return false;
            }
            break;
        }
        *got = static_cast<unsigned long>(done);
        return true;
    }

    void Close(void *h) override
    {
        PosixPort *p = static_cast<PosixPort *>(h);
        if (p == nullptr)
            return;
        // Bytes still queued for a port that is being left are dropped rather
        // than sent under the settings about to be put back (and a close
        // does not wait for them). Then the port gets its own settings again.
        if (p->have_saved) {
            tcflush(p->fd, TCOFLUSH);
            tcsetattr(p->fd, TCSANOW, &p->saved);
        }
        // A pseudo-terminal keeps the exclusive flag after our close while
        // its other side lives: release it, or nobody but root can reopen.
        // Only this program's own flag is here: a port already held so is
        // never opened.
        if (p->exclusive)
            ioctl(p->fd, TIOCNXCL);
        if (p->serial_flags_changed)
            RestoreSerialFlags(p->fd, p->serial_flags);
        if (p->locked)
            flock(p->fd, LOCK_UN);
        close(p->fd);
        delete p;
    }

    bool Gone(void *h) override
    {
        PosixPort *p = static_cast<PosixPort *>(h);
        return p != nullptr && p->gone;
    }

    bool WaitInput(void *h, int timeout_ms) override
    {
        PosixPort *p = static_cast<PosixPort *>(h);
        if (p == nullptr)
            return false;
        if (p->ahead_pos < p->ahead_len)
            return true;
        // A hang-up or an error counts as ready: the read that follows
        // finds out what became of the port.
        return WaitFor(p->fd, POLLIN, timeout_ms) != 0;
    }

    void Discard(void *h) override
    {
        PosixPort *p = static_cast<PosixPort *>(h);
        if (p == nullptr)
            return;
        tcflush(p->fd, TCIFLUSH);
        p->ahead_pos = p->ahead_len = 0;
    }

    // stat() follows a symbolic link: a link whose device has gone (a
    // by-id name after an unplug, a simulator's link) does not exist.
    bool Exists(const char *name) override
    {
        struct stat st;
        return stat(name, &st) == 0;
    }

    std::string PermissionGroup(const char *name) override
    {
        struct stat st;
        if (stat(name, &st) != 0 || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
            return std::string();
        const group *g = getgrgid(st.st_gid);
        return g != nullptr ? std::string(g->gr_name) : std::to_string(st.st_gid);
    }

    void Delay(int ms) override
    {
        // A signal (SIGTERM's handler) cuts the sleep short; the rest is
        // slept, so that the protocol's waits keep their length.
        if (ms <= 0)
            return;
        struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&left, &left) == -1 && errno == EINTR) {
        }
    }
    long NowMs() override { return MonotonicMs(); }

    int DefaultNames(const char **names, int max) override
    {
        static const char *const kNames[] = {
            "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3",
            "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3",
            "/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3",
        };
        int n = 0;
        for (; n < static_cast<int>(sizeof kNames / sizeof kNames[0]) && n < max; ++n)
            names[n] = kNames[n];
        return n;
    }
};

} // namespace

bool PosixErrorMeansGone(int err)
{
    // EIO: a hung-up terminal or a pseudo-terminal whose other side closed;
    // ENXIO, ENODEV: the driver's device was removed (a USB adapter pulled).
    return err == EIO || err == ENXIO || err == ENODEV;
}

SerialBackend &PosixSerialBackend()
{
    static PosixBackend backend;
    return backend;
}
