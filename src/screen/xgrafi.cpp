// SPDX-License-Identifier: GPL-3.0-or-later
// xgrafi.cpp - the drawing layer over SDL 1.2 and SDL_ttf.
#include "xgrafi.h"

#include <SDL_image.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "log.h"
#include "video_env.h"
#include "window_events.h"
#include "window_identity.h"

// ---- Set-up and tear-down ------------------------------------------------

int init(int width, int height)
{
    if (SDL_Init(SDL_INIT_EVERYTHING) == -1)
        return 0;
    InstallEventFilter();
    // All timing is SDL_Delay and counted main-loop passes; no SDL timer is
    // ever added, and the timer subsystem's thread would otherwise wake every
    // millisecond for nothing.
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    if (!ShowsWindowOnDesktop()) {
        SDL_Quit();
        LogMessage(LogLevel::Error, "%s\n", NoDisplayLine());
        return 0;
    }
    SCREEN_WIDTH = width;
    SCREEN_HEIGHT = height;
    SetWindowIdentity();
    // Flags 0: a software surface in a window.
    screen = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, 0);
    if (screen == nullptr)
        return 0;
    LogPrintf("Profundidad bit=%d  byte=%d\n", screen->format->BitsPerPixel,
              screen->format->BytesPerPixel);
    if (TTF_Init() == -1) {
        LogMessage(LogLevel::Error, "TTF_Init: %s\n", SDL_GetError());
        return 0;
    }
    return 1;
}

SDL_Surface *load_image(const char *name)
{
    SDL_Surface *loaded = IMG_Load(name);
    if (loaded == nullptr) {
        LogMessage(LogLevel::Error, "Error al cargar %s\n", name);
        return nullptr;
    }
    SDL_Surface *optimized = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);
    if (optimized != nullptr) {
        // Pure cyan is transparent when the image is blitted.
        Uint32 key = SDL_MapRGB(optimized->format, 0, 255, 255);
        SDL_SetColorKey(optimized, SDL_SRCCOLORKEY, key);
    }
    return optimized;
}

// The folder of the running program's binary, with its final '/', or "".
static std::string ExecutableDir()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "";
    const std::string path(exe, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Opens the font file at one size. A bare name that is not in the working
// directory is also looked for beside the binary (the build tree has it
// there), in the data directory found from the binary's folder, and in the
// data directory the build was made for: a program started from a desktop
// menu or from any other folder finds its font.
static TTF_Font *open_font(const char *fontfile, int size)
{
    TTF_Font *f = TTF_OpenFont(fontfile, size);
    if (f != nullptr || fontfile[0] == '\0' || strchr(fontfile, '/') != nullptr)
        return f;
    std::vector<std::string> places;
    const std::string exe_dir = ExecutableDir();
    if (!exe_dir.empty()) {
        places.push_back(exe_dir);
#ifdef OSCI_DATADIR_FROM_BINDIR
        places.push_back(exe_dir + OSCI_DATADIR_FROM_BINDIR "/");
#endif
    }
#ifdef OSCI_DATADIR
    places.push_back(OSCI_DATADIR "/");
#endif
    for (const std::string &dir : places) {
        f = TTF_OpenFont((dir + fontfile).c_str(), size);
        if (f != nullptr)
            return f;
    }
    return nullptr;
}

int load_files(const char *image1, const char *image2, const char *fontfile)
{
    if (image1 != nullptr) {
        background = load_image(image1);
        if (background == nullptr)
            return 0;
    }
    if (image2 != nullptr) {
        dots = load_image(image2);
        if (dots == nullptr)
            return 0;
    }
    if (fontfile == nullptr)
        return 1;
    font = open_font(fontfile, 20);
    if (font == nullptr) {
        LogMessage(LogLevel::Error, "Error cargando Font\n");
        return 0;
    }
    font1 = open_font(fontfile, 10);
    if (font1 == nullptr) {
        LogMessage(LogLevel::Error, "Error cargando Font1\n");
        return 0;
    }
    font2 = open_font(fontfile, 40);
    if (font2 == nullptr) {
        LogMessage(LogLevel::Error, "Error cargando Font2\n");
        return 0;
    }
    return 1;
}

void clean_up()
{
    SDL_FreeSurface(background);
    SDL_FreeSurface(dots);
    background = nullptr;
    dots = nullptr;
    SDL_Quit();
    screen = nullptr;
}

// ---- Blits and text --------------------------------------------------------

void apply_surface(int x, int y, SDL_Surface *source, SDL_Surface *destination)
{
    apply_surfaceB(x, y, source, destination, nullptr);
}

void apply_surfaceB(int x, int y, SDL_Surface *source, SDL_Surface *destination,
                    SDL_Rect *part)
{
    if (source == nullptr || destination == nullptr)
        return;
    // Only the position matters: SDL takes the size from the source and
    // clips the copy to the destination.
    SDL_Rect offset;
    offset.x = static_cast<Sint16>(x);
    offset.y = static_cast<Sint16>(y);
    offset.w = 0;
    offset.h = 0;
    SDL_UpperBlit(source, part, destination, &offset);
}

void apply_surface_within(int x, int y, SDL_Surface *source, int left, int top, int right,
                          int bottom)
{
    if (source == nullptr || screen == nullptr)
        return;
    // The blit clips to the surface's clip rectangle; it is narrowed to the
    // field for this one copy and put back after.
    SDL_Rect old;
    SDL_GetClipRect(screen, &old);
    const int x0 = std::max(left, static_cast<int>(old.x));
    const int y0 = std::max(top, static_cast<int>(old.y));
    const int x1 = std::min(right, old.x + old.w - 1);
    const int y1 = std::min(bottom, old.y + old.h - 1);
    if (x0 > x1 || y0 > y1)
        return;
    SDL_Rect field = {static_cast<Sint16>(x0), static_cast<Sint16>(y0),
                      static_cast<Uint16>(x1 - x0 + 1), static_cast<Uint16>(y1 - y0 + 1)};
    SDL_SetClipRect(screen, &field);
    apply_surface(x, y, source, screen);
    SDL_SetClipRect(screen, &old);
}

void PrintTexto(int x, int y, const char *text, TTF_Font *fnt)
{
    if (fnt == nullptr || text == nullptr || text[0] == '\0')
        return;
    SDL_Surface *message = TTF_RenderText_Solid(fnt, text, ColorDefault);
    if (message == nullptr)
        return;
    apply_surface(x, y, message, screen);
    SDL_FreeSurface(message);
}

void PrintTexto(int x, int y, const char *text)
{
    PrintTexto(x, y, text, font);
}

// ---- Raster primitives -------------------------------------------------------

void setcolor(Uint8 r, Uint8 g, Uint8 b)
{
    ColorDefault.r = r;
    ColorDefault.g = g;
    ColorDefault.b = b;
}

// Stores the low BytesPerPixel bytes of `value`, least significant first.
static inline void store_pixel(Uint8 *p, int bpp, Uint32 value)
{
    switch (bpp) {
    case 1: p[0] = static_cast<Uint8>(value); break;
    case 2: {
        Uint16 v = static_cast<Uint16>(value);
        memcpy(p, &v, 2);
        break;
    }
    case 3:
        p[0] = static_cast<Uint8>(value);
        p[1] = static_cast<Uint8>(value >> 8);
        p[2] = static_cast<Uint8>(value >> 16);
        break;
    case 4: memcpy(p, &value, 4); break;
    default: break;
    }
}

// Writes one already-mapped pixel; pixels outside the surface are dropped.
static inline void put_mapped(SDL_Surface *s, int x, int y, Uint32 value)
{
    if (x < 0 || y < 0 || x >= s->w || y >= s->h)
        return;
    int bpp = s->format->BytesPerPixel;
    store_pixel(static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * bpp, bpp, value);
}

static inline Uint32 map_current(SDL_Surface *s)
{
    return SDL_MapRGB(s->format, ColorDefault.r, ColorDefault.g, ColorDefault.b);
}

void putpixel(int x, int y, SDL_Color colour)
{
    SDL_Surface *s = screen;
    if (s == nullptr)
        return;
    put_mapped(s, x, y, SDL_MapRGB(s->format, colour.r, colour.g, colour.b));
}

void plot(int x, int y)
{
    putpixel(x, y, ColorDefault);
}

// One row from xa to xb inclusive, clipped to the surface; the colour is
// mapped once for the whole row.
static void hspan(int xa, int xb, int y)
{
    SDL_Surface *s = screen;
    if (s == nullptr || y < 0 || y >= s->h)
        return;
    if (xa < 0)
        xa = 0;
    if (xb > s->w - 1)
        xb = s->w - 1;
    if (xa > xb)
        return;
    Uint32 value = map_current(s);
    int bpp = s->format->BytesPerPixel;
    Uint8 *p = static_cast<Uint8 *>(s->pixels) + y * s->pitch + xa * bpp;
    if (bpp == 4) {
        Uint32 *q = reinterpret_cast<Uint32 *>(p);
        for (int x = xa; x <= xb; ++x)
            *q++ = value;
        return;
    }
    for (int x = xa; x <= xb; ++x, p += bpp)
        store_pixel(p, bpp, value);
}

// One column from ya to yb inclusive, clipped to the surface.
static void vspan(int x, int ya, int yb)
{
    SDL_Surface *s = screen;
    if (s == nullptr || x < 0 || x >= s->w)
        return;
    if (ya < 0)
        ya = 0;
    if (yb > s->h - 1)
        yb = s->h - 1;
    if (ya > yb)
        return;
    Uint32 value = map_current(s);
    int bpp = s->format->BytesPerPixel;
    Uint8 *p = static_cast<Uint8 *>(s->pixels) + ya * s->pitch + x * bpp;
    for (int y = ya; y <= yb; ++y, p += s->pitch)
        store_pixel(p, bpp, value);
}

// Limits the step range [k0, k1] of a major axis that starts at `start` and
// moves by `dir` (+1 or -1) per step to the steps that land in [0, size - 1].
static void clip_steps(int64_t start, int dir, int64_t size, int64_t &k0, int64_t &k1)
{
    int64_t lo, hi;
    if (dir > 0) {
        lo = -start;
        hi = size - 1 - start;
    } else {
        lo = start - (size - 1);
        hi = start;
    }
    if (lo > k0)
        k0 = lo;
    if (hi < k1)
        k1 = hi;
}

void line(int x1, int y1, int x2, int y2)
{
    SDL_Surface *s = screen;
    if (s == nullptr)
        return;
    if (x1 == x2) {
        if (y1 > y2) {
            int t = y1; y1 = y2; y2 = t;
        }
        vspan(x1, y1, y2);
        return;
    }
    if (y1 == y2) {
        if (x1 > x2) {
            int t = x1; x1 = x2; x2 = t;
        }
        hspan(x1, x2, y1);
        return;
    }
    // General case: always drawn downwards from the upper end point. The
    // error starts at 0, so the minor coordinate moves only once a whole
    // major delta has been accumulated: pixel k lies floor(k*minor/major)
    // steps along the minor axis. Only the steps whose major coordinate lies
    // on the surface are walked, so far-off end points cost nothing; 64-bit
    // arithmetic keeps the deltas of any two int points exact.
    int64_t xs = x1, ys = y1, xe = x2, ye = y2;
    if (y2 < y1) {
        xs = x2; ys = y2; xe = x1; ye = y1;
    }
    int sx = xe > xs ? 1 : -1;
    uint64_t dx = static_cast<uint64_t>(xe > xs ? xe - xs : xs - xe);
    uint64_t dy = static_cast<uint64_t>(ye - ys);
    bool xmajor = dx > dy;
    uint64_t major = xmajor ? dx : dy;
    uint64_t minor = xmajor ? dy : dx;
    int64_t k0 = 0, k1 = static_cast<int64_t>(major);
    if (xmajor)
        clip_steps(xs, sx, s->w, k0, k1);
    else
        clip_steps(ys, 1, s->h, k0, k1);
    if (k0 > k1)
        return;
    // Both factors are below 2^32, so the product fits in 64 unsigned bits.
    uint64_t acc = static_cast<uint64_t>(k0) * minor;
    int64_t along = static_cast<int64_t>(acc / major);
    uint64_t err = acc % major;
    Uint32 value = map_current(s);
    for (int64_t k = k0;; ++k) {
        int64_t x = xmajor ? xs + sx * k : xs + sx * along;
        int64_t y = xmajor ? ys + along : ys + k;
        if (x >= 0 && x < s->w && y >= 0 && y < s->h)
            put_mapped(s, static_cast<int>(x), static_cast<int>(y), value);
        if (k == k1)
            break;
        err += minor;
        if (err >= major) {
            err -= major;
            ++along;
        }
    }
}

void box(int x1, int y1, int x2, int y2)
{
    if (x1 < 0) x1 = 0;
    if (x2 < 0) x2 = 0;
    if (y1 < 0) y1 = 0;
    if (y2 < 0) y2 = 0;
    line(x1, y1, x2, y1);
    line(x2, y1, x2, y2);
    line(x2, y2, x1, y2);
    line(x1, y2, x1, y1);
}

void bar(int x1, int y1, int x2, int y2)
{
    if (screen == nullptr)
        return;
    int w = screen->w, h = screen->h;
    if (x1 > x2) {
        int t = x1; x1 = x2; x2 = t;
    }
    if (y1 > y2) {
        int t = y1; y1 = y2; y2 = t;
    }
    if (x1 < 0) x1 = 0;
    if (x2 < 0) x2 = 0;
    if (y1 < 0) y1 = 0;
    if (y2 < 0) y2 = 0;
    if (x1 >= w) x1 = w - 1;
    if (x2 >= w) x2 = w - 1;
    if (y1 >= h) y1 = h - 1;
    if (y2 >= h) y2 = h - 1;
    for (int y = y1; y < y2; ++y)
        line(x1, y, x2, y);
}
