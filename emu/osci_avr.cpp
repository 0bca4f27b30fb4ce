// SPDX-License-Identifier: GPL-3.0-or-later
// osci_avr.cpp - osci-avr: the oscilloscope firmware on an emulated chip,
// its serial line on a pseudo-terminal.
//
// Loads the firmware image (avr_chip.cpp), opens the pseudo-terminal, prints
// its device path as the first line of standard output, and runs the chip
// at the pace of real time until SIGTERM or SIGINT: the chip's clock is run
// in short slices, each started when the wall clock has reached the slice's
// beginning, so that it is never more than a slice ahead and the line's
// bytes come at their real times. A chip that sleeps between commands costs
// little: simavr jumps over the sleep to the next timer event.
//
// The line: the rate the host sets on its end is read off the master side
// (host_rate.h) after each wait, before what the host wrote is read, and
// handed to the chip, which models the wire (line_model.h). Opens of the device by the host are seen
// through inotify (IN_OPEN on the slave's device node: one event for every
// open, however quickly the host closes and opens again, where a poll of
// the master for its hang-up would miss a close and reopen between two
// looks and would need the slave left unheld), and so are their closes. A
// board resets when DTR rises, which happens when its port is first opened:
// an open while another program holds the port (one that the holder's lock
// refuses, say) raises nothing, and neither resets. Each reset holds the
// chip for 1000 ms, deaf, as under the bootloader, then starts the firmware
// from address 0. SIGUSR1 presses the board's reset button, with the same
// effect whoever holds the port.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "avr_chip.h"
#include "avr_options.h"
#include "host_rate.h"
#include "device_pty.h"
#include "option_reader.h"

#ifndef OSCI_VERSION
#define OSCI_VERSION "unknown"
#endif

namespace {

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The longest stretch of chip time run in one go: 2 ms, some 23 bytes of
// line; input is taken and output passed on between slices.
constexpr uint64_t kSliceCycles = osci_avr::kClockHz / 500;
// Lagging by more than this is reported (at most every kBehindReportNs).
constexpr int64_t kBehindNs = 20 * 1000000LL;
constexpr int64_t kBehindReportNs = 5 * 1000000000LL;
// A lag larger than this is not made up: the chip's clock would race to
// catch up, and the line would burst. Its time base moves on instead.
constexpr int64_t kGiveUpNs = 250 * 1000000LL;
// Host bytes held before the pseudo-terminal is no longer read, and chip
// bytes held while the host does not read (past that they are lost, as on a
// real line whose receiver is not taking them).
constexpr size_t kMaxInput = 64 * 1024;
constexpr size_t kMaxOutput = 64 * 1024;
// How long a board's bootloader keeps the line after a reset before it
// starts the firmware; what it hears meanwhile is not for the firmware.
constexpr int64_t kBootNs = 1000 * 1000000LL;

// --log: each line the host sends, as it reaches osci-avr, and the size of
// each reply the chip sends (a reply starts at a slice with output and ends
// at the next one without), with the wall and chip times since start of its
// end and of its start; enough to tell from a failed test's log whether a
// command came, and when and how the chip answered, or whether a command
// reached the chip while a reply was still on the line.
class LineLog {
public:
    void Host(const char *data, size_t n, double wall_s, double chip_s)
    {
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            if (c == '\n') {
                fprintf(stderr, "osci-avr: %.3f s (chip %.3f s): got \"%s\"%s\n", wall_s, chip_s,
                        line_.c_str(), length_ > kShown ? " (cut)" : "");
                line_.clear();
                length_ = 0;
                continue;
            }
            if (++length_ > kShown)
                continue;
            char esc[8];
            if (c == '\r')
                line_ += "\\r";
            else if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
                snprintf(esc, sizeof esc, "\\x%02x", c);
                line_ += esc;
            } else
                line_ += static_cast<char>(c);
        }
    }
    void Chip(size_t n, double wall_s, double chip_s)
    {
        if (n > 0) {
            if (sent_ == 0) {
                // The slice that took the first byte ends here: the
                // byte left at most a slice (2 ms) before.
                from_wall_ = wall_s;
                from_chip_ = chip_s;
            }
            sent_ += n;
            return;
        }
        if (sent_ > 0)
            fprintf(stderr, "osci-avr: %.3f s (chip %.3f s): sent %zu bytes since %.3f s (chip %.3f s)\n",
                    wall_s, chip_s, sent_, from_wall_, from_chip_);
        sent_ = 0;
    }

private:
    static constexpr size_t kShown = 40;
    std::string line_;
    size_t length_ = 0;
    size_t sent_ = 0;
    double from_wall_ = 0, from_chip_ = 0;  // when the reply being sent began
};

// --conversions-file: the count as one line, written beside the file and
// renamed over it, so that a reader finds the old line or the new one,
// never part of one. A failure is said once.
void WriteConversions(const std::string &path, uint64_t n)
{
    static bool failed = false;
    const std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    bool ok = f != nullptr;
    if (ok) {
        ok = fprintf(f, "%llu\n", static_cast<unsigned long long>(n)) > 0;
        ok = fclose(f) == 0 && ok;
    }
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok && !failed)
        fprintf(stderr, "osci-avr: cannot write %s: %s\n", path.c_str(), strerror(errno));
    failed = failed || !ok;
}

volatile sig_atomic_t g_button = 0;  // SIGUSR1: the reset button pressed

void PressButton(int)
{
    g_button = 1;
}

const char *Why(osci_avr::Chip::Status s)
{
    switch (s) {
    case osci_avr::Chip::kCrashed:
        return "crashed";
    case osci_avr::Chip::kStopped:
        return "stopped (asleep with interrupts off)";
    case osci_avr::Chip::kReset:
        return "was reset";
    case osci_avr::Chip::kRunning:
        break;
    }
    return "ran";
}

} // namespace

int main(int argc, char **argv)
{
    osci_avr::Options opts;
    std::string error;
    int parsed = osci_avr::ParseArgs(argc, argv, &opts, &error);
    if (parsed == 2) {
        fputs(osci_avr::Usage().c_str(), stdout);
        return 0;
    }
    if (parsed == 3) {
        printf("osci-avr %s\n", OSCI_VERSION);
        return 0;
    }
    if (parsed != 0) {
        fputs(cli::Refusal("osci-avr", error, osci_avr::Usage()).c_str(), stderr);
        return 2;
    }

    if (opts.firmware.empty()) {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        opts.firmware = osci_avr::InstalledFirmware(n > 0 ? std::string(exe, static_cast<size_t>(n)) : argv[0]);
    }
    osci_avr::Chip chip(opts.signal, opts.second, opts.reference_v);
    if (!chip.Load(opts.firmware, &error)) {
        fprintf(stderr, "osci-avr: %s\n", error.c_str());
        return 1;
    }
    chip.SetLineErrors(opts.line_errors, opts.seed);
    chip.SetNoise(opts.noise_v, opts.seed);
    osci_sim::DevicePty pty;
    // Watched after the device side's own open of the slave (`hold`), and
    // before the device's path is printed: a host that opens it at once is
    // its first holder, whose open resets the chip.
    int opens = -1;
    auto watch_opens = [&](const osci_sim::DevicePty &p) {
        if (!opts.reset_on_open)
            return;
        opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (opens < 0 || inotify_add_watch(opens, p.path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            fprintf(stderr, "osci-avr: cannot watch %s for opens (%s): no reset on open\n",
                    p.path.c_str(), strerror(errno));
            if (opens >= 0)
                close(opens);
            opens = -1;
        }
    };
    if (!osci_sim::StartDevicePty("osci-avr", opts.link, &pty, watch_opens))
        return 1;
    fprintf(stderr, "osci-avr: %s on %s%s%s\n", opts.firmware.c_str(), pty.path.c_str(),
            opts.link.empty() ? "" : " as ", opts.link.c_str());

    const double ns_per_cycle = 1e9 / osci_avr::kClockHz;
    const int64_t start_ns = NowNs();
    int64_t base_ns = start_ns;       // wall time of chip cycle 0
    int64_t behind_since_report = 0;  // worst lag since the last note
    int64_t last_report = 0;
    int64_t skipped_ns = 0;
    std::string out;
    char buf[4096];
    LineLog log;
    auto wall_now = [&] { return (NowNs() - start_ns) / 1e9; };
    auto chip_now = [&] { return chip.cycle() / static_cast<double>(osci_avr::kClockHz); };
    osci_avr::Chip::Status status = osci_avr::Chip::kRunning;
    double host_baud = osci_avr::HostBaud(pty.master);
    double chip_baud = -1;  // logged at the first slice
    int64_t last_look = 0;  // when the host's rate was last read
    chip.SetHostBaud(host_baud);
    if (opts.log)
        fprintf(stderr, "osci-avr: %.3f s (chip %.3f s): host line at %.0f baud\n", wall_now(), chip_now(),
                host_baud);
    bool held = false;      // in reset after an open, until held_until
    int64_t held_until = 0;
    int64_t held_since = 0;
    int64_t held_ns = 0;    // wall time spent so, not chip time
    int resets = 0;
    int presses = 0;
    // Opens of the device by others than osci-avr itself, not yet closed:
    // DTR is up while there is one.
    int holders = 0;
    // The reset pin goes low: whatever the chip had not yet passed on is
    // lost with it.
    auto reset = [&](const char *why) {
        if (!held)
            held_since = NowNs();
        held = true;
        held_until = NowNs() + kBootNs;
        out.clear();
        chip.TakeOutput();
        if (opts.log) {
            log.Chip(0, wall_now(), chip_now());
            fprintf(stderr, "osci-avr: %.3f s (chip %.3f s): %s: chip reset, deaf for %lld ms\n", wall_now(),
                    chip_now(), why, static_cast<long long>(kBootNs / 1000000));
        }
    };
    struct sigaction button = {};
    button.sa_handler = PressButton;
    sigemptyset(&button.sa_mask);
    sigaction(SIGUSR1, &button, nullptr);
    // When the count of conversions was last written (--conversions-file).
    constexpr int64_t kCountEveryNs = 1000 * 1000000LL;
    int64_t counted_at = 0;

    while (!osci_sim::StopRequested()) {
        if (g_button) {
            g_button = 0;
            ++presses;
            reset("the reset button pressed");
        }
        int64_t now = NowNs();
        if (held && now >= held_until) {
            // The bootloader hands over: the firmware starts from address
            // 0, its clock running on from here.
            held = false;
            held_ns += now - held_since;
            chip.Reset();
            base_ns = now - static_cast<int64_t>(chip.cycle() * ns_per_cycle);
            if (opts.log)
                fprintf(stderr, "osci-avr: %.3f s (chip %.3f s): out of reset, the firmware starts\n",
                        wall_now(), chip_now());
        }
        if (!opts.conversions_file.empty() && (counted_at == 0 || now - counted_at >= kCountEveryNs)) {
            WriteConversions(opts.conversions_file, chip.conversions());
            counted_at = now;
        }
        const int64_t chip_ns = base_ns + static_cast<int64_t>(chip.cycle() * ns_per_cycle);
        int64_t wait_ns = 0;
        bool ran = false;
        if (held) {
            wait_ns = held_until - now;
        } else if (opts.unpaced || chip_ns <= now) {
            int64_t lag = opts.unpaced ? 0 : now - chip_ns;
            if (lag > kBehindNs) {
                if (lag > behind_since_report)
                    behind_since_report = lag;
                if (now - last_report >= kBehindReportNs) {
                    fprintf(stderr, "osci-avr: %.0f ms behind real time\n", behind_since_report / 1e6);
                    last_report = now;
                    behind_since_report = 0;
                }
                if (lag > kGiveUpNs) {
                    base_ns += lag;
                    skipped_ns += lag;
                }
            }
            status = chip.RunUntil(chip.cycle() + kSliceCycles);
            ran = true;
            if (status != osci_avr::Chip::kRunning)
                break;
            const double b = chip.baud();
            if (b != chip_baud) {
                chip_baud = b;
                if (opts.log)
                    fprintf(stderr, "osci-avr: %.3f s (chip %.3f s): chip line at %.0f baud (UBRR0 %u%s)\n",
                            wall_now(), chip_now(), b, chip.ubrr(), chip.u2x() ? ", U2X0" : "");
            }
        } else {
            wait_ns = chip_ns - now;
        }

        const std::string sent = chip.TakeOutput();
        if (opts.log && ran)
            log.Chip(sent.size(), wall_now(), chip_now());
        out += sent;
        if (!out.empty()) {
            ssize_t w = write(pty.master, out.data(), out.size());
            if (w > 0)
                out.erase(0, static_cast<size_t>(w));
            if (out.size() > kMaxOutput)
                out.erase(0, out.size() - kMaxOutput);
        }

        // Sleep until the chip's clock is due (or until the host writes or
        // opens the device).
        pollfd fds[2] = {{pty.master, 0, 0}, {opens, POLLIN, 0}};
        pollfd &p = fds[0];
        if (chip.pending_input() < kMaxInput || held)
            p.events |= POLLIN;
        if (!out.empty() && wait_ns > 0)
            p.events |= POLLOUT;
        timespec ts = {static_cast<time_t>(wait_ns / 1000000000), static_cast<long>(wait_ns % 1000000000)};
        int r = ppoll(fds, opens >= 0 ? 2 : 1, &ts, nullptr);
        if (r > 0 && opens >= 0 && (fds[1].revents & POLLIN)) {
            alignas(inotify_event) char ev[4096];
            bool raised = false;
            ssize_t n;
            // In the order they happened: a close and a reopen between two
            // looks raise DTR again.
            while ((n = read(opens, ev, sizeof ev)) > 0)
                for (ssize_t i = 0; i < n;) {
                    const inotify_event *e = reinterpret_cast<const inotify_event *>(ev + i);
                    if (e->mask & IN_OPEN)
                        raised = holders++ == 0 || raised;
                    if ((e->mask & IN_CLOSE) && holders > 0)
                        --holders;
                    i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            if (raised) {
                ++resets;
                reset("the host opened the line");
            }
        }
        // The rate is read after the poll has seen the bytes: a host that
        // switches its rate and then writes has switched by now. Without
        // bytes, at most once a millisecond: an unpaced run loops faster.
        const int64_t looked = NowNs();
        const bool look = (r > 0 && (p.revents & POLLIN)) || looked - last_look >= 1000000;
        const double b = look ? osci_avr::HostBaud(pty.master) : host_baud;
        if (look)
            last_look = looked;
        if (b >= 0 && b != host_baud) {
            host_baud = b;
            chip.SetHostBaud(b);
            if (opts.log)
                fprintf(stderr, "osci-avr: %.3f s (chip %.3f s): host line at %.0f baud\n", wall_now(),
                        chip_now(), b);
        }
        if (r > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(pty.master, buf, sizeof buf);
            if (n > 0 && !held) {
                chip.Send(buf, static_cast<size_t>(n));
                if (opts.log)
                    log.Host(buf, static_cast<size_t>(n), wall_now(), chip_now());
            }
        }
        if (r > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
            // Nobody on the device side (cannot last while `hold` is open,
            // but never spin on it).
            usleep(2000);
        }
    }

    if (!opts.conversions_file.empty())
        WriteConversions(opts.conversions_file, chip.conversions());
    if (held)
        held_ns += NowNs() - held_since;
    const double chip_s = chip.cycle() / static_cast<double>(osci_avr::kClockHz);
    const double wall_s = (NowNs() - start_ns) / 1e9;
    const double asleep = chip.cycle() > 0 ? 100.0 * chip.sleep_cycles() / chip.cycle() : 0;
    int code = 0;
    if (status != osci_avr::Chip::kRunning) {
        fprintf(stderr, "osci-avr: the emulated chip %s at %.6f s (pc 0x%04x)\n", Why(status), chip_s,
                chip.pc());
        code = 3;
    }
    fprintf(stderr, "osci-avr: %.3f s of chip time in %.3f s (%.2f times real time), %.1f %% asleep",
            chip_s, wall_s, wall_s > 0 ? chip_s / wall_s : 0.0, asleep);
    if (skipped_ns > 0)
        fprintf(stderr, ", %.0f ms of lag not made up", skipped_ns / 1e6);
    if (resets > 0 || presses > 0)
        fprintf(stderr, ", %d resets on open, %d by the button (%.0f ms held in reset)", resets, presses,
                held_ns / 1e6);
    fputc('\n', stderr);
    if (chip.flipped() > 0)
        fprintf(stderr, "osci-avr: %llu bytes got a flipped bit on the line\n",
                static_cast<unsigned long long>(chip.flipped()));
    if (!opts.link.empty())
        unlink(opts.link.c_str());
    if (opens >= 0)
        close(opens);
    osci_sim::CloseDevicePty(&pty);
    return code;
}
