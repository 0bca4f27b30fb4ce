// xgrafi.cpp - the drawing layer over SDL 1.2 and SDL_ttf.
#include "xgrafi.h"

#include <SDL_image.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- Set-up and tear-down ------------------------------------------------

int init(int width, int height)
{
    if (SDL_Init(SDL_INIT_EVERYTHING) == -1)
        return 0;
    SCREEN_WIDTH = width;
    SCREEN_HEIGHT = height;
    // Flags 0: a software surface in a window.
    screen = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, 0);
    if (screen == nullptr)
        return 0;
    printf("Profundidad bit=%d  byte=%d\n", screen->format->BitsPerPixel,
           screen->format->BytesPerPixel);
    if (TTF_Init() == -1) {
        printf("TTF_Init: %s\n", SDL_GetError());
        return 0;
    }
    return 1;
}

SDL_Surface *load_image(const char *name)
{
    SDL_Surface *loaded = IMG_Load(name);
    if (loaded == nullptr) {
        printf("Error al cargar %s\n", name);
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

// Opens the font file at one size. A relative name that is not in the working
// directory is also looked for in the installed data directory, so that a
// program started from a desktop menu finds its font.
static TTF_Font *open_font(const char *fontfile, int size)
{
    TTF_Font *f = TTF_OpenFont(fontfile, size);
#ifdef OSCI_DATADIR
    if (f == nullptr && fontfile[0] != '/' && strchr(fontfile, '/') == nullptr) {
        char path[512];
        snprintf(path, sizeof path, "%s/%s", OSCI_DATADIR, fontfile);
        f = TTF_OpenFont(path, size);
    }
#endif
    return f;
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
        puts("Error cargando Font");
        return 0;
    }
    font1 = open_font(fontfile, 10);
    if (font1 == nullptr) {
        puts("Error cargando Font1");
        return 0;
    }
    font2 = open_font(fontfile, 40);
    if (font2 == nullptr) {
        puts("Error cargando Font2");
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

void putpixel(int x, int y, SDL_Color colour)
{
    SDL_Surface *s = screen;
    if (s == nullptr || x < 0 || y < 0 || x >= s->w || y >= s->h)
        return; // outside the surface: dropped
    Uint32 value = SDL_MapRGB(s->format, colour.r, colour.g, colour.b);
    int bpp = s->format->BytesPerPixel;
    Uint8 *p = static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * bpp;
    store_pixel(p, bpp, value);
}

void plot(int x, int y)
{
    putpixel(x, y, ColorDefault);
}

// One row from xa to xb inclusive (xa <= xb), clipped to the surface; the
// colour is mapped once for the whole row.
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
    Uint32 value = SDL_MapRGB(s->format, ColorDefault.r, ColorDefault.g, ColorDefault.b);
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

void line(int x1, int y1, int x2, int y2)
{
    int h = screen ? screen->h : 0;
    int w = screen ? screen->w : 0;
    if (x1 == x2) {
        if (y1 > y2) {
            int t = y1; y1 = y2; y2 = t;
        }
        if (y1 < 0)
            y1 = 0;
        if (y2 > h - 1)
            y2 = h - 1;
        for (int y = y1; y <= y2; ++y)
            plot(x1, y);
        return;
    }
    if (y1 == y2) {
        if (x1 > x2) {
            int t = x1; x1 = x2; x2 = t;
        }
        if (x1 < 0)
            x1 = 0;
        if (x2 > w - 1)
            x2 = w - 1;
        hspan(x1, x2, y1);
        return;
    }
    // General case: always drawn downwards from the upper end point. The
    // error starts at 0, so the minor coordinate moves only once a whole
    // major delta has been accumulated: pixel k lies floor(k*minor/major)
    // steps along the minor axis.
    int xs = x1, ys = y1, xe = x2, ye = y2;
    if (y2 < y1) {
        xs = x2; ys = y2; xe = x1; ye = y1;
    }
    int dx = xe > xs ? xe - xs : xs - xe;
    int dy = ye - ys;
    int sx = xe > xs ? 1 : -1;
    int err = 0;
    int x = xs, y = ys;
    plot(x, y);
    if (dx > dy) {
        for (int i = 0; i < dx; ++i) {
            x += sx;
            err += dy;
            if (err >= dx) {
                err -= dx;
                ++y;
            }
            plot(x, y);
        }
    } else {
        for (int i = 0; i < dy; ++i) {
            ++y;
            err += dx;
            if (err >= dy) {
                err -= dy;
                x += sx;
            }
            plot(x, y);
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
