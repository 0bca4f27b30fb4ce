// SPDX-License-Identifier: GPL-3.0-or-later
// A device that tells its answers apart: the answers found by their first
// bytes and paired with their requests, whatever the line did to them; and
// the acquisition against our firmware's conversation on the fake port, in
// the cases where counting what is owed went wrong (a voltmeter after a
// trigger click, clicks on a flat signal, spoilt frames in the waiting
// modes, a frame saved with another frame's trigger).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition.h"
#include "actions.h"
#include "answers.h"
#include "device_listener.h"
#include "device.h"
#include "fake_firmware.h"
#include "fake_port.h"
#include "fresh_device.h"
#include "our_device_fixture.h"
#include "frame_check.h"
#include "link.h"
#include "offers.h"
#include "pending_reply.h"
#include "port.h"
#include "protocol.h"
#include "trigger.h"

namespace {

std::string Bytes(const std::vector<unsigned char> &v)
{
    return std::string(v.begin(), v.end());
}

std::string FrameOf(int level, int index = 0)
{
    return Bytes(MakeOurFrame([level](int) { return static_cast<unsigned char>(level); }, 0, 16,
                              index));
}

std::string Reading(int value)
{
    std::string r = OSCI_VOLT_HEADER;
    r.resize(proto::kVoltPos, ' ');
    return r + static_cast<char>(value);
}

// One letter an answer: F frame, S spoilt, C cancelled, R reading (and its
// value); lower case when no request was due for it; a digit before it for
// the frame requests given up on its way.
std::string Letter(const Answer &a)
{
    const char *letters = " FSCR";
    char c = letters[a.what];
    if (!a.paired)
        c = static_cast<char>(c - 'A' + 'a');
    std::string s = a.frames_lost_before > 0 ? std::to_string(a.frames_lost_before) : "";
    s += c;
    return a.what == Answer::kReading ? s + std::to_string(a.reading) : s;
}

TEST(Answers, FoundByTheirFirstBytesAndPairedWithTheirRequests)
{
    FreshDevice fresh;
    const std::string good = FrameOf(100);
    std::string flipped = good;
    flipped[400] ^= 0x01;
    std::string bad_index = FrameOf(100);
    bad_index[OSCI_HDR_TRIG_POS] = '\xFF';
    bad_index[OSCI_HDR_TRIG_POS + 1] = '\xFF';
    const struct {
        const char *what;
        const char *requests; // f frame, r reading, in the order sent
        std::string bytes;
        bool pause;           // a pause of kAnswerPauseMs after the bytes
        const char *answers;
    } cases[] = {
        {"a frame", "f", good, false, "F"},
        {"the notice, then a frame", "ff", std::string(proto::kCancelNotice) + good, false, "CF"},
        {"a reading behind stray bytes", "r", "\x01\xFFV" + Reading(42), false, "R42"},
        {"a frame that fails its CRC, then one", "ff", flipped + good, false, "SF"},
        // Bytes lost: the next frame's header lies inside the 820 counted.
        {"a frame short of 5 bytes, then one", "ff", good.substr(0, 500) + good.substr(505) + good,
         false, "SF"},
        // Answers within the bytes of one that failed its check.
        {"a frame short of 20 bytes, the notice, a reading", "ffr",
         good.substr(0, 790) + proto::kCancelNotice + Reading(5) + good.substr(0, 10), false,
         "SCR5"},
        {"a reading inside a spoilt frame, then a pause", "frf",
         good.substr(0, 300) + Reading(5) + std::string(600, 'x'), true, "SR5S"},
        {"an index no frame has", "f", bad_index, false, ""},
        {"an index no frame has, then a pause", "f", bad_index, true, "S"},
        {"a header and a pause", "f", good.substr(0, 300), true, "S"},
        {"a reading where frames were due", "ffr", Reading(9), false, "2R9"},
        {"answers with nothing due", "", good + proto::kCancelNotice, false, "fc"},
        {"a pause with nothing begun", "f", "", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ForgetAnswers();
        for (const char *r = c.requests; *r; ++r) {
            Request q;
            q.kind = *r == 'r' ? Request::kReading : Request::kFrame;
            AnswerRequested(q);
        }
        std::string got;
        long now = 0;
        for (char b : c.bytes) {
            std::vector<Answer> answers;
            TakeAnswerByte(static_cast<unsigned char>(b), now, &answers);
            for (const Answer &a : answers) {
                got += Letter(a);
                if (a.what == Answer::kFrame) {
                    EXPECT_EQ(100, fresh->Binput[proto::kSampleFirst]) << "the frame whole in Binput";
                }
            }
            EXPECT_LE(fresh->ContadorI, proto::kFrameLen);
        }
        EXPECT_EQ(Answer::kNone, AnswerPause(now + kAnswerPauseMs - 1).what);
        if (c.pause) {
            const Answer a = AnswerPause(now + kAnswerPauseMs);
            if (a.what != Answer::kNone)
                got += Letter(a);
        }
        EXPECT_EQ(c.answers, got);
    }
    ForgetAnswers();
}

// The streamed layout ("FL", the CRC at 818..819) from a device that offered
// "live", beside the other; from one that did not, "FL" begins no answer.
TEST(Answers, StreamedFramesAreFoundWhereTheDeviceOffersThem)
{
    FreshDevice fresh;
    const std::string old = FrameOf(100);
    const std::string live =
        Bytes(MakeLiveFrame(MakeOurFrame([](int) { return static_cast<unsigned char>(100); }, 1)));
    std::string tail_flipped = live;
    tail_flipped[OSCI_TAIL_CRC_POS] ^= 0x01;
    std::string blank_lost = live;
    blank_lost[OSCI_HDR_CRC_POS] = 'x';
    // The old layout's CRC where the streamed one has blanks: not a frame.
    std::string crc_ahead = old;
    crc_ahead[1] = OSCI_HDR_MAGIC_LIVE[1];
    const struct {
        const char *what;
        bool offered;
        std::string bytes;
        const char *answers; // then a pause
    } cases[] = {
        {"a streamed frame", true, live, "F"},
        {"both layouts in turn", true, live + old + live, "FFF"},
        {"a streamed frame whose CRC fails", true, tail_flipped + live, "SF"},
        {"a streamed frame without its blanks", true, blank_lost + live, "F"},
        {"the old layout's header with FL", true, crc_ahead, "S"},
        {"a streamed frame from a device without live", false, live + old, "F"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetDeviceOffers(ParseOffers(c.offered ? "OK osci/2 trig crc live" : "OK osci/2 trig crc"));
        ForgetAnswers();
        for (int i = 0; i < 3; ++i) {
            Request q;
            AnswerRequested(q);
        }
        std::string got;
        for (char b : c.bytes) {
            std::vector<Answer> answers;
            TakeAnswerByte(static_cast<unsigned char>(b), 0, &answers);
            for (const Answer &a : answers) {
                got += Letter(a);
                if (a.what == Answer::kFrame) {
                    EXPECT_TRUE(FrameIsWhole(fresh->Binput));
                    EXPECT_EQ(100, fresh->Binput[proto::kSampleFirst]);
                }
            }
        }
        const Answer a = AnswerPause(kAnswerPauseMs);
        if (a.what != Answer::kNone)
            got += Letter(a);
        EXPECT_EQ(c.answers, got);
    }
    ForgetAnswers();
    SetDeviceOffers(DeviceOffers());
}

struct Recorder : DeviceListener {
    struct Got {
        int level;   // of the samples: the trigger the device took it under
        Frame frame; // what the host says of it
    };
    std::vector<Got> frames;
    std::vector<int> readings;
    FrameCounts counts;
    void OnFrame(const Frame &f) override { frames.push_back({f.samples[0], f}); }
    void OnFrameCounts(const FrameCounts &c) override { counts = c; }
    void OnReading(int count) override { readings.push_back(count); }
};

class AnswersApart : public OurDeviceTest {
protected:
    void SetUp() override
    {
        Open(&rec, /*link=*/true);
        fresh->tiempo1 = fresh->tiempo2 = fresh->tiempo3 = -1;
        fw.Install();
    }
    int Heard(const std::string &line) const { return fw.Heard(line); }
    // A left click in the scope area, as the panel handles it.
    void Click(int level, int index)
    {
        SetTriggerPoint(level, index);
        RearmIfCancelled();
    }

    Recorder rec;
    FakeFirmware fw{port, port.Add("scope")};
};

// A flat signal: every automatic frame waits its 250 ms and comes
// untriggered; a click cancels the two waiting with notices.
TEST_F(AnswersApart, ClicksOnAFlatSignalLeaveFramesAndTheVoltmeterComing)
{
    RunFor(1000);
    ASSERT_GT(rec.frames.size(), 2u);
    for (int click = 0; click < 5; ++click) {
        const size_t before = rec.frames.size();
        Click(60 + click, 400);
        RunFor(800);
        EXPECT_GT(rec.frames.size(), before) << "click " << click;
    }
    EXPECT_GT(fw.notices_sent, 0);
    EXPECT_TRUE(fresh->portok);
    EXPECT_EQ(0, Heard("OSCI=")) << "the line is never taken for dead";
    EXPECT_EQ(0, rec.counts.bad);
    // Then the voltmeter: its reading shows within a second.
    Click(90, 400);
    RunFor(100);
    fresh->MODO = 0;
    TriggerModeChanged();
    RunFor(1000);
    ASSERT_FALSE(rec.readings.empty());
    EXPECT_EQ(fw.reading, rec.readings.back());
}

// The waiting modes wait for a good frame: a spoilt one is asked for again.
TEST_F(AnswersApart, WaitingModesAskAgainUntilAGoodFrame)
{
    const struct {
        const char *what;
        int mode;
        bool normal;
        int spoil;
    } cases[] = {
        {"Tri. UP, three spoilt", 2, false, 3},
        {"Tri. DOWN, one spoilt", 3, false, 1},
        {"normal mode, two spoilt", 1, true, 2},
    };
    fresh->MODO = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rec.frames.clear();
        ResetFrameCounts();
        fw.heard.clear();
        fw.cross_after_ms = 30;
        fw.spoil = c.spoil;
        if (c.normal) {
            fresh->MODO = 1;
            Click(128, 100);
            SetNormalMode(true);
        } else {
            ArmTrigger(c.mode);
        }
        RunFor(2000);
        EXPECT_EQ(c.spoil, rec.counts.bad);
        ASSERT_FALSE(rec.frames.empty());
        if (!c.normal) {
            EXPECT_EQ(1u, rec.frames.size());
            EXPECT_EQ(c.spoil + 1, Heard(c.mode == 2 ? "GETUP=" : "GETDOWN="));
        }
        // The voltmeter between cases: nothing of the next case's mode is
        // on its way when it begins.
        SetNormalMode(false);
        ResetTriggerPoint();
        fresh->MODO = 0;
        RunFor(500);
    }
}

// Frames of the old setting still on the line when the user clicks again
// are not handed out, and each frame handed out names the trigger its
// request went out under.
TEST_F(AnswersApart, EachFrameCarriesTheTriggerItWasAskedUnder)
{
    fw.cross_after_ms = 5;
    Click(100, 400);
    RunFor(500);
    const size_t first = rec.frames.size();
    ASSERT_GT(first, 3u);
    Click(150, 200);
    RunFor(500);
    ASSERT_GT(rec.frames.size(), first + 3);
    for (size_t i = 0; i < rec.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Recorder::Got &g = rec.frames[i];
        EXPECT_TRUE(g.frame.has_trigger);
        EXPECT_EQ(g.level, g.frame.trigger_level);
        EXPECT_EQ(g.level == 100 ? 400 : 200, g.frame.trigger_index);
        if (i >= first) {
            EXPECT_EQ(150, g.level) << "after the second click";
        }
    }
}

// Pipelined automatic mode against streamed frames: each frame's header
// comes at its crossing and its bytes as they are sampled, so the next
// request goes out early, and every frame is good, numbered in turn and
// handed out.
TEST_F(AnswersApart, StreamedFramesArePipelinedAndHandedOut)
{
    SetDeviceOffers(ParseOffers("OK osci/2 baud=1000000 trig crc live"));
    fw.live = true;
    fw.us_per_byte = 5;  // 2,000,000 baud
    fw.cross_after_ms = 1;
    fresh->MODO = 1;
    RunFor(2000);
    EXPECT_GT(rec.frames.size(), 60u) << "about one a pass of 15 ms";
    EXPECT_EQ(0, rec.counts.bad);
    EXPECT_EQ(0, rec.counts.lost);
    EXPECT_GE(rec.counts.good, fw.frames_sent - 2);
    for (size_t i = 1; i < rec.frames.size(); ++i)
        EXPECT_GT(rec.frames[i].frame.sequence, rec.frames[i - 1].frame.sequence);
}

} // namespace
