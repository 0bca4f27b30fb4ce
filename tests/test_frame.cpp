// SPDX-License-Identifier: GPL-3.0-or-later
// A frame's channels as data: the device's layout read into them and given
// back, their rates and times, a frame of four read by the same file
// writers, channel lists that cannot be read; and the stages run in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "csv.h"
#include "frame.h"
#include "stages.h"

namespace {

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// Every byte of the wire distinct modulo 256 and telling its position.
std::vector<uint8_t> Wire()
{
    std::vector<uint8_t> w(Frame::kSamples);
    for (int i = 0; i < Frame::kSamples; ++i)
        w[i] = static_cast<uint8_t>(i * 7 % 256);
    return w;
}

} // namespace

TEST(FrameChannels, TheDevicesLayoutReadAndGivenBack)
{
    struct Case {
        int channels;
        std::vector<int> inputs;
    } cases[] = {{1, {0}}, {2, {0, 2}}};
    const std::vector<uint8_t> wire = Wire();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels);
        Frame f;
        f.rate_sps = 66000;
        ASSERT_TRUE(SetWireSamples(&f, wire.data(), c.channels));
        ASSERT_TRUE(f.Valid());
        ASSERT_EQ(c.channels, f.ChannelCount());
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(c.inputs[ch], f.ChannelInput(ch));
            EXPECT_EQ(ch, f.ChannelOfInput(c.inputs[ch]));
            ASSERT_EQ(Frame::kSamples / c.channels, f.ChannelLength(ch));
            EXPECT_DOUBLE_EQ(66000.0 / c.channels, f.ChannelRate(ch));
            for (int k = 0; k < f.ChannelLength(ch); ++k) {
                ASSERT_EQ(wire[k * c.channels + ch], f.ChannelSample(ch, k)) << ch << " " << k;
                ASSERT_EQ(f.ChannelSample(ch, k), f.ChannelSamples(ch)[k]);
            }
            // Each sample's time is its conversion's: A2's one after A0's.
            EXPECT_DOUBLE_EQ((3.0 * c.channels + ch) / 66000, f.ChannelTime(ch, 3));
            EXPECT_DOUBLE_EQ(ch * 0.5, f.ChannelLagSamples(ch));
        }
        uint8_t back[Frame::kSamples];
        WireSamples(f, back);
        EXPECT_EQ(wire, std::vector<uint8_t>(back, back + Frame::kSamples));
    }
    // A count the device has no layout for leaves the frame as it was.
    for (int bad : {0, 3, 4, -1}) {
        Frame f;
        f.samples[5] = 9;
        EXPECT_FALSE(SetWireSamples(&f, wire.data(), bad)) << bad;
        EXPECT_EQ(1, f.ChannelCount());
        EXPECT_EQ(9, f.samples[5]);
        EXPECT_EQ(1, WireChannels(bad));
    }
    EXPECT_EQ(-1, Frame().ChannelOfInput(2));
}

// Four inputs converted in turn go through the file writers that one and
// two do: every channel named by its input, measured, in its column.
TEST(FrameChannels, FourChannelsInTheCsvAsTwoAre)
{
    FrameRecord r;
    const int inputs[] = {0, 1, 2, 3};
    r.frame.SetChannels(inputs, 4);
    r.frame.rate_sps = 80000;
    r.frame.port = "/dev/pts/3";
    r.reference_count = 165;
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 200; ++k)
            r.frame.ChannelData(c)[k] = static_cast<uint8_t>(c * 50 + k % 10);
    std::vector<std::string> l = Lines(FrameCsv(r));
    EXPECT_EQ("# channels: 4", l[5]);
    EXPECT_EQ("# channel_rate_sps: 20000", l[6]);
    EXPECT_EQ("# a1_delay_us: 12.500", l[7]);
    EXPECT_EQ("# a3_delay_us: 37.500", l[9]);
    const std::string columns =
        "index,time_us,count_a0,volts_a0,count_a1,volts_a1,count_a2,volts_a2,count_a3,volts_a3";
    size_t at = 0;
    while (at < l.size() && l[at] != columns)
        ++at;
    ASSERT_LT(at, l.size());
    EXPECT_EQ(at + 1 + 200, l.size());
    EXPECT_EQ("1,50.000,1,0.0200,51,1.0200,101,2.0200,151,3.0200", l[at + 2]);
    EXPECT_EQ(1, std::count(l.begin(), l.end(), "# vmax_v_a3: 3.1800"));
    for (const char *key : {"# phase_a1_deg: ", "# signal_delay_a3_us: "})
        EXPECT_EQ(1, std::count_if(l.begin(), l.end(), [key](const std::string &x) {
                      return x.rfind(key, 0) == 0;
                  })) << key;
}

TEST(FrameChannels, AListThatCannotBeReadWritesNothing)
{
    struct Case {
        const char *what;
        void (*spoil)(Frame *);
    } cases[] = {
        {"no channels", [](Frame *f) { f->channel_count = 0; }},
        {"too many", [](Frame *f) { f->channel_count = Frame::kMaxChannels + 1; }},
        {"run past the end", [](Frame *f) { f->channel[1].first = 500; }},
        {"step 0", [](Frame *f) { f->channel[1].step = 0; }},
        {"negative length", [](Frame *f) { f->channel[0].length = -1; }},
    };
    for (const Case &c : cases) {
        FrameRecord r;
        SetWireChannels(&r.frame, 2);
        c.spoil(&r.frame);
        EXPECT_FALSE(r.frame.Valid()) << c.what;
        EXPECT_EQ("", FrameCsv(r)) << c.what;
        uint8_t wire[Frame::kSamples];
        memset(wire, 7, sizeof wire);
        WireSamples(r.frame, wire);
        EXPECT_EQ(std::vector<uint8_t>(Frame::kSamples, 0),
                  std::vector<uint8_t>(wire, wire + Frame::kSamples))
            << c.what;
    }
}

namespace {

// A stage that adds to every sample, and one that notes its input's first.
struct Add : FrameStage {
    int by;
    explicit Add(int n) : by(n) {}
    Frame Apply(const Frame &f) override
    {
        Frame out = f;
        for (uint8_t &s : out.samples)
            s = static_cast<uint8_t>(s + by);
        return out;
    }
};
struct Times : FrameStage {
    Frame Apply(const Frame &f) override
    {
        Frame out = f;
        for (uint8_t &s : out.samples)
            s = static_cast<uint8_t>(s * 2);
        return out;
    }
};

} // namespace

TEST(FramePipeline, StagesInTheirOrderAndTheAverageAmongThem)
{
    Frame f;
    f.samples[0] = 10;
    EXPECT_EQ(10, FramePipeline().Apply(f).samples[0]) << "no stages: the frame itself";
    Add add(1);
    Times times;
    EXPECT_EQ(22, (FramePipeline{&add, &times}).Apply(f).samples[0]);
    EXPECT_EQ(21, (FramePipeline{&times, &add}).Apply(f).samples[0]);

    // The average as a stage: off, the frame as it came; on, the mean of
    // the frames of one mode, starting again when the mode changes.
    AverageStage average;
    FramePipeline pipeline{&average};
    average.SetMode(1);
    EXPECT_EQ(10, pipeline.Apply(f).samples[0]);
    EXPECT_EQ(0, average.Average().Count());
    average.Average().SetDepth(4);
    pipeline.Apply(f);
    f.samples[0] = 20;
    EXPECT_EQ(15, pipeline.Apply(f).samples[0]);
    average.SetMode(2);
    EXPECT_EQ(20, pipeline.Apply(f).samples[0]);
    EXPECT_EQ(1, average.Average().Count());
}
