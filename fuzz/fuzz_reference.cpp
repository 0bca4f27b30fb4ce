// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_reference.cpp - libFuzzer target for the reference test test3v3():
// the fuzz input is the device's reply to "TEST=", whole or in pieces.
//
// Run: scripts/fuzz.sh, or by hand from the fuzz build folder:
//   SDL_VIDEODRIVER=dummy ./fuzz/fuzz_reference -max_total_time=30 CORPUS_DIR
//
// Input: byte 0 is the piece size (0: the whole reply at once), byte 1 the
// gap in ms between pieces (x 16, so that late pieces are reached); the rest
// is the reply.
//
// Checks: the count is 0..255; at most 30 bytes are taken and the rest stays
// in the port; when the first 30 bytes (or all of a shorter reply) are in by
// the last poll, 3000 ms after the command, exactly those are taken and the
// count is the average of reply bytes 10..13, or the nominal 168 for a reply
// that ends before byte 13.
#include <cstdint>
#include <string>

#include "device.h"
#include "discovery.h"
#include "fake_port.h"
#include "fuzz_support.h"
#include "port.h"
#include "protocol.h"

namespace {

// The last of the 15 polls begins 15 x 200 ms after the command.
const long kLastPollMs = 3000;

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
    size_t piece = in.Byte();
    long gap = 16L * in.Byte();
    const std::string reply = in.Rest();
    if (piece == 0)
        piece = reply.size() > 0 ? reply.size() : 1;

    FakePort fake;
    FakePort::Device &dev = fake.Add("fake0");
    AnswerInPieces(dev, "TEST=", reply, piece, gap);
    TheDevice().MODEMDEVICE = "fake0";
    if (IniRs232() != 0)
        FuzzFail("the fake port did not open");

    int count = test3v3();

    if (count < 0 || count > 255)
        FuzzFail("reference count %d outside 0..255", count);
    if (TheDevice().ContadorI < 0 || TheDevice().ContadorI > proto::kRefReplyLen)
        FuzzFail("ContadorI = %d: more than the reply's 30 bytes taken", static_cast<int>(TheDevice().ContadorI));
    if (dev.incoming.size() != reply.size() - static_cast<size_t>(TheDevice().ContadorI))
        FuzzFail("%zu bytes left in the port after %d of %zu were taken", dev.incoming.size(),
                 static_cast<int>(TheDevice().ContadorI), reply.size());

    size_t wanted = reply.size() < static_cast<size_t>(proto::kRefReplyLen) ? reply.size()
                                                                          : proto::kRefReplyLen;
    long ready = wanted == 0 ? 0 : static_cast<long>((wanted - 1) / piece) * gap;
    if (ready <= kLastPollMs) {
        if (static_cast<size_t>(TheDevice().ContadorI) != wanted)
            FuzzFail("%d bytes taken, %zu were in by the last poll", static_cast<int>(TheDevice().ContadorI), wanted);
        const size_t readings_end = proto::kRefFirst + proto::kRefCount;
        int sum = 0;
        for (size_t k = proto::kRefFirst; k < readings_end && k < wanted; ++k)
            sum += static_cast<unsigned char>(reply[k]);
        // A reply that ends before its last reading scales by the nominal
        // count instead of averaging what the buffer held.
        int want = wanted < readings_end ? proto::kNominalReference : sum / proto::kRefCount;
        if (count != want)
            FuzzFail("reference count %d, the reply gives %d", count, want);
    }
    CloseRs232();
    return 0;
}
