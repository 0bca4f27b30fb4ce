// SPDX-License-Identifier: GPL-3.0-or-later
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Runs a program as a child process and gathers what it prints through a pipe. Drain() is the one
// place that moves bytes from the pipe to out_; WaitFor() and Wait() call it in short slices,
// which also keeps the child from blocking on a full pipe. Running() reaps the child and stores
// its status, and the other methods ask it before they signal or wait. Deadlines come from
// SteadyMs(), which changes to the wall clock do not move.
long SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int CountOf(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        ++n;
    return n;
}

Child::Child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
             const std::string &cwd, bool capture_stderr)
{
    // The 15 characters match both "XDG_CONFIG_HOME=dir" and the bare name, so a test that removes
    // the variable gets no folder either.
    bool config_given = false;
    for (const std::string &e : env)
        config_given = config_given || e.compare(0, 15, "XDG_CONFIG_HOME") == 0;
    if (!config_given) {
        char folder[] = "/tmp/osci-test-config.XXXXXX";
        if (mkdtemp(folder) != nullptr)
            config_home_ = folder;
    }
    int p[2];
    // The copies made by dup2() lose the close-on-exec flag, so the program keeps only those. If
    // the pipe fails, pid_ stays -1 and Running() reports false.
    if (pipe2(p, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(p[1], 1);
        if (capture_stderr)
            dup2(p[1], 2);
        for (const std::string &e : env) {
            size_t eq = e.find('=');
            if (eq != std::string::npos)
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            else
                unsetenv(e.c_str());
        }
        if (!config_home_.empty())
            setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // execv() does not search PATH, so argv[0] has to be a path.
        execv(args[0], args.data());
        // _exit() skips the exit handlers and buffered output copied from the test process. 127
        // means the program could not be run, 126 above that cwd could not be entered.
        _exit(127);
    }
    // While the parent held this end open, read() would never report the end of the output.
    close(p[1]);
    fd_ = p[0];
    fcntl(fd_, F_SETFL, O_NONBLOCK);
}

Child::~Child()
{
    // The child is killed and reaped before its settings folder is removed below, so that it
    // cannot write there during the removal.
    if (Running()) {
        kill(pid_, SIGKILL);
        Wait(5000);
    }
    if (fd_ >= 0)
        close(fd_);
    if (!config_home_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(config_home_, ignored);
    }
}

void Child::Drain(int ms)
{
    long end = SteadyMs() + ms;
    for (;;) {
        long left = end - SteadyMs();
        // With no time left the loop still polls, so Drain(0) takes everything already in the
        // pipe.
        if (left < 0)
            left = 0;
        struct pollfd pfd = {fd_, POLLIN, 0};
        int r = poll(&pfd, 1, static_cast<int>(left));
        if (r > 0) {
            char buf[4096];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0) {
                out_.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) { // every writer closed: wait out the time
                // At end of file poll() returns at once; without this sleep, callers that loop on
                // Drain() would spin.
                if (left > 0)
                    usleep(static_cast<useconds_t>(left) * 1000);
                return;
            }
        }
        if (left == 0)
            return;
    }
}

void Child::CloseOutput()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool Child::WaitFor(const std::string &text, int timeout_ms)
{
    long end = SteadyMs() + timeout_ms;
    while (out_.find(text) == std::string::npos) {
        long left = end - SteadyMs();
        if (left <= 0)
            return false;
        Drain(left > 50 ? 50 : static_cast<int>(left));
        if (out_.find(text) == std::string::npos && !Running()) {
            // The child may have printed the text just before it exited, so the pipe is read once
            // more before giving up.
            Drain(10);
            return out_.find(text) != std::string::npos;
        }
    }
    return true;
}

bool Child::Running()
{
    // Once reaped, the process number can be reused by the system, so it must not be waited for or
    // signalled again.
    if (exited_ || pid_ <= 0)
        return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        exited_ = true;
        // A child ended by SIGKILL (9) gives 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

int Child::Wait(int timeout_ms)
{
    long end = SteadyMs() + timeout_ms;
    while (Running()) {
        if (SteadyMs() > end)
            return -1;
        Drain(20);
    }
    // Collects what was written between the last slice and the exit.
    Drain(0);
    return status_;
}

void Child::Signal(int sig)
{
    if (Running())
        kill(pid_, sig);
}

std::string StartSimulator(Child &sim)
{
    if (!sim.WaitFor("\n", 5000))
        return "";
    return sim.output().substr(0, sim.output().find('\n'));
}

bool PointLinkNowhere(const std::string &link)
{
    const std::string gone = link + ".unplugged";
    const std::string next = link + ".new";
    // symlink() fails on an existing name, so a leftover is removed first. rename() then replaces
    // the link with no moment in which it is absent.
    unlink(next.c_str());
    return symlink(gone.c_str(), next.c_str()) == 0 && rename(next.c_str(), link.c_str()) == 0;
}

std::string RunCommand(const std::string &cmd)
{
    std::string out;
    FILE *f = popen(cmd.c_str(), "r");
    if (f == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    pclose(f);
    return out;
}
