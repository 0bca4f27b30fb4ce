// SPDX-License-Identifier: GPL-3.0-or-later
// avr_options.h - the command line of osci-avr: which firmware image to run,
// what its analog inputs see, and how its serial line behaves.
//
// ParseArgs() fills Options from argv and returns 0 when they are good, 1 on
// an error (described in *error), 2 when -h/--help was asked for, 3 when
// --version; Usage() is the help text. Pure functions, no output. Without an image on the command
// line, InstalledFirmware() names the one to run.
#ifndef OSCI_AVR_OPTIONS_H
#define OSCI_AVR_OPTIONS_H

#include <cstdint>
#include <string>

#include "avr_chip.h"
#include "waveform.h"

namespace osci_avr {

struct Options {
    osci_sim::Signal signal;       // on ADC0 (A0)
    // On ADC2 (A2): on with any of its options, the fields they leave
    // as A0's.
    SecondInput second;
    double reference_v = 3.3;      // on ADC1 (A1): the board's 3.3 V pin
    std::string link;              // symbolic link to the device path
    std::string firmware;          // the ELF image; empty: the installed one
    bool unpaced = false;          // run as fast as the host can (measuring only)
    bool log = false;              // the host's lines, the replies' sizes, the rates on stderr
    bool reset_on_open = true;     // the host's open resets the chip, as on the Uno
    double line_errors = 0;        // probability of one flipped bit in a byte
    uint64_t seed = 1;             // of the flips and of the noise
    double noise_v = 0;            // RMS of the Gaussian noise added to the inputs
    std::string conversions_file;  // where the count of conversions goes; empty: nowhere
};

int ParseArgs(int argc, char **argv, Options *opts, std::string *error);
std::string Usage();

// The image that runs when none is named: osci-fw.elf in the data folder of
// the installation that holds `exe` (its bin/ and share/osci/ side by side,
// wherever the prefix was put), else in the data folder this build installs
// to. Returns the path looked at last when neither is there, for the error.
std::string InstalledFirmware(const std::string &exe);

} // namespace osci_avr

#endif
