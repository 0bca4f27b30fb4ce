// SPDX-License-Identifier: GPL-3.0-or-later
// simulator.h - the oscilloscope device as a program sees it over the line:
// the reply logic and the signal of osci-sim, without any terminal.
//
// Build Options (by hand or with ParseArgs), make a Device from them, and
// hand it every byte the host sends with Receive(): each complete line comes
// back as one Exchange, with the reply the device sends for it (if any).
// Advance() moves the device's clock, so that the signal's phase and the
// voltmeter reading go on between requests; the frame functions are there
// for tests that want one reply without building its command.
//
// Scale: a level of v volts is sent as round(v * reference / 3.3), clamped
// to 0..255; the sampling rate is the one the timebase's label names (8,880
// samples/s for DIV128 ... 212,000 for DIV4), so the host's readout of a
// frequency is the one asked for. Other divisors leave the rate as it was,
// as on the device.
#ifndef OSCI_SIM_SIMULATOR_H
#define OSCI_SIM_SIMULATOR_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "protocol.h"
#include "waveform.h"

namespace osci_sim {

constexpr int kDefaultDivisor = 16;
// Samples per second at a divisor of the timebase table; 0 for another.
double RateOfDivisor(int divisor);
// One byte at 115200 baud, 10 bit times, in microseconds.
constexpr double kByteMicros = 10.0 * 1e6 / 115200.0;

// The signal's options (wave, freq_hz, amplitude_v, offset_v, seed) come
// from Signal; the seed also drives --random and the garbage.
struct Options : Signal {
    int reference = 168;        // the readings at 10..13 of the reference reply
    int reference_bytes = proto::kRefReplyLen; // how much of the reference reply is sent
    bool fast = false;          // send at once instead of at the line's pace
    bool end_mark = true;       // "FIN" at 810..812
    bool silent = false;        // never answer
    int frame_delay_ms = 0;     // wait before each frame
    bool ident_garbage = false; // OSCI= starts an endless line without line feed
    int flood = 0;              // bytes sent after every frame
    bool random = false;        // random bytes of random length for every command
    int exit_after = 0;         // exit after this many frames; 0 never
    std::string link;           // symbolic link to the device path
};

// Parses the command line. Returns 0 when the options are good, 1 on an
// error (described in *error), 2 when --help was asked for, 3 when --version.
int ParseArgs(int argc, char **argv, Options *opts, std::string *error);
std::string Usage();

struct Reply {
    std::string bytes;
    bool frame = false;    // a sample frame (counts towards --exit-after)
    bool endless = false;  // after `bytes`, garbage without line feed for ever
    int delay_ms = 0;      // wait this long before the first byte
};

struct Exchange {
    std::string command;   // the line received, without line feed or CR
    bool answered = false;
    Reply reply;
};

class Device {
public:
    explicit Device(const Options &opts);

    // Takes bytes from the host in any split; each complete line is handled.
    std::vector<Exchange> Receive(const char *data, size_t n);
    // Handles one line (without its line feed); false when nothing is sent.
    bool Command(const std::string &line, Reply *reply);

    void Advance(double seconds) { t_ += seconds; }
    double time() const { return t_; }
    int divisor() const { return divisor_; }
    double SampleRate() const { return RateOfDivisor(divisor_); }
    const Options &options() const { return opts_; }

    // The signal in volts at time t, and as a count.
    double Level(double t) const { return opts_.Level(t); }
    int Count(double volts) const;
    // The trigger level as a count: the middle of the signal.
    int TriggerCount() const { return Count(opts_.offset_v); }

    // The replies themselves; Frame and Voltmeter move the clock on by the
    // time their samples took.
    std::string Reference() const;
    std::string Frame(bool rising);
    std::string Voltmeter();
    std::string Garbage(size_t n, bool line_feeds);

private:
    Options opts_;
    int divisor_ = kDefaultDivisor;
    double t_ = 0;
    std::string line_;
    std::mt19937 rng_;
};

} // namespace osci_sim

#endif
