// SPDX-License-Identifier: GPL-3.0-or-later
// stream_blocks.cpp - the stream's bytes into blocks, losses counted where
// they fall.
#include "stream_blocks.h"

#include <cstring>

namespace {

constexpr size_t kLen = OSCI_STREAM_BLOCK_LEN;
constexpr size_t kNoticeLen = OSCI_STREAM_END_NOTICE_LEN;
// A good block whose number is this far behind or more is no block of this
// stream (at 500 blocks a second, 65 s of them would have to be missing).
constexpr unsigned kFarBehind = 0x8000;

} // namespace

const char *StreamLossReason(StreamLoss::Kind kind)
{
    switch (kind) {
    case StreamLoss::kBadMagic: return "bad magic";
    case StreamLoss::kBadCrc: return "bad CRC";
    case StreamLoss::kLost: return "missing";
    }
    return "missing";
}

void StreamBlocks::Start()
{
    len_ = 0;
    doubt_ = 0;
    dropped_ = 0;
    scanned_ = 0;
    expected_ = 0;
    ended_ = false;
    counts_ = StreamBlockCounts();
}

bool StreamBlocks::Good(size_t at) const
{
    const uint8_t *b = window_ + at;
    if (b[0] != OSCI_STREAM_MAGIC[0] || b[1] != OSCI_STREAM_MAGIC[1])
        return false;
    const uint16_t crc = osci_crc16(b + OSCI_STREAM_CRC_FIRST, OSCI_STREAM_CRC_LEN);
    return b[OSCI_STREAM_CRC_POS] == (crc & 0xFF) && b[OSCI_STREAM_CRC_POS + 1] == (crc >> 8);
}

StreamLoss::Kind StreamBlocks::Failure(size_t at) const
{
    const uint8_t *b = window_ + at;
    return b[0] == OSCI_STREAM_MAGIC[0] && b[1] == OSCI_STREAM_MAGIC[1] ? StreamLoss::kBadCrc
                                                                       : StreamLoss::kBadMagic;
}

bool StreamBlocks::EndAt(size_t at) const
{
    return memcmp(window_ + at, OSCI_STREAM_END_NOTICE, kNoticeLen) == 0;
}

void StreamBlocks::Loss(StreamLoss::Kind kind, uint64_t first, uint64_t blocks,
                        StreamBlockSink &sink)
{
    if (blocks == 0)
        return;
    StreamLoss l;
    l.kind = kind;
    l.first_block = first;
    l.blocks = blocks;
    if (kind == StreamLoss::kLost)
        counts_.lost += blocks;
    else
        counts_.bad += blocks;
    sink.OnStreamLoss(l);
}

void StreamBlocks::Drop(size_t n)
{
    memmove(window_, window_ + n, len_ - n);
    len_ -= n;
}

bool StreamBlocks::Take(size_t at, StreamBlockSink &sink)
{
    const uint8_t *b = window_ + at;
    const unsigned seq = b[OSCI_STREAM_SEQ_POS] | b[OSCI_STREAM_SEQ_POS + 1] << 8;
    const unsigned delta = (seq - static_cast<unsigned>(expected_ & 0xFFFF)) & 0xFFFF;
    if (delta >= kFarBehind)
        return false;
    if (at % kLen == 0) {
        // At its place: the places before it that failed held blocks with
        // bit errors; any numbers beyond them were never on the line. The
        // places given up for room come first, as lost.
        const uint64_t gone = dropped_ < delta ? dropped_ : delta;
        Loss(StreamLoss::kLost, expected_, gone, sink);
        const uint64_t bad = doubt_ < delta - gone ? doubt_ : delta - gone;
        for (uint64_t i = 0; i < bad; ++i)
            Loss(doubt_kind_[i], expected_ + gone + i, 1, sink);
        Loss(StreamLoss::kLost, expected_ + gone + bad, delta - gone - bad, sink);
    } else {
        // Bytes slipped: what lay between is lost, bad places and all.
        Loss(StreamLoss::kLost, expected_, delta, sink);
    }
    expected_ += delta;
    ++counts_.good;
    sink.OnStreamBlock(expected_, b + OSCI_STREAM_SAMPLE_FIRST);
    ++expected_;
    Drop(at + kLen);
    doubt_ = 0;
    dropped_ = 0;
    scanned_ = 0;
    return true;
}

void StreamBlocks::Scan(StreamBlockSink &sink)
{
    for (;;) {
        const size_t d = scanned_;
        if (d + kNoticeLen > len_)
            return;
        const bool place = d % kLen == 0;
        // The notice comes at a block boundary: at a place, or wherever the
        // blocks are once they are no longer at their places.
        if ((place || doubt_ > 0 || dropped_ > 0) && EndAt(d)) {
            Settle(sink);
            ended_ = true;
            end_at_ = d + kNoticeLen;
            return;
        }
        if (d + kLen > len_) {
            // No block fits here yet. The notice may lie closer than a
            // block's length, after blocks in doubt or bytes that slipped:
            // it is looked for now, so that it is found by the Feed() that
            // brings its last byte (12 bytes that a block's samples all but
            // never spell).
            for (size_t e = d + 1; e + kNoticeLen <= len_; ++e)
                if (EndAt(e)) {
                    Settle(sink);
                    ended_ = true;
                    end_at_ = e + kNoticeLen;
                    return;
                }
            return;
        }
        if (place) {
            if (Good(d) && Take(d, sink))
                continue;
            doubt_kind_[doubt_++] = Failure(d);
        } else if (window_[d] == OSCI_STREAM_MAGIC[0] && window_[d + 1] == OSCI_STREAM_MAGIC[1] &&
                   Good(d) && Take(d, sink)) {
            continue;
        }
        scanned_ = d + 1;
    }
}

size_t StreamBlocks::Feed(const uint8_t *bytes, size_t n, StreamBlockSink &sink)
{
    size_t done = 0;
    while (done < n && !ended_) {
        if (len_ == sizeof window_) {
            // No block found in a full window: the oldest place is given up,
            // so that memory stays bounded whatever comes. Its number is
            // not claimed: the next good block's sequence says what is
            // missing.
            ++dropped_;
            if (doubt_ > 0) {
                memmove(doubt_kind_, doubt_kind_ + 1, (doubt_ - 1) * sizeof doubt_kind_[0]);
                --doubt_;
            }
            Drop(kLen);
            scanned_ = scanned_ >= kLen ? scanned_ - kLen : 0;
        } else {
            size_t k = sizeof window_ - len_;
            if (k > n - done)
                k = n - done;
            memcpy(window_ + len_, bytes + done, k);
            len_ += k;
            done += k;
        }
        Scan(sink);
        if (ended_) {
            // The bytes after the notice are the conversation's again.
            const size_t after = len_ - end_at_;
            done -= after < done ? after : done;
            len_ = 0;
        }
    }
    return done;
}

// The places in doubt when no good block follows them: lost where given up
// for room, bad where they failed at their place.
void StreamBlocks::Settle(StreamBlockSink &sink)
{
    Loss(StreamLoss::kLost, expected_, dropped_, sink);
    expected_ += dropped_;
    for (size_t i = 0; i < doubt_; ++i)
        Loss(doubt_kind_[i], expected_ + i, 1, sink);
    expected_ += doubt_;
    doubt_ = 0;
    dropped_ = 0;
}

void StreamBlocks::Finish(StreamBlockSink &sink)
{
    Settle(sink);
    len_ = 0;
    scanned_ = 0;
}
