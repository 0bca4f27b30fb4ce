// SPDX-License-Identifier: GPL-3.0-or-later
// test_offers.cpp - the identification line's words: what a device offers.
#include <gtest/gtest.h>

#include "offers.h"

TEST(Offers, ParsedFromTheIdentificationLine)
{
    const struct {
        const char *line;
        bool v2, trig, crc;
        std::vector<long> rates;
        bool channels = false; // ch=2
        bool live = false;
        bool stream = false;
    } cases[] = {
        {"OK", false, false, false, {}},
        {"OK\r", false, false, false, {}},
        {"OK osci/2 baud=250000,500000,1000000 trig crc\r", true, true, true, {250000, 500000, 1000000}},
        {"OK osci/2", true, false, false, {}},
        // Words of a later firmware are skipped; order does not matter.
        {"OK crc osci/2 fast=9 baud=1000000 trig", true, true, true, {1000000}},
        // Without osci/2 the other words mean nothing.
        {"OK baud=1000000 trig crc", false, false, false, {}},
        {"OK osci/3 baud=1000000", false, false, false, {}},
        {"OKosci/2", false, false, false, {}},
        {"OK OSCI/2 crc", false, false, false, {}},
        // A list's bad pieces are left out, the good ones kept.
        {"OK osci/2 baud=,-5,abc,500000,99999999999,0,250000x", true, false, false, {500000}},
        {"NO osci/2 crc", false, false, false, {}},
        // A second channel only with osci/2, and only as the word ch=2.
        {"OK osci/2 baud=250000,500000,1000000 trig crc ch=2\r", true, true, true,
         {250000, 500000, 1000000}, true},
        {"OK trig crc ch=2", false, false, false, {}, false},
        {"OK osci/2 ch=3 ch=2x CH=2", true, false, false, {}, false},
        // Frames streamed while sampled likewise, as the word live.
        {"OK osci/2 baud=250000,500000,1000000,2000000 trig crc ch=2 live\r", true, true, true,
         {250000, 500000, 1000000, 2000000}, true, true},
        {"OK trig crc live", false, false, false, {}, false, false},
        {"OK osci/2 lively LIVE live=1", true, false, false, {}, false, false},
        // And the gapless stream, as the word stream.
        {"OK osci/2 baud=250000,500000,1000000,2000000 trig crc ch=2 live stream\r", true, true,
         true, {250000, 500000, 1000000, 2000000}, true, true, true},
        {"OK trig crc stream", false, false, false, {}, false, false, false},
        {"OK osci/2 streams STREAM stream=1", true, false, false, {}, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        DeviceOffers o = ParseOffers(c.line);
        EXPECT_EQ(c.v2, o.v2);
        EXPECT_EQ(c.trig, o.trig);
        EXPECT_EQ(c.crc, o.crc);
        EXPECT_EQ(c.rates, o.rates);
        EXPECT_EQ(c.channels, o.channels);
        EXPECT_EQ(c.live, o.live);
        EXPECT_EQ(c.stream, o.stream);
    }
}

TEST(Offers, BasicConversationHidesEveryOffer)
{
    SetDeviceOffers(ParseOffers("OK osci/2 baud=1000000 trig crc"));
    EXPECT_TRUE(DeviceOffered().crc);
    SetBasicConversation(true);
    EXPECT_FALSE(DeviceOffered().v2);
    EXPECT_TRUE(DeviceOffered().rates.empty());
    SetBasicConversation(false);
    EXPECT_TRUE(DeviceOffered().trig);
    SetDeviceOffers(DeviceOffers());
}
