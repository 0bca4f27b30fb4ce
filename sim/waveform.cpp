// waveform.cpp - the waveforms of the emulated devices' input.
#include "waveform.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace osci_sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Frac(double x) { return x - std::floor(x); }

uint64_t Mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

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

bool ParseDouble(const std::string &s, double *out)
{
    if (s.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    double v = strtod(s.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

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
        u = static_cast<double>(Mix(key) >> 11) / static_cast<double>(1ull << 53) * 2 - 1;
        break;
    }
    case Wave::kDc:
        u = 0;
        break;
    }
    return offset_v + a * u;
}

bool IsSignalOption(const std::string &name)
{
    return name == "--wave" || name == "--freq" || name == "--amplitude" || name == "--offset";
}

bool ParseSignalOption(const std::string &name, const std::string &value, Signal *s)
{
    if (name == "--wave")
        return ParseWave(value, &s->wave);
    double v = 0;
    if (!ParseDouble(value, &v))
        return false;
    if (name == "--freq") {
        if (v <= 0)
            return false;
        s->freq_hz = v;
    } else if (name == "--amplitude") {
        if (v < 0)
            return false;
        s->amplitude_v = v;
    } else if (name == "--offset") {
        s->offset_v = v;
    } else {
        return false;
    }
    return true;
}

std::string SignalUsage(const std::string &offset_text)
{
    return "  --wave W          sine, square, triangle, sawtooth, noise or dc (sine)\n"
           "  --freq HZ         frequency of the signal (500)\n"
           "  --amplitude VOLTS peak amplitude around the offset (2.0)\n"
           "  --offset VOLTS    " + offset_text + "\n";
}

} // namespace osci_sim
