// SPDX-License-Identifier: GPL-3.0-or-later
// waveform.cpp - the waveforms of the emulated devices' input.
#include "waveform.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "number_text.h"

namespace osci_sim {

namespace {

// Turns a time in seconds into a voltage, and lets a command line choose the waveform's
// parameters. Level reduces time to a phase within one period, maps that to a unit value by wave
// shape, then scales and shifts it. Noise instead hashes the time itself, so no state is kept
// between calls. The option entries write straight into the caller's Signal, which Level then
// reads.
constexpr double kPi = 3.14159265358979323846;

// Uses floor rather than truncation, so negative input also lands in 0..1: -0.25 gives 0.75.
double Frac(double x) { return x - std::floor(x); }

uint64_t Mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Matches the exact lower-case name; *w is left untouched when nothing matches.
bool ParseWave(const std::string &s, Wave *w)
{
    static const struct { const char *name; Wave wave; } kWaves[] = {
        {"sine", Wave::kSine},         {"square", Wave::kSquare}, {"triangle", Wave::kTriangle},
        {"sawtooth", Wave::kSawtooth}, {"noise", Wave::kNoise},   {"dc", Wave::kDc},
    };
    for (const auto &e : kWaves)
        if (s == e.name) {
            *w = e.wave;
            return true;
        }
    return false;
}

} // namespace

double Signal::Level(double t) const
{
    const double a = amplitude_v;
    const double p = Frac(t * freq_hz);
    // u runs over -1..1.
    double u = 0;
    switch (wave) {
    case Wave::kSine:
        u = std::sin(2 * kPi * p);
        break;
    case Wave::kSquare:
        u = p < 0.5 ? 1 : -1;
        break;
    case Wave::kTriangle:
        // Three straight pieces that meet at the peaks: p = 0.125 gives 0.5, 0.5 gives 0, 0.75
        // gives -1.
        u = p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
        break;
    case Wave::kSawtooth:
        // Ramps up through the middle at phase 0 and drops at phase 0.5.
        u = 2 * Frac(p + 0.5) - 1;
        break;
    case Wave::kNoise: {
        // A pure function of time, so that a frame can be searched twice.
        uint64_t key = static_cast<uint64_t>(std::llround(t * 1e8)) ^
                       (static_cast<uint64_t>(seed) << 40);
        // The top 53 hash bits fit a double exactly, giving 0 up to but not including 1, then
        // stretched to -1..1.
        u = static_cast<double>(Mix(key) >> 11) / static_cast<double>(1ull << 53) * 2 - 1;
        break;
    }
    case Wave::kDc:
        u = 0;
        break;
    }
    return offset_v + a * u;
}

std::vector<cli::Option> SignalOptions(Signal *s)
{
    // The entries hold pointers into *s, so it must outlive them.
    return {
        {"--wave", nullptr, "sine, square, triangle, sawtooth, noise or dc",
         [s](const std::string &v) {
             return ParseWave(v, &s->wave) ? cli::Verdict::kTaken : cli::Verdict::kBad;
         }},
        {"--freq", nullptr, "a frequency in Hz above 0",
         [s](const std::string &v) {
             double hz = 0;
             // The range starts at 0, so the second test is what turns zero away.
             if (!cli::DecimalIn(v, 0, DBL_MAX, &hz) || hz <= 0)
                 return cli::Verdict::kBad;
             s->freq_hz = hz;
             return cli::Verdict::kTaken;
         }},
        {"--amplitude", nullptr, "volts, 0 or more", cli::SetDecimal(0, DBL_MAX, &s->amplitude_v)},
        {"--offset", nullptr, "volts", cli::SetDecimal(-DBL_MAX, DBL_MAX, &s->offset_v)},
    };
}

std::string SignalUsage(const std::string &offset_text)
{
    // The defaults in brackets are plain text and must be kept in step with Signal's initialisers.
    return "  --wave W          sine, square, triangle, sawtooth, noise or dc (sine)\n"
           "  --freq HZ         frequency of the signal (500)\n"
           "  --amplitude VOLTS peak amplitude around the offset (2.0)\n"
           "  --offset VOLTS    " + offset_text + "\n";
}

} // namespace osci_sim
