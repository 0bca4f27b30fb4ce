// SPDX-License-Identifier: GPL-3.0-or-later
// options.h - the command line of osci.
//
// ParseOptions() is a pure parser: it reads the arguments and returns what
// they ask for, printing nothing and opening nothing, so that the entry can
// answer --help, --version and mistakes before any window exists. The
// whole line is read: the first mistake anywhere makes it wrong (error set,
// help and version not), else the first of --help and --version is the one
// asked for. Without arguments the result asks for nothing, and the program
// runs exactly as it does without a command line.
#ifndef OSCI_OPTIONS_H
#define OSCI_OPTIONS_H

#include <string>
#include <vector>

struct Options {
    bool help = false;
    bool version = false;
    std::vector<std::string> ports; // --port, in the order given
    std::string save_dir;           // --save-dir; empty: the working directory
    bool basic = false;             // --basic: the basic conversation with any device
    bool no_config = false;         // --no-config: the settings file neither read nor written
    std::string error;              // not empty: the arguments were wrong
};

Options ParseOptions(int argc, const char *const *argv);

// The usage text (ends with a line feed; its keys are the key help's table,
// key_help.h) and the "osci <version>" line.
const char *UsageText();
std::string VersionLine();

#endif
