// SPDX-License-Identifier: GPL-3.0-or-later
// host_reader.h - reading what a real port delivers, for the tests that talk
// to a pseudo-terminal through the port layer.
//
// A fixture derived from RealPortTest starts with the real back end, no
// port open and the device library as at its start, and ends with the port
// closed and no port named.
#ifndef OSCI_TEST_HOST_READER_H
#define OSCI_TEST_HOST_READER_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>

class RealPortTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

using Clock = std::chrono::steady_clock;

// Milliseconds since t0.
long MsSince(Clock::time_point t0);

// Takes n bytes through ReadSerie one at a time, as the acquisition does;
// a -2 in between (bytes still in transit) is allowed until the deadline,
// a -1 ends the reading.
std::string ReadHost(size_t n, int timeout_ms);

#endif
