// SPDX-License-Identifier: GPL-3.0-or-later
// video_env.h - the environment SDL starts in, and whether the video driver
// it picked can show a window.
//
// PrepareVideoEnvironment() is called once before SDL_Init. It fills in, only
// where the user has not set them, the variables that make the start quiet
// and the window cheap to present on either SDL 1.2 layer (the classic
// library and the compatibility layer over SDL 2); the classic library does
// not read the SDL 2 names. ShowsWindowOnDesktop() is asked right after
// SDL_Init: false means the driver SDL fell back to draws nowhere a user can
// see (characters in a terminal, an off-screen buffer), and the program
// should end with NoDisplayLine().
#ifndef OSCI_VIDEO_ENV_H
#define OSCI_VIDEO_ENV_H

// What PrepareVideoEnvironment() sets where unset, in order.
struct EnvDefault {
    const char *name;
    const char *value;
};
const EnvDefault *VideoEnvDefaults(int *count);

void PrepareVideoEnvironment();

// Whether the video driver now running shows a window on a desktop; a driver
// the user named in SDL_VIDEODRIVER always counts.
bool ShowsWindowOnDesktop();

// The decision itself, for a driver name: `sdl2` is the compatibility layer,
// whose fallbacks are SDL 2's; `user_chose` whether SDL_VIDEODRIVER names one.
bool DriverShowsWindow(const char *driver, bool sdl2, bool user_chose);

// True on the compatibility layer over SDL 2 (asked from the linked library,
// so it holds before SDL_Init too).
bool OnSdl2Layer();

const char *NoDisplayLine();

#endif
