// SPDX-License-Identifier: GPL-3.0-or-later
// xgrafi.h - the drawing layer: SDL set-up, fonts, text and raster primitives.
//
// Call init() once, then load_files() before printing any text, then draw any
// number of times; clean_up() ends SDL. Drawing is stateful: setcolor() sets
// ColorDefault and every primitive and PrintTexto() draw in it until the next
// setcolor(). Nothing here presents the picture: the caller that finishes a
// picture puts it on the window once (window_copy.h).
//
// Coordinates are pixels of `screen`, origin top-left, y down. Pixels that
// fall outside the surface are dropped; nothing is ever written outside the
// surface's pixel memory.
#ifndef OSCI_XGRAFI_H
#define OSCI_XGRAFI_H

#include "globals.h"

// Set-up and tear-down.
int init(int width, int height);          // 1 ready, 0 failed
// The font, a bare file name, is opened from the working directory, else
// beside the binary, else in the installed data directory; 1 when all loaded.
int load_files(const char *image1, const char *image2, const char *fontfile);
void clean_up();
SDL_Surface *load_image(const char *name);

// Blits and text.
void apply_surface(int x, int y, SDL_Surface *source, SDL_Surface *destination);
void apply_surfaceB(int x, int y, SDL_Surface *source, SDL_Surface *destination,
                    SDL_Rect *part);
// The same blit onto `screen`, kept to the field from (left, top) to
// (right, bottom), both included: what lies outside it is not drawn, so a
// text too long for its field never runs over its neighbours.
void apply_surface_within(int x, int y, SDL_Surface *source, int left, int top, int right,
                          int bottom);
void PrintTexto(int x, int y, const char *text);                 // in `font`
void PrintTexto(int x, int y, const char *text, TTF_Font *fnt);

// Raster primitives in ColorDefault.
void setcolor(Uint8 r, Uint8 g, Uint8 b);
void putpixel(int x, int y, SDL_Color colour);
void plot(int x, int y);
void line(int x1, int y1, int x2, int y2); // both end points included
void box(int x1, int y1, int x2, int y2);  // outline
void bar(int x1, int y1, int x2, int y2);  // fill, bottom row excluded

#endif
