// SPDX-License-Identifier: GPL-3.0-or-later
// Device discovery and the reference test against a scripted fake port with
// a virtual clock, so the seconds of waiting cost nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition.h"
#include "actions.h"
#include "child.h"
#include "device.h"
#include "discovery.h"
#include "log.h"
#include "fake_port.h"
#include "objetos.h"
#include "offers.h"
#include "port.h"
#include "process.h"
#include "protocol_wire.h"
#include "screen_fixture.h"

namespace {

class Discovery : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        if (Bdevice == nullptr)
            Bdevice = new TextoE(570, 344, 205, 24, "device");
    }
    void TearDown() override { unsetenv("OSCI_PORTS"); }

    // A device that answers the identification command with `reply`.
    static void Answers(FakePort::Device &d, const std::string &reply, long delay = 0)
    {
        d.on_line = [reply, delay](FakePort &p, FakePort::Device &dev, const std::string &l) {
            if (l == "OSCI=")
                p.Feed(dev, reply, delay);
        };
    }

    FakePort port;
};

TEST_F(Discovery, FindsDeviceBehindMissingAndSilentPorts)
{
    setenv("OSCI_PORTS", "gone:quiet:scope", 1);
    port.Add("gone").exists = false;
    port.Add("quiet");
    Answers(port.Add("scope"), "OK\r\n");
    LoadCandidatePorts();

    StdoutCapture out;
    int found = SearchPort("OSCI=");
    std::string text = out.Take();

    EXPECT_EQ(2, found);
    EXPECT_STREQ("scope", TheDevice().MODEMDEVICE);
    EXPECT_EQ(nullptr, TheDevice().hSerial) << "the port is closed again for start-up to reopen";
    EXPECT_EQ("Search serial\n"
              "Test Port gone\n"
              "No such port gone\n"
              "Test Port quiet\n"
              "YES-- quiet \n"
              "->busqueda>quiet   OSCI=\n"
              "Test Port scope\n"
              "YES-- scope \n"
              "->busqueda>scope   OSCI=\n"
              "OSCI= found at scope\n",
              text);
    EXPECT_STREQ("scope", Bdevice->text);
    // Each opened port got the two empty lines and then the command.
    EXPECT_EQ("\n\nOSCI=\n", port.Dev("quiet").written);
    EXPECT_EQ("\n\nOSCI=\n", port.Dev("scope").written);
    EXPECT_EQ(115200u, port.Dev("scope").opened_baud);
}

TEST_F(Discovery, AnswerReadOnFirstPollAfter1700ms)
{
    setenv("OSCI_PORTS", "scope", 1);
    Answers(port.Add("scope"), "OK\n");
    LoadCandidatePorts();
    long t0 = port.now();
    StdoutCapture out;
    ASSERT_EQ(0, SearchPort("OSCI="));
    long spent = port.now() - t0;
    EXPECT_GE(spent, 1700);
    EXPECT_LE(spent, 1710); // plus a read timeout or two
}

TEST_F(Discovery, SilentPortCostsTwentyPolls)
{
    setenv("OSCI_PORTS", "quiet", 1);
    port.Add("quiet");
    LoadCandidatePorts();
    long t0 = port.now();
    StdoutCapture out;
    EXPECT_EQ(-1, SearchPort("OSCI="));
    std::string text = out.Take();
    EXPECT_NE(std::string::npos, text.find("OSCI no found \n"));
    long spent = port.now() - t0;
    EXPECT_GE(spent, 3600);
    EXPECT_LE(spent, 3600 + 20 * 3 + 10);
    EXPECT_STREQ("quiet", TheDevice().MODEMDEVICE) << "points at the last name tried";
}

struct IdentCase {
    std::string reply;
    bool found;
};
void PrintTo(const IdentCase &c, std::ostream *os)
{
    *os << ::testing::PrintToString(c.reply) << (c.found ? " found" : " not found");
}

class IdentReply : public Discovery, public ::testing::WithParamInterface<IdentCase> {};

TEST_P(IdentReply, ExactCaseSensitiveOk)
{
    setenv("OSCI_PORTS", "scope", 1);
    Answers(port.Add("scope"), GetParam().reply);
    LoadCandidatePorts();
    StdoutCapture out;
    EXPECT_EQ(GetParam().found ? 0 : -1, SearchPort("OSCI="));
}

INSTANTIATE_TEST_SUITE_P(Lines, IdentReply,
                         ::testing::Values(IdentCase{"OK\r\n", true}, IdentCase{"OK\n", true},
                                           IdentCase{"OKAY osci v4\r\n", true},
                                           IdentCase{"booting\r\nOK\r\n", true},
                                           IdentCase{"ok\r\n", false}, IdentCase{" OK\r\n", false},
                                           IdentCase{"O\nK\n", false},
                                           IdentCase{"OK", false} /* no line feed */,
                                           // A board that resets when its port
                                           // opens may send a stray byte first.
                                           IdentCase{std::string("\0OK\r\n", 5), true},
                                           IdentCase{"\xFFOK\r\n", true},
                                           IdentCase{"\rOK\r\n", true},
                                           IdentCase{std::string("\xFF\0\rOK\n", 6), true},
                                           IdentCase{"\xFF ok\n", false},
                                           IdentCase{"\xFF OK\n", false},
                                           IdentCase{"\xFFO\xFFK\n", false}));

TEST_F(Discovery, LineSpreadOverPollsIsAssembled)
{
    setenv("OSCI_PORTS", "scope", 1);
    FakePort::Device &d = port.Add("scope");
    d.on_line = [](FakePort &p, FakePort::Device &dev, const std::string &l) {
        if (l == "OSCI=") {
            p.Feed(dev, "O", 150);
            p.Feed(dev, "K\r\n", 450);
        }
    };
    LoadCandidatePorts();
    StdoutCapture out;
    EXPECT_EQ(0, SearchPort("OSCI="));
}

TEST_F(Discovery, OverlongLineStaysInsideBuffer)
{
    setenv("OSCI_PORTS", "scope", 1);
    FakePort::Device &d = port.Add("scope");
    d.on_line = [](FakePort &p, FakePort::Device &dev, const std::string &l) {
        if (l == "OSCI=")
            p.Feed(dev, std::string(5000, 'Z') + "\nOK\n");
    };
    LoadCandidatePorts();
    StdoutCapture out;
    EXPECT_EQ(0, SearchPort("OSCI="));
    // The long line went through VARI cut to 99 characters; the identifying
    // line that followed it was still found.
    EXPECT_STREQ("OK", TheDevice().VARI);
}

TEST_F(Discovery, EndlessStreamDoesNotHoldTheSearch)
{
    setenv("OSCI_PORTS", "chatty", 1);
    FakePort::Device &d = port.Add("chatty");
    d.on_line = [](FakePort &p, FakePort::Device &dev, const std::string &l) {
        if (l == "OSCI=")
            p.Feed(dev, std::string(1000000, 'G'));
    };
    LoadCandidatePorts();
    StdoutCapture out;
    EXPECT_EQ(-1, SearchPort("OSCI="));
    EXPECT_GT(d.incoming.size(), 0u) << "the search gave up on the stream";
}

// Bytes `text` repeated, one every `every_ms` from `from_ms` on, `count`
// bytes in all: a device that streams at a slow rate.
void FeedSlowly(FakePort &p, FakePort::Device &d, const std::string &text, long from_ms,
                int every_ms, int count)
{
    for (int k = 0; k < count; ++k)
        p.Feed(d, std::string(1, text[k % text.size()]), from_ms + static_cast<long>(k) * every_ms);
}

// A candidate that streams costs no more than a silent one (3.6 s and its
// last read), at any rate, and an answer inside the stream is still found.
TEST_F(Discovery, StreamingCandidateCostsNoMoreThanASilentOne)
{
    const struct {
        const char *what;
        std::string text;
        int every_ms; // 0: all at once, as fast as the line goes
        int count;
        bool found;
    } cases[] = {
        {"line rate", "G", 0, 1000000, false},
        {"a byte every 2 ms", "G", 2, 100000, false},
        {"lines, a byte every 2 ms", "noise 12.5\r\n", 2, 100000, false},
        {"the answer after 1 s of stream", std::string(500, 'G') + "\nOK\r\n", 2, 600, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setenv("OSCI_PORTS", "chatty", 1);
        FakePort::Device &d = port.Add("chatty");
        d.incoming.clear();
        d.on_line = [&c](FakePort &p, FakePort::Device &dev, const std::string &l) {
            if (l != "OSCI=")
                return;
            if (c.every_ms == 0)
                p.Feed(dev, std::string(static_cast<size_t>(c.count), c.text[0]));
            else
                FeedSlowly(p, dev, c.text, 0, c.every_ms, c.count);
        };
        LoadCandidatePorts();
        long t0 = port.now();
        StdoutCapture out;
        int found = SearchPort("OSCI=");
        out.Take();
        EXPECT_EQ(c.found ? 0 : -1, found);
        EXPECT_LE(port.now() - t0, 1500 + 100 + 2000 + 100 + 10);
        EXPECT_EQ(nullptr, TheDevice().hSerial);
    }
}

// A host that stalls (a loaded machine) may come to its next poll after the
// listening has ended; a reply that has arrived meanwhile is still read
// whole, while a stream is still cut there.
TEST_F(Discovery, ReplyWaitingWhenAStalledHostPollsLateIsRead)
{
    const struct {
        const char *what;
        std::string reply;
        bool found;
    } cases[] = {
        {"OK waiting", "OK\r\n", true},
        {"OK behind a stray byte", std::string("\xff") + "OK\r\n", true},
        {"a stream without a line", std::string(5000, 'G'), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setenv("OSCI_PORTS", "late", 1);
        FakePort::Device &d = port.Add("late");
        d.incoming.clear();
        Answers(d, c.reply, 1000);
        // At the first poll the host stalls for 3 s: the reply arrives
        // during the stall and the listening ends with it.
        const long first_poll = port.now() + 1500 + 100 + 100;
        port.on_delay = [first_poll](FakePort &p) {
            if (p.now() < first_poll)
                return;
            p.on_delay = nullptr;
            p.Delay(3000);
        };
        LoadCandidatePorts();
        StdoutCapture out;
        EXPECT_EQ(c.found ? 0 : -1, SearchPort("OSCI="));
        out.Take();
        port.on_delay = nullptr;
        EXPECT_EQ(nullptr, TheDevice().hSerial);
    }
}

enum class QuitBy { kSignal, kWindowClose, kEscape };

// Makes the quit come at virtual time `at`: a quit request as SIGTERM and
// SIGINT give it, or a window close or the Escape key in SDL's event queue
// behind a click and another key.
void QuitAt(FakePort &port, long at, QuitBy by)
{
    port.on_delay = [at, by](FakePort &p) {
        if (p.now() < at)
            return;
        p.on_delay = nullptr;
        if (by == QuitBy::kSignal) {
            RequestQuit();
            return;
        }
        SDL_Event ev = {};
        ev.type = SDL_MOUSEBUTTONDOWN;
        SDL_PushEvent(&ev);
        ev = {};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.sym = SDLK_r;
        SDL_PushEvent(&ev);
        if (by == QuitBy::kEscape) {
            ev.key.keysym.sym = SDLK_ESCAPE;
        } else {
            ev = {};
            ev.type = SDL_QUIT;
        }
        SDL_PushEvent(&ev);
    };
}

// A quit ends the search within about 100 ms wherever it comes, with the
// events left queued for the main loop: the click before the close stays, in
// its place, and nothing is added.
TEST_F(Discovery, QuitStopsTheSearchAtOnce)
{
    // The first silent candidate takes 3660 ms; the second settles for
    // 1500 ms after that and then polls.
    const struct {
        const char *what;
        long at;
        QuitBy by;
    } cases[] = {
        {"signal while settling", 3660 + 700, QuitBy::kSignal},
        {"signal while polling", 3660 + 2834, QuitBy::kSignal},
        {"window close while settling", 3660 + 300, QuitBy::kWindowClose},
        {"window close while polling", 3660 + 1950, QuitBy::kWindowClose},
        {"Escape while settling", 3660 + 450, QuitBy::kEscape},
        {"Escape while polling", 3660 + 2120, QuitBy::kEscape},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setenv("OSCI_PORTS", "quiet1:quiet2:quiet3", 1);
        port.Add("quiet1");
        port.Add("quiet2");
        port.Add("quiet3");
        port.names_opened.clear();
        LoadCandidatePorts();
        long t0 = port.now();
        QuitAt(port, t0 + c.at, c.by);
        StdoutCapture out;
        int found = SearchPort("OSCI=");
        std::string text = out.Take();
        EXPECT_EQ(-1, found);
        EXPECT_LE(port.now() - (t0 + c.at), 100);
        EXPECT_EQ((std::vector<std::string>{"quiet1", "quiet2"}), port.names_opened);
        EXPECT_NE(std::string::npos, text.find("Search stopped: the program is ending\n")) << text;
        EXPECT_EQ(std::string::npos, text.find("OSCI no found")) << text;
        EXPECT_EQ(nullptr, TheDevice().hSerial);
        // The user's events, in order. Activation and expose events are the
        // SDL layer's own notes on the window (the compatibility layer over
        // SDL 2 queues focus changes of its window) and may come in any number.
        std::vector<int> user;
        SDL_Event ev;
        while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0)
            if (ev.type != SDL_ACTIVEEVENT && ev.type != SDL_VIDEOEXPOSE)
                user.push_back(ev.type);
        if (c.by == QuitBy::kWindowClose)
            EXPECT_EQ((std::vector<int>{SDL_MOUSEBUTTONDOWN, SDL_KEYDOWN, SDL_QUIT}), user);
        else if (c.by == QuitBy::kEscape)
            EXPECT_EQ((std::vector<int>{SDL_MOUSEBUTTONDOWN, SDL_KEYDOWN, SDL_KEYDOWN}), user);
        else
            EXPECT_EQ(std::vector<int>{}, user);
        ClearQuitRequest();
    }
}

// A name the user gave that no device has is said once, as a line for the
// user (the window shows it too); the platform's own list, most of whose
// names a machine lacks, stays quiet. Other candidates are searched as ever.
TEST_F(Discovery, MissingPortTheUserNamedIsSaidOnce)
{
    static std::vector<std::pair<LogLevel, std::string>> heard;
    heard.clear();
    SetLogMessageListener([](LogLevel level, const char *line) { heard.emplace_back(level, line); });
    port.Add("quiet");
    const struct {
        const char *what;
        const char *env; // null: the platform's names (fake0..2, none there)
        std::vector<std::string> cli;
        std::string said;
        const char *remembered = "";  // the port that answered last time
    } cases[] = {
        {"OSCI_PORTS", "/dev/ttyNOPE:quiet", {}, "No such port /dev/ttyNOPE\n"},
        {"--port", "quiet", {"/dev/ttyNOPE", "quiet"}, "No such port /dev/ttyNOPE\n"},
        {"platform list", nullptr, {}, ""},
        // A board unplugged since the last run is not the user's mistake.
        {"remembered, gone since", "quiet", {}, "", "/dev/ttyGONE"},
        {"remembered and named", "/dev/ttyNOPE:quiet", {}, "No such port /dev/ttyNOPE\n", "/dev/ttyNOPE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        if (c.env != nullptr)
            setenv("OSCI_PORTS", c.env, 1);
        else
            unsetenv("OSCI_PORTS");
        SetCommandLinePorts(c.cli);
        SetRememberedPort(c.remembered);
        LoadCandidatePorts();
        StdoutCapture out;
        EXPECT_EQ(-1, SearchPort("OSCI="));
        std::string text = out.Take();
        SetCommandLinePorts({});
        SetRememberedPort("");
        EXPECT_EQ(c.said.empty() ? 0 : 1, CountOf(text, "No such port")) << text;
        if (c.said.empty())
            continue;
        // Between the lines of its own try and the next port's.
        EXPECT_NE(std::string::npos, text.find("Test Port /dev/ttyNOPE\n" + c.said + "Test Port quiet\n"))
            << text;
        ASSERT_EQ(1u, heard.size());
        EXPECT_EQ(LogLevel::Error, heard[0].first);
        EXPECT_EQ("No such port /dev/ttyNOPE", heard[0].second);
        EXPECT_EQ(SerialBackend::kNoSuchPort, SearchRefusal(0));
    }
    SetLogMessageListener(nullptr);
}

TEST_F(Discovery, LongLineCutTo99InVari)
{
    setenv("OSCI_PORTS", "scope", 1);
    Answers(port.Add("scope"), "OK" + std::string(200, 'x') + "\n");
    LoadCandidatePorts();
    StdoutCapture out;
    EXPECT_EQ(0, SearchPort("OSCI="));
    EXPECT_EQ(99u, strlen(TheDevice().VARI));
}

TEST(CandidatePorts, OsciPortsReplacesNamesAndSkipsEmptyItems)
{
    FakePort port;
    setenv("OSCI_PORTS", "::/dev/a::/dev/b:", 1);
    LoadCandidatePorts();
    EXPECT_STREQ("/dev/a", TheDevice().myport[0]);
    EXPECT_STREQ("/dev/b", TheDevice().myport[1]);
    for (int i = 2; i < 16; ++i)
        EXPECT_EQ(nullptr, TheDevice().myport[i]);

    std::string many;
    for (int i = 0; i < 14; ++i)
        many += "/dev/p" + std::to_string(i) + ":";
    setenv("OSCI_PORTS", many.c_str(), 1);
    StdoutCapture out;
    LoadCandidatePorts();
    std::string text = out.Take();
    EXPECT_STREQ("/dev/p11", TheDevice().myport[11]);
    EXPECT_EQ(nullptr, TheDevice().myport[12]);
    EXPECT_NE(std::string::npos, text.find("only the first 12")) << text;
    unsetenv("OSCI_PORTS");
}

TEST(CandidatePorts, DefaultsComeFromThePlatform)
{
    unsetenv("OSCI_PORTS");
    SetSerialBackend(nullptr);
    LoadCandidatePorts();
    const char *expected[12] = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3",
                                "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3",
                                "/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3"};
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(expected[i], TheDevice().myport[i]) << i;
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(nullptr, TheDevice().myport[i]);
}

// ---- Reference test ----------------------------------------------------

class ReferenceTest : public Discovery {
protected:
    void SetUp() override
    {
        Discovery::SetUp();
        dev = &port.Add("scope");
        TheDevice().MODEMDEVICE = "scope";
        ASSERT_EQ(0, IniRs232());
    }
    void TearDown() override
    {
        CloseRs232();
        Discovery::TearDown();
    }
    void RepliesWith(const std::string &reply)
    {
        dev->on_line = [reply](FakePort &p, FakePort::Device &d, const std::string &l) {
            if (l == "TEST=")
                p.Feed(d, reply);
        };
    }
    FakePort::Device *dev = nullptr;
};

TEST_F(ReferenceTest, AveragesPositions10To13)
{
    RepliesWith(MakeReferenceReply(100, 101, 102, 104));
    long t0 = port.now();
    StdoutCapture out;
    EXPECT_EQ(101, test3v3());
    EXPECT_EQ("Test 3V3Test 3v3=101\n", out.Take());
    EXPECT_EQ("TEST=\n", dev->written);
    EXPECT_EQ(30, TheDevice().ContadorI);
    EXPECT_LE(port.now() - t0, 2200 + 40) << "all 30 bytes in by the first poll";
}

TEST_F(ReferenceTest, FullScaleReadings)
{
    RepliesWith(MakeReferenceReply(255, 255, 255, 255));
    StdoutCapture out;
    EXPECT_EQ(255, test3v3());
}

TEST_F(ReferenceTest, ReplyEndingBeforePosition13ScalesByTheNominalCount)
{
    // Old bytes at 12 and 13 must not pass for readings, whether the reply
    // is short or comes after the last poll.
    const struct { const char *what; std::string reply; long delay; int got; } cases[] = {
        {"short", MakeReferenceReply(100, 104, 7, 7).substr(0, 12), 0, 12},
        {"late", MakeReferenceReply(100, 104, 7, 7), 3500, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        memset(TheDevice().Binput, 90, sizeof TheDevice().Binput);
        std::string reply = c.reply;
        long delay = c.delay;
        dev->on_line = [reply, delay](FakePort &p, FakePort::Device &d, const std::string &l) {
            if (l == "TEST=")
                p.Feed(d, reply, delay);
        };
        long t0 = port.now();
        StdoutCapture out;
        int count = test3v3();
        std::string text = out.Take();
        EXPECT_EQ(168, count);
        EXPECT_EQ(c.got, TheDevice().ContadorI);
        EXPECT_EQ("Test 3V3Reference reply ended after " + std::to_string(c.got) +
                      " bytes, before its readings at positions 10 to 13: scaling by the "
                      "nominal count 168\nTest 3v3=168\n",
                  text);
        EXPECT_GE(port.now() - t0, 2000 + 15 * 200);
        dev->incoming.clear();
    }
}

// The bytes a short reply never sent are not owed: the first frame is
// counted from its own first byte and drawn.
TEST_F(ReferenceTest, AShortReplyLeavesTheFirstFrameWhole)
{
    dev->on_line = [](FakePort &p, FakePort::Device &d, const std::string &l) {
        if (l == "TEST=")
            p.Feed(d, MakeReferenceReply(168, 168, 168, 168).substr(0, 12));
        else if (l == "GETUP=")
            p.Feed(d, MakeFrame([](int k) { return static_cast<unsigned char>(k % 200); }), 20);
    };
    StdoutCapture out;
    EXPECT_EQ(168, test3v3());
    TheDevice().portok = true;
    TheDevice().MODO = 1;
    TheDevice().tiempo2 = TheDevice().tiempo3 = -1;
    for (int32_t &v : DatosPan)
        v = -1000;
    for (int pass = 0; pass < 100 && DatosPan[799] == -1000; ++pass) {
        DelayMs(15);
        MiTimer();
    }
    TheDevice().portok = false;
    for (int k : {0, 1, 399, 799})
        EXPECT_EQ(k % 200, DatosPan[k] & 0xFF) << "sample " << k;
}

TEST_F(ReferenceTest, BytesAfterThe30thStayInThePort)
{
    RepliesWith(MakeReferenceReply(168, 168, 168, 168) + std::string(12, 'r'));
    StdoutCapture out;
    EXPECT_EQ(168, test3v3());
    EXPECT_EQ(30, TheDevice().ContadorI);
    EXPECT_EQ(12u, dev->incoming.size());
}

TEST_F(ReferenceTest, QuitEndsTheTestAtOnce)
{
    for (long at : {1000L, 2300L}) { // settling, polling
        SCOPED_TRACE(at);
        RepliesWith("");
        long t0 = port.now();
        QuitAt(port, t0 + at, QuitBy::kSignal);
        StdoutCapture out;
        test3v3();
        out.Take();
        EXPECT_LE(port.now() - (t0 + at), 100);
        ClearQuitRequest();
    }
}

// Our firmware's reply carries the sum of 64 ten-bit readings at 14..15
// and their CRC at 16..17: read only from a device that offered "ref10"
// (and not in basic mode), and only when the CRC holds. The count from
// 10..13 and its line stay as they are either way.
TEST_F(ReferenceTest, TenBitReadingsFromADeviceThatOffersThem)
{
    auto reply = [](int sum, bool corrupt) {
        std::string r = MakeReferenceReply(168, 168, 168, 168);
        r[OSCI_REF_FINE_POS] = static_cast<char>(sum & 0xFF);
        r[OSCI_REF_FINE_POS + 1] = static_cast<char>(sum >> 8);
        const uint16_t crc = osci_crc16(reinterpret_cast<const uint8_t *>(r.data()) + OSCI_REF_FIRST,
                                        OSCI_REF_FINE_CRC_POS - OSCI_REF_FIRST);
        r[OSCI_REF_FINE_CRC_POS] = static_cast<char>(crc & 0xFF);
        r[OSCI_REF_FINE_CRC_POS + 1] = static_cast<char>((crc >> 8) ^ (corrupt ? 1 : 0));
        return r;
    };
    const std::string ours = "OK osci/2 trig crc ref10", older = "OK osci/2 trig crc";
    const struct {
        const char *what;
        std::string ident, reply;
        bool basic;
        double fine;
        std::string line; // after "Test 3v3=168\n"
    } cases[] = {
        {"ours", ours, reply(64 * 675, false), false, 168.875,
         "Reference 168.875 counts from 64 ten-bit readings\n"},
        {"readings that differ", ours, reply(64 * 675 + 32, false), false, 169.0,
         "Reference 169.000 counts from 64 ten-bit readings\n"},
        {"a bit lost", ours, reply(64 * 675, true), false, 0,
         "Reference reply's ten-bit readings fail their CRC: scaling by the count\n"},
        {"not offered", older, reply(64 * 675, false), false, 0, ""},
        {"basic mode", ours, reply(64 * 675, false), true, 0, ""},
        {"a basic reply", ours, MakeReferenceReply(168, 168, 168, 168), false, 0,
         "Reference reply's ten-bit readings fail their CRC: scaling by the count\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetDeviceOffers(ParseOffers(c.ident));
        SetBasicConversation(c.basic);
        RepliesWith(c.reply);
        StdoutCapture out;
        EXPECT_EQ(168, test3v3());
        EXPECT_EQ("Test 3V3Test 3v3=168\n" + c.line, out.Take());
        EXPECT_DOUBLE_EQ(c.fine, FineReference());
        TheDevice().V33 = 168;
        TheDevice().portok = true;
        const VoltScale scale = ReferenceScale();
        EXPECT_DOUBLE_EQ(c.fine > 0 ? c.fine : 168, scale.reference);
        EXPECT_DOUBLE_EQ(c.fine > 0 ? 0.5 : 0, scale.offset);
        TheDevice().portok = false;
        SetBasicConversation(false);
    }
    SetDeviceOffers(DeviceOffers());
}

TEST_F(ReferenceTest, AllZeroReadingsGiveZero)
{
    RepliesWith(MakeReferenceReply(0, 0, 0, 0));
    StdoutCapture out;
    EXPECT_EQ(0, test3v3());
}

} // namespace
