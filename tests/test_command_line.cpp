// SPDX-License-Identifier: GPL-3.0-or-later
// What the four programs share on their command lines: each answers
// --version with its name and the project's version, and refuses an unknown
// option or a stray word with the mistake on one line and its usage's first
// line, status 2, and nothing on standard output. Not the whole help: it
// would bury the line that matters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "option_reader.h"

namespace {

struct Program {
    const char *name;
    const char *path;
    const char *usage;  // the first line of its --help
};

const Program kPrograms[] = {
    {"osci", OSCI_BIN, "usage: osci [options]"},
    {"osci-capture", OSCI_CAPTURE_BIN,
     "usage: osci-capture [--port PATH]... [--timebase RATE] [--mode auto|up|down|volt]"},
    {"osci-sim", OSCI_SIM_BIN, "usage: osci-sim [options]"},
#ifdef OSCI_AVR_BIN
    {"osci-avr", OSCI_AVR_BIN, "usage: osci-avr [options] [FIRMWARE.elf]"},
#endif
};

std::string FirstLineOfHelp(const Program &p)
{
    const std::string help = RunCommand("'" + std::string(p.path) + "' --help");
    return help.substr(0, help.find('\n'));
}

// Standard output and standard error apart, then the status.
std::string RunProgram(const Program &p, const std::string &args)
{
    // No display: a program that opened a window here would fail instead.
    return RunCommand("DISPLAY= SDL_VIDEODRIVER=x11 '" + std::string(p.path) + "' " + args +
                      " 2>/dev/null; echo \"status $?\"; '" + p.path + "' " + args +
                      " 2>&1 >/dev/null; echo \"status $?\"");
}

TEST(CommandLine, EveryProgramAnswersVersionAndRefusesInTwoLines)
{
    for (const Program &p : kPrograms) {
        SCOPED_TRACE(p.name);
        const std::string name = p.name;
        EXPECT_EQ(FirstLineOfHelp(p), p.usage);
        EXPECT_EQ(name + " 0.1\nstatus 0\nstatus 0\n", RunProgram(p, "--version"));
        struct {
            const char *args;
            std::string mistake;
        } wrongs[] = {
            {"--bogus", "unknown option '--bogus'"},
            {"--bogus --version", "unknown option '--bogus'"},
            {"--help=1", "--help takes no value, not '1'"},
        };
        for (const auto &w : wrongs)
            EXPECT_EQ("status 2\n" + name + ": " + w.mistake + " (see " + name + " --help)\n" +
                          p.usage + "\nstatus 2\n",
                      RunProgram(p, w.args))
                << w.args;
    }
}

TEST(CommandLine, RefusalTakesTheUsagesFirstLineOnly)
{
    EXPECT_EQ("prog: unexpected argument 'x' (see prog --help)\nusage: prog [options]\n",
              cli::Refusal("prog", "unexpected argument 'x'", "usage: prog [options]\nmore\n"));
    // A usage of one line without its line feed keeps it whole.
    EXPECT_EQ("p: m (see p --help)\nusage: p\n", cli::Refusal("p", "m", "usage: p"));
}

} // namespace
