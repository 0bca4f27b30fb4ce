// SPDX-License-Identifier: GPL-3.0-or-later
// avr_board.h - the device's own firmware on osci-avr, for the tests that
// talk to it (through the port layer, or with the real program).
//
// AvrCommand() is the command line that runs the firmware image with the
// given osci-avr options; start it in a Child and take the device path
// with StartSimulator(). REQUIRE_FIRMWARE() skips a test where osci-avr or
// the image was not built (no simavr, no avr-gcc), except under the test
// command, which installs both and sets OSCI_REQUIRE_FIRMWARE: there a
// missing one fails.
//
// AvrLine is a bare client of the line, below the port layer, for the tests
// that change the host's rate on an open port: Open() the device path,
// SetBaud(), Send() and Read(). WaitForReset() waits, as a host waits after
// opening a port, until osci-avr says the chip it reset on that open runs
// its firmware again (it logs that with --log).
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

class Child;

class AvrLine {
public:
    AvrLine() = default;
    ~AvrLine();
    AvrLine(const AvrLine &) = delete;
    AvrLine &operator=(const AvrLine &) = delete;
    // Raw 8N1 at 115200; false when the device cannot be opened.
    bool Open(const std::string &path);
    void Close();
    bool SetBaud(int baud);
    void Send(const std::string &bytes);
    // Up to n bytes, until they are in or timeout_ms has passed.
    std::string Read(size_t n, int timeout_ms);
    // Whatever comes within ms, thrown away.
    void Drain(int ms);
    // The bytes the line holds that nobody has read yet.
    size_t Waiting() const;

private:
    int fd_ = -1;
};

// Waits until osci-avr (started with --log) has logged `count` starts of
// the firmware after a reset on open; false after timeout_ms.
bool WaitForReset(Child &avr, int count, int timeout_ms);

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
