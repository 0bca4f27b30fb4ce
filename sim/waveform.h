// SPDX-License-Identifier: GPL-3.0-or-later
// waveform.h - the analog signal that the emulated devices measure, shared by
// osci-sim (which computes its samples from it) and osci-avr (which feeds it
// to the emulated chip's converter at the moment of each conversion).
//
// Fill a Signal (by hand, or from a command line through the entries that
// SignalOptions adds to a program's option table), then ask Level(t) for the
// voltage at any time t in seconds.
// Level is a pure function of t, so a trigger search may look at the same
// moment twice and a conversion may be taken at any emulated instant.
#ifndef OSCI_SIM_WAVEFORM_H
#define OSCI_SIM_WAVEFORM_H

#include <string>
#include <vector>

#include "option_reader.h"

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

// The signal's options (--wave, --freq, --amplitude, --offset) as entries
// of an option table, each setting its field of *s.
std::vector<cli::Option> SignalOptions(Signal *s);
// The usage lines of the signal options, with the defaults above;
// `offset_text` ends the line of --offset (what the middle level means).
std::string SignalUsage(const std::string &offset_text);

} // namespace osci_sim

#endif
