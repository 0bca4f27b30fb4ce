// SPDX-License-Identifier: GPL-3.0-or-later
// text_files.h - the files a test reads back and the scratch folders it
// writes them in, one way for every suite (the windowless ones too: this
// needs nothing but the C++ library).
//
// ReadFile() gives a file's bytes, Lines() a text's lines; TempDir() makes
// a fresh folder under /tmp, Entries() and Files() list what is in it, and
// RemoveAll() takes it away with everything below it. A test takes
// dir = TempDir() where it starts (empty when none could be made, which it
// asserts against) and RemoveAll(dir) where it ends.
#ifndef OSCI_TEST_TEXT_FILES_H
#define OSCI_TEST_TEXT_FILES_H

#include <set>
#include <string>
#include <vector>

// The file's bytes as they are (no line ends translated); empty when it
// cannot be read.
std::string ReadFile(const std::string &path);

// The text's lines without their line feeds; a last line without one still
// counts, and no empty line follows a final line feed.
std::vector<std::string> Lines(const std::string &text);

// A new folder /tmp/osci_test_XXXXXX; empty when it cannot be made. Its
// name holds no "osci-", which starts the name of every file osci saves, so
// a test may look for that in a line that names the folder too.
std::string TempDir();

// Every name in the folder but "." and "..", in order; none when it cannot
// be read.
std::vector<std::string> Entries(const std::string &dir);

// The names that do not start with a dot: what a program saved there, as a
// user's file manager would show it.
std::set<std::string> Files(const std::string &dir);

// The folder and everything below it; nothing at all for an empty path.
void RemoveAll(const std::string &dir);

#endif
