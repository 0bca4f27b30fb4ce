// SPDX-License-Identifier: GPL-3.0-or-later
// window_copy.cpp - the picture into the window, on either SDL 1.2 layer.
#include "window_copy.h"

#include <dlfcn.h>

#include <cstring>

#include "globals.h"
#include "video_env.h"

namespace {

// The few SDL 2 types this file touches, as SDL 2's ABI lays them out; its
// headers cannot be included beside SDL 1.2's, whose names they share.
struct Sdl2PixelFormat {
    Uint32 format;
    void *palette;
    Uint8 BitsPerPixel;
    Uint8 BytesPerPixel;
    Uint8 padding[2];
    Uint32 Rmask, Gmask, Bmask, Amask;
};
struct Sdl2Surface {
    Uint32 flags;
    Sdl2PixelFormat *format;
    int w, h;
    int pitch;
    void *pixels;
};
struct Sdl2Rect {
    int x, y, w, h;
};

using GetWindowFn = void *(*)();
using GetWindowSurfaceFn = Sdl2Surface *(*)(void *window);
using UpdateWindowSurfaceRectsFn = int (*)(void *window, const Sdl2Rect *rects, int count);

struct Route {
    bool looked = false;
    GetWindowFn get_window = nullptr;
    GetWindowSurfaceFn get_surface = nullptr;
    UpdateWindowSurfaceRectsFn update_rects = nullptr;
};
Route g_route;

void LookForRoute()
{
    g_route.looked = true;
    if (!OnSdl2Layer())
        return;
    // The layer exports its SDL 2 window; SDL 2 itself is already loaded
    // by it, so RTLD_NOLOAD only finds it.
    auto get_window = reinterpret_cast<GetWindowFn>(dlsym(RTLD_DEFAULT, "SDL12COMPAT_GetWindow"));
    void *sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (get_window == nullptr || sdl2 == nullptr)
        return;
    auto get_surface = reinterpret_cast<GetWindowSurfaceFn>(dlsym(sdl2, "SDL_GetWindowSurface"));
    // A library preloaded to count what is sent to the display (the
    // measuring scripts') stands in when it has the name.
    auto update_rects =
        reinterpret_cast<UpdateWindowSurfaceRectsFn>(dlsym(RTLD_DEFAULT, "SDL_UpdateWindowSurfaceRects"));
    if (update_rects == nullptr)
        update_rects =
            reinterpret_cast<UpdateWindowSurfaceRectsFn>(dlsym(sdl2, "SDL_UpdateWindowSurfaceRects"));
    // The handle stays open: the layer holds the library for the process's
    // life anyway.
    if (get_surface == nullptr || update_rects == nullptr)
        return;
    g_route.get_window = get_window;
    g_route.get_surface = get_surface;
    g_route.update_rects = update_rects;
}

// The window's surface when its pixels can take `screen`'s rows as they
// are: same size or larger, same bytes and masks per pixel.
Sdl2Surface *WindowSurface(void **window)
{
    if (!g_route.looked)
        LookForRoute();
    if (g_route.get_window == nullptr || screen == nullptr || screen->format == nullptr)
        return nullptr;
    *window = g_route.get_window();
    if (*window == nullptr)
        return nullptr;
    Sdl2Surface *to = g_route.get_surface(*window);
    if (to == nullptr || to->pixels == nullptr || to->format == nullptr)
        return nullptr;
    const SDL_PixelFormat *f = screen->format;
    const Sdl2PixelFormat *t = to->format;
    if (to->w < screen->w || to->h < screen->h || t->BytesPerPixel != f->BytesPerPixel ||
        t->Rmask != f->Rmask || t->Gmask != f->Gmask || t->Bmask != f->Bmask)
        return nullptr;
    return to;
}

// Copies the rectangles, clipped to the screen, and sends them; false
// where the direct route is not there.
bool CopyStraight(int count, const SDL_Rect *rects)
{
    void *window = nullptr;
    Sdl2Surface *to = WindowSurface(&window);
    if (to == nullptr)
        return false;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0)
        return false;
    const int bpp = screen->format->BytesPerPixel;
    Sdl2Rect sent[8];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        int x = rects[i].x, y = rects[i].y, w = rects[i].w, h = rects[i].h;
        if (w == 0 && h == 0 && x == 0 && y == 0) // SDL 1.2's "the whole surface"
            w = screen->w, h = screen->h;
        if (x < 0)
            w += x, x = 0;
        if (y < 0)
            h += y, y = 0;
        if (x + w > screen->w)
            w = screen->w - x;
        if (y + h > screen->h)
            h = screen->h - y;
        if (w <= 0 || h <= 0)
            continue;
        const Uint8 *from = static_cast<const Uint8 *>(screen->pixels) + y * screen->pitch + x * bpp;
        Uint8 *into = static_cast<Uint8 *>(to->pixels) + y * to->pitch + x * bpp;
        for (int row = 0; row < h; ++row)
            memcpy(into + row * to->pitch, from + row * screen->pitch, static_cast<size_t>(w) * bpp);
        sent[n++] = {x, y, w, h};
        if (n == 8) {
            g_route.update_rects(window, sent, n);
            n = 0;
        }
    }
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    if (n > 0)
        g_route.update_rects(window, sent, n);
    return true;
}

} // namespace

void ShowRects(int count, SDL_Rect *rects)
{
    if (screen == nullptr || count <= 0)
        return;
    if (!CopyStraight(count, rects))
        SDL_UpdateRects(screen, count, rects);
}

int ShowWholeWindow()
{
    if (screen == nullptr)
        return -1;
    SDL_Rect all = {0, 0, static_cast<Uint16>(screen->w), static_cast<Uint16>(screen->h)};
    if (CopyStraight(1, &all))
        return 0;
    return SDL_Flip(screen);
}

bool CopiesStraightToWindow()
{
    void *window = nullptr;
    return WindowSurface(&window) != nullptr;
}
