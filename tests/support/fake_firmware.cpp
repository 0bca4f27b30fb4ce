// SPDX-License-Identifier: GPL-3.0-or-later
// fake_firmware.cpp - our firmware's conversation on the fake port.
#include "fake_firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol.h"

namespace {

// Only the two frame requests wait for a trigger. Step() uses this to choose a head line that can
// block the queue, and Cancels() to let further requests pile up without dropping one another.
bool IsFrameRequest(const std::string &l)
{
    return l == OSCI_CMD_TRIGGER_UP || l == OSCI_CMD_TRIGGER_DOWN;
}

} // namespace

// The index goes into the header as given, so the caller keeps it within one channel's samples, as
// SendFrame() does.
std::vector<unsigned char> MakeTwoChannelFrame(const std::function<unsigned char(int)> &a0,
                                               const std::function<unsigned char(int)> &a2,
                                               uint16_t seq, int divisor, int index, bool triggered)
{
    // Sample 5 of the interleaved run, for instance, is odd and so becomes a2(2), while sample 4
    // is a0(2).
    std::vector<unsigned char> f = MakeOurFrame(
        [&](int i) { return i % 2 == 0 ? a0(i / 2) : a2(i / 2); }, seq, divisor, index, triggered);
    // The mark at 813 lies inside the range the CRC covers, so the CRC that MakeOurFrame() stored
    // no longer fits once it changes and has to be made again.
    f[OSCI_TAIL_TRIGGERED_POS] = triggered ? OSCI_TAIL_TRIGGERED_TWO : OSCI_TAIL_UNTRIGGERED_TWO;
    const uint16_t crc = osci_crc16(&f[OSCI_CRC_FIRST], OSCI_CRC_LEN);
    f[OSCI_HDR_CRC_POS] = crc & 0xFF;
    f[OSCI_HDR_CRC_POS + 1] = crc >> 8;
    return f;
}

std::vector<unsigned char> MakeLiveFrame(std::vector<unsigned char> f)
{
    // Only the second magic byte differs. The header lies before the CRC's range of 10..817, so
    // neither this nor the blanking changes the sum, which only moves to the end of the frame.
    f[1] = OSCI_HDR_MAGIC_LIVE[1];
    for (int i = OSCI_HDR_CRC_POS; i <= OSCI_HDR_BLANK_POS; ++i)
        f[i] = ' ';
    const uint16_t crc = osci_crc16(&f[OSCI_CRC_FIRST], OSCI_CRC_LEN);
    f[OSCI_TAIL_CRC_POS] = crc & 0xFF;
    f[OSCI_TAIL_CRC_POS + 1] = crc >> 8;
    return f;
}

unsigned char StreamSample(uint64_t n)
{
    // The quotient breaks the repetition: 3n alone repeats every 256 samples, so block k + 2 would
    // equal block k and a lost pair could go unnoticed. With it, sample 0 is 0 but sample 512 is
    // 1537 mod 256 = 1.
    return static_cast<unsigned char>(n * 3 + n / 509);
}

void FakeFirmware::StartStream()
{
    int index = 0;
    // The search stops at index 5 even without a match, so a divisor that is not among the first
    // five takes the sixth rate.
    while (index < 5 && proto::kDivisors[index] != divisor)
        ++index;
    const int rate = proto::kSampleRates[index];
    // A byte is ten bits on the line, so 10 us per byte gives 1,000,000 baud.
    const unsigned long baud = stream_baud > 0 ? stream_baud : 10000000UL / us_per_byte;
    char line[64];
    if (!OSCI_STREAM_CARRIES(divisor, rate, baud)) {
        snprintf(line, sizeof line, OSCI_STREAM_REFUSED "%d %lu\r\n", divisor, baud);
        Send(std::vector<unsigned char>(line, line + strlen(line)));
        return;
    }
    snprintf(line, sizeof line, OSCI_STREAM_ON "%d %d %d\r\n", divisor, rate, channels);
    Send(std::vector<unsigned char>(line, line + strlen(line)));
    streaming = true;
    blocks_sent = 0;
    stream_rate_ = rate;
    // Sample time starts when the last byte of the ON line has left, not when the command came.
    // Send() has just moved line_free_us_ there.
    stream_t0_us_ = line_free_us_;
    block_end_us_.clear();
    // A line behind the command ends it at once.
    stream_last_ = waiting_.empty() ? -1 : 0;
    // Queues the blocks that are complete within stream_ahead_ms. At a rate of 12,800 a block
    // lasts 10 ms, so 35 ms queues blocks 0, 1 and 2. A line already waiting prevents this, as
    // block 0 is then the last.
    for (uint64_t k = 0; stream_ahead_ms > 0 && stream_last_ < 0; ++k) {
        if (stream_stall_after >= 0 && static_cast<long>(k) >= stream_stall_after)
            break;
        if ((k + 1) * OSCI_STREAM_SAMPLES * 1000ULL / stream_rate_ > static_cast<uint64_t>(stream_ahead_ms))
            break;
        SendBlock(k);
    }
}

void FakeFirmware::SendBlock(uint64_t k)
{
    std::vector<unsigned char> b(OSCI_STREAM_BLOCK_LEN);
    b[0] = 'S';
    b[1] = 'B';
    // The number is sent low byte first and wraps after 65,535, while k itself keeps counting for
    // the samples and the times.
    b[2] = k & 0xFF;
    b[3] = (k >> 8) & 0xFF;
    for (int i = 0; i < OSCI_STREAM_SAMPLES; ++i)
        b[4 + i] = StreamSample(k * OSCI_STREAM_SAMPLES + i);
    const uint16_t crc = osci_crc16(&b[OSCI_STREAM_CRC_FIRST], OSCI_STREAM_CRC_LEN);
    b[OSCI_STREAM_CRC_POS] = crc & 0xFF;
    b[OSCI_STREAM_CRC_POS + 1] = crc >> 8;
    // The bit flips after the CRC is stored, so the receiver finds a mismatch. Byte 40 is sample
    // 36 of the block.
    if (std::find(stream_spoil.begin(), stream_spoil.end(), k) != stream_spoil.end())
        b[40] ^= 0x08;
    // Its bytes leave once its last sample is taken.
    const long whole = stream_t0_us_ +
                       static_cast<long>((k + 1) * OSCI_STREAM_SAMPLES * 1000000ULL / stream_rate_);
    // Send() starts at line_free_us_ when that is later than now, so raising it here dates a block
    // queued ahead correctly.
    line_free_us_ = std::max(line_free_us_, whole);
    Send(b);
    block_end_us_.push_back(line_free_us_);
    ++blocks_sent;
}

void FakeFirmware::EndStream()
{
    // Blocks queued ahead past the one in hand are not sent after all.
    const uint64_t keep = static_cast<uint64_t>(stream_last_) + 1;
    // While streaming, this class queues nothing but blocks, so the surplus is at the back of the
    // queue. With block 2 the last and five sent, keep is 3 and two blocks go. The line's free
    // time must go back too, or the end notice would come late.
    if (blocks_sent > keep) {
        const size_t drop = (blocks_sent - keep) * OSCI_STREAM_BLOCK_LEN;
        for (size_t i = 0; i < drop && !dev_.incoming.empty(); ++i)
            dev_.incoming.pop_back();
        blocks_sent = keep;
        line_free_us_ = block_end_us_[keep - 1];
        block_end_us_.resize(keep);
    }
    const std::string end = OSCI_STREAM_END_NOTICE;
    Send(std::vector<unsigned char>(end.begin(), end.end()));
    streaming = false;
}

void FakeFirmware::StreamStep()
{
    const long now_us = port_.now() * 1000L;
    // Loops because one clock step can complete several blocks.
    for (;;) {
        const uint64_t k = blocks_sent;
        // Tested before the stall, so a stream whose last block has gone out still ends.
        if (stream_last_ >= 0 && static_cast<int64_t>(k) > stream_last_) {
            EndStream();
            return;
        }
        // Block k is whole once its last sample is taken.
        const long whole = stream_t0_us_ +
                           static_cast<long>((k + 1) * OSCI_STREAM_SAMPLES * 1000000ULL / stream_rate_);
        if (whole > now_us)
            return;
        if (stream_stall_after >= 0 && static_cast<long>(k) >= stream_stall_after)
            return;
        SendBlock(k);
    }
}

void FakeFirmware::Install()
{
    // Both callbacks hold this object's address, so it must live as long as the port can call
    // them. Each slot holds one callback, and installing replaces what was there.
    dev_.on_line = [this](FakePort &, FakePort::Device &, const std::string &l) { Line(l); };
    port_.on_delay = [this](FakePort &) { Step(); };
}

void FakeFirmware::Line(const std::string &line)
{
    // A lost line leaves no trace: it is not in heard, ends no stream and cancels no request.
    if (line.compare(0, 5, OSCI_CMD_CHAN) == 0 && lose_chan > 0) {
        --lose_chan;
        return;
    }
    heard.push_back(line);
    if (streaming && stream_last_ < 0) {
        // The block being sampled now is the last.
        const long since = port_.now() * 1000L - stream_t0_us_;
        stream_last_ = since < 0 ? 0 : static_cast<int64_t>(since) * stream_rate_ / 1000000 /
                                            OSCI_STREAM_SAMPLES;
    }
    waiting_.push_back(line);
    Step();
}

bool FakeFirmware::Cancels(const std::string &line) const
{
    // Until a TRIG= has been carried out, other commands simply queue behind a waiting request.
    return line.compare(0, 5, OSCI_CMD_TRIG) == 0 || (trig_heard_ && !IsFrameRequest(line));
}

void FakeFirmware::Send(const std::vector<unsigned char> &bytes, long us_each)
{
    // Bytes never overtake those already sent, so ready times never decrease, which FakePort needs
    // as it looks only at the front of its queue. At 10 us a byte, 820 bytes hold the line for
    // 8,200 us.
    long t = std::max(line_free_us_, port_.now() * 1000L);
    for (unsigned char b : bytes) {
        port_.Feed(dev_, std::vector<unsigned char>{b}, t / 1000 - port_.now());
        t += std::max(us_each, us_per_byte);
    }
    line_free_us_ = t;
}

void FakeFirmware::SendFrame(bool rising, bool triggered)
{
    const auto a0 = [this](int) { return static_cast<unsigned char>(level); };
    const auto a2_level = [this](int) { return static_cast<unsigned char>(a2); };
    // With two channels an index of 500 is sent as 399, the last sample of a channel.
    std::vector<unsigned char> f =
        channels == 2 ? MakeTwoChannelFrame(a0, a2_level, seq_++, 16,
                                            std::min(index, OSCI_CHANNEL_SAMPLES_TWO - 1), triggered)
                      : MakeOurFrame(a0, seq_++, 16, index, triggered);
    // The edge is in the header, outside the CRC's range, so it can be set after the CRC is made.
    f[OSCI_HDR_EDGE_POS] = rising ? OSCI_HDR_EDGE_UP : OSCI_HDR_EDGE_DOWN;
    if (live)
        f = MakeLiveFrame(f);
    if (spoil > 0) {
        // Byte 400 is a sample under the CRC, so the flip makes the check fail.
        --spoil;
        f[400] ^= 0x10;
    }
    ++frames_sent;
    // Streamed: the bytes no faster than the samples come.
    Send(f, live ? sampling_ms * 1000 / proto::kSamples : 0);
}

void FakeFirmware::Step()
{
    // A stream holds back every waiting line until EndStream() has run. Then the queue is worked
    // off in the same call.
    if (streaming) {
        StreamStep();
        if (streaming)
            return;
        // The line that ended it: an empty one is no command.
        if (!waiting_.empty() && waiting_.front().empty())
            waiting_.pop_front();
    }
    const long now = port_.now();
    while (!waiting_.empty()) {
        const std::string head = waiting_.front();
        if (IsFrameRequest(head)) {
            // The start is kept across calls, since a request usually outlasts many clock steps.
            // It is no earlier than the free line, rounded up: 12,300 us counts as 13 ms.
            if (!head_waits_) {
                head_waits_ = true;
                head_since_ = std::max(now, (line_free_us_ + 999) / 1000);
            }
            const bool cancelled =
                std::any_of(waiting_.begin() + 1, waiting_.end(),
                            [this](const std::string &l) { return Cancels(l); });
            // Only the head goes here. The next request meets the same cancelling line on the next
            // pass, so each gets its own notice.
            if (cancelled) {
                head_waits_ = false;
                waiting_.pop_front();
                ++notices_sent;
                const std::string notice = proto::kCancelNotice;
                Send(std::vector<unsigned char>(notice.begin(), notice.end()));
                continue;
            }
            // With a wait of 250, a crossing after 100 ms triggers, while one after 250 or 300
            // comes too late and the frame goes out untriggered.
            const bool crosses = cross_after_ms >= 0 && (wait_ms == 0 || cross_after_ms < wait_ms);
            if (!crosses && wait_ms == 0)
                return; // waits for ever
            // A streamed frame begins at its crossing, the other once
            // sampled.
            const long fires = head_since_ + (crosses ? cross_after_ms : wait_ms) + (live ? 0 : sampling_ms);
            // With the defaults nothing crosses, so a request begun at 0 is answered at 250 + 12 =
            // 262 ms.
            if (now < fires)
                return;
            head_waits_ = false;
            waiting_.pop_front();
            SendFrame(head == OSCI_CMD_TRIGGER_UP, crosses);
            continue;
        }
        waiting_.pop_front();
        if (head == OSCI_CMD_VOLTMETER) {
            std::string r = OSCI_VOLT_HEADER;
            // Blanks fill the reply up to the reading's position.
            r.resize(proto::kVoltPos, ' ');
            r += static_cast<char>(reading);
            Send(std::vector<unsigned char>(r.begin(), r.end()));
        } else if (head.compare(0, 5, OSCI_CMD_TRIG) == 0) {
            int l, p, w, src = 0;
            // Three fields leave src at 0. Any other count than three or four keeps the old
            // settings, yet the line still counts as a TRIG= heard.
            const int fields = sscanf(head.c_str() + 5, "%d,%d,%d,%d", &l, &p, &w, &src);
            if (fields == 3 || fields == 4) {
                level = l;
                index = p;
                wait_ms = w;
                source = src;
            }
            trig_heard_ = true;
        } else if (head == OSCI_CMD_CHAN "1" || head == OSCI_CMD_CHAN "2") {
            channels = head.back() - '0';
        } else if (head == OSCI_CMD_LIVE "0" || head == OSCI_CMD_LIVE "1") {
            live = head.back() == '1';
        } else if (head.compare(0, 3, OSCI_CMD_TIMEBASE) == 0) {
            divisor = atoi(head.c_str() + 3);
        } else if (head == OSCI_CMD_IDENT && !ident.empty()) {
            const std::string line = ident + "\r\n";
            Send(std::vector<unsigned char>(line.begin(), line.end()));
        } else if (head == OSCI_CMD_REFERENCE && !ident.empty()) {
            const std::string r = MakeReferenceReply(reference, reference, reference, reference);
            Send(std::vector<unsigned char>(r.begin(), r.end()));
        } else if (head == OSCI_CMD_STREAM) {
            StartStream();
            // Lines still waiting stay queued until the stream ends. After a refusal the loop goes
            // on with them at once.
            if (streaming)
                return;
        }
    }
}

int FakeFirmware::Heard(const std::string &line) const
{
    return static_cast<int>(std::count(heard.begin(), heard.end(), line));
}
