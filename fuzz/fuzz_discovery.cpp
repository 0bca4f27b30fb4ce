// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_discovery.cpp - libFuzzer target for the device search's line
// assembly: SearchPort("OSCI=") against a device whose reply to "OSCI=" is
// the fuzz input, delivered whole or in pieces over time.
//
// Run: scripts/fuzz.sh, or by hand from the fuzz build folder:
//   SDL_VIDEODRIVER=dummy ./fuzz/fuzz_discovery -max_total_time=30 CORPUS_DIR
//
// Input: byte 0 places the device among the three candidates (% 3) and says
// whether the other two are missing (bit 2 clear) or open but silent (set);
// byte 1 is the piece size (0: the whole reply at once); byte 2 the gap in ms
// between pieces; the rest is the reply.
//
// Checks: the search returns the device's index or -1 and leaves no port
// open; it reports the device only if the reply holds a line (ended by a line
// feed) whose first two bytes, after any bytes that are not printable ASCII,
// are "OK"; and it does report it when such a line is complete by the last
// poll, 2100 ms after the command.
#include <cstdint>
#include <string>

#include "device.h"
#include "discovery.h"
#include "fake_port.h"
#include "fuzz_support.h"
#include "port.h"
#include "protocol.h"

namespace {

// The last poll of the identification reply begins 100 + 20 x 100 ms after
// the command (later still by the read timeouts of earlier polls).
const long kLastPollMs = 2100;
// One poll takes at most this many bytes; a longer prefix could be cut off
// by the search's bound rather than by its deadline.
const size_t kPollBound = 4096;
// Stray bytes ahead of "OK" that the line buffer still holds with it.
const size_t kLineRoom = sizeof TheDevice().Binput - 3;

// Bytes that a board resetting as its port opens may send ahead of its
// first line; the search skips them at the start of a line.
bool Stray(unsigned char c)
{
    return c < 0x20 || c > 0x7E;
}

// Position of the line feed that ends the first "OK" line (after any stray
// bytes at its start), or npos; `skipped` gets the number of stray bytes.
size_t FirstOkLineEnd(const std::string &reply, size_t *skipped)
{
    size_t start = 0;
    for (;;) {
        size_t end = reply.find('\n', start);
        if (end == std::string::npos)
            return std::string::npos;
        size_t s = start;
        while (s < end && Stray(static_cast<unsigned char>(reply[s])))
            ++s;
        if (end - s >= 2 && reply[s] == 'O' && reply[s + 1] == 'K') {
            *skipped = s - start;
            return end;
        }
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSetUpOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ResetProgramState();
    ByteReader in(data, size);
    uint8_t placing = in.Byte();
    size_t piece = in.Byte();
    long gap = in.Byte();
    const std::string reply = in.Rest();
    if (piece == 0)
        piece = reply.size() > 0 ? reply.size() : 1;

    FakePort fake;
    const int at = placing % 3;
    const bool others_silent = (placing & 4) != 0;
    const char *names[3] = {"fake0", "fake1", "fake2"};
    for (int i = 0; i < 3; ++i)
        if (i == at || others_silent)
            fake.Add(names[i]);
    FakePort::Device &dev = fake.Dev(names[at]);
    AnswerInPieces(dev, proto::kIdentWord, reply, piece, gap);
    LoadCandidatePorts();

    int found = SearchPort(proto::kIdentWord);

    if (found != -1 && found != at)
        FuzzFail("SearchPort returned %d; the device is at %d", found, at);
    if (TheDevice().hSerial != nullptr)
        FuzzFail("SearchPort left a port open");
    if (TheDevice().ContadorI < 0 || TheDevice().ContadorI >= static_cast<int>(sizeof TheDevice().Binput))
        FuzzFail("ContadorI = %d after the search", static_cast<int>(TheDevice().ContadorI));
    size_t skipped = 0;
    size_t ok_end = FirstOkLineEnd(reply, &skipped);
    if (found == at && ok_end == std::string::npos)
        FuzzFail("device reported without an \"OK\" line in its reply");
    // A stray prefix longer than the line buffer pushes the "OK" out of it.
    if (ok_end != std::string::npos && ok_end < kPollBound && skipped < kLineRoom) {
        long ready = static_cast<long>(ok_end / piece) * gap;
        if (ready <= kLastPollMs && found != at)
            FuzzFail("\"OK\" line complete %ld ms after the command, but not found", ready);
    }
    if (found == at && TheDevice().MODEMDEVICE != TheDevice().myport[at])
        FuzzFail("MODEMDEVICE does not name the port found");
    return 0;
}
