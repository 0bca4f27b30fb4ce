// SPDX-License-Identifier: GPL-3.0-or-later
// The scripts under scripts/: each answers -h and --help with its own usage
// and refuses an argument it does not take, before it builds, installs or
// starts anything. They run with a PATH whose package, build and root tools
// are stubs that log their call and fail, so a script that goes on to set
// up or build shows in the log (and a bound of 10 s catches one that hangs).
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "text_files.h"

namespace {

const std::string kScripts = OSCI_SOURCE_DIR "/scripts/";

// What a script would install or build with, or start as root.
const char *const kStubbed[] = {"apt-get", "apt", "sudo", "dpkg", "cmake", "ctest", "make", "cpack",
                                "c++", "g++", "cc", "gcc", "clang", "clang++", "avr-gcc", "avrdude",
                                "debootstrap", "chroot", "mount", "git", "Xvfb", "xvfb-run", "perf"};

struct Result {
    std::string out;
    int status = -1;
};

std::string FirstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

// The first line of a script's opening comment (or a Python script's
// docstring): what its usage starts with.
std::string UsageStart(const std::string &script)
{
    std::istringstream in(ReadFile(kScripts + script));
    std::string line;
    std::getline(in, line);  // #!
    do
        std::getline(in, line);
    while (line.find("SPDX-License-Identifier:") != std::string::npos);
    for (const char *lead : {"# ", "\"\"\""})
        if (line.compare(0, strlen(lead), lead) == 0)
            return line.substr(strlen(lead));
    return line;
}

class Scripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/osci-stubs-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        stubs_ = dir;
        for (const char *tool : kStubbed) {
            const std::string path = stubs_ + "/" + tool;
            std::ofstream(path) << "#!/bin/sh\necho \"" << tool << " $*\" >>'" << stubs_
                                << "/calls'\necho \"stub " << tool << ": not to be run here\" >&2\nexit 97\n";
            chmod(path.c_str(), 0755);
        }
    }
    void TearDown() override { RunCommand("rm -rf '" + stubs_ + "'"); }

    // Runs the script with `args` from /tmp; what it printed on standard
    // output (or on standard error alone) and its status.
    Result Run(const std::string &script, const std::string &args, bool stderr_only = false)
    {
        const bool python = script.size() > 3 && script.compare(script.size() - 3, 3, ".py") == 0;
        const std::string redirect = stderr_only ? " 2>&1 >/dev/null" : " 2>/dev/null";
        const std::string text =
            RunCommand("cd /tmp && PATH='" + stubs_ + "':\"$PATH\" timeout 10 " + (python ? "python3" : "bash") +
                       " '" + kScripts + script + "' " + args + redirect + "; echo \"status $?\"");
        const size_t at = text.rfind("status ");
        Result r;
        r.out = text.substr(0, at);
        r.status = atoi(text.c_str() + at + 7);
        return r;
    }

    // The stubs called since the last look, one line each; empty when none was.
    std::string Calls()
    {
        const std::string calls = ReadFile(stubs_ + "/calls");
        RunCommand("rm -f '" + stubs_ + "/calls'");
        return calls;
    }

    std::string stubs_;
};

struct Case {
    const char *script;
    // Arguments of the wrong shape for this one, besides --bogus.
    std::vector<std::string> wrong;
};

const Case kCases[] = {
    {"bench.sh", {"out.csv"}},
    {"build.sh", {"build x"}},
    {"check_layout.py", {"src x"}},
    {"check_package.sh", {}},
    {"flash.sh", {"--speed"}},
    {"fresh-root.sh", {"sid"}},
    {"osci-flash", {"--board", "--speed", "/dev/ttyACM0 /dev/ttyACM1"}},
    {"fuzz.sh", {"30 nosuch"}},
    {"measure.sh",
     {"speed", "cadence --check 5 6", "frames 20 30", "passes -5", "avr soon", "long ten", "long 5x",
      "stream x", "stream 60 fast", "stream 60 66000 2", "stream 60 66000 0 1 5"}},
    {"package.sh", {"x"}},
    {"run.sh", {"--device x"}},
    {"screenshot.sh", {"out.jpg"}},
    {"sdl_layers.sh", {"--root /tmp 2s"}},
    {"setup.sh", {"--tests"}},
    {"test.sh", {"all"}},
};

// A script that is sourced by others says so in its opening comment and
// takes no arguments of its own; every other one is in the table.
TEST_F(Scripts, EveryScriptThatRunsIsInTheTable)
{
    std::set<std::string> listed;
    for (const Case &c : kCases)
        listed.insert(c.script);
    DIR *d = opendir(kScripts.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    for (const std::string &name : names) {
        if (listed.count(name) != 0)
            continue;
        EXPECT_NE(ReadFile(kScripts + name).find("Sourced, not run"), std::string::npos)
            << name << " runs on its own and is not in the table of usages";
    }
}

TEST_F(Scripts, AnswerHelpAndRefuseWhatTheyDoNotTake)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.script);
        const std::string name = c.script;
        for (const char *help : {"--help", "-h"}) {
            const Result r = Run(name, help);
            EXPECT_EQ(0, r.status) << help << ": " << r.out;
            EXPECT_EQ(UsageStart(name), FirstLine(r.out)) << help;
        }
        std::vector<std::string> wrongs = c.wrong;
        wrongs.insert(wrongs.begin(), "--bogus");
        for (const std::string &wrong : wrongs) {
            const std::string bad = wrong.substr(wrong.rfind(' ') + 1);
            const Result r = Run(name, wrong, true);
            EXPECT_EQ(2, r.status) << wrong << ": " << r.out;
            // One line that names the script and the argument.
            EXPECT_EQ(0u, r.out.find(name + ": ")) << wrong << ": " << r.out;
            EXPECT_NE(FirstLine(r.out).find("'" + bad + "'"), std::string::npos) << wrong << ": " << r.out;
            EXPECT_EQ(std::string::npos, r.out.find("stub ")) << wrong << ": " << r.out;
        }
        EXPECT_EQ("", Calls()) << "installed, built or started something";
    }
}

// measure.sh without a measurement names the ones it has and starts none.
TEST_F(Scripts, MeasureWithoutASubcommandListsThem)
{
    const Result r = Run("measure.sh", "", true);
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_EQ(0u, r.out.find("measure.sh: ")) << r.out;
    for (const char *what : {"cadence", "frames", "passes", "avr", "long"})
        EXPECT_NE(std::string::npos, FirstLine(r.out).find(what)) << r.out;
    EXPECT_EQ("", Calls());
}

// osci-flash as the package installs it (bin/ beside share/osci/): it finds
// the image from its own folder, installs nothing, and without avrdude says
// what to install.
TEST_F(Scripts, OsciFlashFindsItsImageAndInstallsNothing)
{
    const std::string tree = stubs_ + "/tree";
    ASSERT_EQ("", RunCommand("mkdir -p '" + tree + "/bin' '" + tree + "/share/osci' && cp '" +
                             kScripts + "osci-flash' '" + tree + "/bin/' && touch '" + tree +
                             "/share/osci/osci-fw.hex'"));
    auto run = [&](const std::string &path, const std::string &args) {
        return RunCommand("cd /tmp && PATH='" + path + "' timeout 10 bash '" + tree +
                          "/bin/osci-flash' " + args + " 2>&1; echo \"status $?\"");
    };
    const std::string with_stubs = stubs_ + ":/usr/bin:/bin";
    EXPECT_EQ("avrdude -p atmega328p -c arduino -P /dev/ttyUSB0 -b 57600 -D -U flash:w:" + tree +
                  "/share/osci/osci-fw.hex:i\nstatus 0\n",
              run(with_stubs, "--dry-run --board nano-old /dev/ttyUSB0"));
    // No avrdude on the PATH: one line that names the package, status 1.
    const std::string bare = stubs_ + "/bare";
    RunCommand("mkdir -p '" + bare + "' && for t in bash sed basename dirname timeout; do ln -s \"$(command -v $t)\" '" +
               bare + "/'; done");
    for (const char *t : {"apt-get", "sudo"})
        RunCommand("ln -s '" + stubs_ + "/" + t + "' '" + bare + "/'");
    EXPECT_EQ("osci-flash: avrdude is not installed: install it (sudo apt install avrdude) and run "
              "osci-flash again\nstatus 1\n",
              run(bare, "/dev/ttyACM0"));
    // Without the image beside it, it names the one it looked for.
    RunCommand("rm '" + tree + "/share/osci/osci-fw.hex'");
    EXPECT_NE(std::string::npos, run(with_stubs, "/dev/ttyACM0").find("no firmware image"));
    EXPECT_EQ("", Calls()) << "installed or ran something";
}

// The options as a program's --help lists them ("  --name VALUE  what"),
// each given a value where it takes one.
std::string OptionsOf(const std::string &program)
{
    std::istringstream help(RunCommand("'" + program + "' --help 2>&1"));
    std::string line, args;
    while (std::getline(help, line)) {
        std::istringstream words(line);
        std::string option, value;
        if (line.compare(0, 4, "  --") != 0 || !(words >> option) || option == "--help" || option == "--version")
            continue;
        args += " " + option;
        if (words >> value && !value.empty() && isupper(static_cast<unsigned char>(value[0])))
            args += " 1";
    }
    return args;
}

// run.sh checks the simulator's and the emulator's options before it builds
// them: every option the programs take must get through to the set-up and
// the build (here the stubs, which fail with 97), and no other.
TEST_F(Scripts, RunTakesEveryOptionOfTheSimulatorAndTheEmulator)
{
    std::vector<std::string> lines = {OptionsOf(OSCI_SIM_BIN)};
#ifdef OSCI_AVR_BIN
    lines.push_back("--firmware" + OptionsOf(OSCI_AVR_BIN));
#endif
    for (const std::string &args : lines) {
        SCOPED_TRACE(args);
        ASSERT_GT(args.size(), 60u);
        const Result r = Run("run.sh", args, true);
        EXPECT_EQ(97, r.status) << r.out;
        EXPECT_NE("", Calls());
        EXPECT_EQ(std::string::npos, r.out.find("run.sh:")) << r.out;
    }
    // The emulator takes no simulator fault, nor the simulator an emulator's option.
    EXPECT_EQ(2, Run("run.sh", "--firmware --fast").status);
    EXPECT_EQ(2, Run("run.sh", "--no-reset").status);
}

} // namespace

// The layout check keeps the front ends off the device library's own
// headers: a screen or app file that includes one is refused by name, the
// files that run the device's own steps are not, and the tree as it is
// passes.
TEST_F(Scripts, LayoutRefusesDeviceInternalsInTheFrontEnds)
{
    const std::string tree = stubs_ + "/src";
    RunCommand("cp -r '" OSCI_SOURCE_DIR "/src' '" + tree + "'");
    EXPECT_EQ(0, Run("check_layout.py", "'" + tree + "'").status);
    for (const char *plant : {"screen/panel.cpp:device.h", "app/options.cpp:pending_reply.h",
                              "app/save.cpp:link.h", "app/main.cpp:link.h",
                              "screen/scope.cpp:stream.h"})
        RunCommand("printf '#include \"%s\"\\n' '" + std::string(strchr(plant, ':') + 1) + "' >> '" +
                   tree + "/" + std::string(plant, strchr(plant, ':')) + "'");
    const Result r = Run("check_layout.py", "'" + tree + "'");
    EXPECT_EQ(1, r.status) << r.out;
    for (const char *fault : {"screen/panel.cpp includes \"device.h\"",
                              "app/options.cpp includes \"pending_reply.h\"",
                              "app/save.cpp includes \"link.h\""})
        EXPECT_NE(std::string::npos, r.out.find(fault)) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("main.cpp")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("scope.cpp")) << r.out;
}
