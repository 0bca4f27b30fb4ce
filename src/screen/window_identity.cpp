// SPDX-License-Identifier: GPL-3.0-or-later
// window_identity.cpp - the window's title and its icon, drawn in code so
// that nothing is read from the working directory.
#include "window_identity.h"

#include <SDL_syswm.h>
#include <clocale>
#include <cmath>

#include "actions.h"
#include "globals.h"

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

// Writes the title into the window's properties on X11: WM_NAME and
// WM_ICON_NAME are of type STRING, which is Latin-1, and _NET_WM_NAME and
// _NET_WM_ICON_NAME hold the UTF-8 title that task bars show. Either SDL
// layer writes them differently (UTF-8 bytes in a STRING, or the type
// UTF8_STRING in the old properties), so they are set here after it.
void WriteTitleProperties(const std::string &title)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
        return;
    Display *dpy = info.info.x11.display;
    Window w = info.info.x11.wmwindow != 0 ? info.info.x11.wmwindow : info.info.x11.window;
    if (dpy == nullptr || w == 0)
        return;
    std::string latin1 = TitleInLatin1(title);
    if (info.info.x11.lock_func != nullptr)
        info.info.x11.lock_func();
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const auto *l = reinterpret_cast<const unsigned char *>(latin1.data());
    const auto *u = reinterpret_cast<const unsigned char *>(title.data());
    XChangeProperty(dpy, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, l, static_cast<int>(latin1.size()));
    XChangeProperty(dpy, w, XA_WM_ICON_NAME, XA_STRING, 8, PropModeReplace, l,
                    static_cast<int>(latin1.size()));
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace, u,
                    static_cast<int>(title.size()));
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_ICON_NAME", False), utf8, 8, PropModeReplace,
                    u, static_cast<int>(title.size()));
    XFlush(dpy);
    if (info.info.x11.unlock_func != nullptr)
        info.info.x11.unlock_func();
}

// The title for the layer, then in the window's properties. Classic SDL
// converts the title to the C library's character type before it hands it
// to Xlib; in the "C" locale the em dash of "osci — <port>" fails that and
// the previous title would stand, so the character type is UTF-8 for this
// call alone.
void SetCaption(const std::string &title)
{
    const char *current = setlocale(LC_CTYPE, nullptr);
    std::string saved = current != nullptr ? current : "C";
    bool switched = setlocale(LC_CTYPE, "C.UTF-8") != nullptr || setlocale(LC_CTYPE, "") != nullptr;
    SDL_WM_SetCaption(title.c_str(), title.c_str());
    if (switched)
        setlocale(LC_CTYPE, saved.c_str());
    WriteTitleProperties(title);
}

} // namespace

std::string TitleInLatin1(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned long cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            out += '?'; // a stray continuation or invalid lead byte
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k < len && i + k < utf8.size(); ++k) {
            unsigned char n = static_cast<unsigned char>(utf8[i + k]);
            if ((n & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (n & 0x3F);
        }
        i += k;
        if (k < len)
            out += '?'; // cut short
        else if (cp == 0x2014 || cp == 0x2013)
            out += '-'; // the dashes have no Latin-1 form
        else if (cp <= 0xFF && cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0))
            out += static_cast<char>(cp);
        else
            out += '?';
    }
    return out;
}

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
    const DeviceView d = CurrentDevice();
    std::string want = WindowTitle(d.connected, d.port);
    if (want == g_title)
        return;
    g_title = want;
    SetCaption(g_title);
}

void RefreshWindowTitle()
{
    if (!g_title.empty())
        SetCaption(g_title);
}
