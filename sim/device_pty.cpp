// SPDX-License-Identifier: GPL-3.0-or-later
// device_pty.cpp - opening the pseudo-terminal of an emulated device.
#include "device_pty.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace osci_sim {

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

} // namespace

bool OpenDevicePty(const char *program, DevicePty *pty)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        fprintf(stderr, "%s: no pseudo-terminal: %s\n", program, strerror(errno));
        if (master >= 0)
            close(master);
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const char *name = ptsname(master);
    if (name == nullptr) {
        fprintf(stderr, "%s: no device name: %s\n", program, strerror(errno));
        close(master);
        return false;
    }
    std::string path = name;

    // Settings made through the master are the device side's: raw from the
    // start, so that nothing the device sends is translated before the host
    // has configured the port itself.
    termios tio;
    if (tcgetattr(master, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tcsetattr(master, TCSANOW, &tio);
    }
    // Hold the device side open for the whole run: without a holder, the
    // master reads EIO between two sessions of the host and the device's
    // settings would not outlive them.
    int hold = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (hold < 0) {
        fprintf(stderr, "%s: cannot open %s: %s\n", program, path.c_str(), strerror(errno));
        close(master);
        return false;
    }
    pty->master = master;
    pty->hold = hold;
    pty->path = path;
    return true;
}

void CloseDevicePty(DevicePty *pty)
{
    if (pty->hold >= 0)
        close(pty->hold);
    if (pty->master >= 0)
        close(pty->master);
    pty->hold = pty->master = -1;
}

bool MakeLink(const char *program, const std::string &link, const std::string &target)
{
    struct stat st;
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            fprintf(stderr, "%s: %s exists and is not a symbolic link\n", program, link.c_str());
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        fprintf(stderr, "%s: cannot link %s: %s\n", program, link.c_str(), strerror(errno));
        return false;
    }
    return true;
}

bool StartDevicePty(const char *program, const std::string &link, DevicePty *pty,
                    const std::function<void(const DevicePty &)> &before_path)
{
    if (!OpenDevicePty(program, pty))
        return false;
    if (!link.empty() && !MakeLink(program, link, pty->path))
        return false;

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (before_path)
        before_path(*pty);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("%s\n", pty->path.c_str());
    fflush(stdout);
    return true;
}

bool StopRequested()
{
    return g_stop != 0;
}

} // namespace osci_sim
