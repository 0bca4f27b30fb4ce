// SPDX-License-Identifier: GPL-3.0-or-later
// window_identity.h - what the desktop shows of the window: its title and
// its icon.
//
// SetWindowIdentity() is called once, after SDL's video is initialised and
// before the first video mode is set (SDL 1.2 takes an icon only then); it
// gives the window the icon and the title "osci". UpdateWindowTitle() is
// called once per main-loop pass and sets "osci — <port>" while a device is
// connected and "osci" otherwise, touching the window only on a change. On
// X11 the title is right in both kinds of property: Latin-1 in WM_NAME and
// UTF-8 in _NET_WM_NAME.
#ifndef OSCI_WINDOW_IDENTITY_H
#define OSCI_WINDOW_IDENTITY_H

#include <string>

void SetWindowIdentity();
void UpdateWindowTitle();

// The title for a connection state (UTF-8).
std::string WindowTitle(bool connected, const char *port);

// A UTF-8 title as Latin-1, for the X11 properties of type STRING: the dashes
// become "-", what Latin-1 lacks (and control characters, malformed bytes)
// "?".
std::string TitleInLatin1(const std::string &utf8);

// Writes the current title into the window again (after a new video mode,
// which may have made a new window).
void RefreshWindowTitle();

#endif
