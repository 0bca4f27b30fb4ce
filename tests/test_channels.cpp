// SPDX-License-Identifier: GPL-3.0-or-later
// Two channels on the host's side: the frame's layout read from its own
// byte 813, the bytes each kind of device hears for the channel mode and
// the trigger's source, and the acquisition against our firmware's
// conversation on the fake port across a switch of the mode (none drawn in
// the wrong layout, a CHAN= lost on the line told again, a waiting single
// shot asked again, the trigger's P and source in the channel's samples).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition.h"
#include "actions.h"
#include "answers.h"
#include "channels.h"
#include "device_listener.h"
#include "device.h"
#include "fake_firmware.h"
#include "fake_port.h"
#include "frame_check.h"
#include "link.h"
#include "offers.h"
#include "our_device_fixture.h"
#include "pending_reply.h"
#include "port.h"
#include "protocol.h"
#include "trigger.h"

namespace {

const char kOurs[] = "OK osci/2 baud=1000000 trig crc";
const char kOursTwo[] = "OK osci/2 baud=1000000 trig crc ch=2";

std::vector<unsigned char> Frame1(int index, bool triggered = true)
{
    return MakeOurFrame([](int i) { return static_cast<unsigned char>(i); }, 0, 16, index,
                        triggered);
}

std::vector<unsigned char> Frame2(int index, bool triggered = true)
{
    return MakeTwoChannelFrame([](int k) { return static_cast<unsigned char>(k); },
                               [](int) { return static_cast<unsigned char>(250); }, 0, 16, index,
                               triggered);
}

// Whole or not, and the layout, by the frame's own bytes and what the
// device offered: a device without ch=2 has its frames read as today.
TEST(FrameLayout, ComesFromByte813AndTheOffer)
{
    const struct {
        const char *what;
        const char *offers;
        std::vector<unsigned char> frame;
        bool whole;
        int channels;
        int divisor; // the tail's, or the request's when the tail is none
    } cases[] = {
        {"one channel, index 799", kOursTwo, Frame1(799), true, 1, 16},
        {"two channels, index 399", kOursTwo, Frame2(399), true, 2, 16},
        {"two channels, untriggered", kOursTwo, Frame2(0, false), true, 2, 16},
        {"two channels, index 400", kOursTwo, Frame2(400), false, 2, 16},
        {"'t' from a device without ch=2", kOurs, Frame2(500), true, 1, 128},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetDeviceOffers(ParseOffers(c.offers));
        EXPECT_EQ(c.whole, FrameIsWhole(c.frame.data()));
        EXPECT_EQ(c.channels, FrameChannels(c.frame.data()));
        EXPECT_EQ(c.divisor, FrameTimebase(c.frame.data(), {128, 8880}).divisor);
        // And the recogniser takes a whole one as a frame.
        ForgetAnswers();
        AnswerRequested(Request());
        std::vector<Answer> got;
        for (unsigned char b : c.frame)
            TakeAnswerByte(b, 0, &got);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(c.whole ? Answer::kFrame : Answer::kSpoilt, got[0].what);
    }
    ForgetAnswers();
    SetDeviceOffers(DeviceOffers());
}

// The lines each device hears for the channel actions and the trigger: a
// basic device and one without ch=2 exactly today's; with ch=2, CHAN= only
// when the mode changes, P in the channel's samples, ",S" only for A2.
class ChannelBytes : public OurDeviceTest {
protected:
    void SetUp() override
    {
        Open(nullptr, /*link=*/false);
        // No request goes out on its own: only the actions write.
        fresh->tiempo1 = fresh->tiempo2 = fresh->tiempo3 = 1000000;
    }
};

TEST_F(ChannelBytes, EachDeviceHearsWhatItSpeaks)
{
    const struct {
        const char *what;
        const char *offers;
        const char *steps; // c1 c2: SetChannels; s0 s2: source; t: point 100,601; a: return
        const char *results; // one letter a step: y true, n false, - none
        std::string written;
    } cases[] = {
        {"basic device", "OK", "c2s2t", "nn-", ""},
        {"osci/2 without ch=2", kOurs, "c2s2t", "nn-", "TRIG=100,601,250\n"},
        {"ch=2, A0 alone asked", kOursTwo, "c1s0t", "yy-", "TRIG=100,601,250\n"},
        {"ch=2, two channels then the point", kOursTwo, "c2t", "y-",
         "CHAN=2\nTRIG=100,300,250\n"},
        {"ch=2, the point then two channels and back", kOursTwo, "tc2c1", "-yy",
         "TRIG=100,601,250\nCHAN=2\nTRIG=100,300,250\nCHAN=1\nTRIG=100,601,250\n"},
        {"ch=2, A2 watched and back", kOursTwo, "c2ts2s0", "y-yy",
         "CHAN=2\nTRIG=100,300,250\nTRIG=100,300,250,2\nTRIG=100,300,250\n"},
        {"ch=2, A2 before any point", kOursTwo, "s2", "y", "TRIG=128,0,250,2\n"},
        {"ch=2, the device back", kOursTwo, "c2s2ta", "yy--",
         "CHAN=2\nTRIG=128,0,250,2\nTRIG=100,300,250,2\nCHAN=2\nTRIG=100,300,250,2\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResetDeviceState();
        SetDeviceOffers(ParseOffers(c.offers));
        fresh->portok = true;
        fresh->MODO = kModeAutomatic;
        fresh->tiempo1 = fresh->tiempo2 = fresh->tiempo3 = 1000000;
        dev->written.clear();
        std::string results;
        for (const char *s = c.steps; *s; ++s) {
            switch (*s) {
            case 'c':
                ++s;
                results += SetChannels(*s - '0') ? 'y' : 'n';
                break;
            case 's':
                ++s;
                results += SetTriggerSource(*s - '0') ? 'y' : 'n';
                break;
            case 't':
                SetTrigger(100, 601);
                results += '-';
                break;
            case 'a':
                ChannelsDeviceAttached();
                TriggerDeviceAttached();
                results += '-';
                break;
            }
        }
        EXPECT_EQ(c.results, results);
        EXPECT_EQ(c.written, dev->written);
        const bool two = std::string(c.offers).find("ch=2") != std::string::npos;
        EXPECT_EQ(two, CurrentDevice().two_channels);
        if (std::string(c.steps).find('t') != std::string::npos) {
            EXPECT_EQ(601, CurrentTrigger().index) << "the point stays a time position";
        }
    }
    // A reset goes back to A0 alone, watching A0.
    ResetDeviceState();
    EXPECT_EQ(1, CurrentDevice().channels);
    EXPECT_EQ(0, CurrentTrigger().source);
}

struct Recorder : DeviceListener {
    std::vector<Frame> frames;
    FrameCounts counts;
    void OnFrame(const Frame &f) override { frames.push_back(f); }
    void OnFrameCounts(const FrameCounts &c) override { counts = c; }
};

// What a frame handed out says of its layout agrees with its bytes: in the
// fake firmware's frames A2's samples hold `a2`, A0's the trigger's level.
void ExpectReadRight(const Frame &f, int a2)
{
    uint8_t bytes[Frame::kSamples];
    WireSamples(f, bytes);
    const bool two_in_bytes = bytes[1] == a2 && bytes[0] != a2;
    EXPECT_EQ(two_in_bytes ? 2 : 1, f.ChannelCount());
    EXPECT_EQ(f.ChannelCount() == 2 ? a2 : bytes[0], f.ChannelSample(f.ChannelCount() - 1, 399));
}

class TwoChannels : public OurDeviceTest {
protected:
    void SetUp() override
    {
        Open(&rec, /*link=*/true);
        SetDeviceOffers(ParseOffers(kOursTwo));
        fresh->tiempo1 = fresh->tiempo2 = fresh->tiempo3 = -1;
        fw.a2 = 222;
        fw.Install();
    }
    int Heard(const std::string &line) const { return fw.Heard(line); }

    Recorder rec;
    FakeFirmware fw{port, port.Add("scope")};
};

// Automatic frames, pipelined, across switches of the mode, with the
// device's CHAN= lost on the line once: every frame handed out is read in
// its own layout, those after a switch are the new mode's, none counts as
// bad, and the lost command is sent again.
TEST_F(TwoChannels, NoFrameDrawnInTheWrongLayoutAcrossSwitches)
{
    const struct {
        const char *what;
        int channels;
        int lose;
    } cases[] = {
        {"to two", 2, 0},
        {"back to one", 1, 0},
        {"to two, CHAN= lost", 2, 1},
        {"back to one, CHAN= lost", 1, 1},
    };
    fw.cross_after_ms = 5;
    RunFor(500);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(rec.frames.empty());
        const size_t before = rec.frames.size();
        fw.lose_chan = c.lose;
        const size_t written = dev->written.size();
        ASSERT_TRUE(SetChannels(c.channels));
        RunFor(1000);
        ASSERT_GT(rec.frames.size(), before + 3);
        for (size_t i = 0; i < rec.frames.size(); ++i)
            ExpectReadRight(rec.frames[i], fw.a2);
        for (size_t i = before; i < rec.frames.size(); ++i)
            EXPECT_EQ(c.channels, rec.frames[i].ChannelCount()) << "frame " << i;
        EXPECT_EQ(c.channels, fw.channels);
        const std::string chan = "CHAN=" + std::to_string(c.channels) + "\n";
        size_t sent = 0;
        for (size_t at = dev->written.find(chan, written); at != std::string::npos;
             at = dev->written.find(chan, at + 1))
            ++sent;
        EXPECT_EQ(1u + c.lose, sent) << "told again once after the loss";
    }
    EXPECT_EQ(0, rec.counts.bad);
    EXPECT_EQ(0, Heard("OSCI=")) << "the line is never taken for dead";
}

// The trigger in two channels: the point's time position becomes P in the
// source channel's samples, A2 goes as the fourth field, and the frames
// say which input they watched and where its crossing lies.
TEST_F(TwoChannels, TriggerCountsTheSourceChannelsSamples)
{
    fw.cross_after_ms = 5;
    ASSERT_TRUE(SetChannels(2));
    ASSERT_TRUE(SetTriggerSource(2));
    SetTrigger(90, 601);
    RunFor(800);
    EXPECT_EQ(300, fw.index);
    EXPECT_EQ(2, fw.source);
    ASSERT_FALSE(rec.frames.empty());
    const Frame &f = rec.frames.back();
    EXPECT_EQ(2, f.ChannelCount());
    EXPECT_EQ(2, f.trigger_source);
    EXPECT_EQ(300, f.trigger_index);
    EXPECT_TRUE(f.triggered);
    EXPECT_EQ(90, f.trigger_level);
    EXPECT_EQ(601, CurrentTrigger().index);
    EXPECT_EQ(2, CurrentTrigger().source);
    // Back to A0 alone: the frames watched A0 whatever S, at the full index.
    ASSERT_TRUE(SetChannels(1));
    RunFor(800);
    EXPECT_EQ(601, fw.index);
    EXPECT_EQ(1, rec.frames.back().ChannelCount());
    EXPECT_EQ(0, rec.frames.back().trigger_source);
    EXPECT_EQ(601, rec.frames.back().trigger_index);
}

// A single shot that waits for its crossing when the mode changes: the
// command cancels it, the device answers with its notice, and it is asked
// for again in the new layout.
TEST_F(TwoChannels, WaitingSingleShotIsAskedAgainInTheNewMode)
{
    SetTrigger(128, 0); // the device has had a TRIG=: commands cancel
    ArmTrigger(kModeTriggerUp);
    RunFor(300);
    EXPECT_EQ(1, Heard("GETUP="));
    ASSERT_TRUE(SetChannels(2));
    RunFor(100);
    EXPECT_EQ(1, fw.notices_sent);
    EXPECT_EQ(2, Heard("GETUP="));
    EXPECT_TRUE(rec.frames.empty());
    fw.cross_after_ms = 0; // the signal comes
    RunFor(300);
    ASSERT_EQ(1u, rec.frames.size());
    EXPECT_EQ(2, rec.frames[0].ChannelCount());
    ExpectReadRight(rec.frames[0], fw.a2);
}

} // namespace
