// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's start-up failures and its start-up conversation, run as
// a child process on SDL's dummy video driver (no display needed).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "child.h"
#include "text_files.h"

namespace {

const std::vector<std::string> kDummy = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

// A copy of the binary in a folder of its own, where no font lies beside it.
TEST(Program, MissingFontEndsWithStatus2)
{
    struct stat st;
    if (stat(OSCI_DATADIR_FONT, &st) == 0)
        GTEST_SKIP() << "an installed font at " OSCI_DATADIR_FONT " would be found";
    std::string dir = TempDir();
    ASSERT_EQ("", RunCommand("cp '" OSCI_BIN "' '" + dir + "/osci'"));
    Child osci({dir + "/osci"}, kDummy, dir);
    EXPECT_EQ(2, osci.Wait(10000));
    EXPECT_NE(std::string::npos, osci.output().find("Error cargando Font\n"));
    EXPECT_EQ(std::string::npos, osci.output().find("Font1"));
    RunCommand("rm -rf '" + dir + "'");
}

// The build tree's binary started from another folder finds the font beside
// it, and so does an installed tree (bin/ and share/osci/) from anywhere.
TEST(Program, FindsItsFontFromAnyFolder)
{
    std::string dir = TempDir();
    ASSERT_EQ("", RunCommand("mkdir -p '" + dir + "/tree/bin' '" + dir + "/tree/share/osci' '" +
                             dir + "/elsewhere' && cp '" OSCI_BIN "' '" + dir +
                             "/tree/bin/osci' && ln -s '" OSCI_BUILD_DIR "/setam.ttf' '" + dir +
                             "/tree/share/osci/setam.ttf'"));
    const std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                          "OSCI_PORTS=/nonexistent/ttyA"};
    for (const std::string &bin : {std::string(OSCI_BIN), dir + "/tree/bin/osci"}) {
        Child osci({bin}, env, dir + "/elsewhere");
        EXPECT_TRUE(osci.WaitFor("No Osci -1\n", 10000)) << bin << ": " << osci.output();
        EXPECT_EQ(std::string::npos, osci.output().find("Error cargando")) << bin;
        osci.Signal(SIGTERM);
        EXPECT_EQ(0, osci.Wait(10000)) << bin;
    }
    RunCommand("rm -rf '" + dir + "'");
}

TEST(Program, UnknownVideoDriverEndsWithStatus1)
{
    Child osci({OSCI_BIN}, {"SDL_VIDEODRIVER=no-such-driver"}, OSCI_BUILD_DIR);
    EXPECT_EQ(1, osci.Wait(10000));
}

TEST(Program, NoDeviceRunsAndEndsNormally)
{
    Child osci({OSCI_BIN}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                            "OSCI_PORTS=/nonexistent/ttyA:/nonexistent/ttyB"},
               OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("No Osci -1\n", 10000)) << osci.output();
    // The panel's two timebase writes go to no port and say so.
    ASSERT_TRUE(osci.WaitFor("Error mandado Bytes 0   \n", 5000)) << osci.output();
    EXPECT_EQ(0u, osci.output().find("Profundidad bit=32  byte=4\nSearch serial\n"
                                     "Test Port /nonexistent/ttyA\n"
                                     "No such port /nonexistent/ttyA\n"
                                     "Test Port /nonexistent/ttyB\n"
                                     "No such port /nonexistent/ttyB\n"
                                     "OSCI no found \nNo Osci -1\n"))
        << osci.output();
    usleep(200 * 1000);
    EXPECT_TRUE(osci.Running());
    // SDL turns SIGTERM into a quit event: the loop ends, pauses 500 ms.
    long t0 = SteadyMs();
    osci.Signal(SIGTERM);
    EXPECT_EQ(0, osci.Wait(10000));
    EXPECT_GE(SteadyMs() - t0, 500);
}

TEST(Program, FindsSimulatedDeviceAndMeasuresReference)
{
    // Declared before osci and therefore destroyed after it, so the simulator object outlives the
    // program that talks to it.
    Child sim({OSCI_SIM_BIN, "--fast"});
    std::string path = StartSimulator(sim);
    ASSERT_FALSE(path.empty());
    // The dead path comes first, so the search has to get past a failed port before it reaches the
    // simulator.
    Child osci({OSCI_BIN}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                            "OSCI_PORTS=/nonexistent/ttyA:" + path},
               OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("Test 3v3=", 15000)) << osci.output();
    ASSERT_TRUE(osci.WaitFor("\n", 1000));
    const std::string &out = osci.output();
    EXPECT_NE(std::string::npos, out.find("OSCI= found at " + path + "\n")) << out;
    EXPECT_NE(std::string::npos, out.find("YES-- " + path + " \n")) << out;
    // 168 is the reading for the 3.3 V reference. The readout tests use the same scale, 3.3 / 168
    // V per count, so a count of 84 would be 1.65 V.
    EXPECT_NE(std::string::npos, out.find("Test 3V3Test 3v3=168\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("No Osci"));
    osci.Signal(SIGTERM);
    EXPECT_EQ(0, osci.Wait(10000));
}

// Options that are all about text end before any window: with no display
// and the X11 driver forced, opening one would end with status 1.
TEST(Program, HelpVersionAndMistakesOpenNoWindow)
{
    const std::vector<std::string> no_display = {"DISPLAY=", "SDL_VIDEODRIVER=x11"};
    struct {
        std::vector<std::string> args;
        int status;
        std::string out;  // standard output starts with this
        std::string err;  // standard error starts with this (empty: nothing)
    } cases[] = {
        {{"--help"}, 0, "usage: osci [options]\n", ""},
        {{"--version"}, 0, "osci 0.1\n", ""},
        {{"--bogus"}, 2, "", "osci: unknown option '--bogus' (see osci --help)\n"},
        {{"--port"}, 2, "", "osci: --port needs a device path (see osci --help)\n"},
        {{"extra"}, 2, "", "osci: unexpected argument 'extra' (see osci --help)\n"},
        {{"--version", "extra"}, 2, "", "osci: unexpected argument 'extra' (see osci --help)\n"},
        {{"--help", "--bogus"}, 2, "", "osci: unknown option '--bogus' (see osci --help)\n"},
    };
    for (auto &c : cases) {
        std::vector<std::string> argv = {OSCI_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child out_only(argv, no_display, OSCI_BUILD_DIR);
        EXPECT_EQ(c.status, out_only.Wait(10000)) << c.args[0];
        if (c.out.empty())
            EXPECT_EQ("", out_only.output()) << c.args[0];
        else
            EXPECT_EQ(0u, out_only.output().find(c.out)) << out_only.output();
        Child both(argv, no_display, OSCI_BUILD_DIR, /*capture_stderr=*/true);
        EXPECT_EQ(c.status, both.Wait(10000)) << c.args[0];
        if (c.err.empty())
            EXPECT_EQ(0u, both.output().find(c.out)) << both.output();
        else  // the mistake and the usage's first line, not the whole help
            EXPECT_EQ(c.err + "usage: osci [options]\n", both.output());
        EXPECT_EQ(std::string::npos, both.output().find("Profundidad")) << "a window was opened";
    }
}

// A text that could not be written is a failure, told on standard error.
TEST(Program, HelpAndVersionIntoAFullDiskEndWithStatus1)
{
    for (const char *option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        // Standard error into the pipe, standard output into /dev/full.
        std::string said = RunCommand(std::string("'") + OSCI_BIN + "' " + option +
                                      " 2>&1 >/dev/full; echo \"status $?\"");
        // The shell applies redirections from left to right: 2>&1 must come before >/dev/full, or
        // the error message would go to the full device too.
        EXPECT_EQ("osci: write error: No space left on device\nstatus 1\n", said);
    }
    // The counterpart: with a device that accepts the write, the same option succeeds, so status 1
    // above comes from the failed write and not from the redirection.
    EXPECT_EQ("status 0\n", RunCommand(std::string("'") + OSCI_BIN + "' --version >/dev/null; echo \"status $?\""));
}

TEST(Program, PortOptionsBeatOsciPorts)
{
    Child osci({OSCI_BIN, "--port", "/nonexistent/ttyB", "--port=/nonexistent/ttyC"},
               {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "OSCI_PORTS=/nonexistent/ttyA"},
               OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("No Osci -1\n", 10000)) << osci.output();
    EXPECT_NE(std::string::npos, osci.output().find("Search serial\nTest Port /nonexistent/ttyB\n"
                                                    "No such port /nonexistent/ttyB\n"
                                                    "Test Port /nonexistent/ttyC\n"
                                                    "No such port /nonexistent/ttyC\nOSCI no found \n"))
        << osci.output();
    EXPECT_EQ(std::string::npos, osci.output().find("ttyA"));
    osci.Signal(SIGTERM);
    EXPECT_EQ(0, osci.Wait(10000));
}

} // namespace
