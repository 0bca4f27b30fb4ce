// SPDX-License-Identifier: GPL-3.0-or-later
// window_png.h - a surface, the window's picture, as a PNG file.
//
// WritePng() writes whatever the surface's pixel format is as 8-bit RGB,
// through libpng, to an open stream, and flushes it.
#ifndef OSCI_WINDOW_PNG_H
#define OSCI_WINDOW_PNG_H

#include <SDL.h>

#include <cstdio>

// Writes `s` as an 8-bit RGB PNG; false when the stream fails.
bool WritePng(FILE *out, SDL_Surface *s);

#endif
