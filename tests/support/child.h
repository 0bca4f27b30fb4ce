// SPDX-License-Identifier: GPL-3.0-or-later
// child.h - runs a program of the project as a child process for the tests
// that exercise the real binaries (osci, osci-sim).
//
// The child's standard output is collected through a pipe; WaitFor() reads
// it until a text appears or the time runs out, so tests wait on what the
// program says rather than on fixed sleeps.
#ifndef OSCI_TEST_CHILD_H
#define OSCI_TEST_CHILD_H

#include <sys/types.h>

#include <string>
#include <vector>

class Child {
public:
    // argv[0] is the program path; env entries "NAME=value" are added to
    // (or replace in) the test's own environment, and a bare "NAME" removes
    // that variable; cwd may be empty. Unless env names XDG_CONFIG_HOME,
    // the child gets a fresh empty one of its own, removed with the Child,
    // so that no run reads or writes the user's settings or another run's.
    Child(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
          const std::string &cwd = "", bool capture_stderr = false);
    ~Child(); // kills the child if it still runs
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Reads output until `text` has appeared; false on timeout or exit.
    bool WaitFor(const std::string &text, int timeout_ms);
    // Reads whatever is available within `ms`.
    void Drain(int ms);
    const std::string &output() const { return out_; }
    // Closes the reading end of the output pipe, as a reader that has gone
    // (`| head`) does; the child's next write then meets a broken pipe.
    void CloseOutput();
    // Waits for the exit; returns the exit status, 128 + signal, or -1 on
    // timeout.
    int Wait(int timeout_ms);
    bool Running();
    void Signal(int sig);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = -1;
    bool exited_ = false;
    std::string out_;
    std::string config_home_; // the folder made for this child, if any
};

// The device path that a started osci-sim prints as its first line; empty
// when none comes within 5 s.
std::string StartSimulator(Child &sim);

// Points the symbolic link `link` (a simulator's --link) at a name that
// never exists, in one step, as a by-id name dangles after an unplug. Done
// before the simulator is killed, a program that looks for the device
// through the link cannot reach the pseudo-terminal number it named, which
// the next pseudo-terminal on the machine (another test's device) reuses.
// False when the link could not be replaced.
bool PointLinkNowhere(const std::string &link);

// Milliseconds of the monotonic clock: the real time that tests wait in.
long SteadyMs();

// How often `needle` stands in `text` (overlaps counted).
int CountOf(const std::string &text, const std::string &needle);

// Runs a shell command and returns its standard output.
std::string RunCommand(const std::string &cmd);

#endif
