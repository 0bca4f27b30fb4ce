// process.cpp - standard descriptors, signals and the quit request.
#include "process.h"

#include <SDL.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_quit = 0;

extern "C" void OnQuitSignal(int)
{
    g_quit = 1;
}

bool g_pumping_for_quit = false;

int DropMotionWhileBusy(const SDL_Event *ev)
{
    return !(g_pumping_for_quit && ev->type == SDL_MOUSEMOTION);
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
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

void InstallEventFilter()
{
    // SDL 1.2 empties the event queue when a filter is set (as it does for
    // SDL_EventState), so this is done once, before the window exists.
    SDL_SetEventFilter(DropMotionWhileBusy);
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
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    // SDL's queue holds 128 events and drops what comes when it is full,
    // a window close too: the mouse moving over the window during the
    // search would fill it. Nothing needs those moves, so this pump does not
    // queue them, and drops those already queued.
    g_pumping_for_quit = true;
    SDL_PumpEvents();
    g_pumping_for_quit = false;
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_MOUSEMOTIONMASK) > 0) {
    }
    return SDL_PeepEvents(&ev, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0;
}

void ClearQuitRequest()
{
    g_quit = 0;
}
