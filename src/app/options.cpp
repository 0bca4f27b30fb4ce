// SPDX-License-Identifier: GPL-3.0-or-later
// options.cpp - the command-line parser and its texts.
#include "options.h"

#include "key_help.h"
#include "option_reader.h"

#ifndef OSCI_VERSION
#define OSCI_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "usage: osci [options]\n"
    "Shows the signal of a serial-port oscilloscope in an 800 x 600 window.\n"
    "\n"
    "Options:\n"
    "  --port PATH      look for the device on PATH; repeat it to try several\n"
    "                   ports in the order given. Replaces the built-in list\n"
    "                   and OSCI_PORTS; at most 12 are tried\n"
    "  --save-dir DIR   where the key s saves frames (default: the working\n"
    "                   directory)\n"
    "  --basic          speak only the basic conversation (115200 baud, one\n"
    "                   request at a time), even with a device that offers more\n"
    "  --no-config      start from the defaults and keep no settings: the file\n"
    "                   $XDG_CONFIG_HOME/osci/settings.conf (~/.config/osci/)\n"
    "                   is neither read nor written\n"
    "  -h, --help       show this text and end\n"
    "  --version        show the version and end\n"
    "\n";

// What follows the keys and the mouse, which come from the key help's table.
const char kUsageEnd[] =
    "\n"
    "Inputs (our firmware's board): A0 the signal and A2 the second one, each\n"
    "0 to 5 V only, on the circuit's ground; A1 to the board's own 3.3 V pin.\n"
    "\n"
    "Environment:\n"
    "  OSCI_PORTS  colon-separated device paths to search instead of the\n"
    "              built-in list (/dev/ttyUSB0..3, /dev/ttyACM0..3,\n"
    "              /dev/ttyS0..3); the port that answered last is tried\n"
    "              before them\n"
    "  XDG_CONFIG_HOME  the folder of osci/settings.conf, the settings kept\n"
    "              between runs (default ~/.config)\n"
    "\n"
    "Exit status: 0 normal end (also on SIGTERM, SIGINT, SIGHUP or SIGQUIT);\n"
    "1 no display, or SDL, the video mode or the font engine failed; 2 a wrong\n"
    "option, or the font file cannot be opened; 3 the first screen update\n"
    "failed.\n";

} // namespace

Options ParseOptions(int argc, const char *const *argv)
{
    // The whole line is read before anything is acted on: a mistake after
    // --help or --version still makes the line wrong.
    Options o;
    // The first of --help and --version is the one asked for.
    auto unless = [](bool *set, const bool *other) {
        return [set, other](const std::string &) {
            *set = !*other;
            return cli::Verdict::kTaken;
        };
    };
    const std::vector<cli::Option> table = {
        {"--help", "-h", nullptr, unless(&o.help, &o.version)},
        {"--version", nullptr, nullptr, unless(&o.version, &o.help)},
        {"--basic", nullptr, nullptr, cli::SetFlag(&o.basic)},
        {"--no-config", nullptr, nullptr, cli::SetFlag(&o.no_config)},
        {"--port", nullptr, "a device path", cli::AddText(&o.ports)},
        {"--save-dir", nullptr, "a directory", cli::SetText(&o.save_dir)},
    };
    o.error = cli::ReadOptions(argc, argv, table);
    if (!o.error.empty())
        o.help = o.version = false;
    return o;
}

const char *UsageText()
{
    // The same table as the window's key help, so that the two agree.
    static const std::string text = std::string(kUsage) +
                                    "Keys and mouse in the window (the key h lists them there):\n" +
                                    KeyHelpText(20) + kUsageEnd;
    return text.c_str();
}

std::string VersionLine()
{
    return std::string("osci ") + OSCI_VERSION;
}
