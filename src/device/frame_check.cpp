// SPDX-License-Identifier: GPL-3.0-or-later
// frame_check.cpp - the CRC and end mark of each frame, the gaps in its
// numbering, and the rate of good frames.
#include "frame_check.h"
#include "device.h"

#include <cstring>

#include "offers.h"
#include "protocol.h"

namespace {

// The rate is the good frames of a window of at least this long, worked
// out at the first frame after it has run out: steady enough to read.
const long kRateWindowMs = 1000;

// This module's part of the device made current (device.h).
FrameCheckState &S() { return TheDevice().frame_check; }

void CountRate(long now_ms, bool good)
{
    if (S().window_start < 0)
        S().window_start = now_ms;
    if (good)
        ++S().window_frames;
    const long span = now_ms - S().window_start;
    if (span >= kRateWindowMs) {
        S().counts.fps = S().window_frames * 1000.0 / span;
        S().window_start = now_ms;
        S().window_frames = 0;
    }
}

} // namespace

bool FrameIsWhole(const unsigned char *f)
{
    if (memcmp(&f[proto::kEndMarkPos], proto::kEndMark, proto::kEndMarkLen) != 0)
        return false;
    const int most = FrameChannels(f) == proto::kChannelsTwo ? proto::kTriggerIndexMaxTwo
                                                              : proto::kTriggerIndexMax;
    if ((f[OSCI_HDR_TRIG_POS] | f[OSCI_HDR_TRIG_POS + 1] << 8) > most)
        return false;
    const int at = FrameIsLive(f) ? OSCI_TAIL_CRC_POS : OSCI_HDR_CRC_POS;
    const uint16_t sent = static_cast<uint16_t>(f[at] | f[at + 1] << 8);
    return osci_crc16(&f[OSCI_CRC_FIRST], OSCI_CRC_LEN) == sent;
}

bool FrameIsLive(const unsigned char *f)
{
    return f[0] == OSCI_HDR_MAGIC_LIVE[0] && f[1] == OSCI_HDR_MAGIC_LIVE[1] && DeviceOffered().live;
}

int FrameChannels(const unsigned char *f)
{
    const unsigned char mark = f[OSCI_TAIL_TRIGGERED_POS];
    const bool two = mark == OSCI_TAIL_TRIGGERED_TWO || mark == OSCI_TAIL_UNTRIGGERED_TWO;
    return two && DeviceOffered().channels ? proto::kChannelsTwo : proto::kChannelsOne;
}

uint16_t FrameSequence(const unsigned char *f)
{
    return static_cast<uint16_t>(f[OSCI_HDR_SEQ_POS] | f[OSCI_HDR_SEQ_POS + 1] << 8);
}

bool CheckFrame(const unsigned char *frame, long now_ms)
{
    if (!FrameIsWhole(frame)) {
        CountBadFrame(now_ms);
        return false;
    }
    const uint16_t seq = FrameSequence(frame);
    if (S().have_next) {
        const uint16_t skipped = static_cast<uint16_t>(seq - S().next);
        // A number behind the one expected is a device that started again
        // (a reset, a reconnection), not 65000 frames lost.
        if (skipped < 0x8000)
            S().counts.lost += skipped;
    }
    S().next = static_cast<uint16_t>(seq + 1);
    S().have_next = true;
    ++S().counts.good;
    CountRate(now_ms, true);
    return true;
}

void CountBadFrame(long now_ms)
{
    ++S().counts.bad;
    // The bad frame took a number of its own (which one cannot be
    // trusted): it is counted as bad, not also as lost.
    if (S().have_next)
        ++S().next;
    CountRate(now_ms, false);
}

void ForgetSequence()
{
    S().have_next = false;
}

void ResetFrameCounts()
{
    S() = FrameCheckState();
}

const FrameCounts &CurrentFrameCounts()
{
    return S().counts;
}
