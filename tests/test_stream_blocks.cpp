// SPDX-License-Identifier: GPL-3.0-or-later
// test_stream_blocks.cpp - the stream's bytes read back into blocks: good
// blocks with their numbers and samples, bad and lost ones where they fall,
// whatever the line did to the bytes and however they are fed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stream_blocks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sample n of the stream: a wave that tells every block's samples apart.
uint8_t Wave(uint64_t n)
{
    return static_cast<uint8_t>(n * 7 + n / 251);
}

// Block k as the device sends it, with sequence number k mod 65536.
Bytes Block(uint64_t k)
{
    Bytes b(OSCI_STREAM_BLOCK_LEN);
    b[0] = 'S';
    b[1] = 'B';
    b[2] = k & 0xFF;
    b[3] = (k >> 8) & 0xFF;
    for (int i = 0; i < OSCI_STREAM_SAMPLES; ++i)
        b[4 + i] = Wave(k * OSCI_STREAM_SAMPLES + i);
    const uint16_t crc = osci_crc16(&b[2], OSCI_STREAM_CRC_LEN);
    b[132] = crc & 0xFF;
    b[133] = crc >> 8;
    return b;
}

void Append(Bytes *to, const Bytes &b)
{
    to->insert(to->end(), b.begin(), b.end());
}

Bytes Blocks(uint64_t first, uint64_t end)
{
    Bytes out;
    for (uint64_t k = first; k < end; ++k)
        Append(&out, Block(k));
    return out;
}

const std::string kNotice = OSCI_STREAM_END_NOTICE;

Bytes Text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// What the sink heard, one word a call: "3" a good block (its samples
// checked against the wave), "bad CRC 5", "lost 7+2".
struct Heard : StreamBlockSink {
    std::vector<std::string> events;
    bool samples_right = true;
    void OnStreamBlock(uint64_t number, const uint8_t *samples) override
    {
        for (int i = 0; i < OSCI_STREAM_SAMPLES; ++i)
            samples_right &= samples[i] == Wave(number * OSCI_STREAM_SAMPLES + i);
        events.push_back(std::to_string(number));
    }
    void OnStreamLoss(const StreamLoss &l) override
    {
        std::string e = std::string(l.kind == StreamLoss::kLost ? "lost" : StreamLossReason(l.kind)) +
                        " " + std::to_string(l.first_block);
        if (l.kind == StreamLoss::kLost)
            e += "+" + std::to_string(l.blocks);
        events.push_back(e);
    }
};

struct Decoded {
    Heard heard;
    size_t taken = 0;
    bool ended = false;
    StreamBlockCounts counts;
};

// Feeds `bytes` in pieces of `chunk`, then Finish() unless the notice came.
Decoded Decode(const Bytes &bytes, size_t chunk)
{
    StreamBlocks d;
    d.Start();
    Decoded r;
    for (size_t at = 0; at < bytes.size() && !d.ended(); at += chunk) {
        const size_t n = std::min(chunk, bytes.size() - at);
        r.taken += d.Feed(bytes.data() + at, n, r.heard);
    }
    if (!d.ended())
        d.Finish(r.heard);
    r.ended = d.ended();
    r.counts = d.counts();
    return r;
}

TEST(StreamBlocks, GoodBadAndLostWhereTheyFall)
{
    struct Case {
        const char *name;
        std::function<Bytes()> bytes;
        std::vector<std::string> events;
        bool ended = false;
    };
    const Case cases[] = {
        {"good", [] { return Blocks(0, 4); }, {"0", "1", "2", "3"}},
        {"a sample's bit flipped",
         [] {
             Bytes b = Blocks(0, 3);
             b[134 + 60] ^= 0x04;
             return b;
         },
         {"0", "bad CRC 1", "2"}},
        {"the CRC's bit flipped",
         [] {
             Bytes b = Blocks(0, 3);
             b[134 + 133] ^= 0x80;
             return b;
         },
         {"0", "bad CRC 1", "2"}},
        {"the magic flipped",
         [] {
             Bytes b = Blocks(0, 3);
             b[134 + 1] ^= 0x01;
             return b;
         },
         {"0", "bad magic 1", "2"}},
        {"the sequence number's bit flipped",
         [] {
             Bytes b = Blocks(0, 3);
             b[134 + 3] ^= 0x40;
             return b;
         },
         {"0", "bad CRC 1", "2"}},
        // Bit errors keep the places: every block missing is bad, none lost,
        // however many in a row.
        {"five bad in a row",
         [] {
             Bytes b = Blocks(0, 8);
             for (int k = 1; k <= 5; ++k)
                 b[134 * k + 10 + k] ^= 0x01;
             b[134 * 3] = 'X';
             return b;
         },
         {"0", "bad CRC 1", "bad CRC 2", "bad magic 3", "bad CRC 4", "bad CRC 5", "6", "7"}},
        {"the first block bad",
         [] {
             Bytes b = Blocks(0, 2);
             b[50] ^= 0x10;
             return b;
         },
         {"bad CRC 0", "1"}},
        {"blocks missing by their numbers",
         [] {
             Bytes b = Blocks(0, 2);
             Append(&b, Blocks(5, 7));
             return b;
         },
         {"0", "1", "lost 2+3", "5", "6"}},
        {"a bad block before a gap",
         [] {
             Bytes b = Blocks(0, 2);
             Append(&b, Blocks(5, 7));
             b[134 + 70] ^= 0x01;
             return b;
         },
         {"0", "bad CRC 1", "lost 2+3", "5", "6"}},
        {"the stream's start missing", [] { return Blocks(3, 5); }, {"lost 0+3", "3", "4"}},
        {"bytes dropped inside a block",
         [] {
             Bytes b = Blocks(0, 4);
             b.erase(b.begin() + 134 + 40, b.begin() + 134 + 45);
             return b;
         },
         {"0", "lost 1+1", "2", "3"}},
        {"a block and a half dropped",
         [] {
             Bytes b = Blocks(0, 6);
             b.erase(b.begin() + 134 + 20, b.begin() + 134 * 2 + 90);
             return b;
         },
         {"0", "lost 1+2", "3", "4", "5"}},
        {"bytes inserted inside a block",
         [] {
             Bytes b = Blocks(0, 4);
             b.insert(b.begin() + 134 + 70, {'S', 'B', 0});
             return b;
         },
         {"0", "lost 1+1", "2", "3"}},
        {"bytes inserted between blocks",
         [] {
             Bytes b = Blocks(0, 3);
             b.insert(b.begin() + 134 * 2, {0x55, 'S'});
             return b;
         },
         {"0", "1", "2"}},
        // More garbage than the window holds: nothing claimed for it, the
        // blocks after it read again.
        {"a burst of garbage",
         [] {
             Bytes b = Blocks(0, 2);
             Bytes junk(3001);
             for (size_t i = 0; i < junk.size(); ++i)
                 junk[i] = static_cast<uint8_t>(i * 37 + 11);
             b.insert(b.begin() + 134, junk.begin(), junk.end());
             Append(&b, Blocks(2, 4));
             return b;
         },
         {"0", "1", "2", "3"}},
        {"the end notice",
         [] {
             Bytes b = Blocks(0, 2);
             Append(&b, Text(kNotice + "OK osci/2\r\n"));
             return b;
         },
         {"0", "1"},
         true},
        {"the end notice after a bad block",
         [] {
             Bytes b = Blocks(0, 3);
             b[134 * 2 + 99] ^= 0x02;
             Append(&b, Text(kNotice));
             return b;
         },
         {"0", "1", "bad CRC 2"},
         true},
        {"the end notice at once", [] { return Text(kNotice); }, {}, true},
        // Cut off without the notice: the place in doubt is bad, the block
        // cut short nothing.
        {"cut short",
         [] {
             Bytes b = Blocks(0, 3);
             b[134 + 5] ^= 0x01;
             b.resize(134 * 2 + 60);
             return b;
         },
         {"0", "bad CRC 1"}},
    };
    for (const Case &c : cases) {
        const Bytes bytes = c.bytes();
        size_t notice_end = bytes.size();
        if (c.ended) {
            const std::string s(bytes.begin(), bytes.end());
            notice_end = s.find(kNotice) + kNotice.size();
        }
        for (size_t chunk : {size_t(1), size_t(7), size_t(134), size_t(1000), bytes.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
            const Decoded r = Decode(bytes, chunk);
            EXPECT_EQ(c.events, r.heard.events);
            EXPECT_TRUE(r.heard.samples_right);
            EXPECT_EQ(c.ended, r.ended);
            // The bytes after the notice are left for the conversation.
            EXPECT_EQ(notice_end, r.taken);
            uint64_t good = 0, bad = 0, lost = 0;
            for (const std::string &e : c.events)
                if (e.compare(0, 4, "bad ") == 0)
                    ++bad;
                else if (e.compare(0, 5, "lost ") == 0)
                    lost += std::stoul(e.substr(e.find('+') + 1));
                else
                    ++good;
            EXPECT_EQ(good, r.counts.good);
            EXPECT_EQ(bad, r.counts.bad);
            EXPECT_EQ(lost, r.counts.lost);
        }
    }
}

// The sequence number wraps at 65536; the block number goes on, and a gap
// across the wrap is counted in blocks.
TEST(StreamBlocks, SequenceUnwrapsPast65536)
{
    Bytes bytes = Blocks(65530, 65534);
    Append(&bytes, Blocks(65538, 65540));
    StreamBlocks d;
    d.Start();
    Heard heard;
    // The decoder starts at block 0; the first ones are taken as missing.
    Bytes lead = Blocks(0, 1);
    d.Feed(lead.data(), lead.size(), heard);
    for (uint64_t k = 1; k < 65530; ++k) {
        const Bytes b = Block(k);
        d.Feed(b.data(), b.size(), heard);
    }
    heard.events.clear();
    d.Feed(bytes.data(), bytes.size(), heard);
    EXPECT_EQ((std::vector<std::string>{"65530", "65531", "65532", "65533", "lost 65534+4",
                                        "65538", "65539"}),
              heard.events);
    EXPECT_TRUE(heard.samples_right);
    EXPECT_EQ(65536u, d.counts().good);
    EXPECT_EQ(4u, d.counts().lost);
    EXPECT_EQ(65540u, d.next_block());
}

} // namespace
