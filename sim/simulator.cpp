// SPDX-License-Identifier: GPL-3.0-or-later
// simulator.cpp - replies and signal of the simulated device.
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "option_reader.h"
#include "protocol.h"

namespace osci_sim {

namespace {

// The reference count stands for 3.3 V.
constexpr double kReferenceVolts = 3.3;
// Lines longer than this are not commands; their rest is dropped.
constexpr size_t kMaxLine = 256;
// The longest reply --random makes: a little more than the host's buffer.
constexpr int kRandomMax = 1100;
// How far the trigger search looks ahead, at most, in samples.
constexpr long kMaxSearch = 1L << 21;
constexpr long kNoiseSearch = 20000;

bool ParseInt(const std::string &s, long lo, long hi, long *out)
{
    if (s.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    long v = strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// The fill of header and tail bytes, which the host does not interpret.
std::string Padded(const char *text, size_t len)
{
    std::string s(text);
    s.resize(len, ' ');
    return s;
}

} // namespace

std::string Usage()
{
    return "usage: osci-sim [options]\n"
           "Plays the oscilloscope device on a pseudo-terminal. The first line of\n"
           "standard output is the device path; a log of commands goes to standard\n"
           "error. Ends on SIGTERM or SIGINT.\n"
           "\n"
           "Signal:\n" +
           SignalUsage("middle of the signal, also the trigger level (2.5)") +
           "  --reference COUNT readings at 10..13 of the TEST= reply, 0..255 (168);\n"
           "                    a level of v volts is sent as v * COUNT / 3.3\n"
           "Line:\n"
           "  --fast            send replies at once (default: 115200-baud pace,\n"
           "                    about 87 us per byte, 71 ms per frame)\n"
           "  --link PATH       also make a symbolic link PATH to the device\n"
           "  --seed N          seed of noise and random replies (1)\n"
           "Faults:\n"
           "  --no-end-mark     frames without \"FIN\" at 810..812\n"
           "  --silent          never answer anything\n"
           "  --reference-bytes N\n"
           "                    send only the first N of the 30 bytes of the TEST=\n"
           "                    reply, 0..30 (30); 0 sends none\n"
           "  --frame-delay MS  wait MS before each frame\n"
           "  --ident-garbage   answer OSCI= with an endless line without line feed\n"
           "  --flood N         send N extra bytes after every frame\n"
           "  --random          answer every command with random bytes of random length\n"
           "  --exit-after N    exit after sending N frames (a vanished device)\n"
           "  --scenario NAME   silence (--silent), no-end-mark (--no-end-mark),\n"
           "                    garbage (--ident-garbage), random (--random),\n"
           "                    flood (--flood 300), vanish (--exit-after 1)\n"
           "  -h, --help        this text\n"
           "  --version         the version\n"
           "\n"
           "Commands answered: OSCI= (OK), TEST= (30 bytes), GETUP= and GETDOWN=\n"
           "(820-byte frame starting at a rising or falling crossing of the offset),\n"
           "VOL= (16 bytes, reading at 15), DIVn (no reply; n = 128, 64, 32, 16, 8 or 4\n"
           "samples at 8880, 17900, 35500, 66000, 124000 or 212000 per second).\n";
}

int ParseArgs(int argc, char **argv, Options *o, std::string *error)
{
    bool help = false, version = false;
    std::vector<cli::Option> table = {
        {"--help", "-h", nullptr, cli::EndWith(&help)},
        {"--version", nullptr, nullptr, cli::EndWith(&version)},
        {"--fast", nullptr, nullptr, cli::SetFlag(&o->fast)},
        {"--no-end-mark", nullptr, nullptr, cli::SetFlag(&o->end_mark, false)},
        {"--silent", nullptr, nullptr, cli::SetFlag(&o->silent)},
        {"--ident-garbage", nullptr, nullptr, cli::SetFlag(&o->ident_garbage)},
        {"--random", nullptr, nullptr, cli::SetFlag(&o->random)},
        {"--reference", nullptr, "a count from 0 to 255", cli::SetWhole(0, 255, &o->reference)},
        {"--reference-bytes", nullptr, "a whole number from 0 to 30",
         cli::SetWhole(0, proto::kRefReplyLen, &o->reference_bytes)},
        {"--frame-delay", nullptr, "milliseconds from 0 to 3600000",
         cli::SetWhole(0, 3600000, &o->frame_delay_ms)},
        {"--flood", nullptr, "a byte count from 0 to 1048576",
         cli::SetWhole(0, 1 << 20, &o->flood)},
        {"--exit-after", nullptr, "a frame count from 1 to 1073741824",
         cli::SetWhole(1, 1L << 30, &o->exit_after)},
        {"--seed", nullptr, "a whole number from 0 to 4294967295",
         cli::SetWhole(0, 0xffffffffLL, &o->seed)},
        {"--link", nullptr, "a path", cli::SetText(&o->link)},
        {"--scenario", nullptr, "silence, no-end-mark, garbage, random, flood or vanish",
         [o](const std::string &v) {
             if (v == "silence") o->silent = true;
             else if (v == "no-end-mark") o->end_mark = false;
             else if (v == "garbage") o->ident_garbage = true;
             else if (v == "random") o->random = true;
             else if (v == "flood") o->flood = 300;
             else if (v == "vanish") o->exit_after = 1;
             else return cli::Verdict::kBad;
             return cli::Verdict::kTaken;
         }},
    };
    for (cli::Option &signal : SignalOptions(o))
        table.push_back(std::move(signal));
    *error = cli::ReadOptions(argc, argv, table);
    if (!error->empty())
        return 1;
    return help ? 2 : version ? 3 : 0;
}

double RateOfDivisor(int divisor)
{
    for (size_t i = 0; i < sizeof proto::kDivisors / sizeof proto::kDivisors[0]; ++i)
        if (proto::kDivisors[i] == divisor)
            return proto::kSampleRates[i];
    return 0;
}

Device::Device(const Options &opts) : opts_(opts), rng_(opts.seed) {}

int Device::Count(double volts) const
{
    long c = std::lround(volts * opts_.reference / kReferenceVolts);
    return c < 0 ? 0 : c > 255 ? 255 : static_cast<int>(c);
}

std::string Device::Reference() const
{
    std::string s = Padded("REFERENCE", proto::kRefReplyLen);
    for (int k = 0; k < proto::kRefCount; ++k)
        s[proto::kRefFirst + k] = static_cast<char>(opts_.reference);
    // A device that stops short (a reset, a lost byte count) sends the
    // start of its reply and nothing after it.
    s.resize(static_cast<size_t>(opts_.reference_bytes));
    return s;
}

std::string Device::Frame(bool rising)
{
    const double fs = SampleRate();
    const int level = TriggerCount();
    // Sample k is taken k / fs after the first: the signal's phase moves on
    // by freq / fs a sample, whatever part of a period that is.
    auto sample = [&](long k) { return Count(Level(t_ + k / fs)); };

    // Like a scope's trigger: the frame starts at the first sample at or past
    // the level after one on the other side. A signal that never crosses (DC,
    // no amplitude) gives a free-running frame instead of none.
    long limit = 0;
    if (opts_.wave == Wave::kNoise)
        limit = kNoiseSearch;
    else if (opts_.wave != Wave::kDc && opts_.amplitude_v > 0)
        limit = std::min(kMaxSearch, static_cast<long>(std::ceil(2 * fs / opts_.freq_hz)) + 2);
    long start = 0;
    int prev = sample(0);
    for (long k = 1; k <= limit; ++k) {
        int cur = sample(k);
        if (rising ? (prev < level && cur >= level) : (prev > level && cur <= level)) {
            start = k;
            break;
        }
        prev = cur;
    }

    std::string f = Padded(rising ? "FRAME UP" : "FRAME DOWN", proto::kFrameLen);
    for (int i = 0; i < proto::kSamples; ++i)
        f[proto::kSampleFirst + i] = static_cast<char>(sample(start + i));
    if (opts_.end_mark)
        memcpy(&f[proto::kEndMarkPos], proto::kEndMark, proto::kEndMarkLen);
    t_ += (start + proto::kSamples) / fs;
    return f;
}

std::string Device::Voltmeter()
{
    std::string s = Padded("VOLTMETER", proto::kVoltReplyLen);
    s[proto::kVoltPos] = static_cast<char>(Count(Level(t_)));
    return s;
}

std::string Device::Garbage(size_t n, bool line_feeds)
{
    std::string s(n, '\0');
    for (char &c : s) {
        unsigned char b = static_cast<unsigned char>(rng_());
        if (!line_feeds && b == static_cast<unsigned char>(proto::kLineFeed))
            b = 'x';
        c = static_cast<char>(b);
    }
    return s;
}

bool Device::Command(const std::string &line, Reply *reply)
{
    *reply = Reply();
    if (line.empty())
        return false;  // the preamble's empty lines
    const std::string div = proto::kTimebasePrefix;
    if (line.compare(0, div.size(), div) == 0) {
        long n = 0;
        if (ParseInt(line.substr(div.size()), 1, 65535, &n) && RateOfDivisor(static_cast<int>(n)) > 0)
            divisor_ = static_cast<int>(n);
    }
    if (opts_.silent)
        return false;
    if (opts_.random) {
        std::uniform_int_distribution<int> len(0, kRandomMax);
        reply->bytes = Garbage(static_cast<size_t>(len(rng_)), true);
        return !reply->bytes.empty();
    }
    // The commands as they come without their line feed.
    auto is = [&](const char *cmd) {
        std::string c(cmd);
        if (!c.empty() && c.back() == proto::kLineFeed)
            c.pop_back();
        return line == c;
    };
    if (is(proto::kIdentWord)) {
        if (opts_.ident_garbage) {
            reply->bytes = Garbage(64, false);
            reply->endless = true;
        } else {
            reply->bytes = std::string(proto::kIdentOk) + "\r\n";
        }
        return true;
    }
    if (is(proto::kReference)) {
        reply->bytes = Reference();
        return !reply->bytes.empty();
    }
    if (is(proto::kTriggerUp) || is(proto::kTriggerDown)) {
        reply->bytes = Frame(is(proto::kTriggerUp));
        if (opts_.flood > 0)
            reply->bytes.append(static_cast<size_t>(opts_.flood), 'U');
        reply->frame = true;
        reply->delay_ms = opts_.frame_delay_ms;
        return true;
    }
    if (is(proto::kVoltmeter)) {
        reply->bytes = Voltmeter();
        return true;
    }
    return false;  // DIVn and unknown lines
}

std::vector<Exchange> Device::Receive(const char *data, size_t n)
{
    std::vector<Exchange> out;
    for (size_t i = 0; i < n; ++i) {
        char c = data[i];
        if (c != proto::kLineFeed) {
            // Keep one byte past the limit so that an overlong line is
            // recognised as such and matches no command.
            if (line_.size() <= kMaxLine)
                line_ += c;
            continue;
        }
        std::string line;
        line.swap(line_);
        // A terminal user's Enter sends CR (and maybe LF); the host sends none.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        Exchange e;
        e.command = line;
        if (line.size() <= kMaxLine)
            e.answered = Command(line, &e.reply);
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace osci_sim
