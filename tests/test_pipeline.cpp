// SPDX-License-Identifier: GPL-3.0-or-later
// Automatic mode with a device that speaks osci/2, against a fake port: two
// requests outstanding, bytes taken in as they come, only good frames handed
// out, and none of an old mode or timebase after a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "acquisition.h"
#include "actions.h"
#include "answers.h"
#include "device_listener.h"
#include "device.h"
#include "fake_port.h"
#include "our_device_fixture.h"
#include "frame_check.h"
#include "offers.h"
#include "pending_reply.h"
#include "port.h"
#include "protocol.h"

namespace {

struct Recorder : DeviceListener {
    struct Got {
        int first_sample;
        int divisor;
        long at;
    };
    std::vector<Got> frames;
    FrameCounts counts;
    int counted = 0;
    FakePort *port = nullptr;
    void OnFrame(const Frame &f) override
    {
        frames.push_back({f.samples[0], f.divisor, port->now()});
    }
    void OnFrameCounts(const FrameCounts &c) override
    {
        counts = c;
        ++counted;
    }
};

// Our firmware as the fake port sees it: requests are served in turn, each
// frame 12 ms of sampling and then 820 bytes at `us_per_byte`; its samples
// all carry the divisor in force when the device came to the request (so a
// frame shows the timebase it was taken at), or 1 for a falling edge.
// Frame number `corrupt` (0 first) gets one bit flipped on the line.
struct OurDevice {
    FakePort &port;
    FakePort::Device &dev;
    long us_per_byte = 87;
    int divisor = 16;
    int corrupt = -1;
    uint16_t seq = 0;
    int sent = 0;
    long busy_until_us = 0;
    std::vector<long> requests_at; // frame requests, in the order written

    void Frame(unsigned char level)
    {
        std::vector<unsigned char> f(proto::kFrameLen, level);
        f[0] = 'F';
        f[1] = 'R';
        f[OSCI_HDR_EDGE_POS] = level == 1 ? 'D' : 'U';
        f[OSCI_HDR_TRIG_POS] = 0;
        f[OSCI_HDR_TRIG_POS + 1] = 0;
        f[OSCI_HDR_BLANK_POS] = ' ';
        f[OSCI_HDR_SEQ_POS] = seq & 0xFF;
        f[OSCI_HDR_SEQ_POS + 1] = seq >> 8;
        ++seq;
        memcpy(&f[proto::kEndMarkPos], "FINT", 4);
        f[OSCI_TAIL_DIVISOR_POS] = static_cast<unsigned char>(divisor);
        const int rate = proto::kSampleRates[TimebaseIndexOf(divisor)];
        f[OSCI_TAIL_RATE_POS] = rate & 0xFF;
        f[OSCI_TAIL_RATE_POS + 1] = (rate >> 8) & 0xFF;
        f[OSCI_TAIL_RATE_POS + 2] = rate >> 16;
        f[818] = '\r';
        f[819] = '\n';
        const uint16_t crc = osci_crc16(&f[OSCI_CRC_FIRST], OSCI_CRC_LEN);
        f[OSCI_HDR_CRC_POS] = crc & 0xFF;
        f[OSCI_HDR_CRC_POS + 1] = crc >> 8;
        if (sent++ == corrupt)
            f[500] ^= 0x20;
        long t = std::max(busy_until_us, port.now() * 1000L) + 12000;
        for (unsigned char b : f) {
            port.Feed(dev, std::vector<unsigned char>{b}, t / 1000 - port.now());
            t += us_per_byte;
        }
        busy_until_us = t;
    }
    void Install()
    {
        dev.on_line = [this](FakePort &, FakePort::Device &, const std::string &l) {
            if (l == "GETUP=" || l == "GETDOWN=") {
                requests_at.push_back(port.now());
                Frame(l == "GETUP=" ? static_cast<unsigned char>(divisor) : 1);
            } else if (l == "VOL=") {
                long t = std::max(busy_until_us, port.now() * 1000L) + 100;
                std::string reply = OSCI_VOLT_HEADER;
                reply.resize(proto::kVoltPos, ' ');
                reply += '\x55';
                for (unsigned char b : reply) {
                    port.Feed(dev, std::vector<unsigned char>{b}, t / 1000 - port.now());
                    t += us_per_byte;
                }
                busy_until_us = t;
            } else if (l.compare(0, 3, "DIV") == 0) {
                divisor = atoi(l.c_str() + 3);
            }
        };
    }
};

class Pipeline : public OurDeviceTest {
protected:
    void SetUp() override
    {
        rec.port = &port;
        // The passes without the link's steps.
        Open(&rec, /*link=*/false);
        device.Install();
    }
    void Divisor(int index)
    {
        PrintSerial(("DIV" + std::to_string(proto::kDivisors[index]) + "\n").c_str());
        TimebaseSent(index);
    }

    Recorder rec;
    OurDevice device{port, port.Add("scope"), 87, 16, -1, 0, 0, 0, {}};
};

TEST_F(Pipeline, KeepsTwoRequestsOutstandingAndDrawsEachGoodFrame)
{
    device.corrupt = 5;
    RunFor(3000);
    // Every frame but the bad one drawn, none twice: a frame takes longer
    // on the line than a pass, so none is passed over for a newer one. At
    // the end at most two are still due.
    ASSERT_GT(device.sent, 30);
    EXPECT_EQ(1, rec.counts.bad);
    EXPECT_EQ(0, rec.counts.lost);
    EXPECT_GE(rec.counts.good + rec.counts.bad, device.sent - 2);
    EXPECT_EQ(rec.counts.good, static_cast<long>(rec.frames.size()));
    for (size_t i = 1; i < rec.frames.size(); ++i)
        EXPECT_GE(rec.frames[i].at - rec.frames[i - 1].at, 15) << "frame " << i;
    // The device never waits: each request is written while the reply
    // before it is still on the line, and never more than two are due.
    EXPECT_EQ(static_cast<int>(device.requests_at.size()), device.sent);
    const long frame_ms = (12000 + 820 * device.us_per_byte) / 1000;
    const long span = device.requests_at.back() - device.requests_at[1];
    EXPECT_LE(span, (device.sent - 2) * (frame_ms + 1)) << "back to back on the line";
    EXPECT_NEAR(1000.0 / frame_ms, rec.counts.fps, 1.5);
}

// A change of timebase or of mode while two frames are due: none of the
// old setting is handed out after it.
TEST_F(Pipeline, NoFrameOfAnOldSettingAfterAChange)
{
    const struct {
        const char *what;
        int to_index; // a timebase, or -1 for a mode change
        int32_t to_mode;
    } cases[] = {
        {"timebase", 1, 1},
        {"voltmeter", -1, 0},
        {"trigger down", -1, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh->MODO = 1;
        Divisor(3);
        RunFor(600);
        ASSERT_EQ(2, device.sent - static_cast<int>(device.requests_at.size()) + 2);
        // Somewhere in a reply, with the next one queued.
        while (fresh->ContadorI < 300 || FrameAnswersDue() < 2)
            Pass();
        const size_t before = rec.frames.size();
        if (c.to_index >= 0) {
            Divisor(c.to_index);
        } else if (c.to_mode == 3) {
            fresh->MODO = 3;
            SendRequest(proto::kTriggerDown, proto::kFrameLen);
        } else {
            fresh->MODO = c.to_mode;
        }
        RunFor(1000);
        const int want = c.to_index >= 0 ? proto::kDivisors[c.to_index] : 1;
        for (size_t i = before; i < rec.frames.size(); ++i)
            EXPECT_EQ(want, rec.frames[i].first_sample) << "frame " << i - before << " after";
        if (c.to_mode != 0) {
            EXPECT_GT(rec.frames.size(), before) << "the new setting's frames come";
        } else {
            EXPECT_EQ(before, rec.frames.size());
        }
        EXPECT_EQ(0, rec.counts.bad) << "the old replies dropped by their length";
        EXPECT_EQ(0, rec.counts.lost);
    }
}

// A device without osci/2 keeps one request at a time on the cadence of
// passes; the loop never waits on the port for it.
TEST_F(Pipeline, BasicDeviceKeepsOneRequestAtATime)
{
    SetDeviceOffers(DeviceOffers());
    fresh->tiempo2 = 0;
    fresh->tiempo3 = 0;
    for (int n = 0; n < 300; ++n) {
        EXPECT_FALSE(AcquisitionWantsInput());
        const size_t asked = device.requests_at.size();
        Pass();
        if (device.requests_at.size() > asked) {
            EXPECT_EQ(device.requests_at.size(), rec.frames.size() + 1) << "pass " << n;
        }
    }
    EXPECT_GT(rec.frames.size(), 10u);
    EXPECT_EQ(0, rec.counted) << "no counts without crc";
}

} // namespace
