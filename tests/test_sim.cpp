// SPDX-License-Identifier: GPL-3.0-or-later
// The device simulator: its replies and signal in-process, and the real
// osci-sim program on a pseudo-terminal through the port layer.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "actions.h"
#include "child.h"
#include "device.h"
#include "host_reader.h"
#include "measure.h"
#include "port.h"
#include "protocol.h"
#include "screen_fixture.h"
#include "simulator.h"

using osci_sim::Exchange;
using osci_sim::Options;
using osci_sim::Reply;
using osci_sim::Wave;

namespace {


// Options as the command line gives them.
Options Parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "osci-sim");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    Options o;
    std::string error;
    EXPECT_EQ(osci_sim::ParseArgs(static_cast<int>(argv.size()), argv.data(), &o, &error), 0)
        << error;
    return o;
}

// The answered replies to `text`, in order.
std::vector<Reply> Send(osci_sim::Device &d, const std::string &text)
{
    std::vector<Reply> replies;
    for (const Exchange &e : d.Receive(text.data(), text.size()))
        if (e.answered)
            replies.push_back(e.reply);
    return replies;
}

std::string One(osci_sim::Device &d, const std::string &text)
{
    std::vector<Reply> r = Send(d, text);
    EXPECT_EQ(r.size(), 1u) << text;
    return r.empty() ? std::string() : r[0].bytes;
}

std::vector<int> Samples(const std::string &frame)
{
    std::vector<int> s;
    for (int i = 0; i < proto::kSamples; ++i)
        s.push_back(static_cast<unsigned char>(frame[proto::kSampleFirst + i]));
    return s;
}

// What fn prints on standard output. The checks stay outside the capture,
// where their failure messages can be seen.
template <typename Fn>
std::string Printed(Fn fn)
{
    StdoutCapture out;
    fn();
    return out.Take();
}

unsigned char At(const std::string &s, int pos) { return static_cast<unsigned char>(s[pos]); }

} // namespace

// ---- Replies -----------------------------------------------------------

TEST(Simulator, EachReplyHasItsLengthAndPositions)
{
    Options o;
    o.wave = Wave::kDc;
    o.offset_v = 1.65;  // 84 on the default reference of 168
    osci_sim::Device d(o);

    // The preamble's empty lines get nothing; the identification "OK\r\n".
    std::vector<Reply> r = Send(d, "\n\nOSCI=\n");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].bytes, "OK\r\n");

    std::string ref = One(d, "TEST=\n");
    ASSERT_EQ(ref.size(), static_cast<size_t>(proto::kRefReplyLen));
    for (int k = 0; k < proto::kRefCount; ++k)
        EXPECT_EQ(At(ref, proto::kRefFirst + k), 168);

    for (const char *cmd : {"GETUP=\n", "GETDOWN=\n"}) {
        SCOPED_TRACE(cmd);
        std::string f = One(d, cmd);
        ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
        EXPECT_EQ(f.substr(proto::kEndMarkPos, proto::kEndMarkLen), "FIN");
        for (int v : Samples(f))
            ASSERT_EQ(v, 84);
    }

    std::string vol = One(d, "VOL=\n");
    ASSERT_GE(vol.size(), static_cast<size_t>(proto::kVoltReplyLen));
    EXPECT_EQ(At(vol, proto::kVoltPos), 84);

    // Timebase, unknown, near-miss and overlong lines: silence.
    const std::string overlong = std::string(300, 'A') + "OSCI=\n";
    for (const std::string &quiet : {std::string("DIV16\n"), std::string("HELLO\n"),
                                     std::string("osci=\n"), std::string(" OSCI=\n"),
                                     std::string("GETUP\n"), overlong})
        EXPECT_TRUE(Send(d, quiet).empty()) << quiet;
}

TEST(Simulator, CommandsAreLinesHoweverTheBytesAreSplit)
{
    osci_sim::Device d{Options()};
    std::vector<Reply> got;
    const std::string text = "OSCI=\r\nTEST=\n";  // a terminal's CR is tolerated
    for (char c : text)
        for (const Reply &r : Send(d, std::string(1, c)))
            got.push_back(r);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, "OK\r\n");
    EXPECT_EQ(got[1].bytes.size(), static_cast<size_t>(proto::kRefReplyLen));
}

// Volts to counts: round(v * reference / 3.3), clamped to a byte. The
// voltmeter shows the DC level.
TEST(Simulator, LevelsAreCountsOnTheReferenceScale)
{
    const struct { int reference; double volts; int count; } cases[] = {
        {168, 3.3, 168}, {168, 1.65, 84}, {168, 0.0, 0},  {168, -1.0, 0},
        {168, 5.0, 255}, {168, 9.0, 255}, {200, 3.3, 200}, {0, 3.3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.reference << " " << c.volts);
        Options o;
        o.wave = Wave::kDc;
        o.reference = c.reference;
        o.offset_v = c.volts;
        osci_sim::Device d(o);
        EXPECT_EQ(At(One(d, "VOL=\n"), proto::kVoltPos), c.count);
        std::string ref = One(d, "TEST=\n");
        EXPECT_EQ(At(ref, proto::kRefFirst), c.reference);
        EXPECT_EQ(At(ref, proto::kRefFirst + 3), c.reference);
    }
}

// ---- Signal and trigger ------------------------------------------------

TEST(Simulator, FramesBeginAtACrossingOfTheTriggerLevel)
{
    const Wave waves[] = {Wave::kSine, Wave::kSquare, Wave::kTriangle, Wave::kSawtooth};
    for (Wave w : waves) {
        for (bool rising : {true, false}) {
            SCOPED_TRACE(testing::Message() << "wave " << static_cast<int>(w) << (rising ? " up" : " down"));
            Options o;
            o.wave = w;
            osci_sim::Device d(o);
            d.Advance(0.000317);  // start somewhere inside a period
            const int level = d.TriggerCount();
            std::vector<int> s = Samples(One(d, rising ? "GETUP=\n" : "GETDOWN=\n"));
            // A quarter period after the crossing, the signal is well on the
            // side it crossed to.
            const int quarter = static_cast<int>(d.SampleRate() / o.freq_hz / 4);
            ASSERT_GT(quarter, 2);
            double mean = 0;
            for (int i = 0; i < quarter; ++i)
                mean += s[i];
            mean /= quarter;
            if (rising) {
                EXPECT_GE(s[0], level);
                EXPECT_GT(mean, level + 10);
            } else {
                EXPECT_LE(s[0], level);
                EXPECT_LT(mean, level - 10);
            }
        }
    }
}

TEST(Simulator, NoiseTriggersAndDcRunsFree)
{
    Options noise;
    noise.wave = Wave::kNoise;
    osci_sim::Device n(noise);
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(Samples(One(n, "GETUP=\n"))[0], n.TriggerCount());
        EXPECT_LE(Samples(One(n, "GETDOWN=\n"))[0], n.TriggerCount());
    }
    // A level that never crosses still gives a frame, as an auto trigger.
    Options dc;
    dc.wave = Wave::kDc;
    osci_sim::Device d(dc);
    EXPECT_EQ(One(d, "GETUP=\n").size(), static_cast<size_t>(proto::kFrameLen));
}

// Each timebase samples at the rate its label names, so that the host's
// readout of a frame shows the frequency that was asked for: the signal's
// phase advances by freq / rate a sample, never rounded to whole samples.
TEST(Simulator, ReadoutShowsTheGivenFrequencyAtEveryTimebase)
{
    for (size_t i = 0; i < 6; ++i) {
        const int div = proto::kDivisors[i];
        const double rate = proto::kSampleRates[i];
        int measured = 0;
        for (double freq : {500.0, 1234.5, 3000.0, 7777.0}) {
            // A frame of three periods or more, of eight samples or more each.
            if (proto::kSamples * freq / rate < 3 || rate / freq < 8)
                continue;
            SCOPED_TRACE(testing::Message() << "DIV" << div << ", " << freq << " Hz");
            Options o;
            o.freq_hz = freq;
            osci_sim::Device d(o);
            EXPECT_TRUE(Send(d, "DIV" + std::to_string(div) + "\n").empty());
            EXPECT_EQ(d.SampleRate(), rate);
            for (const char *trigger : {"GETUP=\n", "GETDOWN=\n"}) {
                std::string f = One(d, trigger);
                ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
                Measurements m = Measure(reinterpret_cast<const uint8_t *>(&f[proto::kSampleFirst]),
                                         proto::kSamples, o.reference, rate);
                EXPECT_NEAR(m.frequency_hz, freq, freq * 0.005);
            }
            ++measured;
        }
        EXPECT_GT(measured, 0) << "DIV" << div;
    }
    // Another divisor, 0 or no number is not a timebase: the rate stays.
    Options o;
    osci_sim::Device d(o);
    Send(d, "DIV4\nDIV5\nDIV0\nDIVxx\nDIV\n");
    EXPECT_EQ(d.divisor(), 4);
    EXPECT_EQ(d.SampleRate(), 212000);
}

// ---- Options and fault scenarios ---------------------------------------

TEST(Simulator, FaultOptionsShapeTheReplies)
{
    {
        osci_sim::Device d(Parse({"--silent"}));
        EXPECT_TRUE(Send(d, "\n\nOSCI=\nTEST=\nGETUP=\nVOL=\nDIV4\n").empty());
        EXPECT_EQ(d.divisor(), 4);  // it still takes the timebase
    }
    {
        osci_sim::Device d(Parse({"--no-end-mark"}));
        std::string f = One(d, "GETUP=\n");
        ASSERT_EQ(f.size(), static_cast<size_t>(proto::kFrameLen));
        EXPECT_NE(f.substr(proto::kEndMarkPos, proto::kEndMarkLen), "FIN");
    }
    {
        osci_sim::Device d(Parse({"--flood", "50", "--frame-delay", "250"}));
        std::vector<Reply> r = Send(d, "OSCI=\nGETDOWN=\n");
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].bytes, "OK\r\n");
        EXPECT_EQ(r[0].delay_ms, 0);
        EXPECT_FALSE(r[0].frame);
        EXPECT_EQ(r[1].bytes.size(), static_cast<size_t>(proto::kFrameLen + 50));
        EXPECT_EQ(r[1].bytes.substr(proto::kEndMarkPos, proto::kEndMarkLen), "FIN");
        EXPECT_EQ(r[1].delay_ms, 250);
        EXPECT_TRUE(r[1].frame);
    }
    {
        osci_sim::Device d(Parse({"--ident-garbage"}));
        std::vector<Reply> r = Send(d, "OSCI=\n");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(r[0].endless);
        EXPECT_EQ(r[0].bytes.find('\n'), std::string::npos);
        EXPECT_EQ(d.Garbage(4096, false).find('\n'), std::string::npos);
        EXPECT_EQ(One(d, "TEST=\n").size(), static_cast<size_t>(proto::kRefReplyLen));
    }
    {
        osci_sim::Device d(Parse({"--random", "--seed", "7"}));
        std::vector<size_t> lengths;
        for (int i = 0; i < 20; ++i)
            for (const Reply &r : Send(d, "GETUP=\n")) {
                EXPECT_FALSE(r.frame);
                lengths.push_back(r.bytes.size());
            }
        ASSERT_GE(lengths.size(), 2u);
        EXPECT_NE(lengths.front(), lengths.back());
        for (size_t n : lengths)
            EXPECT_LE(n, 1100u);
    }
}

TEST(Simulator, CommandLineOptions)
{
    Options o = Parse({"--wave", "square", "--freq=250", "--amplitude", "1.5", "--offset", "2",
                       "--reference", "0", "--fast", "--exit-after", "3", "--link", "/tmp/x"});
    EXPECT_EQ(o.wave, Wave::kSquare);
    EXPECT_DOUBLE_EQ(o.freq_hz, 250);
    EXPECT_DOUBLE_EQ(o.amplitude_v, 1.5);
    EXPECT_DOUBLE_EQ(o.offset_v, 2);
    EXPECT_EQ(o.reference, 0);
    EXPECT_TRUE(o.fast);
    EXPECT_EQ(o.exit_after, 3);
    EXPECT_EQ(o.link, "/tmp/x");

    EXPECT_TRUE(Parse({"--scenario", "silence"}).silent);
    EXPECT_FALSE(Parse({"--scenario", "no-end-mark"}).end_mark);
    EXPECT_TRUE(Parse({"--scenario", "garbage"}).ident_garbage);
    EXPECT_TRUE(Parse({"--scenario", "random"}).random);
    EXPECT_GT(Parse({"--scenario", "flood"}).flood, 210);  // past the host's 1030-byte buffer
    EXPECT_EQ(Parse({"--scenario", "vanish"}).exit_after, 1);

    // Negative levels are volts too; the seed takes its whole range.
    EXPECT_DOUBLE_EQ(Parse({"--offset", "-0.5"}).offset_v, -0.5);
    EXPECT_EQ(Parse({"--seed=4294967295"}).seed, 4294967295u);

    // Each refusal says what the option needs and what it got; numbers are
    // plain decimal, as in osci-capture.
    const struct {
        std::vector<std::string> args;
        const char *error;
    } bad[] = {
        {{"--wave", "saw"},
         "--wave needs sine, square, triangle, sawtooth, noise or dc, not 'saw'"},
        {{"--freq"}, "--freq needs a frequency in Hz above 0"},
        {{"--freq", "0"}, "--freq needs a frequency in Hz above 0, not '0'"},
        {{"--freq", "1e3"}, "--freq needs a frequency in Hz above 0, not '1e3'"},
        {{"--offset", "+1"}, "--offset needs volts, not '+1'"},
        {{"--amplitude=-1"}, "--amplitude needs volts, 0 or more, not '-1'"},
        {{"--reference", "256"}, "--reference needs a count from 0 to 255, not '256'"},
        {{"--flood", "-1"}, "--flood needs a byte count from 0 to 1048576, not '-1'"},
        {{"--seed", "0x10"}, "--seed needs a whole number from 0 to 4294967295, not '0x10'"},
        {{"--seed", "4294967296"},
         "--seed needs a whole number from 0 to 4294967295, not '4294967296'"},
        {{"--exit-after", "x"}, "--exit-after needs a frame count from 1 to 1073741824, not 'x'"},
        {{"--scenario", "nope"},
         "--scenario needs silence, no-end-mark, garbage, random, flood or vanish, not 'nope'"},
        {{"--link="}, "--link needs a path"},
        {{"--fast=1"}, "--fast takes no value, not '1'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"extra"}, "unexpected argument 'extra'"},
    };
    for (const auto &c : bad) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "osci-sim");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        Options ignored;
        std::string error;
        EXPECT_EQ(osci_sim::ParseArgs(static_cast<int>(argv.size()), argv.data(), &ignored, &error), 1)
            << args[1];
        EXPECT_EQ(error, c.error);
    }
    char prog[] = "osci-sim", help[] = "--help";
    char *argv[] = {prog, help};
    Options ignored;
    std::string error;
    EXPECT_EQ(osci_sim::ParseArgs(2, argv, &ignored, &error), 2);
    EXPECT_NE(osci_sim::Usage().find("--exit-after"), std::string::npos);
}

// ---- The program -------------------------------------------------------

namespace {

class SimProgram : public RealPortTest {};

} // namespace

TEST_F(SimProgram, KeepsServingWhileTheHostReopensThePort)
{
    const std::string link = "/tmp/osci-sim-test-" + std::to_string(getpid());
    Child sim({OSCI_SIM_BIN, "--fast", "--link", link}, {}, "", /*capture_stderr=*/true);
    const std::string path = StartSimulator(sim);
    ASSERT_EQ(path.compare(0, 9, "/dev/pts/"), 0) << path;
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path, target);

    // The search opens, asks and closes; start-up reopens; both by path or
    // by the link.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TheDevice().MODEMDEVICE = round == 1 ? link.c_str() : path.c_str();
        int opened = -1;
        std::string ok, frame;
        SerialBackend::OpenError why = SerialBackend::kOpenOk;
        void *second = nullptr;
        std::string printed = Printed([&] {
            opened = IniRs232();
            PrintSerial("\n\n");
            PrintSerial("OSCI=\n");
            ok = ReadHost(4, 3000);
            PrintSerial("GETUP=\n");
            frame = ReadHost(proto::kFrameLen, 3000);
            // Held while open, even against root.
            second = PosixSerialBackend().Open(path.c_str(), &why);
            CloseRs232();
        });
        EXPECT_EQ(printed, "YES-- " + std::string(TheDevice().MODEMDEVICE) + " \n");
        ASSERT_EQ(opened, 0);
        EXPECT_EQ(ok, "OK\r\n");
        ASSERT_EQ(frame.size(), static_cast<size_t>(proto::kFrameLen));
        EXPECT_EQ(frame.substr(proto::kEndMarkPos, proto::kEndMarkLen), "FIN");
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(why, SerialBackend::kBusy);
    }
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(5000), 0);
    struct stat st;
    EXPECT_NE(lstat(link.c_str(), &st), 0);  // the link goes with it
}

// At the line's pace (bytes 87 us apart, a frame in about 71 ms) the reads
// keep up; then the device vanishes, and the port says so without hanging.
TEST_F(SimProgram, PacedFrameThenVanishedDevice)
{
    Child sim({OSCI_SIM_BIN, "--exit-after", "1", "--wave", "triangle"}, {}, "",
              /*capture_stderr=*/true);
    const std::string path = StartSimulator(sim);
    ASSERT_FALSE(path.empty());
    TheDevice().MODEMDEVICE = path.c_str();
    int opened = -1, status = -1, r = 0;
    std::string frame;
    std::string printed = Printed([&] {
        opened = IniRs232();
        PrintSerial("GETUP=\n");
        frame = ReadHost(proto::kFrameLen, 3000);
        status = sim.Wait(5000);
        auto t0 = Clock::now();
        while ((r = ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1)) == -2 && MsSince(t0) < 3000) {
        }
        CloseRs232();
    });

    ASSERT_EQ(opened, 0);
    ASSERT_EQ(frame.size(), static_cast<size_t>(proto::kFrameLen));
    EXPECT_EQ(frame.substr(proto::kEndMarkPos, proto::kEndMarkLen), "FIN");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(r, -1);
    // A vanished device is a loss, reported by the link, not a read error.
    EXPECT_EQ(printed.find("Error leyendo"), std::string::npos) << printed;
}
