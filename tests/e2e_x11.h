// SPDX-License-Identifier: GPL-3.0-or-later
// e2e_x11.h - looking at and clicking the real program's window on the test
// display: the window is found by its 800 x 600 size, screenshots are taken
// with XGetImage, and clicks and keys are sent with xdotool, as a user's
// mouse would send them. A click or key that xdotool could not send fails
// the test: a test whose expectation is that nothing breaks would pass
// otherwise without having clicked at all.
#ifndef OSCI_TEST_E2E_X11_H
#define OSCI_TEST_E2E_X11_H

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "screen_fixture.h"

// Another test's program may close its window while the tree is walked: the
// request about a window that has just gone fails with BadWindow (or
// BadDrawable, BadMatch), which Xlib's own handler would answer by ending
// the test process and leaving its program running. Such a window is simply
// not the one looked for; the call that failed returns 0 and is passed.
inline int PassVanishedWindow(Display *, XErrorEvent *e)
{
    if (e->error_code != BadWindow && e->error_code != BadDrawable && e->error_code != BadMatch)
        ADD_FAILURE() << "X error " << static_cast<int>(e->error_code) << " on request "
                      << static_cast<int>(e->request_code);
    return 0;
}

class X11Window {
public:
    X11Window() : dpy_(XOpenDisplay(nullptr)) { XSetErrorHandler(PassVanishedWindow); }
    ~X11Window()
    {
        if (dpy_)
            XCloseDisplay(dpy_);
    }
    bool has_display() const { return dpy_ != nullptr; }

    // Waits for a mapped 800 x 600 window; stores its position on the root.
    bool Find(int timeout_ms)
    {
        for (int t = 0; t < timeout_ms; t += 50) {
            if (Scan(DefaultRootWindow(dpy_)))
                return true;
            usleep(50 * 1000);
        }
        return false;
    }

    struct Shot {
        int w = 0, h = 0;
        std::vector<Rgb> px;
        Rgb at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
        int Count(Rgb c, int x0, int y0, int x1, int y1) const
        {
            int n = 0;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    n += at(x, y) == c;
            return n;
        }
    };

    Shot Capture()
    {
        Shot s;
        XSync(dpy_, False);
        XImage *img = XGetImage(dpy_, DefaultRootWindow(dpy_), x_, y_, 800, 600, AllPlanes, ZPixmap);
        if (img == nullptr)
            return s;
        s.w = 800;
        s.h = 600;
        s.px.resize(800 * 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                unsigned long p = XGetPixel(img, x, y);
                s.px[static_cast<size_t>(y) * 800 + x] = {static_cast<int>((p >> 16) & 0xff),
                                                          static_cast<int>((p >> 8) & 0xff),
                                                          static_cast<int>(p & 0xff)};
            }
        XDestroyImage(img);
        return s;
    }

    // Clicks with the given button at a window position.
    void Click(int x, int y, int button = 1)
    {
        Xdo("mousemove " + std::to_string(x_ + x) + " " + std::to_string(y_ + y) + " click " +
            std::to_string(button));
    }
    // Two clicks `gap_ms` apart, as one xdotool command: the gap is the
    // user's, not that of starting two programs.
    void DoubleClick(int x, int y, int gap_ms)
    {
        Xdo("mousemove " + std::to_string(x_ + x) + " " + std::to_string(y_ + y) +
            " click --repeat 2 --delay " + std::to_string(gap_ms) + " 1");
    }
    // A left-button drag from one window position to another, by way of
    // their middle, with pauses that let the program see each move.
    void Drag(int x0, int y0, int x1, int y1)
    {
        auto at = [this](int x, int y) {
            return " mousemove " + std::to_string(x_ + x) + " " + std::to_string(y_ + y);
        };
        Xdo(at(x0, y0) + " mousedown 1 sleep 0.1" + at((x0 + x1) / 2, (y0 + y1) / 2) + " sleep 0.1" +
            at(x1, y1) + " sleep 0.1 mouseup 1");
    }
    void Key(const std::string &key)
    {
        Xdo("mousemove " + std::to_string(x_ + 400) + " " + std::to_string(y_ + 150) + " key " + key);
    }

    // The title that a desktop shows (_NET_WM_NAME, UTF-8) of the window
    // found, or of the nearest window above it that has one; empty when none
    // has. WM_NAME is not read: it holds the title in the program's locale,
    // where a C locale drops every character beyond ASCII.
    std::string Title()
    {
        Atom name = XInternAtom(dpy_, "_NET_WM_NAME", False);
        Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
        for (Window w = window_; w != 0 && w != DefaultRootWindow(dpy_); w = Parent(w)) {
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char *data = nullptr;
            std::string title;
            if (XGetWindowProperty(dpy_, w, name, 0, 1024, False, utf8, &type, &format, &n, &after,
                                   &data) == Success &&
                data != nullptr && type == utf8 && format == 8)
                title.assign(reinterpret_cast<char *>(data), n);
            if (data != nullptr)
                XFree(data);
            if (!title.empty())
                return title;
        }
        return "";
    }
    // The Latin-1 title of WM_NAME (type STRING), which older window
    // managers read, of the window found or the nearest one above it.
    std::string Latin1Title()
    {
        for (Window w = window_; w != 0 && w != DefaultRootWindow(dpy_); w = Parent(w)) {
            std::string title = Property(w, XA_WM_NAME, XA_STRING, 8);
            if (!title.empty())
                return title;
        }
        return "";
    }
    // Whether the window (or one above it) gives the desktop an icon image:
    // the pixmap of WM_HINTS (classic SDL) or a _NET_WM_ICON of width,
    // height and that many ARGB pixels (SDL 2).
    bool HasIcon()
    {
        Atom net_icon = XInternAtom(dpy_, "_NET_WM_ICON", False);
        for (Window w = window_; w != 0 && w != DefaultRootWindow(dpy_); w = Parent(w)) {
            XWMHints *h = XGetWMHints(dpy_, w);
            bool has = h && (h->flags & IconPixmapHint) && h->icon_pixmap != 0;
            if (h)
                XFree(h);
            std::string argb = Property(w, net_icon, XA_CARDINAL, 32);
            // Format 32 items arrive as longs.
            size_t n = argb.size() / sizeof(long);
            const long *v = reinterpret_cast<const long *>(argb.data());
            if (n >= 2 && v[0] > 0 && v[1] > 0 && n >= 2 + static_cast<size_t>(v[0] * v[1]))
                has = true;
            if (has)
                return true;
        }
        return false;
    }

private:
    // A property's bytes when it has the type and format asked for.
    std::string Property(Window w, Atom name, Atom type, int format)
    {
        Atom got = 0;
        int got_format = 0;
        unsigned long n = 0, after = 0;
        unsigned char *data = nullptr;
        std::string out;
        if (XGetWindowProperty(dpy_, w, name, 0, 1 << 16, False, type, &got, &got_format, &n, &after,
                               &data) == Success &&
            data != nullptr && got == type && got_format == format)
            out.assign(reinterpret_cast<char *>(data), n * (format == 32 ? sizeof(long) : format / 8));
        if (data != nullptr)
            XFree(data);
        return out;
    }
    Window Parent(Window w)
    {
        Window root, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n))
            return 0;
        if (kids)
            XFree(kids);
        return parent;
    }
    static void Xdo(const std::string &args)
    {
        int rc = system(("xdotool " + args + " >/dev/null 2>&1").c_str());
        if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0)
            ADD_FAILURE() << "xdotool " << args << " failed (wait status " << rc << ")";
    }
    bool Scan(Window w)
    {
        Window root, parent, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n))
            return false;
        bool found = false;
        for (unsigned int i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy_, kids[i], &a) && a.map_state == IsViewable &&
                a.width == 800 && a.height == 600) {
                Window child;
                XTranslateCoordinates(dpy_, kids[i], DefaultRootWindow(dpy_), 0, 0, &x_, &y_, &child);
                window_ = kids[i];
                found = true;
            } else {
                found = Scan(kids[i]);
            }
        }
        if (kids)
            XFree(kids);
        return found;
    }
    Display *dpy_;
    Window window_ = 0;
    int x_ = 0, y_ = 0;
};

// Rows of the scope area holding trace pixels, top and bottom (600 and -1
// when there is no trace).
inline std::pair<int, int> TraceRows(const X11Window::Shot &s)
{
    int top = 600, bottom = -1;
    for (int y = 0; y < 270; ++y)
        for (int x = 30; x < 800; ++x)
            if (s.at(x, y) == kRed) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return {top, bottom};
}

// Whether xdotool is installed, asked once.
inline bool HaveXdotool()
{
    static const bool have = system("command -v xdotool >/dev/null 2>&1") == 0;
    return have;
}

// The trace's row in each column of the window: the middle of the column's
// red pixels in the scope area, -1 where it has none.
inline std::vector<int> TraceByColumn(const X11Window::Shot &s)
{
    std::vector<int> mid(800, -1);
    for (int x = 0; x < 800; ++x) {
        int top = -1, bottom = -1;
        for (int y = 0; y < 270; ++y)
            if (s.at(x, y) == kRed) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        if (top >= 0)
            mid[x] = (top + bottom) / 2;
    }
    return mid;
}

// The columns where the trace rises through the middle of its rows, from
// below it in one column to at or above it in the next: one a period.
inline std::vector<int> RisingThroughMiddle(const X11Window::Shot &s)
{
    std::pair<int, int> rows = TraceRows(s);
    const int middle = (rows.first + rows.second) / 2;
    std::vector<int> mid = TraceByColumn(s), at;
    for (int x = 1; x < 800; ++x)
        if (mid[x - 1] > middle && mid[x] >= 0 && mid[x] <= middle)
            at.push_back(x);
    return at;
}

// How many pixels of the rectangle differ between two shots.
inline int Differing(const X11Window::Shot &a, const X11Window::Shot &b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

// Without a display or xdotool these tests skip, except under the test
// command, which starts a display, installs xdotool and sets
// OSCI_REQUIRE_DISPLAY: there a missing one fails.
#define REQUIRE_DISPLAY(win)                                                          \
    do {                                                                              \
        if (!(win).has_display()) {                                                   \
            if (getenv("OSCI_REQUIRE_DISPLAY"))                                       \
                FAIL() << "no X display although the test command started one";       \
            GTEST_SKIP() << "no X display: run the tests through scripts/test.sh";    \
        }                                                                             \
        if (!HaveXdotool()) {                                                         \
            if (getenv("OSCI_REQUIRE_DISPLAY"))                                       \
                FAIL() << "no xdotool although the test command installs it";         \
            GTEST_SKIP() << "no xdotool: run the tests through scripts/test.sh";      \
        }                                                                             \
    } while (0)

#endif
