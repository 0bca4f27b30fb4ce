// SPDX-License-Identifier: GPL-3.0-or-later
// The real program keeps what the user chose between runs: a timebase and a
// mode set with the mouse in one run come back in the next through the
// same commands, on the port that answered, which is tried first; with
// --no-config nothing is read or written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child.h"
#include "e2e_x11.h"
#include "text_files.h"

namespace fs = std::filesystem;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY(win);
        char t[] = "/tmp/osci-e2e-settings.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(t));
        config = t;
        sim.reset(new Child({OSCI_SIM_BIN, "--fast"}, {}, "", /*capture_stderr=*/true));
        path = StartSimulator(*sim);
        ASSERT_FALSE(path.empty()) << sim->output();
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(config, ignored);
    }
    // One run until its first frames, `act` in its window, then Escape. The
    // simulator's log of that run is left in *log.
    template <class Act>
    void Run(const std::vector<std::string> &argv, const std::vector<std::string> &env, Act act,
             std::string *log, std::string *out = nullptr)
    {
        const size_t mark = sim->output().size();
        Child osci(argv, env, OSCI_BUILD_DIR);
        ASSERT_TRUE(osci.WaitFor("Test 3v3=", 20000)) << osci.output();
        ASSERT_TRUE(win.Find(5000));
        usleep(500 * 1000); // in the main loop
        act();
        win.Key("Escape");
        EXPECT_EQ(0, osci.Wait(8000)) << osci.output();
        sim->Drain(200);
        *log = sim->output().substr(mark);
        if (out != nullptr)
            *out = osci.output();
    }
    X11Window win;
    std::unique_ptr<Child> sim;
    std::string path, config;
};

TEST_F(Settings, TimebaseModeAndPortComeBackInTheNextRun)
{
    const std::string xdg = "XDG_CONFIG_HOME=" + config;
    const std::string file = config + "/osci/settings.conf";
    std::string log, out;
    Run({OSCI_BIN, "--port", path}, {xdg},
        [&] {
            win.Click(309, 381); // timebase up: DIV8
            win.Click(24, 360);  // Tri. UP
            ASSERT_TRUE(sim->WaitFor("got \"GETUP=\"", 5000)) << sim->output();
        },
        &log);
    const std::string kept = ReadFile(file);
    EXPECT_EQ(0u, kept.find("# osci settings, format 1\n")) << kept;
    EXPECT_NE(std::string::npos, kept.find("\nport = " + path + "\n")) << kept;
    EXPECT_NE(std::string::npos, kept.find("\ntimebase = DIV8\n")) << kept;
    EXPECT_NE(std::string::npos, kept.find("\nmode = trigger-up\n")) << kept;

    // No --port, and a list without the device: the remembered port is
    // tried first and answers; the start-up's own commands come first, then
    // the remembered ones, as the clicks sent them.
    Run({OSCI_BIN}, {xdg, "OSCI_PORTS=/nonexistent/ttyA"}, [] {}, &log, &out);
    const size_t search = out.find("Search serial\n");
    ASSERT_NE(std::string::npos, search) << out;
    EXPECT_EQ(search + 14, out.find("Test Port " + path + "\n")) << out;
    EXPECT_NE(std::string::npos, out.find("OSCI= found at " + path + "\n")) << out;
    size_t at = 0;
    for (const char *got : {"\"OSCI=\"", "\"TEST=\"", "\"DIV16\"", "\"DIV8\"", "\"GETUP=\""}) {
        at = log.find(std::string("got ") + got, at);
        ASSERT_NE(std::string::npos, at) << got << " in\n" << log;
    }
    EXPECT_EQ(std::string::npos, log.find("DIV16", log.find("DIV8"))) << log;
    EXPECT_EQ(kept, ReadFile(file)); // nothing changed in it

    // --no-config: the file is not read (the start-up's timebase stays) and
    // not written (a click's change is not kept).
    Run({OSCI_BIN, "--port", path, "--no-config"}, {xdg}, [&] { win.Click(309, 395); }, &log);
    EXPECT_EQ(std::string::npos, log.find("DIV8")) << log;
    EXPECT_EQ(std::string::npos, log.find("GETUP=")) << log;
    EXPECT_NE(std::string::npos, log.find("got \"DIV32\"")) << log;
    EXPECT_EQ(kept, ReadFile(file));
}

TEST_F(Settings, NoConfigLeavesAnEmptyFolderEmpty)
{
    std::string log;
    Run({OSCI_BIN, "--port", path, "--no-config"}, {"XDG_CONFIG_HOME=" + config}, [] {}, &log);
    EXPECT_TRUE(fs::is_empty(config));
}

// Every run a test starts gets a config folder of its own, gone after it.
TEST(TestChild, GetsItsOwnConfigFolder)
{
    std::string folder;
    {
        Child env({"/usr/bin/env"});
        env.Wait(5000);
        env.Drain(100);
        const std::string key = "\nXDG_CONFIG_HOME=";
        const size_t at = ("\n" + env.output()).find(key);
        ASSERT_NE(std::string::npos, at) << env.output();
        folder = env.output().substr(at + key.size() - 1);
        folder = folder.substr(0, folder.find('\n'));
        EXPECT_EQ(0u, folder.find("/tmp/osci-test-config.")) << folder;
        EXPECT_TRUE(fs::is_directory(folder));
    }
    EXPECT_FALSE(fs::exists(folder));
}

} // namespace
