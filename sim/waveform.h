// waveform.h - the analog signal that the emulated devices measure, shared by
// osci-sim (which computes its samples from it) and osci-avr (which feeds it
// to the emulated chip's converter at the moment of each conversion).
//
// Fill a Signal (by hand, or option by option with ParseSignalOption from a
// command line), then ask Level(t) for the voltage at any time t in seconds.
// Level is a pure function of t, so a trigger search may look at the same
// moment twice and a conversion may be taken at any emulated instant.
#ifndef OSCI_SIM_WAVEFORM_H
#define OSCI_SIM_WAVEFORM_H

#include <string>

namespace osci_sim {

enum class Wave { kSine, kSquare, kTriangle, kSawtooth, kNoise, kDc };

struct Signal {
    Wave wave = Wave::kSine;
    double freq_hz = 500.0;
    double amplitude_v = 2.0;
    double offset_v = 2.5;
    unsigned seed = 1;  // of the noise

    // Volts at time t. The periodic waves rise through the offset at phase 0
    // and fall through it (or drop past it) at phase 0.5.
    double Level(double t) const;
};

// True when `name` (such as "--wave") is one of the signal's options; they
// all take a value.
bool IsSignalOption(const std::string &name);
// Sets the option `name` from `value`; false when the value is not good.
bool ParseSignalOption(const std::string &name, const std::string &value, Signal *s);
// The usage lines of the signal options, with the defaults above;
// `offset_text` ends the line of --offset (what the middle level means).
std::string SignalUsage(const std::string &offset_text);

// A finite decimal number, the whole text; false otherwise.
bool ParseDouble(const std::string &s, double *out);

} // namespace osci_sim

#endif
