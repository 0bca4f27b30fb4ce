// window_identity.h - what the desktop shows of the window: its title and
// its icon.
//
// SetWindowIdentity() is called once, after SDL's video is initialised and
// before the first video mode is set (SDL 1.2 takes an icon only then); it
// gives the window the icon and the title "osci". UpdateWindowTitle() is
// called once per main-loop pass and sets "osci — <port>" while a device is
// connected and "osci" otherwise, touching the window only on a change.
#ifndef OSCI_WINDOW_IDENTITY_H
#define OSCI_WINDOW_IDENTITY_H

#include <string>

void SetWindowIdentity();
void UpdateWindowTitle();

// The title for a connection state (UTF-8).
std::string WindowTitle(bool connected, const char *port);

#endif
