// SPDX-License-Identifier: GPL-3.0-or-later
#include "avr_board.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "child.h"
#include "line_rate.h"

// Builds the command line that runs a firmware image, and talks to the resulting device through a
// raw, non-blocking terminal descriptor. Compile-time macros decide whether a command can be
// built; without them AvrCommandFor() returns a program that just fails. AvrLine owns one
// descriptor, -1 while closed, and its transfers do nothing in that state, so Open() comes first.
// WaitForReset() looks at the other side, the log text that the Child collects.
std::string FirmwareMissing()
{
#if !defined(OSCI_AVR_BIN)
    return "osci-avr was not built (no simavr library)";
#elif !defined(OSCI_FW_ELF)
    return "the firmware was not built (no avr-gcc)";
#else
    if (access(OSCI_AVR_BIN, X_OK) != 0)
        return std::string("no ") + OSCI_AVR_BIN;
    if (access(OSCI_FW_ELF, R_OK) != 0)
        return std::string("no ") + OSCI_FW_ELF;
    return "";
#endif
}

std::vector<std::string> AvrCommand(const std::vector<std::string> &options)
{
#if defined(OSCI_FW_ELF)
    return AvrCommandFor(OSCI_FW_ELF, options);
#else
    return AvrCommandFor("", options);
#endif
}

std::vector<std::string> AvrCommandFor(const std::string &image, const std::vector<std::string> &options)
{
#if defined(OSCI_AVR_BIN) && defined(OSCI_FW_ELF)
    std::vector<std::string> argv = {OSCI_AVR_BIN};
    argv.insert(argv.end(), options.begin(), options.end());
    if (image.compare(0, 6, "fault-") == 0) {
        std::string dir = OSCI_FW_ELF;
        // Keeps the directory with its slash: "/b/osci.elf" and "fault-reset" give
        // "/b/osci-fault-reset.elf". Without a slash, npos + 1 wraps to 0 and the name stays
        // relative.
        dir.erase(dir.rfind('/') + 1);
        argv.push_back(dir + "osci-" + image + ".elf");
    } else {
        argv.push_back(image);
    }
    return argv;
#else
    (void)image;
    (void)options;
    return {"/bin/false"};
#endif
}

AvrLine::~AvrLine() { Close(); }

bool AvrLine::Open(const std::string &path)
{
    Close();
    // O_NONBLOCK leaves the waiting to poll(), which gives Send() and Read() their time limits;
    // O_CLOEXEC keeps programs started later from holding the device open.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    termios t;
    if (tcgetattr(fd_, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd_, TCSANOW, &t);
    return SetBaud(115200);
}

void AvrLine::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool AvrLine::SetBaud(int baud)
{
    return fd_ >= 0 && SetLineBaud(fd_, baud);
}

void AvrLine::Send(const std::string &bytes)
{
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t w = write(fd_, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else {
            // No room: wait up to a second for some, then drop the rest without telling the
            // caller.
            pollfd p = {fd_, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0)
                return;
        }
    }
}

std::string AvrLine::Read(size_t n, int timeout_ms)
{
    std::string out;
    const long end = SteadyMs() + timeout_ms;
    char buf[1024];
    while (fd_ >= 0 && out.size() < n) {
        const long left = end - SteadyMs();
        if (left <= 0)
            break;
        pollfd p = {fd_, POLLIN, 0};
        // A timeout or an interrupted poll() goes back to the top, where the deadline decides.
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        const size_t want = std::min(sizeof buf, n - out.size());
        ssize_t r = read(fd_, buf, want);
        if (r > 0)
            out.append(buf, static_cast<size_t>(r));
        else if (r < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return out;
}

size_t AvrLine::Waiting() const
{
    int n = 0;
    if (fd_ < 0 || ioctl(fd_, FIONREAD, &n) != 0 || n < 0)
        return 0;
    return static_cast<size_t>(n);
}

void AvrLine::Drain(int ms)
{
    // A count that is never reached, so the time ends the read.
    Read(static_cast<size_t>(-1) / 2, ms);
}

bool WaitForReset(Child &avr, int count, int timeout_ms)
{
    const long end = SteadyMs() + timeout_ms;
    const std::string said = "out of reset, the firmware starts";
    // Counts over all the output since the child started, so after a second open the caller asks
    // for 2, not 1.
    while (CountOf(avr.output(), said) < count) {
        const long left = end - SteadyMs();
        if (left <= 0)
            return false;
        avr.Drain(static_cast<int>(std::min(left, 50L)));
    }
    return true;
}
