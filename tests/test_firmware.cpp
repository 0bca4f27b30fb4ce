// The device's firmware on the emulated chip (osci-avr), from a client on
// its pseudo-terminal through the port layer, in real time: sampling rates,
// trigger, voltmeter and reference scale, and lines that are not commands.
// Rates and levels are read off the samples, whose time base is the chip's
// own clock, so a loaded machine makes the replies slower but not different.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "avr_board.h"
#include "child.h"
#include "host_reader.h"
#include "port.h"
#include "protocol.h"

namespace {

// Generous: the emulator runs slower than real time on a busy machine, and
// more so built with AddressSanitizer.
constexpr int kReplyMs = 10000;
// The firmware's trigger level, mid-scale: 2.5 V.
constexpr int kLevel = 128;
// Byte 813 of a frame: 'T' when it starts at a crossing, 'N' when it was
// taken untriggered after the trigger's time-out.
constexpr int kTriggeredPos = 813;

std::vector<int> Samples(const std::string &frame)
{
    std::vector<int> s;
    for (int i = 0; i < proto::kSamples; ++i)
        s.push_back(static_cast<unsigned char>(frame[proto::kSampleFirst + i]));
    return s;
}

// Where the samples pass the level, either way, by linear interpolation
// between the samples on both sides of it.
std::vector<double> Crossings(const std::vector<int> &s)
{
    std::vector<double> at;
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i - 1] < kLevel) != (s[i] < kLevel))
            at.push_back(static_cast<double>(i - 1) +
                         static_cast<double>(kLevel - s[i - 1]) / (s[i] - s[i - 1]));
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

class Firmware : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_FIRMWARE();
        SetSerialBackend(nullptr);
        CloseRs232();
        MiBAUDIOS = 115200;
    }
    void TearDown() override
    {
        CloseRs232();
        MODEMDEVICE = nullptr;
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
        MODEMDEVICE = path.c_str();
        ASSERT_EQ(IniRs232(), 0);
    }
    // Any bytes, NUL included, in pieces well within the line's buffers.
    void Send(const std::string &bytes)
    {
        for (size_t i = 0; i < bytes.size(); i += 256) {
            const size_t n = std::min<size_t>(256, bytes.size() - i);
            WriteSerie(hSerial, bytes.data() + i, static_cast<int>(n));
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
        if (f.size() == static_cast<size_t>(proto::kFrameLen)) {
            EXPECT_EQ(f.substr(proto::kEndMarkPos, proto::kEndMarkLen), proto::kEndMark);
        }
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
    const struct { const char *volts; int count; } ref[] = {{"3.3", 168}, {"2.0", 102}};
    for (const auto &c : ref) {
        SCOPED_TRACE(c.volts);
        Start({"--reference-volts", c.volts});
        std::string r = Ask(proto::kReference, proto::kRefReplyLen);
        ASSERT_EQ(r.size(), static_cast<size_t>(proto::kRefReplyLen));
        for (int k = 0; k < proto::kRefCount; ++k)
            EXPECT_NEAR(static_cast<unsigned char>(r[proto::kRefFirst + k]), c.count, 1);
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
    };
    for (const std::string &g : garbage) {
        SCOPED_TRACE(g.size());
        Send(g);
        EXPECT_EQ(Ask("OSCI=\n", 4), "OK\r\n");
        EXPECT_EQ(ReadHost(1, 100), "") << "nothing but the one reply";
    }
    // A line as a terminal sends it, and a full frame after all that.
    EXPECT_EQ(Ask("OSCI=\r\n", 4), "OK\r\n");
    Frame(proto::kTriggerUp);
}

// Commands that arrive while a frame is taken and sent wait their turn.
TEST_F(Firmware, CommandsSentTogetherAreAnsweredInTurn)
{
    Start({"--wave", "dc", "--offset", "3.0"});  // 153; frames after the time-out
    std::string all = Ask("GETUP=\nVOL=\nDIV4\nOSCI=\nTEST=\n",
                          proto::kFrameLen + proto::kVoltReplyLen + 4 + proto::kRefReplyLen);
    ASSERT_EQ(all.size(),
              static_cast<size_t>(proto::kFrameLen + proto::kVoltReplyLen + 4 + proto::kRefReplyLen));
    EXPECT_EQ(all.substr(proto::kEndMarkPos, proto::kEndMarkLen), proto::kEndMark);
    EXPECT_EQ(static_cast<unsigned char>(all[proto::kFrameLen + proto::kVoltPos]), 153);
    EXPECT_EQ(all.substr(proto::kFrameLen + proto::kVoltReplyLen, 4), "OK\r\n");
    const size_t ref = proto::kFrameLen + proto::kVoltReplyLen + 4;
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
        const char *reply;      // what that gets
    } cases[] = {
        {"", "OSCI=\n", "OK\r\n"},
        {"X", "OSCI=\n", ""},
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
        std::string kept = ReadHost(24 * 4, 2000);
        EXPECT_LT(kept.size(), 24u * 4) << "the burst did not overflow the ring";
        EXPECT_EQ(kept.size() % 4, 0u);
        EXPECT_EQ(CountOf(kept, "OK\r\n") * 4, static_cast<int>(kept.size())) << kept;
        Send(c.next);
        EXPECT_EQ(ReadHost(4, *c.reply ? kReplyMs : 1000), c.reply);
        EXPECT_EQ(Ask("OSCI=\n", 4), "OK\r\n") << "and the line after that";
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
        avr.reset(new Child({prefix + "/bin/osci-avr"}, {}, "", /*capture_stderr=*/true));
        path = StartSimulator(*avr);
        ASSERT_EQ(path.compare(0, 9, "/dev/pts/"), 0) << avr->output();
        MODEMDEVICE = path.c_str();
        ASSERT_EQ(IniRs232(), 0);
        EXPECT_EQ(Ask("OSCI=\n", 4), "OK\r\n");
        avr->Drain(100);
        EXPECT_NE(avr->output().find("osci-avr: " + image + " on " + path), std::string::npos)
            << avr->output();
    } else {
        ADD_FAILURE() << "no " << image << " after the install";
    }
    RunCommand("rm -rf '" + prefix + "'");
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
        Child avr(AvrCommandFor(c.image, {}), {}, "", /*capture_stderr=*/true);
        if (c.send) {
            std::string path = StartSimulator(avr);
            ASSERT_EQ(path.compare(0, 9, "/dev/pts/"), 0) << avr.output();
            int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(fd, 0) << path;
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
