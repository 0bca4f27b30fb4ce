// SPDX-License-Identifier: GPL-3.0-or-later
// fake_firmware.h - our firmware's conversation on the fake port's clock,
// for the host's tests of a device that tells its answers apart.
//
// Lines are carried out in the order they come. A frame request waits for
// its crossing (`cross_after_ms` after it begins, or never when below 0)
// or for the trigger's wait W (0: for ever), then takes `sampling_ms` and
// goes out at `us_per_byte`. While it waits, a TRIG= that has come behind
// it, or once a TRIG= has been carried out any command but a frame
// request, drops it and every frame request before that command, each
// answered by "CANCEL\r\n". The frame's samples all hold the level of the
// trigger it was taken under, its header the index, so a test can tell
// which setting a frame answers. `spoil` frames from the next one on get a
// bit flipped on the line.
//
// It speaks two channels too: "CHAN=1" and "CHAN=2" set the layout of the
// frames taken from then on, "TRIG=L,P,W,S" the source (three fields: 0).
// A frame of two channels holds the trigger's level in A0's samples and
// `a2` in A2's, its header's index within 0..399, 't' or 'n' at 813.
// `lose_chan` CHAN= lines from the next one on are lost on the line.
//
// "LIVE=1" makes the frames from then on streamed ones (MakeLiveFrame()),
// their header sent at the crossing and their bytes at the slower of the
// line and the sampling; "LIVE=0" goes back.
//
// "STREAM=" starts a gapless stream at the timebase of the last "DIV" (16
// at first) in the channel mode held, when the line at `stream_baud` (0:
// the rate of `us_per_byte`) carries it: "STREAM ON D R C", then block
// after block, each sent once its 128 samples are taken at the nominal
// rate R, sample n of the stream StreamSample(n). The blocks numbered in
// `stream_spoil` get a bit flipped on the line; after `stream_stall_after`
// blocks (below 0: never) it falls silent. The first line received ends it:
// the block in hand is finished and sent, then "STREAM END\r\n", then the
// line is carried out. A line it cannot carry is answered "STREAM REFUSED
// D B", and nothing else changes.
//
// A stream's blocks are sent as the clock's steps come; with
// `stream_ahead_ms`, those of that much time are queued at its start, for a
// reader that only reads (a read's wait steps the clock but not the
// firmware), and the end takes back the ones queued past the block in hand.
//
// With an `ident` it answers "OSCI=" with that line and "TEST=" with the
// readings `reference`, so that the search finds it.
//
// Install with Install(); the test's port then runs it at every write and
// every step of its clock.
#ifndef OSCI_TEST_FAKE_FIRMWARE_H
#define OSCI_TEST_FAKE_FIRMWARE_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fake_port.h"

// A frame of two channels as our firmware sends it: A0's sample k a0(k) at
// position 10 + 2k, A2's a2(k) at 11 + 2k, 't' (triggered) or 'n' at 813,
// the rest and the CRC as MakeOurFrame() makes them.
std::vector<unsigned char> MakeTwoChannelFrame(const std::function<unsigned char(int)> &a0,
                                               const std::function<unsigned char(int)> &a2,
                                               uint16_t seq = 0, int divisor = 16, int index = 0,
                                               bool triggered = true);

// The streamed layout of `frame` (as MakeOurFrame() and MakeTwoChannelFrame()
// make it): "FL", blanks at 7..9, the CRC of 10..817 at 818..819.
std::vector<unsigned char> MakeLiveFrame(std::vector<unsigned char> frame);

// Sample n of the fake firmware's stream, counted over the conversions (in
// two channels, A0's at even n and A2's at odd n).
unsigned char StreamSample(uint64_t n);

class FakeFirmware {
public:
    FakeFirmware(FakePort &port, FakePort::Device &dev) : port_(port), dev_(dev) {}
    void Install();

    long us_per_byte = 10; // 1,000,000 baud
    long sampling_ms = 12;
    long cross_after_ms = -1;
    int spoil = 0;
    int reading = 77;
    int frames_sent = 0;
    int notices_sent = 0;
    int level = 128, index = 0, wait_ms = 250, source = 0;
    int channels = 1;
    int a2 = 200;
    int lose_chan = 0;
    bool live = false;
    int divisor = 16;
    unsigned long stream_baud = 0;
    std::vector<uint64_t> stream_spoil;
    long stream_stall_after = -1;
    long stream_ahead_ms = 0;
    bool streaming = false;
    uint64_t blocks_sent = 0;
    std::string ident;
    int reference = 168;
    std::vector<std::string> heard; // every line it got, in order
    // How many of them were `line`.
    int Heard(const std::string &line) const;

private:
    void Line(const std::string &line);
    void Step();
    bool Cancels(const std::string &line) const;
    // Each byte `us_each` after the one before, or the line's byte time
    // when that is longer.
    void Send(const std::vector<unsigned char> &bytes, long us_each = 0);
    void SendFrame(bool rising, bool triggered);
    void StartStream();
    void StreamStep();
    void SendBlock(uint64_t k);
    void EndStream();

    FakePort &port_;
    FakePort::Device &dev_;
    std::deque<std::string> waiting_;
    bool head_waits_ = false;
    long head_since_ = 0;
    long line_free_us_ = 0;
    bool trig_heard_ = false;
    uint16_t seq_ = 0;
    // The stream: when its first sample was taken (µs), the conversions'
    // rate, the block in hand when a line came to end it (-1: none yet).
    long stream_t0_us_ = 0;
    int stream_rate_ = 0;
    int64_t stream_last_ = -1;
    std::vector<long> block_end_us_; // when each block's last byte leaves
};

#endif
