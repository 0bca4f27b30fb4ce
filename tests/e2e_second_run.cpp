// SPDX-License-Identifier: GPL-3.0-or-later
// The real program run twice in a row against one simulator: whatever ended
// the first run, the port is free again, and the second run finds the device
// on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "child.h"
#include "e2e_x11.h"

namespace {

struct EndCase {
    const char *name;
    int sig; // 0: the key Escape
};
void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

class SecondRun : public ::testing::TestWithParam<EndCase> {
protected:
    void SetUp() override { REQUIRE_DISPLAY(win); }
    X11Window win;
};

TEST_P(SecondRun, FindsTheDeviceTheFirstRunLeft)
{
    Child sim({OSCI_SIM_BIN, "--fast"}, {}, "", /*capture_stderr=*/true);
    const std::string path = StartSimulator(sim);
    ASSERT_FALSE(path.empty()) << sim.output();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Child osci({OSCI_BIN, "--port", path}, {}, OSCI_BUILD_DIR);
        ASSERT_TRUE(osci.WaitFor("Test 3v3=", 20000)) << osci.output();
        const std::string &out = osci.output();
        EXPECT_NE(std::string::npos, out.find("OSCI= found at " + path + "\n")) << out;
        EXPECT_EQ(std::string::npos, out.find("is in use by another program")) << out;
        ASSERT_TRUE(win.Find(5000));
        usleep(500 * 1000); // in the main loop, frames coming
        if (run == 1 && GetParam().sig != 0)
            osci.Signal(GetParam().sig);
        else
            win.Key("Escape");
        EXPECT_EQ(0, osci.Wait(8000)) << osci.output();
    }
    ASSERT_TRUE(sim.Running());
}

INSTANTIATE_TEST_SUITE_P(Process, SecondRun,
                         ::testing::Values(EndCase{"AfterEscape", 0}, EndCase{"AfterSIGHUP", SIGHUP},
                                           EndCase{"AfterSIGQUIT", SIGQUIT}),
                         [](const ::testing::TestParamInfo<EndCase> &i) { return i.param.name; });

} // namespace
