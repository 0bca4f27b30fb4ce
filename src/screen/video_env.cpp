// SPDX-License-Identifier: GPL-3.0-or-later
// video_env.cpp - environment defaults before SDL starts, and the check of
// the video driver it picked.
#include "video_env.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

namespace {

const EnvDefault kVideoEnvDefaults[] = {
    // osci plays no sound, but SDL_INIT_EVERYTHING starts the audio
    // subsystem, which on a machine without a sound card prints its errors.
    {"SDL_AUDIODRIVER", "dummy"},
    // The compatibility layer presents the 800 x 600 surface through an SDL 2
    // renderer, by default OpenGL: on a software GL that is a few
    // milliseconds and a thread per core for every flip, and about 100 MB.
    // Without framebuffer acceleration SDL 2 copies the surface to the window
    // as classic SDL does (XShm); the software renderer is the fallback
    // where it still makes a renderer.
    {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
    {"SDL_RENDER_DRIVER", "software"},
    // Classic SDL's text-mode fallback would first take over the terminal
    // (and, with no usable TERM, its terminal library ends the process from
    // inside SDL_Init); its null output lets the start get as far as the
    // driver check, which then refuses it.
    {"CACA_DRIVER", "null"},
};
const int kVideoEnvDefaultCount = sizeof kVideoEnvDefaults / sizeof kVideoEnvDefaults[0];

} // namespace

const EnvDefault *VideoEnvDefaults(int *count)
{
    *count = kVideoEnvDefaultCount;
    return kVideoEnvDefaults;
}

namespace {

bool UserChoseVideoDriver()
{
    const char *chosen = getenv("SDL_VIDEODRIVER");
    return chosen != nullptr && chosen[0] != '\0';
}

} // namespace

void PrepareVideoEnvironment()
{
    for (int i = 0; i < kVideoEnvDefaultCount; ++i) {
        const EnvDefault &d = kVideoEnvDefaults[i];
        // A driver the user chose is left to do its work as it would.
        if (strcmp(d.name, "CACA_DRIVER") == 0 && UserChoseVideoDriver())
            continue;
        const char *set = getenv(d.name);
        if (set == nullptr || set[0] == '\0')
            setenv(d.name, d.value, 1);
    }
}

bool OnSdl2Layer()
{
    // The compatibility layer reports 1.2.50 and later; the classic library
    // ended at 1.2.15.
    const SDL_version *v = SDL_Linked_Version();
    return v != nullptr && v->major == 1 && v->minor == 2 && v->patch >= 50;
}

bool DriverShowsWindow(const char *driver, bool sdl2, bool user_chose)
{
    if (user_chose)
        return true;
    if (driver == nullptr)
        return false;
    if (sdl2)
        // SDL 2 falls back to an off-screen buffer (and has drivers for a
        // bare console) when neither window system answers.
        return strcmp(driver, "x11") == 0 || strcmp(driver, "wayland") == 0;
    // Classic SDL's fallbacks draw the window as characters in the terminal.
    return strcmp(driver, "caca") != 0 && strcmp(driver, "aalib") != 0;
}

bool ShowsWindowOnDesktop()
{
    char name[32] = "";
    const char *driver = SDL_VideoDriverName(name, sizeof name);
    return DriverShowsWindow(driver, OnSdl2Layer(), UserChoseVideoDriver());
}

const char *NoDisplayLine()
{
    return "No display found: osci needs a window system (is DISPLAY set?)";
}
