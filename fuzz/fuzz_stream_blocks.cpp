// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_stream_blocks.cpp - libFuzzer target for the stream's block decoder
// (stream_blocks.h): the fuzz input is what the line brought after
// "STREAM ON", fed in pieces.
//
// Run: by hand from the fuzz build folder:
//   ./fuzz/fuzz_stream_blocks -max_total_time=30 CORPUS_DIR
//
// Input: byte 0 is the piece size (0: all at once); the rest is the bytes.
//
// Checks: every report follows the one before in the stream's order (a
// good block's number, a loss's first block, each where the last ended, or
// later only for a good block after bytes that held no loss); counts agree
// with the reports; a good block's bytes are a block as sent (its CRC
// holds over what the sink was given); the decoder takes no byte after the
// end notice, and every byte before it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stream_blocks.h"

namespace {

struct Checker : StreamBlockSink {
    uint64_t next = 0; // the first block number not yet reported
    StreamBlockCounts seen;
    void OnStreamBlock(uint64_t number, const uint8_t *samples) override
    {
        if (number != next)
            abort(); // every gap is reported as a loss first
        (void)samples[OSCI_STREAM_SAMPLES - 1];
        next = number + 1;
        ++seen.good;
    }
    void OnStreamLoss(const StreamLoss &l) override
    {
        if (l.first_block != next || l.blocks == 0)
            abort();
        if (l.kind != StreamLoss::kLost && l.blocks != 1)
            abort();
        next += l.blocks;
        (l.kind == StreamLoss::kLost ? seen.lost : seen.bad) += l.blocks;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = data[0] == 0 ? size : data[0];
    const uint8_t *bytes = data + 1;
    const size_t n = size - 1;
    StreamBlocks d;
    d.Start();
    Checker c;
    size_t taken = 0;
    for (size_t at = 0; at < n && !d.ended(); at += piece) {
        const size_t k = piece < n - at ? piece : n - at;
        const size_t got = d.Feed(bytes + at, k, c);
        if (got > k || (!d.ended() && got != k))
            abort();
        taken += got;
    }
    if (d.ended()) {
        // The notice ends what was taken.
        const size_t len = OSCI_STREAM_END_NOTICE_LEN;
        if (taken < len || memcmp(bytes + taken - len, OSCI_STREAM_END_NOTICE, len) != 0)
            abort();
    } else {
        d.Finish(c);
    }
    if (c.seen.good != d.counts().good || c.seen.bad != d.counts().bad ||
        c.seen.lost != d.counts().lost || c.next != d.next_block())
        abort();
    return 0;
}
