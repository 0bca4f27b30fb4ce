// SPDX-License-Identifier: GPL-3.0-or-later
// key_help.h - every key and mouse action of the window, in one table, and
// the key help (keys h and ?) that draws it over the scope area.
//
// KeyHelpTable() is the one list: the key help draws it, osci --help
// prints it (options.cpp), and a test holds the README's and the manual's
// key lists to it. A key of several names lists them with ", " between
// ("h, ?"). Each text is one line of at most kKeyHelpTextMax characters,
// so that it fits the scope area and an 80-column terminal.
//
// While shown, the help is drawn over the scope area by every drawing of
// it (DrawKeyHelp() just before the area goes to the window), so that new
// frames do not wipe it; the next key hides it (screen_keys.h).
#ifndef OSCI_KEY_HELP_H
#define OSCI_KEY_HELP_H

#include <cstddef>
#include <string>

struct KeyHelpEntry {
    const char *key;
    const char *text;
};

constexpr size_t kKeyHelpTextMax = 60;

// The entries, in the order shown, and their number.
const KeyHelpEntry *KeyHelpTable();
size_t KeyHelpCount();

// The table as lines of text: "  key" padded to `key_width` columns, then
// the text, each line ending in '\n'.
std::string KeyHelpText(size_t key_width);

bool KeyHelpShown();
void SetKeyHelpShown(bool on);

// The help's box and lines over the scope area while shown; no flip.
// The box is filled in kKeyHelpPaper, its outline and text in black.
constexpr int kKeyHelpPaperR = 255, kKeyHelpPaperG = 250, kKeyHelpPaperB = 205;
void DrawKeyHelp();

#endif
