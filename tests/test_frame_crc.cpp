// SPDX-License-Identifier: GPL-3.0-or-later
// The frames' CRC as both sides compile it (protocol_wire.h): the byte-wise
// form without a table against the polynomial division it stands for.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "protocol_wire.h"

namespace {

// CRC-16 with polynomial 0x1021, initial 0xFFFF, bit by bit, MSB first.
uint16_t Bitwise(const std::vector<uint8_t> &data)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : data) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

uint16_t Crc(const std::vector<uint8_t> &d) { return osci_crc16(d.data(), d.size()); }

TEST(FrameCrc, GivesTheCheckValueAndFollowsThePolynomial)
{
    EXPECT_EQ(Crc(Bytes("123456789")), 0x29B1);
    EXPECT_EQ(Crc({}), 0xFFFF);
    std::mt19937 rng(5);
    std::vector<uint8_t> frame(OSCI_CRC_LEN);
    for (int round = 0; round < 20; ++round) {
        for (uint8_t &b : frame)
            b = static_cast<uint8_t>(rng());
        ASSERT_EQ(Crc(frame), Bitwise(frame)) << round;
    }
    // Every byte value from every register top byte: the folding of x's
    // top nibble is where a byte-wise form goes wrong.
    for (int top = 0; top < 256; ++top)
        for (int b = 0; b < 256; ++b) {
            const uint16_t reg = static_cast<uint16_t>(top << 8 | 0x5A);
            uint16_t want = static_cast<uint16_t>(reg ^ b << 8);
            for (int i = 0; i < 8; ++i)
                want = static_cast<uint16_t>(want & 0x8000 ? (want << 1) ^ 0x1021 : want << 1);
            ASSERT_EQ(osci_crc16_update(reg, static_cast<uint8_t>(b)), want) << top << " " << b;
        }
}

} // namespace
