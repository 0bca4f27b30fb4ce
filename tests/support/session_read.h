// SPDX-License-Identifier: GPL-3.0-or-later
// session_read.h - reads a sigrok session file (srzip) back for the tests,
// with libzip, from the format alone: the entries, the metadata's lines and
// the analog samples as little-endian 32-bit floats.
#ifndef OSCI_TEST_SESSION_READ_H
#define OSCI_TEST_SESSION_READ_H

#include <map>
#include <string>
#include <vector>

struct Session {
    std::vector<std::string> entries; // names in the archive, in its order
    std::string version;              // the "version" entry's text
    std::string metadata;             // the "metadata" entry's text
    // "section/key" -> value, e.g. "device 1/samplerate" -> "66000 Hz".
    std::map<std::string, std::string> meta;
    std::vector<float> analog; // the "analog-1-1-1" entry (A0)
    std::vector<float> analog2; // "analog-1-2-1" (A2), in a session of two channels
    size_t analog_bytes = 0;
};

// From the archive's bytes; false with *error set when it is not a zip or
// an entry cannot be read.
bool ReadSession(const std::string &zip, Session *out, std::string *error);
// From a file.
bool ReadSessionFile(const std::string &path, Session *out, std::string *error);

#endif
