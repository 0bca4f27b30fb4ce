// SPDX-License-Identifier: GPL-3.0-or-later
// key_help.cpp - the table of keys and mouse actions and its drawing.
#include "key_help.h"

#include "globals.h"
#include "model.h"
#include "scope_map.h"
#include "xgrafi.h"

namespace {

// One table feeds both outputs: KeyHelpText() turns it into plain lines, and DrawKeyHelp() paints
// it on the screen surface, a key column and a text column to each row. Whether it is painted
// depends on one flag in the scope model, which SetKeyHelpShown() changes without drawing
// anything. The picture therefore follows only at the next DrawKeyHelp() after the area is drawn.
const KeyHelpEntry kTable[] = {
    {"s", "save the frame: osci-YYYYMMDD-HHMMSS.csv, .png and .sr"},
    {"m", "measurement line on or off"},
    {"n", "normal mode on or off (a device with a settable trigger)"},
    {"c", "cursors: off, time, level, both (the mouse moves them)"},
    {"f", "spectrum view on or off"},
    {"a", "averaging: off, 4, 16, 64 frames"},
    {"x", "XY view (A2 against A0) on or off, with A2 on"},
    {"2", "second input A2 on or off (a device that offers it)"},
    {"t", "the trigger watches A2 or A0, with A2 on"},
    {"h, ?", "this list over the scope area; the next key only hides it"},
    {"r", "draw the control panel again"},
    {"F1", "full screen"},
    {"F2", "window"},
    {"Escape", "quit"},
    {"left click, drag", "set the trigger at the pointer, or move the nearest cursor"},
    {"right click", "the trigger back to its power-on setting"},
};


// The box: the whole scope area, so that nothing of the trace shows
// through; and where its lines go.
constexpr int kBoxLeft = 0, kBoxTop = 0, kBoxRight = 799, kBoxBottom = scope_map::kAreaHeight - 1;
constexpr int kKeyX = 40, kTextX = 160, kFirstRow = 10, kRowSkip = 14;

void Line(int x, int y, const char *s)
{
    if (font1 == nullptr || s[0] == '\0')
        return;
    const SDL_Color black = {0, 0, 0, 0};
    SDL_Surface *text = TTF_RenderUTF8_Solid(font1, s, black);
    if (text == nullptr)
        return;
    // The blit takes only the position from this rectangle; the size comes from the text surface.
    SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    SDL_BlitSurface(text, nullptr, screen, &at);
    SDL_FreeSurface(text);
}

} // namespace

const KeyHelpEntry *KeyHelpTable()
{
    return kTable;
}

size_t KeyHelpCount()
{
    // Counted from the array itself, so a new entry needs no other change; callers hold only a
    // pointer and cannot do this.
    return sizeof kTable / sizeof kTable[0];
}

std::string KeyHelpText(size_t key_width)
{
    std::string out;
    for (const KeyHelpEntry &e : kTable) {
        std::string key = std::string("  ") + e.key;
        // The two leading spaces count towards the width: at 20, "  s" gets 17 spaces. A key that
        // fills the width still gets one space, so it never runs into its text.
        if (key.size() < key_width)
            key.append(key_width - key.size(), ' ');
        else
            key += ' ';
        out += key + e.text + "\n";
    }
    return out;
}

bool KeyHelpShown()
{
    return ScreenModel().key_help_shown;
}

void SetKeyHelpShown(bool on)
{
    ScreenModel().key_help_shown = on;
}

void DrawKeyHelp()
{
    if (!ScreenModel().key_help_shown || screen == nullptr)
        return;
    // Nothing of it reaches the panel below the area.
    SDL_Rect old;
    // The clip stays with the surface, so the caller's is kept and put back at the end; otherwise
    // later panel drawing would be cut off.
    SDL_GetClipRect(screen, &old);
    SDL_Rect clip = {0, 0, 800, scope_map::kAreaHeight};
    SDL_SetClipRect(screen, &clip);
    setcolor(kKeyHelpPaperR, kKeyHelpPaperG, kKeyHelpPaperB);
    bar(kBoxLeft, kBoxTop, kBoxRight + 1, kBoxBottom + 1);
    setcolor(0, 0, 0);
    box(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);
    Line(kKeyX, kFirstRow, "Keys and mouse (any key hides this list)");
    // The heading has 4 extra rows below it: entries start at 28, and the sixteenth is at 28 + 15
    // * 14 = 238. Rows past the area's height would be clipped away.
    int y = kFirstRow + kRowSkip + 4;
    for (const KeyHelpEntry &e : kTable) {
        Line(kKeyX, y, e.key);
        Line(kTextX, y, e.text);
        y += kRowSkip;
    }
    SDL_SetClipRect(screen, &old);
}
