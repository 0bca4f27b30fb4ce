#include "avr_board.h"

#include <unistd.h>

std::string FirmwareMissing()
{
#if !defined(OSCI_AVR_BIN)
    return "osci-avr was not built (no simavr library)";
#elif !defined(OSCI_FW_ELF)
    return "the firmware was not built (no avr-gcc)";
#else
    if (access(OSCI_AVR_BIN, X_OK) != 0)
        return std::string("no ") + OSCI_AVR_BIN;
    if (access(OSCI_FW_ELF, R_OK) != 0)
        return std::string("no ") + OSCI_FW_ELF;
    return "";
#endif
}

std::vector<std::string> AvrCommand(const std::vector<std::string> &options)
{
#if defined(OSCI_FW_ELF)
    return AvrCommandFor(OSCI_FW_ELF, options);
#else
    return AvrCommandFor("", options);
#endif
}

std::vector<std::string> AvrCommandFor(const std::string &image, const std::vector<std::string> &options)
{
#if defined(OSCI_AVR_BIN) && defined(OSCI_FW_ELF)
    std::vector<std::string> argv = {OSCI_AVR_BIN};
    argv.insert(argv.end(), options.begin(), options.end());
    if (image.compare(0, 6, "fault-") == 0) {
        std::string dir = OSCI_FW_ELF;
        dir.erase(dir.rfind('/') + 1);
        argv.push_back(dir + "osci-" + image + ".elf");
    } else {
        argv.push_back(image);
    }
    return argv;
#else
    (void)image;
    (void)options;
    return {"/bin/false"};
#endif
}
