// SPDX-License-Identifier: GPL-3.0-or-later
// avr_options.cpp - parsing osci-avr's command line.
#include "avr_options.h"

#include <unistd.h>

#include <cfloat>
#include <cstdlib>
#include <vector>

#include "option_reader.h"

#ifndef OSCI_DATADIR
// Must stay a string literal, since Usage() joins it to its neighbours at compile time. It takes
// no trailing slash: both uses add "/osci-fw.elf" themselves.
#define OSCI_DATADIR "/usr/local/share/osci"
#endif
#ifndef OSCI_DATADIR_FROM_BINDIR
// Relative to the folder of the executable, not to the working directory. It has no leading slash
// because InstalledFirmware() keeps the one that ends the folder's name.
#define OSCI_DATADIR_FROM_BINDIR "../share/osci"
#endif

namespace osci_avr {

// The figures in this text are typed in, not taken from the code: the 3 % is kTolerance, the 1000
// ms is kBootNs, and the defaults are those of Options. A change to one of them has to be made
// here too.
std::string Usage()
{
    return "usage: osci-avr [options] [FIRMWARE.elf]\n"
           "Runs the oscilloscope firmware on an emulated ATmega328P at 16 MHz, paced\n"
           "to real time, with its USART0 (8N1, at the rate the firmware sets) on a\n"
           "pseudo-terminal. The first line of standard output is the device path;\n"
           "notes go to standard error. Ends on SIGTERM or SIGINT (status 0); a crash\n"
           "of the emulated chip, or a reset that the firmware causes, ends it with\n"
           "status 3.\n"
           "Without FIRMWARE.elf it runs the installed image, " OSCI_DATADIR "/osci-fw.elf.\n"
           "\n"
           "Signal on A0 (ADC0), sampled at the emulated moment of each conversion:\n" +
           osci_sim::SignalUsage("middle of the signal (2.5)") +
           "Second signal on A2 (ADC2), sampled alike; 0 V unless one of these is given,\n"
           "and then as A0's in what they leave out:\n"
           "  --wave2 W         sine, square, triangle, sawtooth, noise or dc\n"
           "  --freq2 HZ        frequency of the signal\n"
           "  --amplitude2 VOLTS peak amplitude around the offset\n"
           "  --offset2 VOLTS   middle of the signal\n"
           "  --phase2 DEG      ahead of A0 by DEG degrees of its period, -360 to 360\n"
           "                    (0; 90 with the same sine on both: A2 is A0's cosine)\n"
           "  --noise VOLTS     add Gaussian noise of this RMS to A0's signal, and to A2's\n"
           "                    when it carries one, a new draw each conversion (0)\n"
           "  --reference-volts V  level on A1 (ADC1), the board's 3.3 V pin (3.3)\n"
           "Readings are those of the chip on AVCC = 5 V: floor(V * 1024 / 5) in ten\n"
           "bits, 0 below 0 V and 1023 from 5 V up.\n"
           "Line: a byte takes 10 bit times at the firmware's rate (UBRR0, U2X0). When\n"
           "the rate the host set on its end differs from it by more than 3 %, bytes\n"
           "arrive as garbage both ways: 0x00 from the slower sender, 0xFF or nothing\n"
           "from the faster. Opening the device resets the chip, as on an Uno: the\n"
           "line is deaf for 1000 ms, as under a bootloader, then the firmware starts.\n"
           "Only an open while no other program holds the device resets it (DTR\n"
           "rises then); SIGUSR1 presses the board's reset button.\n"
           "  --link PATH       also make a symbolic link PATH to the device\n"
           "  --no-reset        opening the device does not reset the chip\n"
           "  --line-errors P   flip one random bit of each byte, either way, with\n"
           "                    probability P (0 to 1; default 0)\n"
           "  --seed N          seed of those flips and of the noise (default 1): the\n"
           "                    same seed, the same flips and the same noise\n"
           "  --log             log on standard error each line the host sends, the\n"
           "                    size of each reply and when it began, each change of\n"
           "                    rate at either end and each reset on open, with the\n"
           "                    time since start\n"
           "  --conversions-file PATH  write PATH with the number of conversions the\n"
           "                    emulated converter has completed since the start, one\n"
           "                    decimal line, about once a second and at the end (by\n"
           "                    PATH.tmp, renamed: a reader never sees half a line)\n"
           "  --unpaced         run as fast as the host can, for measuring the\n"
           "                    emulator's speed (the line is then no longer real time)\n"
           "  -h, --help        this text\n"
           "  --version         the version\n";
}

// Builds a table of options whose actions store straight into *o or into locals here, has
// cli::ReadOptions() run argv through it, and only then works out A2's signal from A0's. What the
// command line doesn't mention keeps the value *o came with. The actions point at locals of this
// call, so the table must not outlive it.
int ParseArgs(int argc, char **argv, Options *o, std::string *error)
{
    bool help = false, version = false, have_firmware = false;
    // Each entry has the long name, the short one or null, what the value must be (null for an
    // option that takes none), and the action that stores it.
    std::vector<cli::Option> table = {
        {"--help", "-h", nullptr, cli::EndWith(&help)},
        {"--version", nullptr, nullptr, cli::EndWith(&version)},
        {"--reference-volts", nullptr, "volts",
         cli::SetDecimal(-DBL_MAX, DBL_MAX, &o->reference_v)},
        {"--link", nullptr, "a path", cli::SetText(&o->link)},
        {"--conversions-file", nullptr, "a path", cli::SetText(&o->conversions_file)},
        {"--noise", nullptr, "volts, 0 or more", cli::SetDecimal(0, DBL_MAX, &o->noise_v)},
        {"--log", nullptr, nullptr, cli::SetFlag(&o->log)},
        {"--no-reset", nullptr, nullptr, cli::SetFlag(&o->reset_on_open, false)},
        {"--line-errors", nullptr, "a probability from 0 to 1",
         cli::SetDecimal(0, 1, &o->line_errors)},
        {"--seed", nullptr, "a whole number from 0 to 18446744073709551615",
         [o](const std::string &v) {
             // Parsed as an integer, not with SetDecimal, which fills doubles: a double holds
             // whole numbers exactly only up to 2^53, so large seeds would be rounded.
             return cli::UnsignedNumber(v, &o->seed) ? cli::Verdict::kTaken : cli::Verdict::kBad;
         }},
        {"--unpaced", nullptr, nullptr, cli::SetFlag(&o->unpaced)},
    };
    for (cli::Option &signal : osci_sim::SignalOptions(&o->signal))
        table.push_back(std::move(signal));
    // A2's: A0's entries under their names with a 2, each marking its field
    // as given, so that what is not given can come from A0 once all is read.
    static const struct { const char *a0, *a2; } kSecond[] = {
        {"--wave", "--wave2"}, {"--freq", "--freq2"}, {"--amplitude", "--amplitude2"},
        {"--offset", "--offset2"},
    };
    // Scratch for A2's values. Its own defaults never reach *o: a field is copied out only when
    // its mark in `given` is set.
    osci_sim::Signal a2;
    // Indexed by row of kSecond: 0 wave, 1 frequency, 2 amplitude, 3 offset. The copies after the
    // parse use these numbers, so a new or moved row needs changes here and there.
    bool given[4] = {};
    // Set by each of A2's options, --phase2 included, which has no slot in `given`.
    bool any = false;
    for (cli::Option &signal : osci_sim::SignalOptions(&a2))
        for (size_t i = 0; i < sizeof kSecond / sizeof kSecond[0]; ++i)
            if (std::string(signal.name) == kSecond[i].a0) {
                // Only the action is moved out; the name and `needs` are still read after this. An
                // option of A0's without a row in kSecond gets no twin for A2.
                cli::Take take = std::move(signal.take);
                table.push_back({kSecond[i].a2, nullptr, signal.needs,
                                 [take, &given, &any, i](const std::string &v) {
                                     // A0's own action checks and stores the value, here into a2,
                                     // so both inputs accept the same values.
                                     const cli::Verdict r = take(v);
                                     given[i] = any = true;
                                     return r;
                                 }});
            }
    table.push_back({"--phase2", nullptr, "degrees from -360 to 360",
                     [&any, o](const std::string &v) {
                         // The phase goes straight to its field, as A0 has none to fall back on.
                         // With --phase2 90 alone, A2 is on with A0's wave, frequency, amplitude
                         // and offset, 90 degrees ahead.
                         any = true;
                         return cli::SetDecimal(-360, 360, &o->second.phase_deg)(v);
                     }});
    auto firmware = [&](const std::string &word) -> std::string {
        // A flag of its own, not a test for an empty o->firmware, so that an empty first word
        // counts as an image too.
        if (have_firmware)
            return "one firmware image only, not also '" + word + "'";
        o->firmware = word;
        have_firmware = true;
        return "";
    };
    *error = cli::ReadOptions(argc, argv, table, firmware);
    if (!error->empty())
        return 1;
    o->second.on = any;
    // Copied only after the whole command line is read, so the order of options doesn't matter:
    // --freq2 300 --freq 100 --amplitude 1 gives A2 300 Hz and amplitude 1. The fields given for
    // A2 must be laid over this copy, not before it.
    o->second.signal = o->signal;
    if (given[0])
        o->second.signal.wave = a2.wave;
    if (given[1])
        o->second.signal.freq_hz = a2.freq_hz;
    if (given[2])
        o->second.signal.amplitude_v = a2.amplitude_v;
    if (given[3])
        o->second.signal.offset_v = a2.offset_v;
    // Help wins when both marks are set.
    return help ? 2 : version ? 3 : 0;
}

// Only the image beside the executable is tested; the built-in path is returned unchecked, and the
// caller finds out on loading it.
std::string InstalledFirmware(const std::string &exe)
{
    const std::string name = "/osci-fw.elf";
    const size_t slash = exe.rfind('/');
    // A bare program name has no folder to start from, so it goes straight to the built-in path.
    if (slash != std::string::npos) {
        // With the default, /opt/x/bin/osci-avr gives /opt/x/bin/../share/osci/osci-fw.elf, which
        // realpath() turns into /opt/x/share/osci/osci-fw.elf.
        const std::string beside = exe.substr(0, slash + 1) + OSCI_DATADIR_FROM_BINDIR + name;
        // Null when the file doesn't exist; otherwise a malloc'ed string, copied and then freed
        // here.
        char *full = realpath(beside.c_str(), nullptr);  // without the bin/..
        if (full != nullptr) {
            std::string found = full;
            free(full);
            // That the path resolves doesn't mean this user may read the file; an unreadable one
            // is passed over for the built-in path.
            if (access(found.c_str(), R_OK) == 0)
                return found;
        }
    }
    return OSCI_DATADIR + name;
}

} // namespace osci_avr
