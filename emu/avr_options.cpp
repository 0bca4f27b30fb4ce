// avr_options.cpp - parsing osci-avr's command line.
#include "avr_options.h"

#include <stdlib.h>
#include <unistd.h>

#include "args.h"

#ifndef OSCI_DATADIR
#define OSCI_DATADIR "/usr/local/share/osci"
#endif
#ifndef OSCI_DATADIR_FROM_BINDIR
#define OSCI_DATADIR_FROM_BINDIR "../share/osci"
#endif

namespace osci_avr {

std::string Usage()
{
    return "usage: osci-avr [options] [FIRMWARE.elf]\n"
           "Runs the oscilloscope firmware on an emulated ATmega328P at 16 MHz, paced\n"
           "to real time, with its USART0 (115200 8N1) on a pseudo-terminal. The first\n"
           "line of standard output is the device path; notes go to standard error.\n"
           "Ends on SIGTERM or SIGINT (status 0); a crash or reset of the emulated chip\n"
           "ends it with status 3.\n"
           "Without FIRMWARE.elf it runs the installed image, " OSCI_DATADIR "/osci-fw.elf.\n"
           "\n"
           "Signal on A0 (ADC0), sampled at the emulated moment of each conversion:\n" +
           osci_sim::SignalUsage("middle of the signal (2.5)") +
           "  --reference-volts V  level on A1 (ADC1), the board's 3.3 V pin (3.3)\n"
           "Readings are those of the chip on AVCC = 5 V: floor(V * 1024 / 5) in ten\n"
           "bits, 0 below 0 V and 1023 from 5 V up.\n"
           "Line:\n"
           "  --link PATH       also make a symbolic link PATH to the device\n"
           "  --log             log on standard error each line the host sends and\n"
           "                    the size of each reply, with the time since start\n"
           "  --unpaced         run as fast as the host can, for measuring the\n"
           "                    emulator's speed (the line is then no longer real time)\n"
           "  -h, --help        this text\n";
}

int ParseArgs(int argc, char **argv, Options *o, std::string *error)
{
    bool have_firmware = false;
    osci_sim::ArgReader a(argc, argv);
    while (a.Next()) {
        const std::string &arg = a.name();
        std::string v;
        if (arg == "-h" || arg == "--help") {
            return 2;
        } else if (osci_sim::IsSignalOption(arg)) {
            if (!a.Value(&v, error)) return 1;
            if (!osci_sim::ParseSignalOption(arg, v, &o->signal)) return a.Bad(v, error);
        } else if (arg == "--reference-volts") {
            if (!a.Value(&v, error)) return 1;
            if (!osci_sim::ParseDouble(v, &o->reference_v)) return a.Bad(v, error);
        } else if (arg == "--link") {
            if (!a.Value(&v, error)) return 1;
            if (v.empty()) return a.Bad(v, error);
            o->link = v;
        } else if (arg == "--log") {
            o->log = true;
        } else if (arg == "--unpaced") {
            o->unpaced = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option '" + std::string(a.raw()) + "'";
            return 1;
        } else if (have_firmware) {
            *error = "one firmware image only, not also '" + arg + "'";
            return 1;
        } else {
            o->firmware = a.raw();
            have_firmware = true;
        }
    }
    return 0;
}

std::string InstalledFirmware(const std::string &exe)
{
    const std::string name = "/osci-fw.elf";
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos) {
        const std::string beside = exe.substr(0, slash + 1) + OSCI_DATADIR_FROM_BINDIR + name;
        char *full = realpath(beside.c_str(), nullptr);  // without the bin/..
        if (full != nullptr) {
            std::string found = full;
            free(full);
            if (access(found.c_str(), R_OK) == 0)
                return found;
        }
    }
    return OSCI_DATADIR + name;
}

} // namespace osci_avr
