// window_identity.cpp - the window's title and its icon, drawn in code so
// that nothing is read from the working directory.
#include "window_identity.h"

#include <clocale>
#include <cmath>

#include "device_state.h"
#include "globals.h"
#include "port.h"

namespace {

const char kTitle[] = "osci";
const char kSeparator[] = " \xE2\x80\x94 "; // " — " in UTF-8
const int kIconSize = 32;

std::string g_title; // what the window was last given

// A tiny scope screen: white, a green grid, a black frame and one red period
// of a sine.
SDL_Surface *MakeIcon()
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, kIconSize, kIconSize, 32, 0x00FF0000,
                                          0x0000FF00, 0x000000FF, 0);
    if (s == nullptr)
        return nullptr;
    Uint32 white = SDL_MapRGB(s->format, 255, 255, 255);
    Uint32 green = SDL_MapRGB(s->format, 0, 200, 0);
    Uint32 black = SDL_MapRGB(s->format, 0, 0, 0);
    Uint32 red = SDL_MapRGB(s->format, 230, 0, 0);
    Uint32 *px = static_cast<Uint32 *>(s->pixels);
    const int stride = s->pitch / 4;
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) {
            Uint32 c = white;
            if (x % 8 == 4 || y % 8 == 4)
                c = green;
            if (x == 0 || y == 0 || x == kIconSize - 1 || y == kIconSize - 1)
                c = black;
            px[y * stride + x] = c;
        }
    // Two pixels thick, so that it still reads at 16 x 16.
    for (int x = 2; x < kIconSize - 2; ++x) {
        double phase = 2 * 3.14159265358979 * (x - 2) / (kIconSize - 4);
        int y = static_cast<int>(std::lround(kIconSize / 2.0 - 10 * std::sin(phase)));
        for (int dy = 0; dy < 2; ++dy)
            if (y + dy > 0 && y + dy < kIconSize - 1)
                px[(y + dy) * stride + x] = red;
    }
    return s;
}

// SDL 1.2 hands the title to Xlib, which writes _NET_WM_NAME, the UTF-8
// title that task bars show, only when the C library's character type is
// UTF-8. The program runs in the "C" locale, where the em dash of
// "osci — <port>" would make Xlib refuse and leave the previous title
// standing; so the character type is UTF-8 for this call alone. WM_NAME,
// which only old window managers read, then holds the UTF-8 bytes.
void SetCaption(const std::string &title)
{
    const char *current = setlocale(LC_CTYPE, nullptr);
    std::string saved = current != nullptr ? current : "C";
    bool switched = setlocale(LC_CTYPE, "C.UTF-8") != nullptr || setlocale(LC_CTYPE, "") != nullptr;
    SDL_WM_SetCaption(title.c_str(), title.c_str());
    if (switched)
        setlocale(LC_CTYPE, saved.c_str());
}

} // namespace

std::string WindowTitle(bool connected, const char *port)
{
    if (!connected || port == nullptr || port[0] == '\0')
        return kTitle;
    return std::string(kTitle) + kSeparator + port;
}

void SetWindowIdentity()
{
    SDL_Surface *icon = MakeIcon();
    if (icon != nullptr) {
        SDL_WM_SetIcon(icon, nullptr); // SDL keeps a copy of its own
        SDL_FreeSurface(icon);
    }
    g_title = kTitle;
    SetCaption(g_title);
}

void UpdateWindowTitle()
{
    std::string want = WindowTitle(portok, MODEMDEVICE);
    if (want == g_title)
        return;
    g_title = want;
    SetCaption(g_title);
}
