// avr_board.h - the device's own firmware on osci-avr, for the tests that
// talk to it (through the port layer, or with the real program).
//
// AvrCommand() is the command line that runs the firmware image with the
// given osci-avr options; start it in a Child and take the device path
// with StartSimulator(). REQUIRE_FIRMWARE() skips a test where osci-avr or
// the image was not built (no simavr, no avr-gcc), except under the test
// command, which installs both and sets OSCI_REQUIRE_FIRMWARE: there a
// missing one fails.
#ifndef OSCI_TEST_AVR_BOARD_H
#define OSCI_TEST_AVR_BOARD_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Why the firmware cannot run here; empty when it can.
std::string FirmwareMissing();

std::vector<std::string> AvrCommand(const std::vector<std::string> &options);
// The same with another image: a path, or "fault-reset" and "fault-crash"
// for the broken test images built beside the firmware.
std::vector<std::string> AvrCommandFor(const std::string &image, const std::vector<std::string> &options);

#define REQUIRE_FIRMWARE()                                                              \
    do {                                                                               \
        const std::string why_missing = FirmwareMissing();                             \
        if (!why_missing.empty()) {                                                    \
            if (getenv("OSCI_REQUIRE_FIRMWARE"))                                       \
                FAIL() << why_missing << ", although the test command builds it";      \
            GTEST_SKIP() << why_missing;                                               \
        }                                                                              \
    } while (0)

#endif
