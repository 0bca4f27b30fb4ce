// SPDX-License-Identifier: GPL-3.0-or-later
// messages.cpp - the message line in the panel's free strip.
#include "messages.h"

#include "globals.h"
#include "model.h"
#include "window_copy.h"
#include "xgrafi.h"

namespace {

ScopeModel::Message &M()
{
    return ScreenModel().message;
}

struct Look {
    Uint8 fill[3], outline[3], mark[3], text[3];
};

// Info on the lavender of the other fields; a warning and an error carry
// a mark of their colour and an error a red field, so that they are seen
// from across the room.
Look LookOf(LogLevel level)
{
    switch (level) {
    case LogLevel::Warning:
        return {{255, 240, 190}, {0, 0, 0}, {230, 130, 0}, {25, 25, 25}};
    case LogLevel::Error:
        return {{255, 205, 205}, {200, 0, 0}, {210, 0, 0}, {140, 0, 0}};
    case LogLevel::Info:
    default:
        return {{200, 200, 255}, {0, 0, 0}, {0, 90, 200}, {25, 25, 25}};
    }
}

constexpr int kMarkSide = 8;
constexpr int kTextX = kMessageX1 + 8 + kMarkSide + 6;

// The line's text: UTF-8 as the program's own texts are (a path may be);
// bytes that are not are taken as Latin-1 rather than lost.
SDL_Surface *Render(const char *text, SDL_Color c)
{
    SDL_Surface *s = TTF_RenderUTF8_Solid(font1, text, c);
    return s != nullptr ? s : TTF_RenderText_Solid(font1, text, c);
}

void Draw()
{
    if (!M().in_window || !M().have || screen == nullptr)
        return;
    const Look k = LookOf(M().level);
    setcolor(k.fill[0], k.fill[1], k.fill[2]);
    bar(kMessageX1, kMessageY1, kMessageX2, kMessageY2);
    setcolor(k.outline[0], k.outline[1], k.outline[2]);
    box(kMessageX1, kMessageY1, kMessageX2, kMessageY2);
    const int mid = (kMessageY1 + kMessageY2) / 2;
    setcolor(k.mark[0], k.mark[1], k.mark[2]);
    bar(kMessageX1 + 8, mid - kMarkSide / 2, kMessageX1 + 8 + kMarkSide,
        mid + kMarkSide / 2);
    // The panel draws its next text in the colour the fields leave.
    setcolor(0, 0, 0);
    if (font1 == nullptr || M().text.empty())
        return;
    SDL_Surface *image = Render(M().text.c_str(), {k.text[0], k.text[1], k.text[2], 0});
    if (image == nullptr)
        return;
    const int y = mid - TTF_FontHeight(font1) / 2;
    apply_surface_within(kTextX, y, image, kMessageX1 + 1, kMessageY1 + 1, kMessageX2 - 1,
                         kMessageY2 - 1);
    SDL_FreeSurface(image);
}

void Keep(LogLevel level, const char *line)
{
    M().have = true;
    M().level = level;
    M().text = line != nullptr ? line : "";
    // One line: whatever follows a line feed would draw as a box.
    const size_t end = M().text.find_first_of("\r\n");
    if (end != std::string::npos)
        M().text.erase(end);
}

} // namespace

void ShowLogMessagesInWindow(bool on)
{
    M().in_window = on;
    SetLogMessageListener(on ? ShowMessage : nullptr);
}

void ShowMessage(LogLevel level, const char *line)
{
    Keep(level, line);
    Draw();
    ShowMessageField();
}

void SetMessage(LogLevel level, const std::string &line)
{
    Keep(level, line.c_str());
    Draw();
}

void ShowMessageField()
{
    if (!M().in_window || !M().have || screen == nullptr || screen->w <= kMessageX2 ||
        screen->h <= kMessageY2)
        return;
    // The outline includes its right and bottom edges.
    SDL_Rect r = {static_cast<Sint16>(kMessageX1), static_cast<Sint16>(kMessageY1),
                  static_cast<Uint16>(kMessageX2 - kMessageX1 + 1),
                  static_cast<Uint16>(kMessageY2 - kMessageY1 + 1)};
    ShowRects(1, &r);
}

void DrawMessageLine()
{
    Draw();
}

const std::string &MessageText()
{
    return M().text;
}

LogLevel MessageLevel()
{
    return M().level;
}

void ForgetMessage()
{
    M().have = false;
    M().level = LogLevel::Info;
    M().text.clear();
    ShowLogMessagesInWindow(false);
}
