// SPDX-License-Identifier: GPL-3.0-or-later
// The line's rate on the fake port's clock, against a board modelled as our
// firmware behaves: it answers BAUD=R at the old rate and switches, and at a
// rate other than the host's it hears only garbage, which sends a fast board
// back to 115200 without a word. The switch, each way it can fail, the
// silent fast line, the way back before a close, and the devices that must
// never hear of any of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "acquisition.h"
#include "actions.h"
#include "device.h"
#include "fake_port.h"
#include "fresh_device.h"
#include "line_speed.h"
#include "link.h"
#include "offers.h"
#include "port.h"
#include "protocol.h"
#include "screen_fixture.h"
#include "trigger.h"

namespace {

const char kV2Ident[] = "OK osci/2 baud=250000,500000,1000000 trig crc\r\n";

class LineSpeed : public ::testing::Test {
protected:
    // Declared first: current from the fixture's start to its very end.
    FreshDevice fresh;

    void SetUp() override { ResetDeviceState(); }
    void TearDown() override
    {
        CloseRs232();
        ResetDeviceState();
        unsetenv("OSCI_PORTS");
    }

    // The board; `ident` is its identification line.
    FakePort::Device &Board(const std::string &ident = kV2Ident)
    {
        FakePort::Device &d = port.Add("board");
        d.on_line = [this, ident](FakePort &p, FakePort::Device &dev, const std::string &l) {
            if (dead)
                return;
            if (dev.baud != board_rate) {
                // Garbage: a fast board drops it and goes back to 115200.
                board_rate = 115200;
                return;
            }
            const bool fast = board_rate != 115200;
            if (l == "OSCI=" && !(fast && mute_when_fast) && board_rate != mute_at) {
                p.Feed(dev, ident, 1);
            } else if (l == "TEST=") {
                p.Feed(dev, MakeReferenceReply(168, 168, 168, 168), 1);
            } else if (l == "GETUP=" && captures_wait) {
                ++waiting;
            } else if (l.compare(0, 5, "TRIG=") == 0) {
                // Captures waiting for ever are cancelled, each with its notice.
                for (; waiting > 0; --waiting)
                    p.Feed(dev, proto::kCancelNotice, 1);
            } else if (l == "GETUP=") {
                p.Feed(dev, MakeOurFrame([](int) { return 100; }), fast ? 12 : 80);
            } else if (l.compare(0, 5, "BAUD=") == 0 && answers_baud) {
                const unsigned long r = strtoul(l.c_str() + 5, nullptr, 10);
                if (r == 115200 || r == 250000 || r == 500000 || r == 1000000) {
                    p.Feed(dev, l + "\r\n", 1);
                    board_rate = r;
                }
            }
        };
        return d;
    }
    std::string Connect()
    {
        setenv("OSCI_PORTS", "board", 1);
        StdoutCapture out;
        ConnectDevice();
        return out.Take();
    }
    void Pass()
    {
        DelayMs(15);
        MiTimer();
        LinkStep();
    }
    std::string Run(long ms)
    {
        StdoutCapture out;
        const long end = port.now() + ms;
        while (port.now() < end)
            Pass();
        return out.Take();
    }
    static int Count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    FakePort port;
    unsigned long board_rate = 115200;
    bool answers_baud = true;
    bool captures_wait = false; // frame requests wait for a crossing that never comes
    int waiting = 0;
    bool mute_when_fast = false;
    unsigned long mute_at = 0;  // no OK line at this rate alone
    bool dead = false;
};

TEST_F(LineSpeed, SwitchesToTheFastestRateAfterTheStartUpCommands)
{
    FakePort::Device &d = Board();
    const std::string out = Connect();
    ASSERT_TRUE(fresh->portok);
    EXPECT_NE(std::string::npos, out.find("\nLine at 1000000 baud\n")) << out;
    EXPECT_EQ(1000000u, board_rate);
    EXPECT_EQ(1000000u, d.baud);
    // TEST= and DIV16 at 115200 first, then the request, then the check at
    // the new rate with a line feed ahead of it.
    const std::string tail = "TEST=\nDIV16\nBAUD=1000000\n\nOSCI=\n";
    ASSERT_GE(d.written.size(), tail.size());
    EXPECT_EQ(tail, d.written.substr(d.written.size() - tail.size()));
    // The host switched only once BAUD=1000000 had been answered.
    long asked = -1;
    for (auto &w : d.writes)
        if (w.second == "BAUD=1000000\n")
            asked = w.first;
    ASSERT_FALSE(d.rate_changes.empty());
    EXPECT_GT(d.rate_changes.back().first, asked);
    // Frames come at the new rate.
    const size_t before = d.written.size();
    EXPECT_EQ("", Run(3000));
    EXPECT_TRUE(fresh->portok);
    EXPECT_GE(Count(d.written.substr(before), "GETUP=\n"), 3);
}

struct FallbackCase {
    const char *name;
    void (*setup)(FakePort::Device &, bool &answers_baud, bool &mute_when_fast);
    const char *asked;   // the BAUD= request expected, "" for none
    const char *said;    // the lines printed after the timebase
    unsigned long rate;  // where both ends are at the end
    unsigned long mute_at = 0; // a rate the board gives no OK line at
};
void PrintTo(const FallbackCase &c, std::ostream *os) { *os << c.name; }

class LineFallback : public LineSpeed, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(LineFallback, EndsAtARateBothSidesShare)
{
    const FallbackCase &c = GetParam();
    FakePort::Device &d = Board();
    c.setup(d, answers_baud, mute_when_fast);
    mute_at = c.mute_at;
    const std::string out = Connect();
    ASSERT_TRUE(fresh->portok) << out;
    EXPECT_NE(std::string::npos, out.find(std::string("Test 3v3=168\n") + c.said)) << out;
    EXPECT_EQ(std::string::npos, out.find("either")) << out;
    if (c.asked[0] != '\0')
        EXPECT_EQ(1, Count(d.written, c.asked)) << d.written;
    else
        EXPECT_EQ(0, Count(d.written, "BAUD=")) << d.written;
    EXPECT_EQ(c.rate, d.baud);
    EXPECT_EQ(c.rate, board_rate);
    // And the device answers there.
    EXPECT_EQ("", Run(2000));
    EXPECT_TRUE(fresh->portok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineFallback,
    ::testing::Values(
        FallbackCase{"NoOkAfterTheSwitch",
                     [](FakePort::Device &, bool &, bool &mute) { mute = true; },
                     "BAUD=1000000\n",
                     "No answer at 1000000 baud: back to 115200 baud\n"
                     "No answer at 500000 baud: back to 115200 baud\nLine at 115200 baud\n", 115200},
        FallbackCase{"BaudNotAnswered",
                     [](FakePort::Device &, bool &answers, bool &) { answers = false; },
                     "BAUD=1000000\n",
                     "BAUD=1000000 not answered: back to 115200 baud\n"
                     "BAUD=500000 not answered: back to 115200 baud\nLine at 115200 baud\n", 115200},
        // An adapter that cannot carry the fastest: the next one down.
        FallbackCase{"NoOkAtTheFastestOnly",
                     [](FakePort::Device &, bool &, bool &) {},
                     "BAUD=1000000\n",
                     "No answer at 1000000 baud: back to 115200 baud\nLine at 500000 baud\n", 500000,
                     1000000},
        FallbackCase{"PortRefusesTheFastest",
                     [](FakePort::Device &d, bool &, bool &) { d.refused_rates = {1000000}; },
                     "BAUD=500000\n", "Line at 500000 baud\n", 500000},
        FallbackCase{"PortTakesNoneOffered",
                     [](FakePort::Device &d, bool &, bool &) {
                         d.refused_rates = {250000, 500000, 1000000};
                     },
                     "", "Line at 115200 baud\n", 115200}),
    [](const ::testing::TestParamInfo<FallbackCase> &i) { return i.param.name; });

TEST_F(LineSpeed, SilentFastLineIsFoundAgainAt115200AndSpeedsUpAgain)
{
    FakePort::Device &d = Board();
    Connect();
    ASSERT_EQ(1000000u, board_rate);
    EXPECT_EQ("", Run(2000));
    // The board falls back by itself, as after line errors: the host's next
    // request at 1000000 baud is garbage to it, and no reply comes.
    board_rate = 115200;
    const long t0 = port.now();
    const size_t before = d.written.size();
    std::string out = Run(1500);
    EXPECT_EQ("Line silent at 1000000 baud: trying 115200 baud\nLine at 1000000 baud\n", out);
    EXPECT_TRUE(fresh->portok);
    EXPECT_EQ(1000000u, board_rate);
    // The wait before the retry: DIV16's frame takes 12 ms of samples and up
    // to 250 ms for its trigger; then 300 ms of silence.
    long retried = -1;
    for (auto &c : d.rate_changes)
        if (c.first > t0 && c.second == 115200) {
            retried = c.first;
            break;
        }
    EXPECT_GE(retried - t0, 300);
    EXPECT_LT(retried - t0, 900);
    // The request that went unanswered is sent again, and frames come.
    const std::string after = d.written.substr(before);
    const size_t renegotiated = after.rfind("\nOSCI=\n");
    ASSERT_NE(std::string::npos, renegotiated);
    EXPECT_GE(Count(after.substr(renegotiated), "GETUP=\n"), 2) << after;
}

// A single shot that waits for ever hears nothing for as long as the signal
// does not cross: the line is proved every 5 s, and a board that fell back
// meanwhile is found again and asked once more.
TEST_F(LineSpeed, FastLineIsProvedWhileACaptureWaitsForEver)
{
    FakePort::Device &d = Board();
    Connect();
    ASSERT_EQ(1000000u, board_rate);
    captures_wait = true;
    SetTriggerPoint(128, 0);
    ArmTrigger(2);
    std::string out = Run(12000);
    EXPECT_EQ("", out) << "waiting is not silence";
    EXPECT_EQ(3, Count(d.written, "TRIG=128,0,0\n")) << "set, then proved twice";
    EXPECT_EQ(3, Count(d.written, "GETUP=\n")) << "asked again after each notice";
    EXPECT_EQ(1, waiting);
    board_rate = 115200;
    waiting = 0;
    out = Run(7000);
    EXPECT_EQ("Line silent at 1000000 baud: trying 115200 baud\nLine at 1000000 baud\n", out);
    EXPECT_TRUE(fresh->portok);
    EXPECT_EQ(1, waiting) << "the single shot asked for again";
}

TEST_F(LineSpeed, FastLineThatStaysSilentAt115200IsALoss)
{
    Board();
    Connect();
    ASSERT_EQ(1000000u, board_rate);
    dead = true;
    std::string out = Run(2500);
    EXPECT_EQ("Line silent at 1000000 baud: trying 115200 baud\nDevice lost on board\n", out);
    EXPECT_FALSE(fresh->portok);
}

TEST_F(LineSpeed, BoardIsSentBackTo115200BeforeTheClose)
{
    FakePort::Device &d = Board();
    Connect();
    Run(1000);
    ASSERT_EQ(1000000u, board_rate);
    LeaveFastRate();
    EXPECT_EQ("BAUD=115200\n", d.writes.back().second);
    EXPECT_EQ(115200u, board_rate);
    CloseRs232();
    // A board that does not reset on open is found at 115200 on the next
    // open, and switched again.
    fresh->portok = false;
    const std::string out = Connect();
    EXPECT_NE(std::string::npos, out.find("OSCI= found at board\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Line at 1000000 baud\n")) << out;
    // A lost device's port is left the same way.
    d.exists = false;
    const size_t before = d.writes.size();
    EXPECT_EQ("Device lost on board\n", Run(1100));
    ASSERT_GT(d.writes.size(), before);
    EXPECT_EQ("BAUD=115200\n", d.writes.back().second);
    EXPECT_EQ(115200u, board_rate);
}

// A device without osci/2, and ours with the basic conversation forced, get
// exactly the basic conversation: no rate is tried on the port, no BAUD=.
TEST_F(LineSpeed, BasicDevicesHearNothingOfIt)
{
    struct Case {
        const char *ident;
        bool basic;
    } cases[] = {{"OK\r\n", false}, {"OK baud=1000000 crc\r\n", false}, {kV2Ident, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ident);
        FakePort::Device &d = Board(c.ident);
        d.written.clear();
        d.incoming.clear();
        d.rate_changes.clear();
        SetBasicConversation(c.basic);
        fresh->portok = false;
        const std::string out = Connect();
        ASSERT_TRUE(fresh->portok);
        EXPECT_EQ(std::string::npos, out.find("Line at")) << out;
        Run(2500);
        LeaveFastRate();
        const std::string start = "\n\nOSCI=\nTEST=\nDIV16\n";
        ASSERT_EQ(start, d.written.substr(0, start.size()));
        std::string rest = d.written.substr(start.size());
        EXPECT_GE(Count(rest, "GETUP=\n"), 1);
        for (size_t at; (at = rest.find("GETUP=\n")) != std::string::npos;)
            rest.erase(at, 7);
        EXPECT_EQ("", rest);
        EXPECT_TRUE(d.rate_changes.empty());
        EXPECT_EQ(115200u, board_rate);
        CloseRs232();
    }
}

} // namespace
