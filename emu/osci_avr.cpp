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
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "avr_chip.h"
#include "avr_options.h"
#include "device_pty.h"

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

// --log: each line the host sends, as it reaches osci-avr, and the size of
// each reply the chip sends (a reply ends at a slice without output), with
// the wall and chip times since start; enough to tell from a failed test's
// log whether a command came, and when and how the chip answered.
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
            sent_ += n;
            return;
        }
        if (sent_ > 0)
            fprintf(stderr, "osci-avr: %.3f s (chip %.3f s): sent %zu bytes\n", wall_s, chip_s, sent_);
        sent_ = 0;
    }

private:
    static constexpr size_t kShown = 40;
    std::string line_;
    size_t length_ = 0;
    size_t sent_ = 0;
};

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
    if (parsed != 0) {
        fprintf(stderr, "osci-avr: %s (see --help)\n", error.c_str());
        return 2;
    }

    if (opts.firmware.empty()) {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        opts.firmware = osci_avr::InstalledFirmware(n > 0 ? std::string(exe, static_cast<size_t>(n)) : argv[0]);
    }
    osci_avr::Chip chip(opts.signal, opts.reference_v);
    if (!chip.Load(opts.firmware, &error)) {
        fprintf(stderr, "osci-avr: %s\n", error.c_str());
        return 1;
    }
    osci_sim::DevicePty pty;
    if (!osci_sim::StartDevicePty("osci-avr", opts.link, &pty))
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

    while (!osci_sim::StopRequested()) {
        const int64_t now = NowNs();
        const int64_t chip_ns = base_ns + static_cast<int64_t>(chip.cycle() * ns_per_cycle);
        int64_t wait_ns = 0;
        bool ran = false;
        if (opts.unpaced || chip_ns <= now) {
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

        // Sleep until the chip's clock is due (or until the host writes).
        pollfd p = {pty.master, 0, 0};
        if (chip.pending_input() < kMaxInput)
            p.events |= POLLIN;
        if (!out.empty() && wait_ns > 0)
            p.events |= POLLOUT;
        timespec ts = {static_cast<time_t>(wait_ns / 1000000000), static_cast<long>(wait_ns % 1000000000)};
        int r = ppoll(&p, 1, &ts, nullptr);
        if (r > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(pty.master, buf, sizeof buf);
            if (n > 0) {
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
    fputc('\n', stderr);
    if (!opts.link.empty())
        unlink(opts.link.c_str());
    osci_sim::CloseDevicePty(&pty);
    return code;
}
