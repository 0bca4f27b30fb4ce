// SPDX-License-Identifier: GPL-3.0-or-later
// window_copy.h - putting what was drawn on `screen` into the window.
//
// Every picture is finished by one of these instead of SDL_UpdateRects or
// SDL_Flip: ShowRects() for the parts that changed, ShowWholeWindow() for
// the whole picture (it returns what SDL_Flip returns). On classic SDL 1.2
// they are exactly those calls. On the compatibility layer over SDL 2 each
// of those calls converts the rectangles into a texture and then copies the
// whole 800 x 600 texture to the window again, two per-pixel conversions
// that cost several times what the frame's own drawing costs; there the
// rectangles are copied straight into the window's own surface, which has
// the same pixel format, and only they are sent to the display. Where that
// route is not there (another layer's version, another pixel format, no
// window surface), the layer's own calls serve.
//
// The compatibility layer may itself present its texture, which this route
// leaves behind, when the window is exposed; it then sends SDL_VIDEOEXPOSE,
// on which the window's event handler calls ShowWholeWindow().
#ifndef OSCI_WINDOW_COPY_H
#define OSCI_WINDOW_COPY_H

#include <SDL/SDL.h>

void ShowRects(int count, SDL_Rect *rects);
int ShowWholeWindow();

// Whether the direct route to the SDL 2 window is in use (tests, and the
// measurement scripts' notes).
bool CopiesStraightToWindow();

#endif
