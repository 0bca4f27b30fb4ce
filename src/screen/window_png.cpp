// SPDX-License-Identifier: GPL-3.0-or-later
// window_png.cpp - a surface (the window) as an 8-bit RGB PNG, through libpng.
#include "window_png.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace {

// libpng reports errors through a long jump back into WritePngRows; the
// default handler would also print to standard error.
void PngError(png_structp png, png_const_charp)
{
    // libpng requires that an error handler never return; the value 1 makes setjmp in WritePngRows
    // come back non-zero.
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Only plain locals here: the long jump skips no destructor.
bool WritePngRows(FILE *out, int w, int h, png_bytep *rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Set before the first call that can raise an error, so each failure below lands here and
    // frees both structures. Neither pointer is changed in between, so both are still valid after
    // the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The pixel as the packed value SDL_GetRGB expects; memcpy avoids an unaligned or mistyped read.
Uint32 RawPixel(const SDL_Surface *s, int x, int y)
{
    const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
    case 1: return p[0];
    case 2: {
        Uint16 v;
        memcpy(&v, p, 2);
        return v;
    }
    // Lowest byte first: 0x11, 0x22, 0x33 give 0x332211.
    case 3: return p[0] | (p[1] << 8) | (p[2] << 16);
    default: {
        Uint32 v;
        memcpy(&v, p, 4);
        return v;
    }
    }
}

} // namespace

// The stream stays open for the caller, on failure too.
bool WritePng(FILE *out, SDL_Surface *s)
{
    if (out == nullptr || s == nullptr || s->w <= 0 || s->h <= 0)
        return false;
    const int w = s->w, h = s->h;
    // Widened before multiplying, so the product is not computed in int: 800 x 600 takes 1,440,000
    // bytes.
    std::vector<png_byte> rgb(static_cast<size_t>(w) * h * 3);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)
        return false;
    for (int y = 0; y < h; ++y) {
        png_bytep row = &rgb[static_cast<size_t>(y) * w * 3];
        // These pointers hold because rgb is never resized after this.
        rows[static_cast<size_t>(y)] = row;
        for (int x = 0; x < w; ++x)
            SDL_GetRGB(RawPixel(s, x, y), s->format, &row[3 * x], &row[3 * x + 1], &row[3 * x + 2]);
    }
    // The pixels are now copied, so the surface is not kept locked during the file writing.
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    if (!WritePngRows(out, w, h, rows.data()))
        return false;
    // Buffered bytes may only fail when flushed, so success is decided here.
    return fflush(out) == 0 && !ferror(out);
}
