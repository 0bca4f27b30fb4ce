// SPDX-License-Identifier: GPL-3.0-or-later
// screen_keys.h - what the keys c, h and ? and the left button in the scope
// area do with the cursors and the key help: the main loop hands them the
// events, they change the state (cursors.h, key_help.h) and draw the scope
// area again.
//
// KeyHelpTakesKey() sees every key first: while the help is shown, any key
// but a lone modifier (Shift, Ctrl, ...) hides it and does nothing else;
// otherwise h and ? show it. CursorKey() is the key c. CursorPress() takes
// a press in the scope area when the cursors are shown in the time view
// and it is the left button, and says so: the caller then sets no trigger.
// The picked cursor follows CursorMotion() until CursorButtonUp().
#ifndef OSCI_SCREEN_KEYS_H
#define OSCI_SCREEN_KEYS_H

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

bool KeyHelpTakesKey(const SDL_keysym &key);
void CursorKey();
bool CursorPress(int button, int x, int y);
void CursorMotion(int x, int y);
void CursorButtonUp(int button);

// The cursors are shown and drawn: the time view (not the XY view).
bool CursorsInView();
// What the key s writes of the cursors into the CSV: their lines while in
// view, the channels' values read off the last frame when it is the one
// saved (`frame_saved`; not with a voltmeter reading).
std::vector<std::pair<std::string, std::string>> CursorCommentsForSave(bool frame_saved);

#endif
