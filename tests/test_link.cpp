// SPDX-License-Identifier: GPL-3.0-or-later
// The device's life cycle on the fake port's clock: which failures are a
// loss, the silence rule, the return in the mode in force, the late plug-in,
// and how often a path that does not answer holds the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition.h"
#include "child.h"
#include "device.h"
#include "fake_port.h"
#include "fresh_device.h"
#include "link.h"
#include "objetos.h"
#include "panel.h"
#include "port.h"
#include "process.h"
#include "protocol.h"
#include "screen_fixture.h"

namespace {

class Link : public ScreenTest {
protected:
    // Declared first: current from the fixture's start to its very end.
    FreshDevice fresh;

    void SetUp() override
    {
        ScreenTest::SetUp();
        CreateWidgets();
    }
    void TearDown() override
    {
        CloseRs232();
        unsetenv("OSCI_PORTS");
    }

    // A device that answers every command, as long as `answering` is set.
    FakePort::Device &Scope(const std::string &name)
    {
        FakePort::Device &d = port.Add(name);
        d.on_line = [this](FakePort &p, FakePort::Device &dev, const std::string &l) {
            if (!answering)
                return;
            if (l == "OSCI=")
                p.Feed(dev, "OK\r\n");
            else if (l == "TEST=")
                p.Feed(dev, MakeReferenceReply(168, 168, 168, 168));
            else if (l == "GETUP=" || l == "GETDOWN=")
                p.Feed(dev, MakeFrame([](int) { return 100; }));
            else if (l == "VOL=")
                p.Feed(dev, std::string(16, '\x54'));
        };
        return d;
    }
    std::string Connect(const char *ports)
    {
        setenv("OSCI_PORTS", ports, 1);
        StdoutCapture out;
        ConnectDevice();
        InitPanelValues();
        // The user then chose "17.900 m/s": a return sends DIV64.
        Sdivisor->SetValue(1);
        return out.Take();
    }
    // One main-loop pass: the 15 ms wait, the acquisition step, the link.
    void Pass()
    {
        DelayMs(15);
        MiTimer();
        LinkStep();
    }
    // Passes for `ms` of the clock, or until `stop` holds; what they print.
    template <class F> std::string Run(long ms, F stop)
    {
        StdoutCapture out;
        long end = port.now() + ms;
        while (port.now() < end && !stop())
            Pass();
        return out.Take();
    }
    std::string Run(long ms)
    {
        return Run(ms, [] { return false; });
    }
    int Sent(FakePort::Device &d, const std::string &cmd, long since = 0) const
    {
        int n = 0;
        for (auto &w : d.writes)
            n += w.first >= since && w.second == cmd;
        return n;
    }

    FakePort port;
    bool answering = true;
};

// ---- Loss --------------------------------------------------------------

struct LossCase {
    const char *name;
    int32_t mode;
    void (*fault)(FakePort::Device &, bool &answering);
    bool loss;
    long within_ms; // the loss is seen this soon after the fault (or not at all)
};

void PrintTo(const LossCase &c, std::ostream *os) { *os << c.name; }

class LinkLoss : public Link, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LinkLoss, LossIsShownAtOnceAndSaidOnce)
{
    const LossCase &c = GetParam();
    FakePort::Device &d = Scope("scope");
    Connect("scope");
    ASSERT_TRUE(fresh->portok);
    fresh->MODO = c.mode;
    // Running normally first: frames or readings come, nothing is lost.
    EXPECT_EQ("", Run(3000));
    ASSERT_TRUE(fresh->portok);
    long t0 = port.now();
    c.fault(d, answering);
    std::string text = Run(c.loss ? c.within_ms : 60000, [] { return !TheDevice().portok; });
    if (!c.loss) {
        EXPECT_TRUE(fresh->portok);
        EXPECT_EQ("", text);
        return;
    }
    ASSERT_FALSE(fresh->portok) << text;
    EXPECT_EQ("Device lost on scope\n", text);
    EXPECT_EQ(nullptr, fresh->hSerial);
    EXPECT_STREQ("No Osci", Bdevice->text);
    EXPECT_LE(port.now() - t0, c.within_ms);
    // Nothing more from the acquisition while no port is open.
    d.exists = false;
    EXPECT_EQ("", Run(20000));
    // A control that sends a command still says that it could not, as with
    // no device at start: the timebase's text and its line end.
    StdoutCapture out;
    CalldivisorSelect();
    EXPECT_EQ("Error mandado Bytes 0   \nError mandado Bytes 0   \n", out.Take());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LinkLoss,
    ::testing::Values(
        // A hang-up is seen by the next reception, at most 11 passes on.
        LossCase{"HangUp", 1, [](FakePort::Device &d, bool &) { d.hung_up = true; }, true, 250},
        LossCase{"HangUpInTriggerMode", 2, [](FakePort::Device &d, bool &) { d.hung_up = true; },
                 true, 250},
        // The device file gone while the port still reads: the once-a-second look.
        LossCase{"DeviceFileGone", 2, [](FakePort::Device &d, bool &) { d.exists = false; },
                 true, 1100},
        // Silent in a mode with periodic requests: 3 s after the first one
        // that went unanswered (a request is at most 0.8 s away).
        LossCase{"SilentInAutomaticMode", 1, [](FakePort::Device &, bool &a) { a = false; }, true,
                 3900},
        LossCase{"SilentInVoltmeterMode", 0, [](FakePort::Device &, bool &a) { a = false; }, true,
                 3400},
        // A trigger may take as long as it likes; an idle port is no loss.
        LossCase{"SilentInTriggerMode", 3, [](FakePort::Device &, bool &a) { a = false; }, false, 0}),
    [](const ::testing::TestParamInfo<LossCase> &i) { return std::string(i.param.name); });

TEST_F(Link, OtherFailuresStillPrintTheirLines)
{
    // A failure that is not the device going away is no loss: each
    // reception and request says so, as before.
    FakePort::Device &d = Scope("scope");
    Connect("scope");
    d.failing = true;
    std::string text = Run(2000);
    EXPECT_TRUE(fresh->portok);
    EXPECT_GT(CountOf(text, "Error leyendo Bytes 0 \n"), 0) << text;
}

TEST_F(Link, SilenceIsMeasuredFromTheFirstUnansweredRequest)
{
    FakePort::Device &d = Scope("scope");
    Connect("scope");
    fresh->MODO = 0;
    Run(2000);
    answering = false;
    long quiet_from = port.now();
    Run(10000, [] { return !TheDevice().portok; });
    ASSERT_FALSE(fresh->portok);
    long first_unanswered = -1;
    for (auto &w : d.writes)
        if (w.first >= quiet_from && w.second == "VOL=\n") {
            first_unanswered = w.first;
            break;
        }
    ASSERT_GE(first_unanswered, 0);
    EXPECT_GE(port.now() - first_unanswered, 3000);
    EXPECT_LT(port.now() - first_unanswered, 3000 + 200);
}

TEST_F(Link, LeavingATriggerModeStartsTheSilenceAnew)
{
    Scope("scope");
    Connect("scope");
    fresh->MODO = 2;
    answering = false;
    EXPECT_EQ("", Run(10000));
    fresh->MODO = 1; // the next automatic request is the first unanswered one
    Run(2900);
    EXPECT_TRUE(fresh->portok);
    Run(1000, [] { return !TheDevice().portok; });
    EXPECT_FALSE(fresh->portok);
}

// ---- Return and late plug-in -----------------------------------------

struct ReturnCase {
    const char *name;
    int32_t mode;
    const char *request; // what the resumed mode sends by itself, or ""
};

void PrintTo(const ReturnCase &c, std::ostream *os) { *os << c.name; }

class LinkReturn : public Link, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(LinkReturn, DeviceBackResumesTheModeInForce)
{
    const ReturnCase &c = GetParam();
    FakePort::Device &d = Scope("scope");
    Connect("scope");
    fresh->MODO = c.mode;
    Run(2000);
    // Unplugged: the port hangs up and its name goes.
    d.hung_up = true;
    d.exists = false;
    Run(1000, [] { return !TheDevice().portok; });
    ASSERT_FALSE(fresh->portok);
    const int opens = d.opens;
    Run(5000);
    EXPECT_EQ(opens, d.opens) << "not tried while its name is gone";
    // Plugged in again.
    d.hung_up = false;
    d.exists = true;
    long back_at = port.now();
    std::string text = Run(15000, [] { return TheDevice().portok; });
    ASSERT_TRUE(fresh->portok) << text;
    text += Run(2000);
    EXPECT_EQ(1, CountOf(text, "Device back on scope\n")) << text;
    EXPECT_EQ(0, CountOf(text, "found at")) << text;
    EXPECT_EQ(0, CountOf(text, "Error")) << text;
    EXPECT_NE(std::string::npos, text.find("Test 3v3=168\n"));
    EXPECT_STREQ("scope", Bdevice->text);
    EXPECT_EQ(1, Sent(d, "DIV64", back_at)) << "the panel's timebase";
    EXPECT_EQ(0, Sent(d, "DIV16", back_at));
    const char *requests[3] = {"GETUP=\n", "VOL=\n", "GETDOWN=\n"};
    for (const char *r : requests)
        if (strcmp(r, c.request) == 0)
            EXPECT_GT(Sent(d, r, back_at), 0) << r;
        else
            EXPECT_EQ(0, Sent(d, r, back_at)) << r;
}

INSTANTIATE_TEST_SUITE_P(Modes, LinkReturn,
                         ::testing::Values(ReturnCase{"Automatic", 1, "GETUP=\n"},
                                           ReturnCase{"Voltmeter", 0, "VOL=\n"},
                                           ReturnCase{"TriggerWaitsForAClick", 3, ""}),
                         [](const ::testing::TestParamInfo<ReturnCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(Link, LatePlugInIsFoundWithoutHoldingTheWindow)
{
    FakePort::Device &d = Scope("scope");
    d.exists = false;
    std::string text = Connect("scope");
    ASSERT_NE(std::string::npos, text.find("No Osci -1\n"));
    ASSERT_FALSE(fresh->portok);
    // Nothing there: each pass costs its 15 ms and no more.
    long t0 = port.now();
    for (int i = 0; i < 400; ++i)
        Pass();
    EXPECT_EQ(400 * 15, port.now() - t0);
    EXPECT_EQ(0, d.opens);
    d.exists = true;
    long plugged = port.now();
    text = Run(15000, [] { return TheDevice().portok; });
    ASSERT_TRUE(fresh->portok);
    EXPECT_NE(std::string::npos, text.find("OSCI= found at scope\n")) << text;
    EXPECT_EQ(0, CountOf(text, "Device back")) << text;
    EXPECT_STREQ("scope", Bdevice->text);
    EXPECT_EQ(1, Sent(d, "DIV64", plugged));
    // Found within the look's second plus the exchange and the reference test.
    EXPECT_LE(port.now() - plugged, 1000 + 3700 + 5100);
    Run(2000);
    EXPECT_GT(Sent(d, "GETUP=\n", plugged), 0) << "automatic mode resumes";
}

TEST_F(Link, PathsThatDoNotAnswerAreTriedRarely)
{
    // "scope" will come back silent; "late" appears after start-up and
    // never answers; "always" is there all along and never answers.
    FakePort::Device &d = Scope("scope");
    FakePort::Device &late = port.Add("late");
    FakePort::Device &always = port.Add("always");
    late.exists = false;
    Connect("always:late:scope");
    ASSERT_TRUE(fresh->portok);
    EXPECT_EQ(1, always.opens) << "by the search";
    d.hung_up = true;
    Run(1000, [] { return !TheDevice().portok; });
    ASSERT_FALSE(fresh->portok);
    d.hung_up = false;
    answering = false;
    late.exists = true;
    long t0 = port.now();
    Run(60000);
    EXPECT_EQ(1, always.opens) << "there all along: never tried again";
    EXPECT_EQ(1, late.opens) << "tried once, when it appeared";
    // The lost port's path is tried again and again, each time after a
    // rest of 10 s from the end of the previous try (3.6 s).
    std::vector<long> tries;
    for (auto &w : d.writes)
        if (w.first >= t0 && w.second == proto::kPreamble)
            tries.push_back(w.first);
    ASSERT_GE(tries.size(), 3u);
    EXPECT_LE(tries.size(), 5u);
    for (size_t i = 1; i < tries.size(); ++i)
        EXPECT_GE(tries[i] - tries[i - 1], 10000 + 3600) << i;
    // When it answers again, it is back.
    answering = true;
    std::string text = Run(20000, [] { return TheDevice().portok; });
    EXPECT_TRUE(fresh->portok);
    EXPECT_NE(std::string::npos, text.find("Device back on scope\n")) << text;
}

// ---- Ports refused at the search ------------------------------------------

// Another program holds the port, or this user may not open it: asked again
// at every look, with a line only when the refusal changes, and found at the
// first look after it is free. A lost device's port that someone else takes
// meanwhile is treated the same.
struct RefusalCase {
    const char *name;
    bool busy_first; // busy, then no permission; or the other way round
    bool after_loss;
};
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class LinkRefusal : public Link, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LinkRefusal, AskedAgainQuietlyAndFoundWhenFree)
{
    const RefusalCase &c = GetParam();
    const std::string busy = "Port scope is in use by another program\n";
    const std::string denied =
        "Permission denied on scope: add your user to the group dialout and log in again\n";
    FakePort::Device &d = Scope("scope");
    auto refuse = [&](bool as_busy) {
        d.busy = as_busy;
        d.permission_denied = !as_busy;
    };
    std::string text;
    if (c.after_loss) {
        Connect("scope");
        ASSERT_TRUE(fresh->portok);
        d.hung_up = true;
        Run(1000, [] { return !TheDevice().portok; });
        ASSERT_FALSE(fresh->portok);
        d.hung_up = false;
        refuse(c.busy_first);
        text = Run(1100);
    } else {
        refuse(c.busy_first);
        text = Connect("scope");
        ASSERT_NE(std::string::npos, text.find("No Osci -1\n")) << text;
    }
    ASSERT_FALSE(fresh->portok);
    const std::string &first = c.busy_first ? busy : denied;
    const std::string &second = c.busy_first ? denied : busy;
    EXPECT_EQ(1, CountOf(text, first)) << text;
    const int opens = d.opens;
    // Ten looks, nothing more said, nothing opened.
    text = Run(10000);
    EXPECT_EQ("", text);
    EXPECT_EQ(opens, d.opens);
    // The refusal changes: one line, once.
    refuse(!c.busy_first);
    text = Run(5000);
    EXPECT_EQ(second, text);
    // Free: the next look opens it and the device answers.
    d.busy = d.permission_denied = false;
    const long freed = port.now();
    text = Run(15000, [] { return TheDevice().portok; });
    ASSERT_TRUE(fresh->portok) << text;
    EXPECT_NE(std::string::npos,
              text.find(c.after_loss ? "Device back on scope\n" : "OSCI= found at scope\n"))
        << text;
    long first_ask = -1;
    for (auto &w : d.writes)
        if (w.first >= freed && w.second == proto::kPreamble) {
            first_ask = w.first;
            break;
        }
    ASSERT_GE(first_ask, 0);
    // The look's second, and the 1.5 s the device is given after the open.
    EXPECT_LE(first_ask - freed, 1000 + 15 + 1500);
    EXPECT_STREQ("scope", Bdevice->text);
}

INSTANTIATE_TEST_SUITE_P(Refusals, LinkRefusal,
                         ::testing::Values(RefusalCase{"BusyAtStart", true, false},
                                           RefusalCase{"NoPermissionAtStart", false, false},
                                           RefusalCase{"TakenAfterALoss", true, true}),
                         [](const ::testing::TestParamInfo<RefusalCase> &i) {
                             return std::string(i.param.name);
                         });

// ---- A quit request just after the identification ------------------------

// SIGTERM or SIGINT while the reference test settles: nothing more is sent,
// and no line speaks of a reply that was never asked for.
TEST_F(Link, QuitJustAfterTheIdentificationEndsQuietly)
{
    for (long after_ms : {150L, 300L}) {
        SCOPED_TRACE(after_ms);
        FakePort::Device &d = Scope("scope");
        d.writes.clear();
        long answered = -1;
        auto answer = d.on_line;
        d.on_line = [&](FakePort &p, FakePort::Device &dev, const std::string &l) {
            if (l == "OSCI=")
                answered = p.now();
            answer(p, dev, l);
        };
        port.on_delay = [&](FakePort &p) {
            if (answered >= 0 && p.now() >= answered + after_ms) {
                p.on_delay = nullptr;
                RequestQuit();
            }
        };
        std::string text = Connect("scope");
        port.on_delay = nullptr;
        ClearQuitRequest();
        ASSERT_GE(answered, 0);
        for (auto &w : d.writes)
            EXPECT_LT(w.first, answered + after_ms) << "sent after the quit: " << w.second;
        EXPECT_EQ(0, Sent(d, "TEST=\n"));
        EXPECT_EQ(std::string::npos, text.find("Reference reply")) << text;
        EXPECT_EQ(std::string::npos, text.find("Test 3v3=")) << text;
        EXPECT_EQ(text.size() - 9, text.rfind("Test 3V3\n")) << "the line ended, nothing after";
        CloseRs232();
    }
}

// ---- The status field ---------------------------------------------------

TEST_F(Link, LongPortNameShowsItsEndInTheStatusField)
{
    EXPECT_STREQ("scope", StatusFieldName("scope"));
    EXPECT_STREQ("abcdefghijklmnopqrs", StatusFieldName("abcdefghijklmnopqrs"));
    const std::string name = "/dev/serial/by-id/usb-Maker_Serial_Adapter_A9X3K2-if00-port0";
    EXPECT_STREQ("A9X3K2-if00-port0", StatusFieldName(name.c_str()) + 2);
    EXPECT_EQ(19u, strlen(StatusFieldName(name.c_str())));

    FakePort::Device &d = Scope(name);
    std::string text = Connect(name.c_str());
    EXPECT_STREQ("r_A9X3K2-if00-port0", Bdevice->text);
    EXPECT_NE(std::string::npos, text.find("OSCI= found at " + name + "\n"));
    d.hung_up = true;
    d.exists = false;
    text = Run(1000, [] { return !TheDevice().portok; });
    EXPECT_EQ("Device lost on " + name + "\n", text);
    d.hung_up = false;
    d.exists = true;
    text = Run(15000, [] { return TheDevice().portok; });
    EXPECT_NE(std::string::npos, text.find("Device back on " + name + "\n"));
    EXPECT_STREQ("r_A9X3K2-if00-port0", Bdevice->text);
}

} // namespace
