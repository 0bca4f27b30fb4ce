// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_support.h - what the fuzz targets share: a quiet standard output, the
// dummy-driver screen with its fonts, the two status widgets the device code
// draws into, and a reader that turns the fuzz input into script values.
//
// The targets are built by scripts/fuzz.sh (clang, libFuzzer, ASan, UBSan)
// and run from the build folder, where setam.ttf lies; without the font the
// drawing simply leaves out the texts.
#ifndef OSCI_FUZZ_SUPPORT_H
#define OSCI_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "fake_port.h"

// Once per process: SDL with the dummy video driver, the 800 x 600 surface,
// the fonts if setam.ttf is in the working directory, Bdevice and Tvoltios
// as the panel creates them. The program's diagnostic lines go to /dev/null
// unless OSCI_FUZZ_VERBOSE is set.
void FuzzSetUpOnce();

// Puts the device library and the screen back as at start (each layer's
// one reset), so that each input runs from the same state.
void ResetProgramState();

// Reports a broken property on standard error and aborts: libFuzzer keeps
// the input that did it.
[[noreturn]] void FuzzFail(const char *format, ...);

// Makes `dev` answer the command line `command` (without its line feed)
// with `reply`, cut into pieces of `piece` bytes (at least 1), piece j
// readable j * gap_ms after the command.
void AnswerInPieces(FakePort::Device &dev, const std::string &command, const std::string &reply,
                    size_t piece, long gap_ms);

// Reads the input front to back; past its end every value is 0.
class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    size_t left() const { return n_; }
    uint8_t Byte()
    {
        if (n_ == 0)
            return 0;
        --n_;
        return *p_++;
    }
    // Up to `count` bytes, fewer when the input ends first.
    std::string Take(size_t count)
    {
        if (count > n_)
            count = n_;
        std::string s(reinterpret_cast<const char *>(p_), count);
        p_ += count;
        n_ -= count;
        return s;
    }
    std::string Rest() { return Take(n_); }

private:
    const uint8_t *p_;
    size_t n_;
};

#endif
