// SPDX-License-Identifier: GPL-3.0-or-later
// process.cpp - standard descriptors, signals and the quit request.
#include "process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_quit = 0;
volatile sig_atomic_t g_signal = 0;

extern "C" void OnQuitSignal(int sig)
{
    // osci-capture names the signal that ended it; a second one (a user
    // pressing Ctrl-C again) does not change the name.
    if (g_signal == 0)
        g_signal = sig;
    g_quit = 1;
}

} // namespace

void FillStandardDescriptors()
{
    // A program started with a standard descriptor closed (`osci >&-`, some
    // launchers) would otherwise hand that number to the next file it opens,
    // the port, the output file or the X connection among them, and its
    // diagnostic lines would go there.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        int n = open("/dev/null", O_RDWR);
        if (n >= 0 && n != fd) {
            dup2(n, fd);
            close(n);
        }
    }
}

void CatchQuitSignals()
{
    // A reader that has gone (`osci | head -3`, osci-capture's CSV into a
    // closed pipe) makes the writes fail with EPIPE, which the diagnostics
    // ignore and osci-capture ends on with its line, instead of ending the
    // program.
    signal(SIGPIPE, SIG_IGN);

    struct sigaction sa = {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // SIGHUP (the terminal closed) and SIGQUIT would end the program at once
    // and leave the port held; they end it as SIGTERM does.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaction(sig, &sa, nullptr);
}

void PrepareProcess()
{
    FillStandardDescriptors();
    CatchQuitSignals();
}

void RequestQuit()
{
    g_quit = 1;
}

bool QuitRequested()
{
    return g_quit != 0;
}

int QuitSignal()
{
    return g_signal;
}

void ClearQuitRequest()
{
    g_quit = 0;
    g_signal = 0;
}

bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
