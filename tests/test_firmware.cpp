// SPDX-License-Identifier: GPL-3.0-or-later
// The device's firmware on the emulated chip (osci-avr), from a client on
// its pseudo-terminal through the port layer, in real time: sampling rates,
// trigger, frames of A0 and A2 in turn (CHAN=2) with their trigger on
// either, voltmeter and reference scale, and lines that are not commands;
// and from a bare client that sets the line's rate itself: the switch to a
// faster rate and each way back, the frames' sequence numbers and CRCs, and
// osci-avr's line (a host at the wrong rate, the reset on open, bit errors).
// Rates and levels are read off the samples, whose time base is the chip's
// own clock, so a loaded machine makes the replies slower but not different.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "acquisition.h"
#include "actions.h"
#include "avr_board.h"
#include "child.h"
#include "device_listener.h"
#include "device.h"
#include "host_reader.h"
#include "offers.h"
#include "port.h"
#include "protocol.h"
#include "protocol_wire.h"

namespace {

// Generous: the emulator runs slower than real time on a busy machine, and
// more so built with AddressSanitizer.
constexpr int kReplyMs = 10000;
// The firmware's trigger level, mid-scale: 2.5 V.
constexpr int kLevel = 128;
// Byte 813 of a frame: 'T' when it starts at a crossing, 'N' when it was
// taken untriggered after the trigger's time-out.
constexpr int kTriggeredPos = 813;
// The emulated chip's clock.
constexpr double kChipHz = 16e6;
// The firmware's identification line.
const std::string kOk = OSCI_IDENT_LINE "\r\n";

int Le16(const std::string &f, int pos)
{
    return static_cast<unsigned char>(f[pos]) | static_cast<unsigned char>(f[pos + 1]) << 8;
}

int CrcOf(const std::string &f)
{
    return osci_crc16(reinterpret_cast<const uint8_t *>(f.data()) + OSCI_CRC_FIRST, OSCI_CRC_LEN);
}

// Bytes 0..9 of a whole frame: "FR", its edge, (its sequence number, read
// by the caller), trigger index 0, the CRC of 10..817, a blank.
void ExpectHeader(const std::string &f, bool rising)
{
    ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
    EXPECT_EQ(f.substr(0, OSCI_HDR_MAGIC_LEN), OSCI_HDR_MAGIC);
    EXPECT_EQ(f[OSCI_HDR_EDGE_POS], rising ? OSCI_HDR_EDGE_UP : OSCI_HDR_EDGE_DOWN);
    EXPECT_EQ(Le16(f, OSCI_HDR_TRIG_POS), 0);
    EXPECT_EQ(Le16(f, OSCI_HDR_CRC_POS), CrcOf(f)) << "the frame's CRC";
    EXPECT_EQ(f[OSCI_HDR_BLANK_POS], ' ');
    EXPECT_EQ(f.substr(proto::kEndMarkPos, proto::kEndMarkLen), proto::kEndMark);
    EXPECT_EQ(f.substr(proto::kFrameLen - 2), "\r\n");
}

// A streamed frame (LIVE=1), whole: "FL", its edge, trigger index `index`,
// blanks at 7..9, the end mark, the CRC of 10..817 at 818..819.
void ExpectLiveFrame(const std::string &f, bool rising, int index)
{
    ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
    EXPECT_EQ(f.substr(0, OSCI_HDR_MAGIC_LEN), OSCI_HDR_MAGIC_LIVE);
    EXPECT_EQ(f[OSCI_HDR_EDGE_POS], rising ? OSCI_HDR_EDGE_UP : OSCI_HDR_EDGE_DOWN);
    EXPECT_EQ(Le16(f, OSCI_HDR_TRIG_POS), index);
    EXPECT_EQ(f.substr(OSCI_HDR_CRC_POS, 3), "   ");
    EXPECT_EQ(f.substr(proto::kEndMarkPos, proto::kEndMarkLen), proto::kEndMark);
    EXPECT_EQ(Le16(f, OSCI_TAIL_CRC_POS), CrcOf(f)) << "the streamed frame's CRC";
}

std::vector<int> Samples(const std::string &frame)
{
    std::vector<int> s;
    for (int i = 0; i < proto::kSamples; ++i)
        s.push_back(static_cast<unsigned char>(frame[proto::kSampleFirst + i]));
    return s;
}

// Where the samples pass the level, either way, by linear interpolation
// between the samples on both sides of it.
std::vector<double> Crossings(const std::vector<int> &s, double level = kLevel)
{
    std::vector<double> at;
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i - 1] < level) != (s[i] < level))
            at.push_back(static_cast<double>(i - 1) + (level - s[i - 1]) / (s[i] - s[i - 1]));
    return at;
}

// The sampling rate that a sine of `freq` gives: its crossings of the
// middle are half a period apart.
double RateOf(const std::string &frame, double freq)
{
    std::vector<double> at = Crossings(Samples(frame));
    if (at.size() < 3)
        return 0;
    return 2 * (at.back() - at.front()) / static_cast<double>(at.size() - 1) * freq;
}

// One input's samples of a frame of two channels: A0's sample k at 10 + 2k,
// A2's at 11 + 2k.
std::vector<int> Channel(const std::string &frame, int input)
{
    std::vector<int> s;
    for (int k = 0; k < OSCI_CHANNEL_SAMPLES_TWO; ++k)
        s.push_back(static_cast<unsigned char>(frame[proto::kSampleFirst + 2 * k + (input == 2 ? 1 : 0)]));
    return s;
}

// The crossings of one input's samples in a frame of two channels, in
// conversions from the frame's first: A2's sample k was taken at 2k + 1.
std::vector<double> ConversionCrossings(const std::string &frame, int input, double level)
{
    std::vector<double> at = Crossings(Channel(frame, input), level);
    for (double &x : at)
        x = 2 * x + (input == 2 ? 1 : 0);
    return at;
}

// The mean rate of bytes 815..817.
int TailRate(const std::string &f)
{
    return static_cast<unsigned char>(f[OSCI_TAIL_RATE_POS]) |
           static_cast<unsigned char>(f[OSCI_TAIL_RATE_POS + 1]) << 8 |
           static_cast<unsigned char>(f[OSCI_TAIL_RATE_POS + 2]) << 16;
}

class Firmware : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_FIRMWARE();
        SetSerialBackend(nullptr);
        CloseRs232();
        ResetDeviceState();
    }
    void TearDown() override
    {
        CloseRs232();
        ResetDeviceState();
        TheDevice().MODEMDEVICE = nullptr;
        if (avr) {
            avr->Signal(SIGTERM);
            EXPECT_EQ(avr->Wait(10000), 0) << avr->output();
        }
    }
    // Starts the firmware on osci-avr with these options and opens its line.
    void Start(const std::vector<std::string> &options)
    {
        CloseRs232();
        if (avr) {
            avr->Signal(SIGTERM);
            EXPECT_EQ(avr->Wait(10000), 0) << avr->output();
        }
        // --log: the lines the chip got and the sizes of its replies, shown
        // with a reply that came short.
        std::vector<std::string> argv = options;
        argv.push_back("--log");
        avr.reset(new Child(AvrCommand(argv), {}, "", /*capture_stderr=*/true));
        path = StartSimulator(*avr);
        ASSERT_EQ(path.compare(0, 9, "/dev/pts/"), 0) << avr->output();
        TheDevice().MODEMDEVICE = path.c_str();
        ASSERT_EQ(IniRs232(), 0);
        // The open reset the chip; it hears nothing until its firmware runs.
        ASSERT_TRUE(WaitForReset(*avr, 1, kReplyMs)) << avr->output();
    }
    // Any bytes, NUL included, in pieces well within the line's buffers.
    void Send(const std::string &bytes)
    {
        for (size_t i = 0; i < bytes.size(); i += 256) {
            const size_t n = std::min<size_t>(256, bytes.size() - i);
            WriteSerie(TheDevice().hSerial, bytes.data() + i, static_cast<int>(n));
        }
    }
    std::string Ask(const std::string &command, size_t n)
    {
        Send(command);
        std::string r = ReadHost(n, kReplyMs);
        if (r.size() != n) {
            avr->Drain(100);
            ADD_FAILURE() << r.size() << " bytes of " << n << " in reply to " << testing::PrintToString(command)
                          << "; osci-avr:\n" << avr->output();
        }
        return r;
    }
    std::string Frame(const char *command)
    {
        std::string f = Ask(command, proto::kFrameLen);
        EXPECT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen)) << command;
        if (f.size() == static_cast<size_t>(proto::kFrameLen))
            ExpectHeader(f, std::string(command) == proto::kTriggerUp);
        return f;
    }

    std::unique_ptr<Child> avr;
    std::string path;
};

TEST_F(Firmware, EachDivisorSamplesAtTheRateOfItsLabel)
{
    // 800 Hz: three periods in a frame at the fastest rate, and 11 samples
    // a period at the slowest.
    const double freq = 800;
    Start({"--wave", "sine", "--freq", "800"});
    // Bytes 814..817 of a frame: its divisor, and its mean rate in 24 bits,
    // least significant byte first.
    auto tail = [](const std::string &f, int divisor, double rate) {
        EXPECT_EQ(static_cast<unsigned char>(f[kTriggeredPos + 1]), divisor);
        const int mean = static_cast<unsigned char>(f[kTriggeredPos + 2]) |
                         static_cast<unsigned char>(f[kTriggeredPos + 3]) << 8 |
                         static_cast<unsigned char>(f[kTriggeredPos + 4]) << 16;
        EXPECT_NEAR(mean, rate, rate * 0.0005);
    };
    {
        SCOPED_TRACE("power-on: DIV16");
        std::string f = Frame(proto::kTriggerUp);
        ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
        EXPECT_NEAR(RateOf(f, freq), 66000, 66000 * 0.005);
        tail(f, 16, 66000);
    }
    const struct { int divisor; double rate; } cases[] = {
        {128, 8880}, {64, 17900}, {32, 35500}, {16, 66000}, {8, 124000}, {4, 212000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.divisor);
        PrintSerial((proto::kTimebasePrefix + std::to_string(c.divisor)).c_str());
        PrintSerial(proto::kLineEnd);
        std::string f = Frame(proto::kTriggerUp);
        ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
        EXPECT_NEAR(RateOf(f, freq), c.rate, c.rate * 0.005);
        tail(f, c.divisor, c.rate);
    }
    // Another n leaves the rate as it was.
    PrintSerial("DIV5\n");
    PrintSerial("DIV0\n");
    EXPECT_NEAR(RateOf(Frame(proto::kTriggerUp), freq), 212000, 212000 * 0.005);
}

// The first sample is the one that crossed mid-scale, and the signal goes
// on the way it crossed; at many phases of the request.
TEST_F(Firmware, FramesStartOnTheirTriggerEdge)
{
    Start({"--wave", "sine", "--freq", "500"});  // 132 samples a period at DIV16
    std::mt19937 rng(3);
    for (bool rising : {true, false}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << (rising ? "GETUP= " : "GETDOWN= ") << round);
            usleep(static_cast<useconds_t>(rng() % 5000));
            std::string f = Frame(rising ? proto::kTriggerUp : proto::kTriggerDown);
            ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
            EXPECT_EQ(f[kTriggeredPos], 'T');
            std::vector<int> s = Samples(f);
            // A 2 V sine moves about 5 counts a sample through the middle.
            if (rising) {
                EXPECT_GE(s[0], kLevel);
                EXPECT_LE(s[0], kLevel + 6);
                EXPECT_GT(s[16], s[0] + 40);
            } else {
                EXPECT_LE(s[0], kLevel);
                EXPECT_GE(s[0], kLevel - 6);
                EXPECT_LT(s[16], s[0] - 40);
            }
        }
    }
}

// A level that never crosses mid-scale: after the trigger's time-out the
// frame comes all the same, untriggered, showing the level.
TEST_F(Firmware, DcLevelGivesAnUntriggeredFrame)
{
    Start({"--wave", "dc", "--offset", "1.0"});  // floor(1.0 * 256 / 5) = 51
    for (const char *command : {proto::kTriggerUp, proto::kTriggerDown}) {
        SCOPED_TRACE(command);
        std::string f = Frame(command);
        ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
        EXPECT_EQ(f[kTriggeredPos], 'N');
        for (int v : Samples(f))
            ASSERT_NEAR(v, 51, 1);
    }
}

// Automatic mode pipelined on the acquisition's own cycle, at 115200 on a
// line that flips bits: every frame handed out shows the level, the bad
// ones are counted and go nowhere.
TEST_F(Firmware, PipelinedFramesUnderLineErrorsShowOnlyTheLevel)
{
    struct Recorder : DeviceListener {
        std::vector<std::vector<unsigned char>> frames;
        FrameCounts counts;
        void OnFrame(const ::Frame &f) override
        {
            frames.emplace_back(f.samples, f.samples + ::Frame::kSamples);
        }
        void OnFrameCounts(const FrameCounts &c) override { counts = c; }
    } rec;
    Start({"--wave", "dc", "--offset", "1.0", "--line-errors", "0.001"});
    SetDeviceListener(&rec);
    SetDeviceOffers(ParseOffers(OSCI_IDENT_LINE));
    TheDevice().portok = true;
    // The main loop's passes: on the port while a reply is coming, then
    // the acquisition's step.
    for (long end = NowMs() + 8000; NowMs() < end;) {
        const long deadline = NowMs() + 15;
        while (AcquisitionWantsInput() && NowMs() < deadline)
            if (WaitForInput(static_cast<int>(deadline - NowMs())) && AcquisitionInput() == 0)
                break;
        if (NowMs() < deadline)
            DelayMs(static_cast<int>(deadline - NowMs()));
        MiTimer();
    }
    SetDeviceListener(nullptr);
    EXPECT_GE(rec.frames.size(), 5u) << avr->output();
    EXPECT_GE(rec.counts.bad, 1) << "of " << rec.counts.good << " good";
    for (size_t i = 0; i < rec.frames.size(); ++i)
        for (int k = 0; k < proto::kSamples; ++k)
            ASSERT_NEAR(rec.frames[i][k], 51, 1) << "frame " << i << ", sample " << k;
}

// The voltmeter and the reference, each on the chip's scale: 8 bits of
// V * 1024 / 5.
TEST_F(Firmware, ReadingsFollowTheChipsScale)
{
    const struct { const char *volts; int count; } vol[] = {
        {"0", 0}, {"1.0", 51}, {"2.5", 128}, {"3.3", 168}, {"4.99", 255}, {"-0.5", 0},
    };
    for (const auto &c : vol) {
        SCOPED_TRACE(c.volts);
        Start({"--wave", "dc", "--offset", c.volts});
        std::string r = Ask(proto::kVoltmeter, proto::kVoltReplyLen);
        ASSERT_EQ(r.size(), static_cast<size_t>(proto::kVoltReplyLen));
        EXPECT_NEAR(static_cast<unsigned char>(r[proto::kVoltPos]), c.count, 1);
    }
    // The reference's ten-bit readings too, V * 1024 / 5: their sum at
    // 14..15 and the CRC of 10..15 at 16..17.
    const struct { const char *volts; int count, ten_bits; } ref[] = {{"3.3", 168, 675}, {"2.0", 102, 409}};
    for (const auto &c : ref) {
        SCOPED_TRACE(c.volts);
        Start({"--reference-volts", c.volts});
        std::string r = Ask(proto::kReference, proto::kRefReplyLen);
        ASSERT_EQ(r.size(), static_cast<size_t>(proto::kRefReplyLen));
        for (int k = 0; k < proto::kRefCount; ++k)
            EXPECT_NEAR(static_cast<unsigned char>(r[proto::kRefFirst + k]), c.count, 1);
        const auto byte = [&r](int pos) { return static_cast<unsigned char>(r[pos]); };
        EXPECT_EQ(OSCI_REF_FINE_READINGS * c.ten_bits, byte(OSCI_REF_FINE_POS) | byte(OSCI_REF_FINE_POS + 1) << 8);
        const uint16_t crc = osci_crc16(reinterpret_cast<const uint8_t *>(r.data()) + OSCI_REF_FIRST,
                                        OSCI_REF_FINE_CRC_POS - OSCI_REF_FIRST);
        EXPECT_EQ(crc, byte(OSCI_REF_FINE_CRC_POS) | byte(OSCI_REF_FINE_CRC_POS + 1) << 8);
        EXPECT_EQ(std::string(10, ' ') + "\r\n", r.substr(OSCI_REF_FINE_END));
    }
}

// Lines that are not commands get nothing, and the next command works.
TEST_F(Firmware, GarbageLinesAreDroppedWhole)
{
    Start({});
    std::mt19937 rng(11);
    auto random_bytes = [&](size_t n, bool line_feeds) {
        std::string s;
        while (s.size() < n) {
            char c = static_cast<char>(rng());
            if (line_feeds || c != '\n')
                s += c;
        }
        return s;
    };
    const std::vector<std::string> garbage = {
        random_bytes(5000, false) + "\n",                 // one line of thousands
        random_bytes(3000, true) + "\n",                  // many random lines
        std::string(40, 'A') + "OSCI=\n",                 // overlong, a command at its end
        "OSCI=OSCI=\n", "osci=\n", " OSCI=\n", "GETUP\n",  // near misses
        "STREAM=x\n", "STREAM=1\n", "STREAM\n",
    };
    for (const std::string &g : garbage) {
        SCOPED_TRACE(g.size());
        Send(g);
        EXPECT_EQ(Ask("OSCI=\n", kOk.size()), kOk);
        EXPECT_EQ(ReadHost(1, 100), "") << "nothing but the one reply";
    }
    // A line as a terminal sends it, and a full frame after all that.
    EXPECT_EQ(Ask("OSCI=\r\n", kOk.size()), kOk);
    Frame(proto::kTriggerUp);
}

// Commands that arrive while a frame is taken and sent wait their turn.
TEST_F(Firmware, CommandsSentTogetherAreAnsweredInTurn)
{
    Start({"--wave", "dc", "--offset", "3.0"});  // 153; frames after the time-out
    std::string all = Ask("GETUP=\nVOL=\nDIV4\nOSCI=\nTEST=\n",
                          proto::kFrameLen + proto::kVoltReplyLen + kOk.size() + proto::kRefReplyLen);
    ASSERT_EQ(all.size(), proto::kFrameLen + proto::kVoltReplyLen + kOk.size() + proto::kRefReplyLen);
    EXPECT_EQ(all.substr(proto::kEndMarkPos, proto::kEndMarkLen), proto::kEndMark);
    EXPECT_EQ(static_cast<unsigned char>(all[proto::kFrameLen + proto::kVoltPos]), 153);
    EXPECT_EQ(all.substr(proto::kFrameLen + proto::kVoltReplyLen, kOk.size()), kOk);
    const size_t ref = proto::kFrameLen + proto::kVoltReplyLen + kOk.size();
    EXPECT_EQ(static_cast<unsigned char>(all[ref + proto::kRefFirst]), 168);
    EXPECT_EQ(ReadHost(1, 100), "");
}

// Commands sent while a frame is busy, more than the receive ring holds:
// the line that lost bytes is dropped, and the first whole line after the
// loss is carried out. Where the loss ends inside a line, that line is
// dropped too, even when what is left of it reads as a command.
TEST_F(Firmware, AnOverflowDropsOnlyTheLinesThatLostBytes)
{
    const struct {
        const char *lost_tail;  // the last bytes the full ring turns away
        const char *next;       // sent once the ring has room again
        bool answered;          // whether that gets its reply
    } cases[] = {
        {"", "OSCI=\n", true},
        {"X", "OSCI=\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lost_tail));
        Start({"--wave", "dc", "--offset", "1.0"});  // frames after the time-out
        Send(proto::kTriggerUp + std::string(proto::kLineEnd));
        usleep(50000);
        std::string burst;
        for (int i = 0; i < 24; ++i)
            burst += "OSCI=\n";
        Send(burst + c.lost_tail);
        std::string f = ReadHost(proto::kFrameLen, kReplyMs);
        ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen)) << avr->output();
        EXPECT_EQ(f.substr(proto::kEndMarkPos, proto::kEndMarkLen), proto::kEndMark);
        // The lines the ring kept; the burst was more than it holds.
        std::string kept = ReadHost(24 * kOk.size(), 2000);
        EXPECT_LT(kept.size(), 24u * kOk.size()) << "the burst did not overflow the ring";
        EXPECT_EQ(kept.size() % kOk.size(), 0u);
        EXPECT_EQ(CountOf(kept, kOk) * kOk.size(), kept.size()) << kept;
        Send(c.next);
        EXPECT_EQ(ReadHost(kOk.size(), c.answered ? kReplyMs : 1000), c.answered ? kOk : "");
        EXPECT_EQ(Ask("OSCI=\n", kOk.size()), kOk) << "and the line after that";
    }
}

// The samples a frame keeps before its crossing: sample P crosses the level
// L the frame's way, and the crossings of mid-scale on both sides of P are
// evenly spaced at the label's rate, the ring's samples on time with the
// rest. A sine of 2.7 V around 2.5 V clips at 0 and 255, so levels near
// either end still arm.
TEST_F(Firmware, TriggerSetsTheLevelAndTheSamplesBeforeTheCrossing)
{
    const struct { int divisor; double rate; const char *freq; } timebases[] = {
        {128, 8880, "40"},   // 222 samples a period
        {4, 212000, "1000"}, // 212
    };
    const struct { int level, index; bool rising; } cases[] = {
        {128, 0, true}, {8, 1, true}, {250, 1, false}, {128, 400, true}, {128, 400, false},
        {245, 799, true}, {10, 799, false},
    };
    for (const auto &t : timebases) {
        Start({"--wave", "sine", "--freq", t.freq, "--amplitude", "2.7"});
        PrintSerial(("DIV" + std::to_string(t.divisor) + "\n").c_str());
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "DIV" << t.divisor << " TRIG=" << c.level << "," << c.index
                                            << (c.rising ? " GETUP=" : " GETDOWN="));
            Send("TRIG=" + std::to_string(c.level) + "," + std::to_string(c.index) + ",1000\n");
            const std::string f = Ask(c.rising ? "GETUP=\n" : "GETDOWN=\n", proto::kFrameLen);
            ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
            EXPECT_EQ(Le16(f, OSCI_HDR_CRC_POS), CrcOf(f));
            EXPECT_EQ(Le16(f, OSCI_HDR_TRIG_POS), c.index);
            EXPECT_EQ(f[kTriggeredPos], 'T');
            const std::vector<int> s = Samples(f);
            if (c.index > 0) {
                if (c.rising) {
                    EXPECT_LT(s[c.index - 1], c.level);
                    EXPECT_GE(s[c.index], c.level);
                } else {
                    EXPECT_GT(s[c.index - 1], c.level);
                    EXPECT_LE(s[c.index], c.level);
                }
            } else {
                EXPECT_NEAR(s[0], c.level, 6);
            }
            const std::vector<double> at = Crossings(s);
            ASSERT_GE(at.size(), 5u);
            const double half = (at.back() - at.front()) / static_cast<double>(at.size() - 1);
            // Read off a quantized sine whose phase differs from run to run,
            // seven half periods give the rate to about 0.1 % (one run in
            // many lands just past it): the bound is loose, the even gaps
            // below are what find a sample lost or late.
            EXPECT_NEAR(2 * half * std::stod(t.freq), t.rate, t.rate * 0.0025);
            for (size_t i = 1; i < at.size(); ++i)
                EXPECT_NEAR(at[i] - at[i - 1], half, 0.5) << "a gap in the samples near " << at[i];
        }
    }
}

// TRIG= lines that are not whole, or out of range, leave the trigger as it
// was: the frame still crosses at 400.
TEST_F(Firmware, MalformedTriggerChangesNothing)
{
    Start({"--wave", "sine", "--freq", "500"});
    Send("TRIG=128,400,1000\n");
    const std::vector<std::string> bad = {
        "TRIG=", "TRIG=300,0,0", "TRIG=1,800,0", "TRIG=1,2,60001", "TRIG=a,b,c", "TRIG=1,2",
        "TRIG=1,,2", "TRIG=1,2,3,4", "TRIG=1,2,3,1", "TRIG=1,2,3,00", "TRIG=1,2,3,0,0", "TRIG=1,2,3,",
        "TRIG=-1,2,3", "TRIG=010,2,3", "TRIG=1,2,100000", "TRIG=1,2,3" + std::string(20, '0'),
    };
    for (const std::string &b : bad) {
        SCOPED_TRACE(b);
        Send(b + "\n");
        const std::string f = Ask("GETUP=\n", proto::kFrameLen);
        ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
        EXPECT_EQ(Le16(f, OSCI_HDR_TRIG_POS), 400);
        const std::vector<int> s = Samples(f);
        EXPECT_LT(s[399], kLevel);
        EXPECT_GE(s[400], kLevel);
    }
}

// W = 0 waits for ever: a square of 0.5 Hz, whose edges come a second
// apart, gives a triggered frame however long its edge takes.
TEST_F(Firmware, AWaitForEverGivesATriggeredFrame)
{
    Start({"--wave", "square", "--freq", "0.5"});
    Send("DIV4\nTRIG=128,400,0\n");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string f = Ask("GETUP=\n", proto::kFrameLen);
        ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
        EXPECT_EQ(f[kTriggeredPos], 'T');
        const std::vector<int> s = Samples(f);
        EXPECT_LT(s[399], 60);
        EXPECT_GT(s[400], 200);
    }
}

// CHAN=2 at every timebase: the same sine on both inputs, A0's around
// 1.5 V and A2's around 3.5 V, so that each position's range tells its
// input and the crossings of their middles tell when each was taken. A0's
// sample k sits at 10 + 2k and A2's at 11 + 2k, one conversion later, each
// input at half the label's rate, which the tail gives unchanged. CHAN=1
// after it gives the frame of A0 alone as before, and P counts its 800.
TEST_F(Firmware, TwoChannelsTakeA0AndA2InTurnAtTheLabelsRate)
{
    const struct { int divisor; double rate; int freq; } timebases[] = {
        {128, 8880, 200}, {64, 17900, 400}, {32, 35500, 800},
        {16, 66000, 1500}, {8, 124000, 2500}, {4, 212000, 4000},
    };
    // 0.6 .. 2.4 V reads 30 .. 122, 2.6 .. 4.4 V 133 .. 225.
    const double a0_mid = 1.5 * 256 / 5, a2_mid = 3.5 * 256 / 5;
    for (const auto &t : timebases) {
        SCOPED_TRACE(testing::Message() << "DIV" << t.divisor);
        Start({"--wave", "sine", "--freq", std::to_string(t.freq), "--amplitude", "0.9", "--offset", "1.5",
               "--offset2", "3.5"});
        EXPECT_EQ(Ask("OSCI=\n", kOk.size()), kOk);
        // A0 through its middle, rising: the frame starts at the crossing.
        Send("DIV" + std::to_string(t.divisor) + "\nTRIG=77,0,1000\n");
        for (int chan : {2, 1}) {
            SCOPED_TRACE(testing::Message() << "CHAN=" << chan);
            Send("CHAN=" + std::to_string(chan) + "\n");
            const std::string f = Ask("GETUP=\n", proto::kFrameLen);
            ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
            EXPECT_EQ(Le16(f, OSCI_HDR_CRC_POS), CrcOf(f));
            EXPECT_EQ(Le16(f, OSCI_HDR_TRIG_POS), 0);
            EXPECT_EQ(f[kTriggeredPos], chan == 2 ? 't' : 'T');
            EXPECT_EQ(static_cast<unsigned char>(f[OSCI_TAIL_DIVISOR_POS]), t.divisor);
            EXPECT_NEAR(TailRate(f), t.rate, t.rate * 0.0005);
            const std::vector<int> s = Samples(f);
            // A0 steps by up to 13 counts a sample there.
            EXPECT_GE(s[0], 77) << "the frame starts at A0's crossing";
            EXPECT_LE(s[0], 77 + 15) << "the frame starts at A0's crossing";
            std::vector<std::vector<double>> at;  // A0's, then A2's, in conversions
            if (chan == 1) {
                for (int i = 0; i < proto::kSamples; ++i)
                    ASSERT_LT(s[i], 128) << "A0's range at " << i;
                at.push_back(Crossings(s, a0_mid));
            } else {
                for (int k = 0; k < OSCI_CHANNEL_SAMPLES_TWO; ++k) {
                    ASSERT_LT(s[2 * k], 128) << "A0's range at " << 2 * k;
                    ASSERT_GT(s[2 * k + 1], 128) << "A2's range at " << 2 * k + 1;
                }
                at.push_back(ConversionCrossings(f, 0, a0_mid));
                at.push_back(ConversionCrossings(f, 2, a2_mid));
            }
            for (const std::vector<double> &c : at) {
                ASSERT_GE(c.size(), 10u);
                const double half = (c.back() - c.front()) / static_cast<double>(c.size() - 1);
                EXPECT_NEAR(2 * half * t.freq, t.rate, t.rate * 0.005) << "conversions a second";
            }
            if (chan == 1)
                continue;
            // A2 crosses where A0 does: the inputs interleave in the order
            // they were taken, one conversion apart.
            for (double x : at[0]) {
                const double nearest = *std::min_element(at[1].begin(), at[1].end(), [x](double p, double q) {
                    return std::abs(p - x) < std::abs(q - x);
                });
                EXPECT_NEAR(nearest, x, 0.3) << "A0 crossed at conversion " << x;
            }
        }
    }
}

// The trigger of a frame of two channels watches its source, A0 or A2
// (TRIG='s fourth field), with its hysteresis, and P counts the source's
// samples: the source's sample P is the crossing, the P pairs before it
// taken on time with the rest, and a P above 399 keeps 399. The other
// input, at a DC level, never fires it: such a frame comes untriggered.
// In a frame of A0 alone the trigger watches A0 whatever the source.
TEST_F(Firmware, TwoChannelTriggerWatchesItsSourceAndCountsItsSamples)
{
    const struct { int divisor; double rate; const char *freq; } timebases[] = {
        {128, 8880, "40"},   // 111 samples of a channel a period
        {4, 212000, "1000"}, // 106
    };
    struct Case {
        int chan, source, level, index;
        bool rising;
        int fired_index;  // -1: untriggered
    };
    const struct {
        const char *what;
        std::vector<std::string> options;  // a sine of 2.7 V on `sine`, DC on the other
        int sine;
        std::vector<Case> cases;
    } setups[] = {
        {"a sine on A2, A0 at 1.0 V",
         {"--wave", "dc", "--offset", "1.0", "--wave2", "sine", "--amplitude2", "2.7", "--offset2", "2.5"},
         2,
         {{2, 2, 128, 0, true, 0}, {2, 2, 8, 1, true, 1}, {2, 2, 250, 1, false, 1}, {2, 2, 128, 200, false, 200},
          {2, 2, 245, 399, true, 399}, {2, 2, 128, 799, true, 399}, {2, 0, 128, 100, true, -1},
          {1, 2, 128, 100, true, -1}}},
        {"a sine on A0, A2 at 4.0 V",
         {"--wave", "sine", "--amplitude", "2.7", "--wave2", "dc", "--offset2", "4.0"},
         0,
         {{2, 0, 128, 0, true, 0}, {2, 0, 10, 399, false, 399}, {2, 0, 128, 250, true, 250},
          {2, 2, 128, 100, false, -1}, {1, 2, 128, 799, true, 799}}},
    };
    for (const auto &t : timebases) {
        for (const auto &setup : setups) {
            std::vector<std::string> options = setup.options;
            options.insert(options.end(), {setup.sine == 2 ? "--freq2" : "--freq", t.freq});
            Start(options);
            Send("DIV" + std::to_string(t.divisor) + "\n");
            const int dc = setup.sine == 2 ? 51 : 204;
            for (const Case &c : setup.cases) {
                const bool fired = c.fired_index >= 0;
                // Long enough for any crossing; short where none comes.
                const std::string trig = "TRIG=" + std::to_string(c.level) + "," + std::to_string(c.index) +
                                         (fired ? ",1000," : ",50,") + std::to_string(c.source);
                SCOPED_TRACE(testing::Message() << "DIV" << t.divisor << ", " << setup.what << ": CHAN=" << c.chan
                                                << " " << trig << (c.rising ? " GETUP=" : " GETDOWN="));
                Send("CHAN=" + std::to_string(c.chan) + "\n" + trig + "\n");
                const std::string f = Ask(c.rising ? "GETUP=\n" : "GETDOWN=\n", proto::kFrameLen);
                ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
                EXPECT_EQ(Le16(f, OSCI_HDR_CRC_POS), CrcOf(f));
                EXPECT_EQ(f[kTriggeredPos], c.chan == 2 ? (fired ? 't' : 'n') : (fired ? 'T' : 'N'));
                const int p = fired ? c.fired_index : std::min(c.index, c.chan == 2 ? 399 : 799);
                EXPECT_EQ(Le16(f, OSCI_HDR_TRIG_POS), p);
                // The input of the sine, and the other's level where it has one.
                const std::vector<int> s = c.chan == 2 ? Channel(f, setup.sine) : Samples(f);
                if (c.chan == 2) {
                    for (int v : Channel(f, setup.sine == 2 ? 0 : 2))
                        ASSERT_NEAR(v, dc, 1);
                }
                if (!fired)
                    continue;
                if (p > 0) {
                    if (c.rising) {
                        EXPECT_LT(s[p - 1], c.level);
                        EXPECT_GE(s[p], c.level);
                    } else {
                        EXPECT_GT(s[p - 1], c.level);
                        EXPECT_LE(s[p], c.level);
                    }
                } else {
                    // Within a step of the sine: 5 counts a sample, twice
                    // that a channel's sample.
                    EXPECT_NEAR(s[0], c.level, c.chan == 2 ? 10 : 6);
                }
                const std::vector<double> at = Crossings(s);
                ASSERT_GE(at.size(), 5u);
                const double half = (at.back() - at.front()) / static_cast<double>(at.size() - 1);
                EXPECT_NEAR(2 * half * std::stod(t.freq) * (c.chan == 2 ? 2 : 1), t.rate, t.rate * 0.005);
                // Read off 8-bit samples, a crossing lands within half a
                // sample of its time, a gap of two within a little more: a
                // sample lost or late moves one by a whole sample.
                for (size_t i = 1; i < at.size(); ++i)
                    EXPECT_NEAR(at[i] - at[i - 1], half, 0.75) << "a gap in the samples near " << at[i];
            }
        }
    }
}

// CHAN= takes one digit: 1 or 2 set the frames' channels, another digit
// changes nothing, and any other form is no command. Without A2's
// options A2 reads 0 V, so A0's 1.0 V (51) and 0 tell the layout.
TEST_F(Firmware, ChanTakesOneOrTwoAndNothingElse)
{
    Start({"--wave", "dc", "--offset", "1.0"});
    Send("TRIG=128,0,1\n");  // DC: the frames come after 1 ms
    const std::vector<std::string> ignored = {
        "CHAN=0", "CHAN=3", "CHAN=9",                                      // out of range
        "CHAN=", "CHAN=02", "CHAN=12", "CHAN=-1", "CHAN=+2", "CHAN=a",      // no command
        "CHAN= 2", "CHAN=2 ", "CHAN=2,0", "chan=2", "CHAN2", "CHAN=1x",
    };
    for (int chan : {2, 1}) {
        Send("CHAN=" + std::to_string(chan) + "\n");
        for (const std::string &line : ignored) {
            SCOPED_TRACE(testing::Message() << "CHAN=" << chan << ", then " << line);
            Send(line + "\n");
            const std::string f = Ask("GETUP=\n", proto::kFrameLen);
            ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
            EXPECT_EQ(f[kTriggeredPos], chan == 2 ? 'n' : 'N');
            const std::vector<int> s = Samples(f);
            for (int i = 0; i < proto::kSamples; ++i)
                ASSERT_NEAR(s[i], chan == 2 && i % 2 ? 0 : 51, 1) << "position " << 10 + i;
        }
    }
}

// LIVE=1: each frame streamed while it is sampled, of one channel and of
// two, at the slowest and the fastest rate and P at both ends and between,
// here at 115200 baud, where the line is slower than the sampling and most
// of the frame follows it. The layout is the streamed one, its CRC in the
// tail; the samples are those a frame sent after its capture has: the
// crossing at P, the P before it from the ring in order, the rate the
// label's and no gap. LIVE=0 gives the old layout back, byte for byte its
// positions, from the next request on.
TEST_F(Firmware, LiveFramesAreStreamedInTheirOwnLayout)
{
    const struct { int divisor; double rate; const char *freq; } timebases[] = {
        {128, 8880, "40"},   // 222 samples a period, 111 of a channel
        {4, 212000, "1000"}, // 212, 106
    };
    const struct { int chan, index; bool rising; } cases[] = {
        {1, 0, true}, {1, 400, false}, {1, 799, true}, {2, 0, true}, {2, 200, false}, {2, 399, true},
    };
    for (const auto &t : timebases) {
        Start({"--wave", "sine", "--freq", t.freq, "--amplitude", "2.7", "--wave2", "dc", "--offset2", "1.0"});
        Send("DIV" + std::to_string(t.divisor) + "\nLIVE=1\n");
        int seq = 0;
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "DIV" << t.divisor << " CHAN=" << c.chan << " TRIG=128,"
                                            << c.index << (c.rising ? " GETUP=" : " GETDOWN="));
            Send("CHAN=" + std::to_string(c.chan) + "\nTRIG=128," + std::to_string(c.index) + ",1000\n");
            const std::string f = Ask(c.rising ? "GETUP=\n" : "GETDOWN=\n", proto::kFrameLen);
            ExpectLiveFrame(f, c.rising, c.index);
            EXPECT_EQ(Le16(f, OSCI_HDR_SEQ_POS), seq++);
            EXPECT_EQ(f[kTriggeredPos], c.chan == 2 ? 't' : 'T');
            EXPECT_EQ(static_cast<unsigned char>(f[OSCI_TAIL_DIVISOR_POS]), t.divisor);
            EXPECT_NEAR(TailRate(f), t.rate, t.rate * 0.0005);
            const std::vector<int> s = c.chan == 2 ? Channel(f, 0) : Samples(f);
            if (c.index > 0) {
                EXPECT_TRUE(c.rising ? s[c.index - 1] < 128 && s[c.index] >= 128
                                     : s[c.index - 1] > 128 && s[c.index] <= 128)
                    << s[c.index - 1] << ", " << s[c.index];
            }
            if (c.chan == 2) {
                for (int k = 0; k < OSCI_CHANNEL_SAMPLES_TWO; ++k)
                    ASSERT_NEAR(Channel(f, 2)[k], 51, 1) << "A2's 1.0 V at " << k;
            }
            // A reading is the floor of the input, half a count low on
            // average: the true crossings of 128 are those of 127.5, else a
            // rising one comes late and a falling one early, each some 0.13
            // samples at DIV128, all of the 0.5 allowed between two.
            const std::vector<double> at = Crossings(s, kLevel - 0.5);
            ASSERT_GE(at.size(), 3u);
            const double half = (at.back() - at.front()) / static_cast<double>(at.size() - 1);
            EXPECT_NEAR(2 * half * std::stod(t.freq) * c.chan, t.rate, t.rate * 0.005);
            for (size_t i = 1; i < at.size(); ++i)
                EXPECT_NEAR(at[i] - at[i - 1], half, 0.5) << "a gap in the samples near " << at[i];
        }
        Send("LIVE=0\nCHAN=1\nTRIG=128,0,1000\n");
        const std::string f = Frame(proto::kTriggerUp);
        EXPECT_EQ(Le16(f, OSCI_HDR_SEQ_POS), seq);
    }
}

// LIVE= takes 0 or 1; another digit changes nothing, and any other form is
// no command: the frames keep the layout in force.
TEST_F(Firmware, LiveTakesZeroOrOneAndNothingElse)
{
    Start({"--wave", "dc", "--offset", "1.0"});
    Send("TRIG=128,0,1\n");  // DC: the frames come after 1 ms
    const std::vector<std::string> ignored = {
        "LIVE=2", "LIVE=9",                                                   // out of range
        "LIVE=", "LIVE=01", "LIVE=10", "LIVE=-1", "LIVE=+1", "LIVE=a",       // no command
        "LIVE= 1", "LIVE=1 ", "live=1", "LIVE1", "LIVE=1,0",
    };
    for (int mode : {1, 0}) {
        Send("LIVE=" + std::to_string(mode) + "\n");
        for (const std::string &line : ignored) {
            SCOPED_TRACE(testing::Message() << "LIVE=" << mode << ", then " << line);
            Send(line + "\n");
            const std::string f = Ask("GETUP=\n", proto::kFrameLen);
            ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
            if (mode == 1)
                ExpectLiveFrame(f, true, 0);
            else
                ExpectHeader(f, true);
            EXPECT_EQ(f[kTriggeredPos], 'N');
            const std::vector<int> s = Samples(f);
            for (int i = 0; i < proto::kSamples; ++i)
                ASSERT_NEAR(s[i], 51, 1) << "position " << 10 + i;
        }
    }
}

// osci-avr's A2: what its options leave out is A0's, and --phase2 puts it
// ahead of A0 by that many degrees of its period, read off the rising
// crossings of a frame of two channels (A2's sample k one conversion after
// A0's).
TEST_F(Firmware, OsciAvrGivesA2ItsOwnSignal)
{
    const struct { std::vector<std::string> options; double phase; } cases[] = {
        {{"--phase2", "90"}, 90},
        {{"--phase2", "-45"}, -45},
        {{"--phase2", "180", "--wave2", "triangle"}, 180},
        {{"--freq2", "1000"}, 0},
    };
    const double rate = 66000;  // DIV16, power-on
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> options = {"--wave", "sine", "--freq", "1000"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        Start(options);
        Send("CHAN=2\n");
        const std::string f = Ask("GETUP=\n", proto::kFrameLen);
        ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
        auto rising = [&f](int input) {
            std::vector<double> up;
            const std::vector<int> s = Channel(f, input);
            // The sample before a crossing tells its way; one that lands
            // on the level exactly is the crossing's own sample, after it.
            for (double x : ConversionCrossings(f, input, kLevel))
                if (s[static_cast<size_t>(std::ceil((x - (input == 2 ? 1 : 0)) / 2)) - 1] < kLevel)
                    up.push_back(x);
            return up;
        };
        const std::vector<double> a0 = rising(0), a2 = rising(2);
        ASSERT_GE(a0.size(), 5u);
        ASSERT_GE(a2.size(), 5u);
        const double period = rate / 1000;  // in conversions
        for (double x : a0) {
            // Ahead by phase: A2 rises that share of a period before A0,
            // give or take whole periods.
            const double y = *std::min_element(a2.begin(), a2.end(), [x](double p, double q) {
                return std::abs(p - x) < std::abs(q - x);
            });
            EXPECT_NEAR(std::remainder((x - y) / period * 360 - c.phase, 360), 0, 2)
                << "A0 rose at conversion " << x << ", A2 at " << y;
        }
    }
}

// A frame that waits for its crossing (a DC level never crosses) is given
// up for a TRIG= at once, and after one for any other command but a frame
// request: the waiting request and those queued behind it are each
// answered by the notice, in order, and then the command's own reply
// comes, and nothing else. A cancelled frame takes no sequence number. A
// host that never sends TRIG= gets a frame for every request.
TEST_F(Firmware, ACancelledFrameRequestIsAnsweredByTheNotice)
{
    Start({"--wave", "dc", "--offset", "1.0"});  // 51, '3'
    const std::string cancel = OSCI_CANCEL_NOTICE;
    const std::string volts = std::string(OSCI_VOLT_HEADER) + std::string(6, ' ') + "3";
    const struct { const char *waiting; const char *command; std::string reply; } cases[] = {
        {"GETUP=\n", "TRIG=128,400,0\n", cancel},
        {"GETUP=\nGETUP=\nGETUP=\n", "TRIG=128,400,0\n", cancel + cancel + cancel},
        {"GETUP=\n", "VOL=\n", cancel + volts},
        {"GETDOWN=\nGETUP=\n", "VOL=\n", cancel + cancel + volts},
        {"GETUP=\n", "OSCI=\n", cancel + kOk},
        {"GETUP=\n", "DIV16\n", cancel},
        {"GETUP=\n", "CHAN=1\n", cancel},
        // The longest command is heard whole.
        {"GETDOWN=\n", "TRIG=255,799,60000,2\n", cancel},
    };
    Send("TRIG=128,400,0\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        Send(c.waiting);
        EXPECT_EQ(ReadHost(1, 300), "") << "the frame waits";
        Send(c.command);
        EXPECT_EQ(ReadHost(c.reply.size() + 1, 1000), c.reply);
    }
    Send("TRIG=128,0,250\n");
    const std::string f = Frame(proto::kTriggerUp);
    EXPECT_EQ(f[kTriggeredPos], 'N');
    EXPECT_EQ(Le16(f, OSCI_HDR_SEQ_POS), 0) << "the cancelled frames took no number";

    // Without a TRIG= since reset, frames are answered in turn, as before.
    Start({"--wave", "dc", "--offset", "1.0"});
    const std::string all = Ask("GETUP=\nGETDOWN=\nVOL=\nOSCI=\n",
                                2 * proto::kFrameLen + proto::kVoltReplyLen + kOk.size());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string frame = all.substr(i * proto::kFrameLen, proto::kFrameLen);
        ExpectHeader(frame, i == 0);
        EXPECT_EQ(frame[kTriggeredPos], 'N');
        EXPECT_EQ(Le16(frame, OSCI_HDR_SEQ_POS), i);
    }
    EXPECT_EQ(all.substr(2 * proto::kFrameLen), volts + kOk);
    EXPECT_EQ(ReadHost(1, 300), "");
}

// While a frame waits for ever, a line too long for any command, however
// long, is dropped whole and the command after it is heard: it cancels
// the frame and is answered. A line of bytes no command has, carriage
// returns (no bytes of a line) and empty lines alike; and a line one byte
// longer than the longest command, whose first 20 bytes are one.
TEST_F(Firmware, ALongLineWhileAFrameWaitsLeavesTheLineHeard)
{
    Start({"--wave", "dc", "--offset", "1.0"});
    const std::string cancel = OSCI_CANCEL_NOTICE;
    const std::vector<std::string> lines = {
        "TRIG=255,799,60000,2X", std::string(121, 'A'), std::string(200, 'A'), std::string(1000, 'A'),
        std::string(1000, '\xff'), std::string(1000, '\r'), std::string(1000, '\n'),
    };
    Send("TRIG=128,400,0\n");
    for (const std::string &l : lines) {
        SCOPED_TRACE(testing::Message() << l.size() << " bytes of " << testing::PrintToString(l.substr(0, 4)));
        Send("GETUP=\n");
        EXPECT_EQ(ReadHost(1, 300), "") << "the frame waits";
        Send(l + "\n");
        EXPECT_EQ(ReadHost(1, 300), "") << "the line changes nothing";
        Send("OSCI=\n");
        EXPECT_EQ(ReadHost(cancel.size() + kOk.size() + 1, 1000), cancel + kOk) << avr->output();
    }
}

// A frame that does not wait, because its wait ran out or the host never
// sent TRIG=, is sent whole while a long line comes, and the command after
// the line is answered in turn.
TEST_F(Firmware, ALongLineDuringAFrameIsDroppedWhole)
{
    const std::string lon = std::string(1000, 'A') + "\n";
    for (bool trig : {false, true}) {
        SCOPED_TRACE(trig ? "after TRIG=128,0,250, once the frame has begun" : "without a TRIG=");
        Start({"--wave", "dc", "--offset", "1.0"});
        std::string f;
        if (trig) {
            Send("TRIG=128,0,250\nGETUP=\n");
            f = ReadHost(1, kReplyMs);
            Send(lon + "OSCI=\n");
            f += ReadHost(proto::kFrameLen - 1, kReplyMs);
        } else {
            Send("GETUP=\n" + lon + "OSCI=\n");
            f = ReadHost(proto::kFrameLen, kReplyMs);
        }
        ExpectHeader(f, true);
        EXPECT_EQ(f[kTriggeredPos], 'N');
        EXPECT_EQ(ReadHost(kOk.size() + 1, 1000), kOk);
    }
}

// Installed under some prefix, osci-avr without an image runs the firmware
// installed beside it in share/osci.
TEST_F(Firmware, OsciAvrRunsTheInstalledImageWhenNoneIsNamed)
{
    char d[] = "/tmp/osci-install-XXXXXX";
    ASSERT_NE(mkdtemp(d), nullptr);
    const std::string prefix = d;
    RunCommand(std::string("'") + OSCI_CMAKE + "' --install '" OSCI_BUILD_DIR "' --prefix '" + prefix +
               "' >/dev/null 2>&1");
    const std::string image = prefix + "/share/osci/osci-fw.elf";
    EXPECT_EQ(access((prefix + "/share/osci/osci-fw.hex").c_str(), R_OK), 0);
    if (access(image.c_str(), R_OK) == 0) {
        avr.reset(new Child({prefix + "/bin/osci-avr", "--log"}, {}, "", /*capture_stderr=*/true));
        path = StartSimulator(*avr);
        ASSERT_EQ(path.compare(0, 9, "/dev/pts/"), 0) << avr->output();
        TheDevice().MODEMDEVICE = path.c_str();
        ASSERT_EQ(IniRs232(), 0);
        ASSERT_TRUE(WaitForReset(*avr, 1, kReplyMs)) << avr->output();
        EXPECT_EQ(Ask("OSCI=\n", kOk.size()), kOk);
        avr->Drain(100);
        EXPECT_NE(avr->output().find("osci-avr: " + image + " on " + path), std::string::npos)
            << avr->output();
    } else {
        ADD_FAILURE() << "no " << image << " after the install";
    }
    RunCommand("rm -rf '" + prefix + "'");
}

// The firmware from a bare client that sets its end's rate as a host does.
class FirmwareLine : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_FIRMWARE(); }
    void TearDown() override
    {
        line.Close();
        if (avr) {
            avr->Signal(SIGTERM);
            EXPECT_EQ(avr->Wait(10000), 0) << avr->output();
        }
    }
    // osci-avr with these options (and --log), its line opened at 115200;
    // unless --no-reset is among them, once the chip the open reset runs.
    void Start(const std::vector<std::string> &options)
    {
        std::vector<std::string> argv = options;
        argv.push_back("--log");
        avr.reset(new Child(AvrCommand(argv), {}, "", /*capture_stderr=*/true));
        path = StartSimulator(*avr);
        ASSERT_EQ(path.compare(0, 9, "/dev/pts/"), 0) << avr->output();
        ASSERT_TRUE(line.Open(path)) << path;
        ++opens;
        if (std::find(options.begin(), options.end(), "--no-reset") == options.end()) {
            ASSERT_TRUE(WaitForReset(*avr, opens, kReplyMs)) << avr->output();
        }
    }
    std::string Log()
    {
        avr->Drain(50);
        return avr->output();
    }
    // The identification at the host's rate, whole; `lead` first (a line
    // feed ends a line that garbage began).
    bool Identifies(const std::string &lead = "")
    {
        line.Send(lead + "OSCI=\n");
        const std::string r = line.Read(kOk.size(), kReplyMs);
        EXPECT_EQ(r, kOk) << Log();
        return r == kOk;
    }
    // Nothing comes within ms of sending this.
    void ExpectSilence(const std::string &bytes, int ms = 300)
    {
        line.Send(bytes);
        EXPECT_EQ(line.Read(1, ms), "") << testing::PrintToString(bytes);
    }
    // BAUD=rate, its answer at the old rate, and the host following.
    void SwitchTo(int rate)
    {
        const std::string ask = "BAUD=" + std::to_string(rate);
        line.Send(ask + "\n");
        EXPECT_EQ(line.Read(ask.size() + 2, kReplyMs), ask + "\r\n") << Log();
        ASSERT_TRUE(line.SetBaud(rate));
    }
    std::string Frame(bool rising)
    {
        line.Send(rising ? proto::kTriggerUp : proto::kTriggerDown);
        std::string f = line.Read(proto::kFrameLen, kReplyMs);
        EXPECT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen)) << Log();
        return f;
    }

    std::unique_ptr<Child> avr;
    std::string path;
    AvrLine line;
    int opens = 0;
};

// Every offered rate: the switch answered at the old rate, the
// identification and a whole frame at the new one, both ends' rates in the
// log, and BAUD=115200 back, answered at the fast rate.
TEST_F(FirmwareLine, SwitchesToEachOfferedRateAndBack)
{
    Start({});
    ASSERT_TRUE(Identifies());
    for (int rate : {250000, 500000, 1000000, 2000000}) {
        SCOPED_TRACE(rate);
        SwitchTo(rate);
        ASSERT_TRUE(Identifies());
        ExpectHeader(Frame(true), true);
        const std::string log = Log();
        EXPECT_NE(log.find("chip line at " + std::to_string(rate) + " baud"), std::string::npos) << log;
        EXPECT_NE(log.find("host line at " + std::to_string(rate) + " baud"), std::string::npos) << log;
        line.Send("BAUD=115200\n");
        EXPECT_EQ(line.Read(13, kReplyMs), "BAUD=115200\r\n");
        ASSERT_TRUE(line.SetBaud(115200));
        ASSERT_TRUE(Identifies());
    }
}

// At a fast rate, what a host at another rate would send takes the line
// back to 115200, where the next OSCI= is answered; what a host at the
// right rate sends does not. A confirmed rate (a command came) has no
// deadline left, so only the case itself can cause the fall.
TEST_F(FirmwareLine, FallsBackTo115200ByItself)
{
    const struct {
        const char *what;
        bool confirm;        // an OSCI= at the fast rate first
        bool host_follows;   // the host switches on the answer
        std::string send;    // then, at the host's rate
        int wait_ms;         // then this long
        bool falls;          // back at 115200, or still at the fast rate
    } cases[] = {
        {"no command within 1000 ms of the switch", false, true, "", 1400, true},
        {"a confirmed rate outlasts the 1000 ms", true, true, "", 1400, false},
        {"a host that never follows the switch", false, false, "OSCI=\n", 200, true},
        {"a control byte", true, true, "\x1f", 100, true},
        {"DEL", true, true, "\x7f", 100, true},
        {"a NUL", true, true, std::string(1, '\0'), 100, true},
        {"a line that is no command", true, true, "OSCI\n", 100, true},
        {"an overlong line", true, true, std::string(40, 'A') + "\n", 100, true},
        {"empty lines", true, true, "\n\r\n", 100, false},
        {"a rate not offered", true, true, "BAUD=3000000\nBAUD=9600\n", 300, false},
        // A TRIG= whose fields are digits is a command, out of range too
        // (as DIV5 is); one of another form is none.
        {"a TRIG= out of range", true, true, "TRIG=300,0,0\n", 100, false},
        {"a malformed TRIG=", true, true, "TRIG=a,b,c\n", 100, true},
        {"a TRIG= with its source", true, true, "TRIG=128,0,250,2\n", 100, false},
        {"a TRIG= of five fields", true, true, "TRIG=128,0,250,2,0\n", 100, true},
        // CHAN= likewise: any one digit is a command.
        {"CHAN=2", true, true, "CHAN=2\nCHAN=1\n", 100, false},
        {"a CHAN= out of range", true, true, "CHAN=3\n", 100, false},
        {"a malformed CHAN=", true, true, "CHAN=x\n", 100, true},
        // And LIVE=.
        {"LIVE=1", true, true, "LIVE=1\nLIVE=0\n", 100, false},
        {"a LIVE= out of range", true, true, "LIVE=2\n", 100, false},
        {"a malformed LIVE=", true, true, "LIVE=01\n", 100, true},
        // STREAM= takes nothing after its "=".
        {"a STREAM= with something after it", true, true, "STREAM=x\n", 100, true},
    };
    Start({});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ask = "BAUD=1000000";
        line.Send(ask + "\n");
        ASSERT_EQ(line.Read(ask.size() + 2, kReplyMs), ask + "\r\n") << Log();
        if (c.host_follows) {
            ASSERT_TRUE(line.SetBaud(1000000));
        }
        if (c.confirm) {
            ASSERT_TRUE(Identifies());
        }
        if (!c.send.empty())
            line.Send(c.send);
        EXPECT_EQ(line.Read(1, c.wait_ms), "") << "no reply";
        if (c.falls) {
            ASSERT_TRUE(line.SetBaud(115200));
            ASSERT_TRUE(Identifies()) << "at 115200";
        } else {
            ASSERT_TRUE(Identifies()) << "still at 1000000";
            SwitchTo(115200);
        }
    }
    // A rate not offered at 115200 is as silent, and changes nothing.
    ExpectSilence("BAUD=250001\nBAUD=57600\n");
    ASSERT_TRUE(Identifies());
}

// At a fast rate, what takes the line back to 115200 while frames wait for
// ever drops them without a word, the waiting one and one queued: a host
// at another rate would not read the notices. A line too long for any
// command is such a line, however long.
TEST_F(FirmwareLine, AFallBackDropsWaitingFramesSilently)
{
    const struct { const char *what; std::string send; } cases[] = {
        {"a control byte", "\x01"},
        {"a line of 1000 bytes", std::string(1000, 'A') + "\n"},
    };
    Start({"--wave", "dc", "--offset", "1.0"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SwitchTo(1000000);
        ASSERT_TRUE(Identifies());
        ExpectSilence("TRIG=128,400,0\nGETUP=\nGETDOWN=\n");
        ExpectSilence(c.send, 1000);
        ASSERT_TRUE(line.SetBaud(115200));
        ASSERT_TRUE(Identifies()) << "at 115200";
    }
}

// Each frame's header: "FR", its edge, trigger index 0, and a number one
// above the last frame's from 0 after the reset, at any rate, 2,000,000 and
// the streamed layout too; its CRC covers the samples and the tail up to
// the rate.
TEST_F(FirmwareLine, FramesCarryTheirSequenceNumberAndCrc)
{
    Start({"--wave", "square", "--freq", "1000"});
    const bool edges[] = {true, false, true, true, false, true, false, true};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        if (i == 3)
            SwitchTo(1000000);
        if (i == 5) {
            // The fastest rate, and the streamed layout: one numbering.
            SwitchTo(2000000);
            line.Send("LIVE=1\n");
        }
        std::string f = Frame(edges[i]);
        if (i < 5)
            ExpectHeader(f, edges[i]);
        else
            ExpectLiveFrame(f, edges[i], 0);
        EXPECT_EQ(Le16(f, OSCI_HDR_SEQ_POS), i);
        if (i == 4 || i == 7) {
            // One bit of the tail, past the samples, breaks the CRC.
            f[OSCI_TAIL_DIVISOR_POS] ^= 0x10;
            EXPECT_NE(Le16(f, i == 4 ? OSCI_HDR_CRC_POS : OSCI_TAIL_CRC_POS), CrcOf(f));
        }
    }
}

// At 2,000,000 baud the line takes a byte every 80 cycles, faster than
// every divisor but DIV4 samples: a streamed frame's bytes go out between
// nearly all of its conversions, and the conversions must keep the label's
// rate, without a gap, whatever the loop sends in between; P = 400 gives
// the line the most to catch up with, P = 0 the least. Both layouts.
TEST_F(FirmwareLine, StreamedFramesKeepEachDivisorsRateAt2000000)
{
    const struct { int divisor; double rate; } timebases[] = {
        {128, 8880}, {64, 17900}, {32, 35500}, {16, 66000}, {8, 124000}, {4, 212000},
    };
    // Steep at its crossings, which the samples then place to a sample:
    // a sample lost or late moves one by more than that.
    Start({"--wave", "sine", "--freq", "800", "--amplitude", "2.7"});
    SwitchTo(2000000);
    ASSERT_TRUE(Identifies());
    line.Send("LIVE=1\n");
    for (const auto &t : timebases) {
        for (int chan : {1, 2}) {
            for (int index : {0, 400}) {
                SCOPED_TRACE(testing::Message() << "DIV" << t.divisor << " CHAN=" << chan << " P=" << index);
                const int p = chan == 2 ? index / 2 : index;
                line.Send("DIV" + std::to_string(t.divisor) + "\nCHAN=" + std::to_string(chan) + "\nTRIG=128," +
                          std::to_string(p) + ",1000\n");
                const std::string f = Frame(true);
                ExpectLiveFrame(f, true, p);
                ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
                const std::vector<double> at =
                    chan == 2 ? ConversionCrossings(f, 0, kLevel) : Crossings(Samples(f));
                ASSERT_GE(at.size(), 3u);
                const double half = (at.back() - at.front()) / static_cast<double>(at.size() - 1);
                EXPECT_NEAR(2 * half * 800, t.rate, t.rate * 0.005);
                for (size_t i = 1; i < at.size(); ++i)
                    EXPECT_NEAR(at[i] - at[i - 1], half, chan == 2 ? 1.5 : 0.75) << "a gap near " << at[i];
            }
        }
    }
}

// More than 3 % apart, each end gets the line's garbage, the same every
// time: a slower sender's bytes are 0x00 each; of a faster one's, one in
// every receiver's byte time arrives, as 0xFF.
TEST_F(FirmwareLine, AHostAtAnotherRateGetsGarbage)
{
    // The frame comes after the trigger's 250 ms wait: time for the host to
    // change its rate while it is due.
    Start({"--wave", "dc", "--offset", "1.0"});
    {
        SCOPED_TRACE("chip at 115200, host at 1000000");
        line.Send(proto::kTriggerUp);
        usleep(60000);
        ASSERT_TRUE(line.SetBaud(1000000));
        const std::string got = line.Read(proto::kFrameLen, kReplyMs);
        EXPECT_EQ(got, std::string(proto::kFrameLen, '\0'));
        // The host's bytes reach the chip as one 0xFF: no command, but
        // the start of a line, which a line feed ends.
        ExpectSilence("OSCI=\n");
        ASSERT_TRUE(line.SetBaud(115200));
        ASSERT_TRUE(Identifies("\n")) << "once the host is back at 115200";
    }
    {
        SCOPED_TRACE("chip at 1000000, host at 115200");
        SwitchTo(1000000);
        ASSERT_TRUE(Identifies());
        line.Send(proto::kTriggerUp);
        usleep(60000);
        ASSERT_TRUE(line.SetBaud(115200));
        const std::string got = line.Read(proto::kFrameLen, 1500);
        // 820 bytes 10 us each; the 115200 receiver's frame is 87 us.
        EXPECT_GE(got.size(), 80u);
        EXPECT_LE(got.size(), 105u);
        EXPECT_EQ(got, std::string(got.size(), '\xff'));
        // And the host's 115200 is a slower sender to the chip: it falls back.
        ExpectSilence("OSCI=\n");
        ASSERT_TRUE(Identifies());
    }
}

// Opening the line resets the chip, as an Uno's port does: the firmware
// starts over (at 115200, frame numbers from 0, frames of A0 alone, the
// trigger on A0) after a second of deafness, and osci-avr does not take
// it for a fault (it ends with 0).
TEST_F(FirmwareLine, OpeningTheLineResetsTheChip)
{
    Start({});  // a sine on A0, A2 at 0 V
    ExpectHeader(Frame(true), true);
    ExpectHeader(Frame(true), true);
    SwitchTo(1000000);
    ASSERT_TRUE(Identifies());
    line.Send("CHAN=2\nTRIG=128,0,250,2\n");
    EXPECT_EQ(Frame(true)[OSCI_TAIL_TRIGGERED_POS], 'n') << "A2 never crosses";
    line.Close();
    ASSERT_TRUE(line.Open(path));
    ExpectSilence("OSCI=\n", 700);
    ASSERT_TRUE(WaitForReset(*avr, 2, kReplyMs)) << Log();
    ASSERT_TRUE(Identifies()) << "at 115200 after the reset";
    const std::string f = Frame(true);
    ExpectHeader(f, true);
    EXPECT_EQ(Le16(f, OSCI_HDR_SEQ_POS), 0);
    EXPECT_EQ(f[OSCI_TAIL_TRIGGERED_POS], 'T');
    line.Send("CHAN=2\n");
    const std::string two = Frame(true);
    ExpectHeader(two, true);
    EXPECT_EQ(two[OSCI_TAIL_TRIGGERED_POS], 't') << "triggered on A0";
}

// DTR rises only when the port is first opened: a second program's open
// while the line is held (and its close) leaves the chip running, while
// the reset button (SIGUSR1) resets it whoever holds the line.
TEST_F(FirmwareLine, OnlyTheFirstOpenAndTheButtonResetTheChip)
{
    Start({});
    ASSERT_TRUE(Identifies());
    EXPECT_EQ(Le16(Frame(true), OSCI_HDR_SEQ_POS), 0);
    {
        AvrLine second;
        ASSERT_TRUE(second.Open(path));
        usleep(50 * 1000);
    }
    ASSERT_TRUE(Identifies()) << "the chip was reset by the second open";
    EXPECT_EQ(Le16(Frame(true), OSCI_HDR_SEQ_POS), 1);

    avr->Signal(SIGUSR1);
    ASSERT_TRUE(WaitForReset(*avr, 2, kReplyMs)) << Log();
    ASSERT_TRUE(Identifies()) << "at 115200 after the button";
    EXPECT_EQ(Le16(Frame(true), OSCI_HDR_SEQ_POS), 0);
}

// --no-reset: a board whose port does not reset it answers at once, and
// its frame numbers run on across a reopen.
TEST_F(FirmwareLine, WithoutResetOnOpenTheChipRunsOn)
{
    Start({"--no-reset"});
    ASSERT_TRUE(Identifies());
    EXPECT_EQ(Le16(Frame(true), OSCI_HDR_SEQ_POS), 0);
    line.Close();
    ASSERT_TRUE(line.Open(path));
    ASSERT_TRUE(Identifies());
    EXPECT_EQ(Le16(Frame(true), OSCI_HDR_SEQ_POS), 1);
    EXPECT_EQ(Log().find("out of reset"), std::string::npos);
}

// --line-errors: bits flip on the wire, and frames whose CRC does not match
// appear; a command hit by a flip may get no reply at all.
TEST_F(FirmwareLine, LineErrorsBreakFramesCrcs)
{
    Start({"--line-errors", "0.002", "--seed", "7", "--wave", "square", "--freq", "1000"});
    int whole = 0;
    int bad = 0;
    for (int i = 0; i < 12; ++i) {
        line.Send(proto::kTriggerUp);
        const std::string f = line.Read(proto::kFrameLen, 1500);
        line.Drain(50);  // a reply to a command the flips merged
        if (f.size() != static_cast<size_t>(proto::kFrameLen))
            continue;
        ++whole;
        if (Le16(f, OSCI_HDR_CRC_POS) != CrcOf(f))
            ++bad;
    }
    EXPECT_GE(whole, 6) << Log();
    EXPECT_GE(bad, 1) << "of " << whole << " frames";
    avr->Signal(SIGTERM);
    EXPECT_EQ(avr->Wait(10000), 0);
    EXPECT_NE(avr->output().find("got a flipped bit on the line"), std::string::npos) << avr->output();
    avr.reset();
}

// ---- The gapless stream (STREAM=) ----------------------------------------

// A stream's blocks as read: their samples in order, and the first fault
// found in their layout, sequence or CRC (empty when none).
struct Stream {
    std::vector<int> samples;
    int blocks = 0;
    std::string fault;
};

// Reads blocks, checking each, until `blocks` are in (0: until the end
// notice, which is then read too); false when the line gives out or
// something else comes.
bool ReadBlocks(AvrLine &line, Stream *st, int blocks)
{
    while (blocks == 0 || st->blocks < blocks) {
        const std::string magic = line.Read(OSCI_STREAM_MAGIC_LEN, kReplyMs);
        if (blocks == 0 && magic == std::string(OSCI_STREAM_END_NOTICE, OSCI_STREAM_MAGIC_LEN)) {
            const std::string rest = line.Read(OSCI_STREAM_END_NOTICE_LEN - 2, kReplyMs);
            if (magic + rest != OSCI_STREAM_END_NOTICE)
                st->fault = "after block " + std::to_string(st->blocks) + ": " + testing::PrintToString(magic + rest);
            return st->fault.empty();
        }
        const std::string b = magic + line.Read(OSCI_STREAM_BLOCK_LEN - OSCI_STREAM_MAGIC_LEN, kReplyMs);
        if (b.size() != static_cast<size_t>(OSCI_STREAM_BLOCK_LEN) || magic != OSCI_STREAM_MAGIC) {
            st->fault = "block " + std::to_string(st->blocks) + " is " + testing::PrintToString(b.substr(0, 16));
            return false;
        }
        if (Le16(b, OSCI_STREAM_SEQ_POS) != (st->blocks & 0xffff))
            st->fault = "block " + std::to_string(st->blocks) + " numbered " + std::to_string(Le16(b, OSCI_STREAM_SEQ_POS));
        else if (Le16(b, OSCI_STREAM_CRC_POS) !=
                 osci_crc16(reinterpret_cast<const uint8_t *>(b.data()) + OSCI_STREAM_CRC_FIRST, OSCI_STREAM_CRC_LEN))
            st->fault = "block " + std::to_string(st->blocks) + "'s CRC";
        if (!st->fault.empty())
            return false;
        for (int i = 0; i < OSCI_STREAM_SAMPLES; ++i)
            st->samples.push_back(static_cast<unsigned char>(b[OSCI_STREAM_SAMPLE_FIRST + i]));
        ++st->blocks;
    }
    return true;
}

// The largest distance of samples y[i], taken at times t[i] seconds, from
// the sine of `freq` that fits them best (its amplitude, phase and offset
// by least squares): a sample lost or taken out of its time moves the
// samples after it off the fit.
double WorstFromSine(const std::vector<int> &y, const std::vector<double> &t, double freq)
{
    // Normal equations of y = a sin + b cos + c.
    double m[3][4] = {};
    for (size_t i = 0; i < y.size(); ++i) {
        const double f[3] = {std::sin(2 * M_PI * freq * t[i]), std::cos(2 * M_PI * freq * t[i]), 1};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += f[r] * f[c];
            m[r][3] += f[r] * y[i];
        }
    }
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r)
            if (r != k) {
                const double q = m[r][k] / m[k][k];
                for (int c = k; c < 4; ++c)
                    m[r][c] -= q * m[k][c];
            }
    double worst = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        const double fit = m[0][3] / m[0][0] * std::sin(2 * M_PI * freq * t[i]) +
                           m[1][3] / m[1][1] * std::cos(2 * M_PI * freq * t[i]) + m[2][3] / m[2][2];
        worst = std::max(worst, std::fabs(y[i] - fit));
    }
    return worst;
}

// osci-avr's count of conversions, once its file says `expected` (it is
// written about once a second) or after 4 s; -1 while there is none.
long long ConversionsOnceThere(const std::string &path, long long expected)
{
    long long n = -1;
    for (int i = 0; i < 40; ++i) {
        std::ifstream f(path);
        if (f >> n && n == expected)
            return n;
        usleep(100000);
    }
    return n;
}

// The firmware's answer to STREAM= that it takes.
std::string StreamOn(int divisor, int rate, int channels)
{
    return OSCI_STREAM_ON + std::to_string(divisor) + " " + std::to_string(rate) + " " + std::to_string(channels) +
           "\r\n";
}

// The mean rate of each divisor that streams, as a frame's tail gives it.
int StreamRate(int divisor)
{
    switch (divisor) {
    case 128: return 8879;
    case 64: return 17897;
    case 32: return 35516;
    case 8: return 124031;
    default: return 65979;
    }
}

// At each line rate with the fastest timebase it carries, of one channel
// and of two: some 1.2 s of blocks, numbered in turn with their CRCs right,
// every sample on the sine of its input at the time of its conversion
// (A0's and A2's conversions in turn in the timer's two intervals): no
// block's first sample out of step with the block before's last, so the
// FIFO neither overflowed nor held the sampling up. Then the end: by a
// bare line feed, by a command whose reply follows the notice (at DIV16
// and DIV8 commands of several bytes too, which reach the chip at the
// line's pace while it samples), or at a fast rate by a stray byte, after
// which the line is back at 115200. The
// emulated converter made one conversion more than the samples sent,
// beside each start's one; a frame afterwards is what it always is.
TEST_F(FirmwareLine, StreamsWithoutAGapAtEachRatesFastestTimebase)
{
    const std::string stray(1, '\xff');
    const struct {
        int baud, divisor, channels;
        const char *freq;       // A0's sine; A2's is 0.77 of it
        std::string end;        // what the host sends to end it
        std::string reply;      // and gets after the notice
    } cases[] = {
        {115200, 128, 1, "67", "\n", ""},
        {250000, 64, 2, "137", "OSCI=\n", kOk},
        {500000, 32, 1, "271", stray, ""},
        {1000000, 16, 1, "503", "\n", ""},
        {1000000, 16, 2, "503", "TEST=\n", "REFERENCE "},
        {1000000, 16, 1, "503", "TRIG=128,0,250,0\nOSCI=\n", kOk},
        {2000000, 16, 1, "503", "OSCI=\n", kOk},
        {2000000, 16, 2, "503", "\n", ""},
        {2000000, 8, 1, "503", stray, ""},
        {2000000, 8, 2, "503", "\n", ""},
        // Commands of several bytes at the line's pace, which reach the
        // chip faster than one byte a sample.
        {2000000, 8, 1, "503", "OSCI=\n", kOk},
        {2000000, 8, 2, "503", "TEST=\n", "REFERENCE "},
        {2000000, 8, 1, "503", "TRIG=128,0,250,0\nOSCI=\n", kOk},
    };
    const std::string counts = testing::TempDir() + "osci-stream-conversions";
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " baud, DIV" << c.divisor << ", " << c.channels
                                        << " channel(s), ended by " << testing::PrintToString(c.end));
        const double freq = std::stod(c.freq), freq2 = 0.77 * freq;
        line.Close();
        opens = 0;
        Start({"--wave", "sine", "--freq", c.freq, "--amplitude", "2", "--offset", "2.5", "--wave2", "sine",
               "--freq2", std::to_string(freq2), "--conversions-file", counts});
        if (c.baud != 115200) {
            SwitchTo(c.baud);
            ASSERT_TRUE(Identifies());
        }
        const int rate = StreamRate(c.divisor);
        line.Send("DIV" + std::to_string(c.divisor) + "\nCHAN=" + std::to_string(c.channels) + "\nSTREAM=\n");
        const std::string on = StreamOn(c.divisor, rate, c.channels);
        ASSERT_EQ(line.Read(on.size(), kReplyMs), on) << Log();
        Stream st;
        const int blocks = static_cast<int>(1.2 * rate / OSCI_STREAM_SAMPLES);
        EXPECT_TRUE(ReadBlocks(line, &st, blocks)) << st.fault << Log();
        // A loaded machine may have let blocks pile up in the line while
        // this side was not reading; those were sent before the end was.
        const int queued = static_cast<int>(line.Waiting() / OSCI_STREAM_BLOCK_LEN) + 1;
        line.Send(c.end);
        EXPECT_TRUE(ReadBlocks(line, &st, 0)) << st.fault << Log();
        // Two blocks, those a loaded machine let pile up in the line before
        // the end was sent, and those of 10 ms that the end may take to
        // reach the chip (ten at DIV8).
        EXPECT_LE(st.blocks, blocks + queued + 2 + rate / OSCI_STREAM_SAMPLES / 100) << "the end came late";
        if (c.end == stray) {
            EXPECT_EQ(line.Read(1, 300), "") << "nothing at the fast rate after the notice";
            ASSERT_TRUE(line.SetBaud(115200));
            ASSERT_TRUE(Identifies("\n")) << "back at 115200";
        } else {
            EXPECT_EQ(line.Read(c.reply.size(), kReplyMs), c.reply);
            if (c.end == "TEST=\n")
                line.Read(proto::kRefReplyLen - c.reply.size(), kReplyMs);
        }
        // Conversion j is taken at the timer's flag j, OCF1B's (j even)
        // and OCF1A's in turn: j / 2 periods of P2 cycles, and for odd j
        // the first interval, P2 - 1 - P2 / 2, after conversion 0.
        const long p2 = std::lround(2.0 * kChipHz / rate);
        std::vector<int> y[2];
        std::vector<double> t[2];
        for (size_t j = 0; j < st.samples.size(); ++j) {
            const int input = c.channels == 2 ? static_cast<int>(j % 2) : 0;
            y[input].push_back(st.samples[j]);
            t[input].push_back(static_cast<double>(static_cast<long>(j / 2) * p2 + (j % 2) * (p2 - 1 - p2 / 2)) /
                               kChipHz);
        }
        // Counts of the floor of a reading: within 1 of the fit, and some
        // cycles of the start's place in the poll.
        EXPECT_LT(WorstFromSine(y[0], t[0], freq), 1.6) << "A0";
        if (c.channels == 2) {
            EXPECT_LT(WorstFromSine(y[1], t[1], freq2), 1.6) << "A2";
        }
        // Two starts of the firmware (power-on, the open's reset), one
        // conversion each.
        const long long expected = 2 + static_cast<long long>(st.samples.size()) + 1 + (c.end == "TEST=\n" ? 2 * OSCI_REF_FINE_READINGS : 0);
        EXPECT_EQ(ConversionsOnceThere(counts, expected), expected);
        const std::string f = Frame(true);
        ExpectHeader(f, true);
        EXPECT_EQ(Le16(f, OSCI_HDR_SEQ_POS), 0) << "a stream takes no frame's number";
        EXPECT_EQ(f[kTriggeredPos], c.channels == 2 ? OSCI_TAIL_TRIGGERED_TWO : OSCI_TAIL_TRIGGERED);
        EXPECT_EQ(static_cast<unsigned char>(f[OSCI_TAIL_DIVISOR_POS]), c.divisor);
        EXPECT_EQ(TailRate(f), rate);
    }
    std::remove(counts.c_str());
}

// A sine of `freq` fitted to samples y[i] taken at t[i] seconds by least
// squares (amplitude, phase and offset; the frequency known): the RMS and
// the largest distance of the samples from it, the share of samples more
// than 2 counts off, and its phase in degrees (of sin(2 pi f t + phase)).
struct SineFit {
    double rms = 0, worst = 0, off2 = 0, phase_deg = 0;
};

SineFit FitSine(const std::vector<int> &y, const std::vector<double> &t, double freq)
{
    double m[3][4] = {};
    for (size_t i = 0; i < y.size(); ++i) {
        const double f[3] = {std::sin(2 * M_PI * freq * t[i]), std::cos(2 * M_PI * freq * t[i]), 1};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += f[r] * f[c];
            m[r][3] += f[r] * y[i];
        }
    }
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < 3; ++r)
            if (r != k) {
                const double q = m[r][k] / m[k][k];
                for (int c = k; c < 4; ++c)
                    m[r][c] -= q * m[k][c];
            }
    }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    SineFit fit;
    double sum = 0;
    size_t off = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        const double d = y[i] - (a * std::sin(2 * M_PI * freq * t[i]) + b * std::cos(2 * M_PI * freq * t[i]) + c);
        sum += d * d;
        fit.worst = std::max(fit.worst, std::fabs(d));
        off += std::fabs(d) > 2 ? 1 : 0;
    }
    fit.rms = y.empty() ? 0 : std::sqrt(sum / y.size());
    fit.off2 = y.empty() ? 0 : static_cast<double>(off) / y.size();
    fit.phase_deg = std::atan2(b, a) * 180 / M_PI;
    return fit;
}

// The timer's moment of conversion j, in cycles from conversion 0: two
// conversions a period of p2 cycles, the first interval p2 - 1 - p2 / 2.
double ConversionCycle(long j, long p2)
{
    return static_cast<double>((j / 2) * p2 + (j % 2) * (p2 - 1 - p2 / 2));
}

// The fit of samples y, consecutive conversions of one input, every
// `step`-th from `first`, at the timer's moments; the frame or block does
// not say which of the period's two intervals came first, so the better of
// the two fits.
SineFit FitConversions(const std::vector<int> &y, long first, long step, long p2, double freq)
{
    SineFit best;
    for (long parity = 0; parity < 2; ++parity) {
        std::vector<double> t;
        for (size_t i = 0; i < y.size(); ++i)
            t.push_back((ConversionCycle(parity + first + step * static_cast<long>(i), p2) -
                         ConversionCycle(parity, p2)) / kChipHz);
        const SineFit f = FitSine(y, t, freq);
        if (parity == 0 || f.rms < best.rms)
            best = f;
    }
    return best;
}

// Each sample at its true time: a fast sine at DIV16 and at DIV128, in
// frames with the trigger index at 0 and at 400 and in a 3 s stream at
// 1,000,000 baud, lies on a sine at its known frequency fitted to the
// timer's moments: within 1.6 counts everywhere and 0.45 counts RMS (the
// floor of an 8-bit reading alone gives 0.29). A conversion whose start
// waits on the loop moves by some cycles, and 20 kHz at 2 V moves 0.8
// counts a cycle. Then two channels at 5 kHz: A2's samples lie on the same
// sine as A0's once put a2_delay_us (one conversion at the mean rate)
// later, within 0.3 degrees.
TEST_F(FirmwareLine, EverySampleLiesOnTheSineAtItsTime)
{
    const struct {
        int divisor;
        double freq;
    } cases[] = {{16, 20000}, {128, 2000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "DIV" << c.divisor << ", " << c.freq << " Hz");
        line.Close();
        opens = 0;
        Start({"--wave", "sine", "--freq", std::to_string(c.freq), "--amplitude", "2"});
        SwitchTo(1000000);
        ASSERT_TRUE(Identifies());
        const int rate = StreamRate(c.divisor);
        const long p2 = std::lround(2.0 * kChipHz / rate);
        line.Send("DIV" + std::to_string(c.divisor) + "\n");
        for (int index : {0, 400}) {
            line.Send("TRIG=128," + std::to_string(index) + ",250\n");
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(testing::Message() << "frame " << k << ", trigger index " << index);
                const std::string f = Frame(true);
                ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
                const SineFit fit = FitConversions(Samples(f), 0, 1, p2, c.freq);
                EXPECT_LT(fit.worst, 1.6);
                EXPECT_LT(fit.rms, 0.45);
                printf("[ figures  ] DIV%d %g Hz frame (index %d): RMS %.2f, worst %.2f, %.1f %% over 2\n",
                       c.divisor, c.freq, index, fit.rms, fit.worst, 100 * fit.off2);
            }
        }
        line.Send("STREAM=\n");
        const std::string on = StreamOn(c.divisor, rate, 1);
        ASSERT_EQ(line.Read(on.size(), kReplyMs), on) << Log();
        Stream st;
        EXPECT_TRUE(ReadBlocks(line, &st, static_cast<int>(3.0 * rate / OSCI_STREAM_SAMPLES))) << st.fault;
        line.Send("\n");
        EXPECT_TRUE(ReadBlocks(line, &st, 0)) << st.fault;
        const SineFit fit = FitConversions(st.samples, 0, 1, p2, c.freq);
        EXPECT_LT(fit.worst, 1.6) << "stream";
        EXPECT_LT(fit.rms, 0.45) << "stream";
        printf("[ figures  ] DIV%d %g Hz stream of %zu: RMS %.2f, worst %.2f, %.1f %% over 2\n", c.divisor,
               c.freq, st.samples.size(), fit.rms, fit.worst, 100 * fit.off2);
    }

    line.Close();
    opens = 0;
    Start({"--wave", "sine", "--freq", "5000", "--amplitude", "2", "--wave2", "sine", "--freq2", "5000",
           "--amplitude2", "2"});
    const int rate = StreamRate(16);
    const long p2 = std::lround(2.0 * kChipHz / rate);
    const double delay = 1.0 / rate;  // a2_delay_us
    line.Send("CHAN=2\nTRIG=128,200,250\n");
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "two channels, frame " << k);
        const std::string f = Frame(true);
        ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
        const std::vector<int> a0 = Channel(f, 0), a2 = Channel(f, 2);
        // A0's sample k at the period's start, A2's a2_delay_us later.
        std::vector<double> t0, t2;
        for (int i = 0; i < OSCI_CHANNEL_SAMPLES_TWO; ++i) {
            t0.push_back(i * p2 / kChipHz);
            t2.push_back(i * p2 / kChipHz + delay);
        }
        const SineFit f0 = FitSine(a0, t0, 5000), f2 = FitSine(a2, t2, 5000);
        double d = f2.phase_deg - f0.phase_deg;
        d -= 360 * std::round(d / 360);
        EXPECT_LT(std::fabs(d), 0.3);
        EXPECT_LT(f0.rms, 0.45);
        EXPECT_LT(f2.rms, 0.45);
        printf("[ figures  ] two channels at 5 kHz: A2 off its delay by %.3f degrees; RMS %.2f and %.2f\n", d,
               f0.rms, f2.rms);
    }
}

// The fast timebases, whose loops have the fewest cycles to spare: frames
// at DIV8 and DIV4 of A0 alone and of two channels (A2 the source too),
// triggered with the index at 0, at 400 and at the last sample, and one
// whose wait runs out, each input on a sine of its own frequency fitted
// at the timer's moments. A match the loop missed takes a conversion out
// of the frame (some 15 counts where the sine is steepest), and a swap of
// A0 and A2 puts each input on the other's sine.
TEST_F(FirmwareLine, FastFramesKeepEverySampleAtItsTime)
{
    const double f0 = 5000, f2 = 3300;
    Start({"--wave", "sine", "--freq", "5000", "--amplitude", "2", "--wave2", "sine", "--freq2", "3300",
           "--amplitude2", "2"});
    SwitchTo(1000000);
    ASSERT_TRUE(Identifies());
    const struct {
        const char *trig;   // the TRIG= fields; level 250 is never reached
        bool two;
    } cases[] = {
        {"128,0,250", false},   {"128,400,250", false}, {"128,799,250", false}, {"250,400,20", false},
        {"128,0,250", true},    {"128,200,250,2", true}, {"128,399,250,2", true}, {"128,399,250", true},
        {"250,200,20,2", true},
    };
    for (const int divisor : {8, 4}) {
        const long p2 = std::lround(2.0 * kChipHz / (divisor == 8 ? 124000 : 212000));
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "DIV" << divisor << " TRIG=" << c.trig << (c.two ? ", two channels" : ""));
            line.Send("DIV" + std::to_string(divisor) + "\nCHAN=" + (c.two ? "2" : "1") + "\nTRIG=" + c.trig + "\n");
            const std::string f = Frame(true);
            ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
            std::vector<SineFit> fits;
            if (c.two) {
                fits.push_back(FitConversions(Channel(f, 0), 0, 2, p2, f0));
                fits.push_back(FitConversions(Channel(f, 2), 1, 2, p2, f2));
            } else {
                fits.push_back(FitConversions(Samples(f), 0, 1, p2, f0));
            }
            for (const SineFit &fit : fits) {
                EXPECT_LT(fit.worst, 1.6);
                EXPECT_LT(fit.rms, 0.45);
            }
        }
    }
}

// Which timebases stream at each line rate: those whose blocks take at
// most 95 % of the line, from DIV8 up (at 2,000,000 baud); DIV4 never. A refusal
// names the divisor and the rate, samples nothing (the converter's count
// grows by the accepted streams alone) and leaves the device as it was.
TEST_F(FirmwareLine, StreamsWhereTheLineCarriesItAndRefusesElsewhere)
{
    const struct { int baud, least; } rates[] = {
        {115200, 128}, {250000, 64}, {500000, 32}, {1000000, 16}, {2000000, 8},
    };
    const std::string counts = testing::TempDir() + "osci-stream-refusals";
    Start({"--wave", "sine", "--freq", "500", "--conversions-file", counts});
    long long conversions = 2;  // the starts'
    for (const auto &r : rates) {
        if (r.baud != 115200) {
            SwitchTo(r.baud);
            ASSERT_TRUE(Identifies());
        }
        for (int divisor : {128, 64, 32, 16, 8, 4}) {
            SCOPED_TRACE(testing::Message() << r.baud << " baud, DIV" << divisor);
            line.Send("DIV" + std::to_string(divisor) + "\nSTREAM=\n");
            if (divisor < r.least) {
                const std::string no = OSCI_STREAM_REFUSED + std::to_string(divisor) + " " +
                                       std::to_string(r.baud) + "\r\n";
                EXPECT_EQ(line.Read(no.size() + 1, 300), no);
                continue;
            }
            const std::string on = StreamOn(divisor, StreamRate(divisor), 1);
            ASSERT_EQ(line.Read(on.size(), kReplyMs), on) << Log();
            line.Send("\n");
            Stream st;
            EXPECT_TRUE(ReadBlocks(line, &st, 0)) << st.fault << Log();
            EXPECT_GE(st.blocks, 1);
            conversions += static_cast<long long>(st.samples.size()) + 1;
        }
        ASSERT_TRUE(Identifies()) << "the line as it was";
        if (r.baud != 115200)
            SwitchTo(115200);
    }
    EXPECT_EQ(ConversionsOnceThere(counts, conversions), conversions);
    std::remove(counts.c_str());
}

// osci-avr itself: a chip that resets or crashes, and an image it cannot
// run, each end it with its error status and a line that says why.
TEST(OsciAvr, FaultsEndItWithTheirStatus)
{
    REQUIRE_FIRMWARE();
    const struct {
        const char *image;
        bool send;          // a byte from the host sets the fault off
        int status;
        const char *says;
    } cases[] = {
        {"fault-reset", true, 3, "the emulated chip was reset"},
        {"fault-crash", false, 3, "the emulated chip crashed"},
        {"/bin/sh", false, 1, "is not built for the AVR"},
        {"/nonexistent/osci.elf", false, 1, "cannot open /nonexistent/osci.elf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image);
        Child avr(AvrCommandFor(c.image, {"--log"}), {}, "", /*capture_stderr=*/true);
        if (c.send) {
            std::string path = StartSimulator(avr);
            ASSERT_EQ(path.compare(0, 9, "/dev/pts/"), 0) << avr.output();
            int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(fd, 0) << path;
            // The open's own reset is no fault; the byte after it is.
            ASSERT_TRUE(WaitForReset(avr, 1, kReplyMs)) << avr.output();
            EXPECT_EQ(write(fd, "x", 1), 1);
            EXPECT_EQ(avr.Wait(10000), c.status) << avr.output();
            close(fd);
        } else {
            EXPECT_EQ(avr.Wait(10000), c.status) << avr.output();
        }
        EXPECT_NE(avr.output().find(c.says), std::string::npos) << avr.output();
    }
}

} // namespace
