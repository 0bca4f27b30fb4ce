// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_window.h"

#include "text_files.h"

// Runs one osci process against one simulator. Start() launches the simulator first, because
// osci's default port is the path it reports, then waits for the reference line and the window.
// TearDown() goes the other way, with the scratch folder last.
void SimWindow::SetUp()
{
    REQUIRE_DISPLAY(win);
    dir = TempDir();
    ASSERT_FALSE(dir.empty());
}

void SimWindow::TearDown()
{
    osci.reset();
    sim.reset();
    RemoveAll(dir);
}

void SimWindow::Start(const std::vector<std::string> &sim_args,
                      const std::vector<std::string> &osci_args, const std::string &port)
{
    std::vector<std::string> command = sim_args;
    command.insert(command.begin(), OSCI_SIM_BIN);
    sim.reset(new Child(command, {}, "", /*capture_stderr=*/true));
    path = StartSimulator(*sim);
    ASSERT_FALSE(path.empty()) << sim->output();
    std::vector<std::string> args = {OSCI_BIN, "--port", port.empty() ? path : port};
    args.insert(args.end(), osci_args.begin(), osci_args.end());
    osci.reset(new Child(args, {"OSCI_PORTS=/nonexistent/ttyA"}, OSCI_BUILD_DIR));
    ASSERT_TRUE(osci->WaitFor("Test 3v3=168\n", 20000)) << osci->output();
    ASSERT_TRUE(win.Find(5000));
}

void SimWindow::EscapeEndsNormally()
{
    // Checked before the key is sent, so that an earlier exit is not credited to Escape.
    ASSERT_TRUE(osci->Running()) << osci->output();
    win.Key("Escape");
    EXPECT_EQ(0, osci->Wait(8000)) << osci->output();
}
