// SPDX-License-Identifier: GPL-3.0-or-later
// settings.h - what the user chose, kept between runs in a text file.
//
// The file is $XDG_CONFIG_HOME/osci/settings.conf (~/.config/osci/ when
// that variable is unset, empty or not an absolute path): a first comment
// line naming the program and the format's version, then "key = value"
// lines a user can read and edit. Every value is checked against its
// range; a line not understood, or a value out of range, leaves that
// setting at its default, and the whole file gets one warning line
// (LogMessage), however many lines were wrong. A file that is not ours (no
// such first line), too big to be one, or unreadable gets the same line and
// all the defaults.
//
// The program calls, in this order: UseSettingsFile() with the command
// line's choice (--no-config: false); LoadSettings() before the device
// search, which puts the remembered port first in it; ApplySettings() once
// the start-up conversation has ended, which sets what differs from the
// start values through the panel's and the device's own actions, so that
// a file of defaults sends nothing; SaveSettings() at the end, which
// writes the file atomically (a temporary file in the same folder,
// fsync'd, renamed over it). With the file unused nothing is read or
// written.
#ifndef OSCI_SETTINGS_H
#define OSCI_SETTINGS_H

#include <string>

enum class ViewKind { kTime, kXy, kSpectrum };
enum class CursorKind { kOff, kTime, kLevel, kBoth };

// The start values: what a run without a file shows.
struct Settings {
    std::string port;          // the port that answered; empty: none yet
    int timebase = 3;          // index 0..5 into the divisors (DIV16)
    int voltmeter_period = 10; // TIMER, 7..20
    int mode = 1;              // MODO, 0..3
    int channels = 1;          // 1 (A0) or 2 (A0 and A2)
    int trigger_source = 0;    // 0 (A0) or 2 (A2)
    bool trigger_point = false; // a point the user set
    int trigger_level = 128;   // 0..255
    int trigger_position = 0;  // sample index 0..799
    bool normal = false;       // normal mode
    ViewKind view = ViewKind::kTime;
    int zoom = 1;              // 1..10
    int offset = 0;            // 0..100
    bool points = false;       // drawing style: points, else lines
    int averaging = 1;         // 1 (off), 4, 16, 64
    CursorKind cursors = CursorKind::kOff;
    bool cursor_places = false; // the four places below are known
    double cursor_t1_s = 0, cursor_t2_s = 0, cursor_v1_v = 0, cursor_v2_v = 0;

    bool operator==(const Settings &o) const;
};

// The file's text for `s`.
std::string SettingsText(const Settings &s);

// What a file's text says. `damaged` is set when any line was not
// understood or out of range (those settings keep their defaults), or when
// the text is not a settings file of ours (all defaults then).
Settings ParseSettings(const std::string &text, bool *damaged);

// The folder the file lives in, from XDG_CONFIG_HOME and HOME; empty when
// neither gives an absolute path.
std::string SettingsFolder();

// Reads the file in `folder`: the defaults when there is none (silently) or
// when it is damaged (with the one warning line).
Settings ReadSettings(const std::string &folder);
// Writes it atomically, creating the folder (mode 0700) when missing. False,
// with one warning line, when it could not be written; an older file then
// stays as it was.
bool WriteSettings(const std::string &folder, const Settings &s);

// ---- The program's use ----------------------------------------------------
void UseSettingsFile(bool use);
void LoadSettings();
void ApplySettings();
// The settings in force now (what SaveSettings writes). What needs the
// device (port, trigger, channels) keeps the file's values when no device
// answered in this run, so that a run without the board forgets nothing.
Settings CurrentSettings();
void SaveSettings();

#endif
