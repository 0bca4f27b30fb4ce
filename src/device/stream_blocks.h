// SPDX-License-Identifier: GPL-3.0-or-later
// stream_blocks.h - the gapless stream's bytes read back into blocks.
//
// After "STREAM ON D R C" the device sends blocks of 134 bytes back to
// back ("SB", sequence number LSB first, 128 samples, CRC-16 of 2..131 at
// 132..133; protocol_wire.h) and, once told to end, the notice
// "STREAM END\r\n" at a block boundary. StreamBlocks takes those bytes in
// chunks of any size, Feed() after Feed(), and tells its sink of each good
// block (its number counted from the stream's first, the sequence number
// unwrapped to 64 bits, and its samples) and of each block missed, with its
// number and why, always in the order of the stream.
//
// A line that flips bits keeps every byte in its place: a block at its
// expected place whose magic or CRC fails is "bad" (one report a block),
// and the next block is read at the next place. Blocks whose numbers the
// sequence skips are "lost" (one report a run). Only when no block is found
// at the expected places, because bytes were dropped or inserted, is a good
// block ("SB" and its CRC) looked for at every other offset; the blocks
// between the last good one and the one found are then lost. So with bit
// errors alone every missing block is counted bad and none lost.
//
// It keeps at most kWindowBlocks blocks' bytes and allocates nothing once
// made; a sample pointer handed to the sink is valid during the call. When
// that window fills without a good block (a burst of garbage), its oldest
// place is given up, and the next good block's sequence number says how
// many were lost. Finish() reports the blocks still in doubt when the bytes
// end without the notice (a device gone, a stream cut short).
#ifndef OSCI_STREAM_BLOCKS_H
#define OSCI_STREAM_BLOCKS_H

#include <cstddef>
#include <cstdint>

#include "protocol.h"

struct StreamLoss {
    enum Kind {
        kBadMagic, // at its place, without "SB"
        kBadCrc,   // at its place, "SB" but a CRC that fails
        kLost,     // skipped by the sequence numbers, or lost with bytes
    };
    Kind kind = kLost;
    uint64_t first_block = 0; // its number counted from the stream's first
    uint64_t blocks = 1;      // 1 for a bad block; the run's length when lost
};

// "bad magic", "bad CRC", "missing": the reason as the files write it.
const char *StreamLossReason(StreamLoss::Kind kind);

class StreamBlockSink {
public:
    virtual ~StreamBlockSink() {}
    // A good block: `samples` its OSCI_STREAM_SAMPLES counts as sent.
    virtual void OnStreamBlock(uint64_t number, const uint8_t *samples) = 0;
    virtual void OnStreamLoss(const StreamLoss &loss) = 0;
};

struct StreamBlockCounts {
    uint64_t good = 0;
    uint64_t bad = 0;  // blocks
    uint64_t lost = 0; // blocks
};

class StreamBlocks {
public:
    static constexpr int kBlockLen = OSCI_STREAM_BLOCK_LEN;
    static constexpr int kSamples = OSCI_STREAM_SAMPLES;
    // The bytes kept while no block is found at its place: a dozen blocks
    // in doubt are far more than bit errors spoil in a row on a line that
    // works, and any slip of bytes is found within two.
    static constexpr int kWindowBlocks = 12;

    // A new stream: its next byte is block 0's first.
    void Start();
    // Takes `n` bytes; calls `sink` for what they complete. Bytes after the
    // end notice are not taken: the return is the count taken (n until the
    // notice has come).
    size_t Feed(const uint8_t *bytes, size_t n, StreamBlockSink &sink);
    // The bytes have ended without the notice: the blocks in doubt are
    // reported as bad, a block cut short is not a block.
    void Finish(StreamBlockSink &sink);
    bool ended() const { return ended_; }
    const StreamBlockCounts &counts() const { return counts_; }
    // The number the next good block is expected to carry.
    uint64_t next_block() const { return expected_; }

private:
    bool Good(size_t at) const;
    StreamLoss::Kind Failure(size_t at) const;
    bool EndAt(size_t at) const;
    void Loss(StreamLoss::Kind kind, uint64_t first, uint64_t blocks, StreamBlockSink &sink);
    // A good block at `at`: the doubts before it resolved, it handed out.
    // False when its number cannot follow (far behind): it is no block.
    bool Take(size_t at, StreamBlockSink &sink);
    void Scan(StreamBlockSink &sink);
    void Settle(StreamBlockSink &sink);
    void Drop(size_t n);

    uint8_t window_[kWindowBlocks * kBlockLen];
    size_t len_ = 0;
    // Offset 0 is where the next block belongs if no byte slipped; the
    // blocks at offsets 0, 134, ... up to doubt_ * 134 failed their check.
    size_t doubt_ = 0;
    StreamLoss::Kind doubt_kind_[kWindowBlocks] = {};
    size_t dropped_ = 0; // places given up for room since the last good block
    size_t scanned_ = 0; // offsets below this have been looked at
    uint64_t expected_ = 0;
    bool ended_ = false;
    size_t end_at_ = 0; // one past the notice's last byte in the window
    StreamBlockCounts counts_;
};

#endif
