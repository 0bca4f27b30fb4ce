// SPDX-License-Identifier: GPL-3.0-or-later
// test_stream.cpp - the gapless stream's actions on the fake firmware:
// started at the timebase and channel mode in force, its blocks handed to
// the listener in order, refused here or by the device with a clear line,
// a stall noticed, and the device back in the conversation after the stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition.h"
#include "device.h"
#include "fake_firmware.h"
#include "log.h"
#include "our_device_fixture.h"
#include "stream.h"

namespace {

std::string g_log;
void ToLog(const char *text)
{
    g_log += text;
}

struct StreamHeard : DeviceListener {
    std::vector<uint64_t> blocks;
    std::vector<std::string> losses;
    bool samples_right = true;
    int frames = 0;
    int channels = 1;
    void OnStreamBlock(uint64_t number, const uint8_t *samples) override
    {
        blocks.push_back(number);
        for (int i = 0; i < OSCI_STREAM_SAMPLES; ++i)
            samples_right &= samples[i] == StreamSample(number * OSCI_STREAM_SAMPLES + i);
    }
    void OnStreamLoss(const StreamLoss &l) override
    {
        losses.push_back(std::string(StreamLossReason(l.kind)) + " " +
                         std::to_string(l.first_block) + "+" + std::to_string(l.blocks));
    }
    void OnFrame(const Frame &) override { ++frames; }
};

class Stream : public OurDeviceTest {
protected:
    void SetUp() override
    {
        Open(&heard, /*link=*/true);
        SetDeviceOffers(ParseOffers("OK osci/2 baud=1000000 trig crc ch=2 live stream"));
        ASSERT_TRUE(SetSerialRate(1000000));
        fw.reset(new FakeFirmware(port, *dev));
        fw->Install();
        g_log.clear();
        SetLogSink(ToLog);
    }
    void TearDown() override
    {
        SetLogSink(nullptr);
        OurDeviceTest::TearDown();
    }
    // The front end's passes while the stream runs: false once it ended.
    bool StreamFor(long ms)
    {
        const long end = port.now() + ms;
        while (port.now() < end) {
            Pass();
            if (StreamStep() < 0)
                return false;
        }
        return true;
    }
    // Every block from 0 on, in order and with its samples.
    void ExpectGapless()
    {
        for (size_t i = 0; i < heard.blocks.size(); ++i)
            ASSERT_EQ(i, heard.blocks[i]);
        EXPECT_TRUE(heard.samples_right);
    }
public:
    StreamHeard heard;
    std::unique_ptr<FakeFirmware> fw;
};

// Longer than the link's 3 s rule for a silent device: the stream's bytes
// keep it alive, and the acquisition sends nothing meanwhile.
TEST_F(Stream, BlocksInOrderThenBackToTheConversation)
{
    const long start = port.now();
    ASSERT_EQ(StreamStart::kStarted, StartStream()) << g_log;
    EXPECT_EQ(16, CurrentStream().divisor);
    EXPECT_EQ(66000, CurrentStream().rate_sps);
    EXPECT_EQ(1, CurrentStream().channels);
    EXPECT_NE(std::string::npos, g_log.find("Stream on scope: DIV16, 66000 samples/s, 1 channel\n"))
        << g_log;
    const size_t written = dev->written.size();
    ASSERT_TRUE(StreamFor(4000)) << g_log;
    EXPECT_EQ(written, dev->written.size()) << dev->written.substr(written);
    EXPECT_TRUE(fresh->portok);
    const long before_stop = port.now();
    ASSERT_TRUE(StopStream()) << g_log;
    EXPECT_FALSE(StreamRunning());
    EXPECT_EQ("\n", dev->written.substr(written));
    // Every block sent was handed out, the one in hand at the stop too:
    // 66000 samples a second for as long as it ran.
    EXPECT_EQ(fw->blocks_sent, heard.blocks.size());
    EXPECT_NEAR((before_stop - start) * 66.0 / 128, heard.blocks.size(), 3);
    // The stop ends at the notice, not at the silence's limit.
    EXPECT_LT(port.now() - before_stop, kStreamSilenceMs / 4);
    ExpectGapless();
    EXPECT_TRUE(heard.losses.empty());
    EXPECT_EQ(heard.blocks.size(), StreamCounts().good);
    // Automatic mode's frames come again.
    RunFor(300);
    EXPECT_GT(heard.frames, 0);
    EXPECT_EQ("", g_log.substr(g_log.find("channel\n") + 8));
}

TEST_F(Stream, TwoChannelsAtTheTimebaseInForce)
{
    ASSERT_TRUE(SetChannels(2));
    SendTimebase(1); // DIV64
    ASSERT_EQ(StreamStart::kStarted, StartStream()) << g_log;
    EXPECT_EQ(64, CurrentStream().divisor);
    EXPECT_EQ(17900, CurrentStream().rate_sps);
    EXPECT_EQ(2, CurrentStream().channels);
    ASSERT_TRUE(StreamFor(500));
    ASSERT_TRUE(StopStream());
    EXPECT_NEAR(0.5 * 17900 / 128, heard.blocks.size(), 2);
    ExpectGapless();
}

TEST_F(Stream, BadBlocksReportedWhereTheyFall)
{
    fw->stream_spoil = {3, 4, 9};
    ASSERT_EQ(StreamStart::kStarted, StartStream());
    ASSERT_TRUE(StreamFor(200));
    ASSERT_TRUE(StopStream());
    EXPECT_EQ((std::vector<std::string>{"bad CRC 3+1", "bad CRC 4+1", "bad CRC 9+1"}), heard.losses);
    EXPECT_EQ(fw->blocks_sent - 3, heard.blocks.size());
    EXPECT_EQ(3u, StreamCounts().bad);
    EXPECT_EQ(0u, StreamCounts().lost);
}

// Refused before asking, by the device, or for want of the word: a line
// that says why and what would stream, nothing started.
TEST_F(Stream, RefusalsSayWhy)
{
    struct Case {
        const char *name;
        std::function<void(Stream &)> setup;
        const char *line;
        bool asked;
        StreamStart result = StreamStart::kRefused;
    } cases[] = {
        {"a line too slow",
         [](Stream &t) { ASSERT_TRUE(SetSerialRate(115200)); (void)t; },
         "No stream at 66000 samples/s (DIV16): the line at 115200 baud carries 8880 (DIV128) "
         "samples/s\n",
         false},
        {"the fastest timebase",
         [](Stream &t) { SendTimebase(5); (void)t; },
         "No stream at 212000 samples/s (DIV4): the line at 1000000 baud carries 8880 (DIV128), "
         "17900 (DIV64), 35500 (DIV32), 66000 (DIV16) samples/s\n",
         false},
        {"no stream offered",
         [](Stream &t) {
             SetDeviceOffers(ParseOffers("OK osci/2 baud=1000000 trig crc ch=2 live"));
             (void)t;
         },
         "No stream: the device on scope offers none (its identification has no \"stream\")\n",
         false},
        {"the device's own refusal",
         [](Stream &t) { t.fw->stream_baud = 500000; },
         "No stream: the device on scope refused DIV16 at 500000 baud, which cannot carry it; "
         "this line carries 8880 (DIV128), 17900 (DIV64), 35500 (DIV32) samples/s\n",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetDeviceOffers(ParseOffers("OK osci/2 baud=1000000 trig crc ch=2 live stream"));
        ASSERT_TRUE(SetSerialRate(1000000));
        SendTimebase(3);
        fw->stream_baud = 0;
        c.setup(*this);
        g_log.clear();
        const size_t written = dev->written.size();
        EXPECT_EQ(c.result, StartStream());
        EXPECT_FALSE(StreamRunning());
        EXPECT_EQ(c.line, g_log);
        EXPECT_EQ(c.asked, dev->written.substr(written) == "STREAM=\n")
            << dev->written.substr(written);
        EXPECT_FALSE(fw->streaming);
    }
}

// A device that falls silent mid-stream: the stream ends within a second
// or so, in a line, with the blocks before kept.
TEST_F(Stream, AStallEndsTheStreamClearly)
{
    fw->stream_stall_after = 20;
    ASSERT_EQ(StreamStart::kStarted, StartStream());
    const long start = port.now();
    EXPECT_FALSE(StreamFor(5000));
    EXPECT_LT(port.now() - start, 1500);
    EXPECT_FALSE(StreamRunning());
    EXPECT_EQ(20u, heard.blocks.size());
    ExpectGapless();
    EXPECT_NE(std::string::npos, g_log.find("The stream on scope stalled: no byte for 1000 ms\n"))
        << g_log;
}

} // namespace

namespace {

// The device gone mid-stream: the link says so, the stream ends in the
// same pass with its blocks kept.
TEST_F(Stream, ADeviceLostEndsTheStream)
{
    ASSERT_EQ(StreamStart::kStarted, StartStream());
    ASSERT_TRUE(StreamFor(100));
    dev->hung_up = true;
    EXPECT_FALSE(StreamFor(100));
    EXPECT_FALSE(StreamRunning());
    EXPECT_FALSE(fresh->portok);
    EXPECT_GT(heard.blocks.size(), 30u);
    ExpectGapless();
    EXPECT_NE(std::string::npos, g_log.find("Device lost on scope\n")) << g_log;
}

} // namespace

namespace {

// A device that holds two channels unseen (it did not reset when the port
// opened): its first stream is ended, the mode chosen sent, and the
// stream asked for again in it.
TEST_F(Stream, TheChannelModeChosenWhateverTheDeviceHeld)
{
    fw->channels = 2;
    ASSERT_EQ(StreamStart::kStarted, StartStream()) << g_log;
    EXPECT_EQ(1, CurrentStream().channels);
    const std::vector<std::string> tail(fw->heard.end() - 4, fw->heard.end());
    EXPECT_EQ((std::vector<std::string>{"STREAM=", "", "CHAN=1", "STREAM="}), tail);
    ASSERT_TRUE(StreamFor(100));
    ASSERT_TRUE(StopStream());
    ExpectGapless();
    EXPECT_FALSE(heard.blocks.empty());
}

} // namespace
