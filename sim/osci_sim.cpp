// SPDX-License-Identifier: GPL-3.0-or-later
// osci_sim.cpp - osci-sim: the oscilloscope device on a pseudo-terminal.
//
// Opens a pseudo-terminal, prints the path of its device side as the first
// line of standard output, and answers the host's commands (simulator.cpp)
// until SIGTERM or SIGINT. Replies go out at the pace of a 115200-baud line
// unless --fast is given. A log line per command goes to standard error.
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

#include "device_pty.h"
#include "option_reader.h"
#include "simulator.h"

#ifndef OSCI_VERSION
#define OSCI_VERSION "unknown"
#endif

using osci_sim::CloseDevicePty;
using osci_sim::DevicePty;
using osci_sim::StartDevicePty;
using osci_sim::StopRequested;

namespace {

int64_t NowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The command as a log can show it: control bytes escaped.
std::string Printable(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

struct Outgoing {
    std::string bytes;
    size_t pos = 0;
    bool frame = false;
    int64_t not_before = 0;  // us; the frame delay
    int64_t started = -1;    // us; when its first byte went out
};

} // namespace

int main(int argc, char **argv)
{
    osci_sim::Options opts;
    std::string error;
    int parsed = osci_sim::ParseArgs(argc, argv, &opts, &error);
    if (parsed == 2) {
        fputs(osci_sim::Usage().c_str(), stdout);
        return 0;
    }
    if (parsed == 3) {
        printf("osci-sim %s\n", OSCI_VERSION);
        return 0;
    }
    if (parsed != 0) {
        fputs(cli::Refusal("osci-sim", error, osci_sim::Usage()).c_str(), stderr);
        return 2;
    }

    DevicePty pty;
    if (!StartDevicePty("osci-sim", opts.link, &pty))
        return 1;
    const int master = pty.master, hold = pty.hold;
    const std::string &path = pty.path;
    fprintf(stderr, "osci-sim: serving on %s%s%s\n", path.c_str(),
            opts.link.empty() ? "" : " as ", opts.link.c_str());

    osci_sim::Device device(opts);
    std::deque<Outgoing> queue;
    bool endless = false;
    int frames_sent = 0;
    bool vanish = false;
    int64_t clock_at = NowUs();
    char buf[4096];

    // When the next byte may leave, at the line's pace.
    double line_at = 0;

    while (!StopRequested() && !vanish) {
        int64_t now = NowUs();
        int timeout_ms = 50;
        bool want_out = false;

        while (!queue.empty() || endless) {
            if (queue.empty()) {
                Outgoing g;
                g.bytes = device.Garbage(64, false);
                queue.push_back(std::move(g));
            }
            Outgoing &o = queue.front();
            if (o.started < 0) {
                if (now < o.not_before) {
                    timeout_ms = static_cast<int>((o.not_before - now + 999) / 1000);
                    break;
                }
                o.started = now;
            }
            // A line that stood idle (or stalled while the host did not
            // read) does not make up for the lost time in one burst.
            if (line_at < now - 2000)
                line_at = static_cast<double>(now - 2000);
            size_t count = o.bytes.size() - o.pos;
            if (!opts.fast) {
                double ahead = now - line_at;
                size_t due = ahead < 0 ? 0 : static_cast<size_t>(ahead / osci_sim::kByteMicros) + 1;
                if (due < count)
                    count = due;
            }
            if (count > 0) {
                ssize_t w = write(master, o.bytes.data() + o.pos, count);
                if (w > 0) {
                    o.pos += static_cast<size_t>(w);
                    line_at += w * osci_sim::kByteMicros;
                } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    want_out = true;  // the host is not reading: wait for room
                    break;
                } else if (w < 0 && errno != EINTR) {
                    timeout_ms = 20;  // no one on the device side
                    break;
                }
            }
            if (o.pos < o.bytes.size()) {
                timeout_ms = 1;
                break;
            }
            if (o.frame) {
                ++frames_sent;
                if (opts.exit_after > 0 && frames_sent >= opts.exit_after)
                    vanish = true;
            }
            queue.pop_front();
            if (vanish)
                break;
        }
        if (vanish)
            break;

        pollfd p = {master, static_cast<short>(POLLIN | (want_out ? POLLOUT : 0)), 0};
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        if (p.revents & POLLIN) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                int64_t t = NowUs();
                device.Advance((t - clock_at) / 1e6);
                clock_at = t;
                for (const osci_sim::Exchange &e : device.Receive(buf, static_cast<size_t>(n))) {
                    if (e.command.empty())
                        continue;
                    if (!e.answered) {
                        fprintf(stderr, "osci-sim: got \"%s\": no reply\n", Printable(e.command).c_str());
                        continue;
                    }
                    fprintf(stderr, "osci-sim: got \"%s\": %zu bytes%s\n", Printable(e.command).c_str(),
                            e.reply.bytes.size(), e.reply.endless ? ", then garbage for ever" : "");
                    Outgoing o;
                    o.bytes = e.reply.bytes;
                    o.frame = e.reply.frame;
                    o.not_before = t + static_cast<int64_t>(e.reply.delay_ms) * 1000;
                    queue.push_back(std::move(o));
                    if (e.reply.endless)
                        endless = true;
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        if (p.revents & (POLLHUP | POLLERR)) {
            // Nobody on the device side (cannot last while `hold` is open,
            // but never spin on it): keep the master and wait.
            usleep(20000);
        }
    }

    if (vanish) {
        // Let the host take in the last frame before the line goes away: a
        // hang-up drops what the device side has not read. Bytes just written
        // reach the device side's count a little later, so the count must
        // stay at 0 for a while; a host that does not read is given 2 s.
        int64_t give_up = NowUs() + 2000000;
        int quiet = 0;
        while (!StopRequested() && NowUs() < give_up && quiet < 10) {
            int pending = 0;
            if (ioctl(hold, FIONREAD, &pending) != 0)
                break;
            quiet = pending > 0 ? 0 : quiet + 1;
            usleep(5000);
        }
        fprintf(stderr, "osci-sim: exiting after %d frames\n", frames_sent);
    }
    if (!opts.link.empty())
        unlink(opts.link.c_str());
    CloseDevicePty(&pty);
    return 0;
}
