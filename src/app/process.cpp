// process.cpp - standard descriptors, signals and the quit request.
#include "process.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "window_events.h"

namespace {

volatile sig_atomic_t g_quit = 0;

extern "C" void OnQuitSignal(int)
{
    g_quit = 1;
}

} // namespace

void PrepareProcess()
{
    // A program started with a standard descriptor closed (`osci >&-`, some
    // launchers) would otherwise hand that number to the next file it opens,
    // the X connection among them, and its diagnostic lines would go there.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        int n = open("/dev/null", O_RDWR);
        if (n >= 0 && n != fd) {
            dup2(n, fd);
            close(n);
        }
    }
    // A reader that has gone (`osci | head -3`) makes the writes fail with
    // EPIPE, which the diagnostics ignore, instead of ending the program.
    signal(SIGPIPE, SIG_IGN);

    // Installed before SDL_Init, which then keeps these handlers instead of
    // its own.
    struct sigaction sa = {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // SIGHUP (the terminal closed) and SIGQUIT would end the program at once
    // and leave the port held; they end it as SIGTERM does.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaction(sig, &sa, nullptr);
}

void RequestQuit()
{
    g_quit = 1;
}

bool QuitRequested()
{
    return g_quit != 0;
}

bool QuitPending()
{
    if (g_quit != 0)
        return true;
    return WindowClosePending();
}

void ClearQuitRequest()
{
    g_quit = 0;
}
