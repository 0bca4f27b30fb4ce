// SPDX-License-Identifier: GPL-3.0-or-later
// objetos.cpp - the hand-drawn widgets of the control panel.
#include "objetos.h"

#include <cstdio>

#include "log.h"
#include "xgrafi.h"

namespace {

// Every text a widget keeps is its own copy, cut to fit the 20-character
// field, so no caller string has to outlive the call and no long text can
// run past the field.
void CopyText(char (&dst)[kLabelSize], const char *src)
{
    int n = 0;
    if (src != nullptr)
        for (; n < kLabelSize - 1 && src[n] != '\0'; ++n)
            dst[n] = src[n];
    dst[n] = '\0';
}

// Renders one line in `font` and blits only its glyph pixels at (x, y). The
// rendered image is a temporary: it is freed as soon as it is on the screen.
// An empty text or a failed render simply leaves the screen as it was.
void DrawText(int x, int y, const char *text, SDL_Color colour)
{
    if (font == nullptr || text == nullptr || text[0] == '\0')
        return;
    SDL_Surface *image = TTF_RenderText_Solid(font, text, colour);
    if (image == nullptr)
        return;
    apply_surface(x, y, image, screen);
    SDL_FreeSurface(image);
}

// `image` (a solid text: 8 bits a pixel, its background the colour key)
// narrowed to `width` columns: each column takes the ink of the columns it
// stands for, so that no stroke is lost.
SDL_Surface *Narrowed(SDL_Surface *image, int width)
{
    if (image->format->BitsPerPixel != 8 || image->format->palette == nullptr)
        return nullptr;
    SDL_Surface *n = SDL_CreateRGBSurface(SDL_SWSURFACE, width, image->h, 8, 0, 0, 0, 0);
    if (n == nullptr)
        return nullptr;
    SDL_SetColors(n, image->format->palette->colors, 0, image->format->palette->ncolors);
    const Uint8 key = static_cast<Uint8>(image->format->colorkey);
    if (image->flags & SDL_SRCCOLORKEY)
        SDL_SetColorKey(n, SDL_SRCCOLORKEY, key);
    SDL_LockSurface(image);
    SDL_LockSurface(n);
    for (int y = 0; y < image->h; ++y) {
        const Uint8 *from = static_cast<const Uint8 *>(image->pixels) + y * image->pitch;
        Uint8 *to = static_cast<Uint8 *>(n->pixels) + y * n->pitch;
        for (int x = 0; x < width; ++x) {
            const int first = x * image->w / width;
            int last = (x + 1) * image->w / width;
            if (last <= first)
                last = first + 1;
            Uint8 ink = key;
            for (int k = first; k < last && k < image->w; ++k)
                if (from[k] != key)
                    ink = from[k];
            to[x] = ink;
        }
    }
    SDL_UnlockSurface(n);
    SDL_UnlockSurface(image);
    return n;
}

// A spin box's value at (x, y) in the `room` columns right of its arrows:
// one wider than that ("100" in the offset's box of 50) is narrowed to fit
// rather than run over the outline into the label beside the box; one that
// fits is drawn as any widget text.
void DrawValue(int x, int y, int room, const char *text)
{
    if (font == nullptr || text == nullptr || text[0] == '\0')
        return;
    int w = 0, h = 0;
    if (TTF_SizeText(font, text, &w, &h) != 0 || w <= room || room <= 0) {
        DrawText(x, y, text, textColor);
        return;
    }
    SDL_Surface *image = TTF_RenderText_Solid(font, text, textColor);
    if (image == nullptr)
        return;
    SDL_Surface *narrow = Narrowed(image, room);
    SDL_FreeSurface(image);
    if (narrow == nullptr)
        return;
    apply_surface(x, y, narrow, screen);
    SDL_FreeSurface(narrow);
}

// DrawText's text kept to the field (x1, y1)-(x2, y2): between its left
// and right edges, which stay whole, and down to its bottom edge, which
// descenders have always touched. The status field's nineteen characters of a port
// name can be wider than the field, and a glyph drawn past its edge would
// stay on the panel, where no redraw of the field covers it, beside
// whatever text comes next.
void DrawTextInField(int x, int y, const char *text, SDL_Color colour, int x1, int y1, int x2,
                     int y2)
{
    if (font == nullptr || text == nullptr || text[0] == '\0')
        return;
    SDL_Surface *image = TTF_RenderText_Solid(font, text, colour);
    if (image == nullptr)
        return;
    apply_surface_within(x, y, image, x1 + 1, y1, x2 - 1, y2);
    SDL_FreeSurface(image);
}

// The two button looks. The light one leaves black current and the dark one
// (200, 200, 200); the panel draws straight after them relying on that.
void LightLook(int x1, int y1, int x2, int y2)
{
    setcolor(230, 230, 230);
    bar(x1, y1, x2, y2);
    setcolor(150, 150, 150);
    box(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
    setcolor(100, 100, 100);
    box(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
    setcolor(0, 0, 0);
    box(x1, y1, x2, y2);
}

void DarkLook(int x1, int y1, int x2, int y2)
{
    setcolor(150, 150, 150);
    bar(x1, y1, x2, y2);
    setcolor(0, 0, 0);
    box(x1, y1, x2, y2);
    setcolor(250, 250, 250);
    box(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
    setcolor(200, 200, 200);
    box(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
}

// Centres the label horizontally only; vertically it always sits two rows
// below the top edge. A label wider than the button starts at its left edge.
void ButtonLabel(const Xboton &b)
{
    if (font == nullptr || b.label[0] == '\0')
        return;
    SDL_Surface *image = TTF_RenderText_Solid(font, b.label, textColor);
    int width = 0, height = 0;
    int offset = 0;
    if (TTF_SizeText(font, b.label, &width, &height) == 0) {
        offset = (b.x2 - b.x1) / 2 - width / 2;
        if (offset < 0)
            offset = 0;
    } else {
        // Without a width there is nothing to centre on: the label starts at
        // the left edge, as a too-wide one does. The line has no line feed of
        // its own. It is a trace, not a message for the window: the message
        // line would be drawn by the same font that just failed.
        LogPrintf("Error tama\xc3\xb1o texto");
    }
    if (image == nullptr)
        return;
    apply_surface(b.x1 + offset, b.y1 + 2, image, screen);
    SDL_FreeSurface(image);
}

// The spin frame shared by the three spin boxes: the fill, the outline, the
// arrow column with its two triangles, and the value text. The divider is
// placed from the top here; the hit test's boundary is taken from the bottom,
// so for an odd height the two are a row apart.
void SpinFrame(int x1, int y1, int x2, int y2, Uint8 r, Uint8 g, Uint8 b, const char *text,
               bool narrow_to_fit = false)
{
    int mid = y1 + (y2 - y1) / 2;
    setcolor(r, g, b);
    bar(x1, y1, x2, y2);
    setcolor(0, 0, 0);
    box(x1, y1, x2, y2);
    line(x1 + 18, y1, x1 + 18, y2);
    line(x1, mid, x1 + 18, mid);
    line(x1, mid, x1 + 9, y1);
    line(x1 + 9, y1, x1 + 18, mid);
    line(x1, mid, x1 + 9, y2);
    line(x1 + 9, y2, x1 + 18, mid);
    char shown[kLabelSize];
    CopyText(shown, text);
    if (narrow_to_fit) // the columns between the separator's margin and the right outline
        DrawValue(x1 + 20, y1 + 2, x2 - x1 - 20, shown);
    else
        DrawText(x1 + 20, y1 + 2, shown, textColor);
}

// 1 for the upper arrow, 2 for the lower, 0 elsewhere; every boundary is
// outside both, and the sensitive column reaches one pixel past the drawn
// separator.
unsigned char SpinHit(int x1, int y1, int y2, int x, int y)
{
    int half = (y2 - y1) / 2;
    int b = y2 - half;
    bool column = x1 < x && x < x1 + 20;
    if (column && y1 < y && y < b)
        return 1;
    if (column && b < y && y < y2)
        return 2;
    return 0;
}

} // namespace

// ---- TextoE ------------------------------------------------------------------

TextoE::TextoE(int x, int y, const char *text) : TextoE(x, y, 100, 24, text) {}

TextoE::TextoE(int x, int y, int width, int height, const char *text)
    : x1(x), y1(y), x2(x + width), y2(y + height)
{
    CopyText(this->text, text);
}

void TextoE::Value(const char *text)
{
    CopyText(this->text, text);
}

void TextoE::Value(int number)
{
    snprintf(text, sizeof text, "%d", number);
}

void TextoE::Value(float number)
{
    // Large numbers give more digits than the field holds (a float formats
    // to at most 43 characters); the field keeps the first 19.
    char formatted[64];
    snprintf(formatted, sizeof formatted, "%.2f", static_cast<double>(number));
    CopyText(text, formatted);
}

void TextoE::Dibujar()
{
    setcolor(200, 200, 255);
    bar(x1, y1, x2, y2);
    setcolor(0, 0, 0);
    box(x1, y1, x2, y2);
    DrawTextInField(x1 + 2, y1 + 2, text, textColor, x1, y1, x2, y2);
}

// ---- TextoS ------------------------------------------------------------------

TextoS::TextoS(int x, int y, const char *text) : x(x), y(y)
{
    CopyText(this->text, text);
}

void TextoS::Dibujar()
{
    DrawText(x, y, text, textColor);
}

void TextoS::DibujarColor()
{
    DrawText(x, y, text, ColorDefault);
}

// ---- Xboton, Boton, CBoton ---------------------------------------------------

Xboton::Xboton(int x, int y, int width, int height, const char *label)
    : x1(x), y1(y), x2(x + width), y2(y + height)
{
    CopyText(this->label, label);
}

Xboton::Xboton(int x, int y, const char *label) : Xboton(x, y, 100, 24, label) {}

void Xboton::SetLabel(const char *label)
{
    CopyText(this->label, label);
}

bool Xboton::get(int x, int y)
{
    return x1 < x && x < x2 && y1 < y && y < y2;
}

Boton::Boton(int x, int y, int width, int height, const char *label)
    : Xboton(x, y, width, height, label)
{
}

Boton::Boton(int x, int y, const char *label) : Xboton(x, y, label) {}

void Boton::Dibujar(bool pressed)
{
    if (pressed)
        DarkLook(x1, y1, x2, y2);
    else
        LightLook(x1, y1, x2, y2);
    ButtonLabel(*this);
}

CBoton::CBoton(int x, int y, const char *label) : Xboton(x, y, label), state(false) {}

void CBoton::SetValue(bool state)
{
    this->state = state;
}

bool CBoton::GetValue()
{
    return state;
}

void CBoton::Dibujar()
{
    if (state)
        LightLook(x1, y1, x2, y2);
    else
        DarkLook(x1, y1, x2, y2);
    ButtonLabel(*this);
}

// ---- Chequeo -----------------------------------------------------------------

Chequeo::Chequeo(int x, int y, const char *label) : Chequeo(x, y, label, false) {}

Chequeo::Chequeo(int x, int y, const char *label, bool state)
    : x1(x), y1(y), x2(x + 16), y2(y + 16), state(state)
{
    CopyText(this->label, label);
}

void Chequeo::set(bool state)
{
    this->state = state;
}

bool Chequeo::value()
{
    return state;
}

bool Chequeo::get(int x, int y)
{
    return x1 < x && x < x2 && y1 < y && y < y2;
}

void Chequeo::Dibujar()
{
    if (!enabled) {
        setcolor(kDisabledFill, kDisabledFill, kDisabledFill);
        bar(x1, y1, x2, y2);
        setcolor(kDisabledOutline, kDisabledOutline, kDisabledOutline);
        box(x1, y1, x2, y2);
        setcolor(kDisabledText, kDisabledText, kDisabledText);
        DrawText(x2 + 4, y1, label, ColorDefault);
        return;
    }
    setcolor(230, 230, 230);
    bar(x1, y1, x2, y2);
    setcolor(0, 0, 0);
    box(x1, y1, x2, y2);
    if (state) {
        setcolor(255, 0, 0);
        bar(x1 + 4, y1 + 4, x2 - 4, y2 - 4);
    }
    DrawText(x2 + 4, y1, label, textColor);
}

// ---- SpinBox -----------------------------------------------------------------

SpinBox::SpinBox(int x, int y, int width, int height, int min, int max, int step)
    : x1(x), y1(y), x2(x + width), y2(y + height), max(max), min(min), step(step), current(min)
{
}

SpinBox::SpinBox(int x, int y) : SpinBox(x, y, 50, 24, 0, 10, 1) {}

void SpinBox::SetValue(int number)
{
    current = number;
}

int SpinBox::GetValue()
{
    return current;
}

void SpinBox::Increm()
{
    current = current + 1;
    if (current > max)
        current = max;
}

void SpinBox::Decrem()
{
    current = current - 1;
    if (current < min)
        current = min;
}

unsigned char SpinBox::get(int x, int y)
{
    return SpinHit(x1, y1, y2, x, y);
}

void SpinBox::Dibujar()
{
    char shown[kLabelSize];
    snprintf(shown, sizeof shown, "%d", static_cast<int>(current));
    // A number's digits can outgrow the box (the offset's 100); a list's
    // entries are the caller's to fit.
    SpinFrame(x1, y1, x2, y2, 200, 150, 255, shown, true);
}

// ---- SpinBoxS ----------------------------------------------------------------

SpinBoxS::SpinBoxS(int x, int y, int width, int height)
    : x1(x), y1(y), x2(x + width), y2(y + height), current(0)
{
    for (const char *&e : entries)
        e = nullptr;
}

SpinBoxS::SpinBoxS(int x, int y) : SpinBoxS(x, y, 100, 24) {}

void SpinBoxS::Append(const char *text)
{
    for (const char *&e : entries)
        if (e == nullptr) {
            e = text;
            return;
        }
}

void SpinBoxS::SetValue(int index)
{
    current = index;
}

int SpinBoxS::GetValue()
{
    return current;
}

void SpinBoxS::Increm()
{
    int count = 0;
    while (count < kListSlots && entries[count] != nullptr)
        ++count;
    if (current < count - 1)
        ++current;
}

void SpinBoxS::Decrem()
{
    if (current > 0)
        --current;
}

unsigned char SpinBoxS::get(int x, int y)
{
    return SpinHit(x1, y1, y2, x, y);
}

void SpinBoxS::Dibujar()
{
    // SetValue takes any index; one that names no slot shows as a free slot.
    if (current < 0 || current >= kListSlots || entries[current] == nullptr)
        return;
    SpinFrame(x1, y1, x2, y2, 150, 150, 255, entries[current]);
}

// ---- SpinBoxD ----------------------------------------------------------------

SpinBoxD::SpinBoxD(int x, int y, int width, int height)
    : x1(x), y1(y), x2(x + width), y2(y + height), current(0)
{
    for (char(&e)[kLabelSize] : entries)
        e[0] = '\0';
}

SpinBoxD::SpinBoxD(int x, int y) : SpinBoxD(x, y, 100, 24) {}

void SpinBoxD::Append(const char *text)
{
    for (char(&e)[kLabelSize] : entries)
        if (e[0] == '\0') {
            CopyText(e, text); // an empty text leaves the slot free
            return;
        }
}

void SpinBoxD::SetValue(int index)
{
    current = index;
}

int SpinBoxD::GetValue()
{
    return current;
}

void SpinBoxD::Increm()
{
    int count = 0;
    while (count < kListSlots && entries[count][0] != '\0')
        ++count;
    if (current < count - 1)
        ++current;
}

void SpinBoxD::Decrem()
{
    if (current > 0)
        --current;
}

unsigned char SpinBoxD::get(int x, int y)
{
    return SpinHit(x1, y1, y2, x, y);
}

void SpinBoxD::Dibujar()
{
    if (current < 0 || current >= kListSlots || entries[current][0] == '\0')
        return;
    SpinFrame(x1, y1, x2, y2, 150, 150, 255, entries[current]);
}
