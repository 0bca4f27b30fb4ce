// SPDX-License-Identifier: GPL-3.0-or-later
// Frames of our firmware checked on arrival: a bit flipped anywhere the CRC
// covers, or a wrong end mark, makes a frame bad; numbers skipped between
// good frames count as lost, and a bad frame is not counted twice.
#include <gtest/gtest.h>

#include <vector>

#include "fake_port.h"
#include "frame_check.h"
#include "protocol.h"

namespace {

// A whole frame as the firmware sends it, numbered `seq`.
std::vector<unsigned char> OurFrame(uint16_t seq)
{
    return MakeOurFrame([](int i) { return static_cast<unsigned char>(i * 7); }, seq);
}

TEST(FrameCheck, AnyFlippedBitOrWrongEndMarkMakesTheFrameBad)
{
    EXPECT_TRUE(FrameIsWhole(OurFrame(9).data()));
    const struct {
        const char *what;
        int pos;
        unsigned char mask;
    } cases[] = {
        {"first sample", proto::kSampleFirst, 0x01},
        {"last sample", proto::kSampleFirst + proto::kSamples - 1, 0x80},
        {"end mark", proto::kEndMarkPos + 1, 0x02},
        {"divisor in the tail", OSCI_TAIL_DIVISOR_POS, 0x10},
        {"top byte of the rate", OSCI_TAIL_RATE_POS + 2, 0x04},
        {"CRC itself", OSCI_HDR_CRC_POS + 1, 0x40},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> f = OurFrame(9);
        f[c.pos] ^= c.mask;
        EXPECT_FALSE(FrameIsWhole(f.data())) << c.what;
    }
    // A frame with a right CRC but without "FIN" is no frame of ours either.
    std::vector<unsigned char> f = OurFrame(9);
    f[proto::kEndMarkPos] = 'X';
    const uint16_t crc = osci_crc16(&f[OSCI_CRC_FIRST], OSCI_CRC_LEN);
    f[OSCI_HDR_CRC_POS] = crc & 0xFF;
    f[OSCI_HDR_CRC_POS + 1] = crc >> 8;
    EXPECT_FALSE(FrameIsWhole(f.data()));
}

TEST(FrameCheck, CountsBadFramesAndGapsInTheNumbering)
{
    ResetFrameCounts();
    std::vector<unsigned char> bad = OurFrame(3);
    bad[400] ^= 0x08;
    long t = 0;
    EXPECT_TRUE(CheckFrame(OurFrame(1).data(), t += 80));
    EXPECT_TRUE(CheckFrame(OurFrame(2).data(), t += 80));
    EXPECT_FALSE(CheckFrame(bad.data(), t += 80));
    EXPECT_TRUE(CheckFrame(OurFrame(4).data(), t += 80));
    EXPECT_EQ(1, CurrentFrameCounts().bad);
    EXPECT_EQ(0, CurrentFrameCounts().lost) << "the bad frame is not lost as well";
    EXPECT_TRUE(CheckFrame(OurFrame(7).data(), t += 80));
    EXPECT_EQ(2, CurrentFrameCounts().lost) << "5 and 6 skipped";
    // Across the wrap of the 16-bit number.
    EXPECT_TRUE(CheckFrame(OurFrame(65535).data(), t += 80));
    const long lost = CurrentFrameCounts().lost;
    EXPECT_TRUE(CheckFrame(OurFrame(0).data(), t += 80));
    EXPECT_EQ(lost, CurrentFrameCounts().lost);
    // A device that started again counts nothing lost; neither do frames
    // dropped on purpose.
    EXPECT_TRUE(CheckFrame(OurFrame(0).data(), t += 80));
    ForgetSequence();
    EXPECT_TRUE(CheckFrame(OurFrame(40).data(), t += 80));
    EXPECT_EQ(lost, CurrentFrameCounts().lost);
    EXPECT_EQ(8, CurrentFrameCounts().good);
    // One frame each 80 ms, one of them bad: the first window closes with
    // the frame 1040 ms after the first, and 13 good ones in it.
    EXPECT_EQ(0, CurrentFrameCounts().fps);
    for (uint16_t s = 41; s < 46; ++s)
        CheckFrame(OurFrame(s).data(), t += 80);
    EXPECT_NEAR(13 * 1000.0 / 1040, CurrentFrameCounts().fps, 0.01);
}

} // namespace
