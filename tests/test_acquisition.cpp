// SPDX-License-Identifier: GPL-3.0-or-later
// The acquisition step driven pass by pass against a fake port: frames are
// drawn exactly once, on their 820th byte; the countdowns pace the requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "acquisition.h"
#include "device.h"
#include "fake_port.h"
#include "fresh_device.h"
#include "objetos.h"
#include "panel.h"
#include "pending_reply.h"
#include "scope.h"
#include "port.h"
#include "readout.h"
#include "protocol.h"
#include "screen_fixture.h"

namespace {

// A sample of 200 is stored as -56 and converted to height 200 at reference
// 168, so a positive entry tells that the frame went through the drawing.
const unsigned char kSample = 200;
const int32_t kUntouched = 123456;

class Acquisition : public ScreenTest {
protected:
    // Declared first: current from the fixture's start to its very end.
    FreshDevice fresh;

    void SetUp() override
    {
        ScreenTest::SetUp();
        // Kept by a pointer of its own: a test that creates the panel's
        // widgets replaces Tvoltios, and this one must not become a leak.
        static TextoE *const volts = new TextoE(55, 448, "Volt.");
        if (Tvoltios == nullptr)
            Tvoltios = volts;
        dev = &port.Add("scope");
        fresh->MODEMDEVICE = "scope";
        ASSERT_EQ(0, IniRs232());
        fresh->portok = true;
        fresh->V33 = 168;
        for (int32_t &v : DatosPan)
            v = kUntouched;
    }
    void TearDown() override { CloseRs232(); }

    // Runs passes until `pred` holds; returns the number of passes, or -1.
    template <class F> int PassesUntil(F pred, int limit = 500)
    {
        for (int n = 1; n <= limit; ++n) {
            MiTimer();
            if (pred())
                return n;
        }
        return -1;
    }
    int Requests(const std::string &cmd) const
    {
        int n = 0;
        for (auto &w : dev->writes)
            n += w.second == cmd;
        return n;
    }
    bool Drawn() const { return DatosPan[0] != kUntouched; }
    static std::vector<unsigned char> Frame(bool end_mark = true)
    {
        return MakeFrame([](int) { return kSample; }, end_mark);
    }

    FakePort port;
    FakePort::Device *dev = nullptr;
};

TEST_F(Acquisition, FirstReceptionAndRequestFollowTheInitialCountdowns)
{
    dev->incoming.clear();
    int first_request = PassesUntil([&] { return Requests("GETUP=\n") == 1; });
    EXPECT_EQ(101, first_request);
}

TEST_F(Acquisition, FrameInPiecesIsDrawnOnceOnIts820thByte)
{
    ASSERT_EQ(101, PassesUntil([&] { return Requests("GETUP=\n") == 1; }));
    std::vector<unsigned char> f = Frame();
    port.Feed(*dev, std::vector<unsigned char>(f.begin(), f.begin() + 300));
    // The reception after the request takes the first piece: not complete.
    for (int i = 0; i < 11; ++i)
        MiTimer();
    EXPECT_EQ(300, fresh->ContadorI);
    EXPECT_FALSE(Drawn());
    port.Feed(*dev, std::vector<unsigned char>(f.begin() + 300, f.end()));
    EXPECT_GT(PassesUntil([&] { return Drawn(); }, 11), 0);
    EXPECT_EQ(820, fresh->ContadorI);
    EXPECT_EQ(200, DatosPan[0]);
    EXPECT_EQ(200, DatosPan[799]);
    EXPECT_EQ(kUntouched, DatosPan[800]);
    // The red trace is on the screen at row 260 - 200.
    EXPECT_EQ((Rgb{255, 0, 0}), PixelAt(100, 60));
}

TEST_F(Acquisition, SecondFrameWithoutRequestIsNotDrawn)
{
    fresh->tiempo3 = 1000; // no automatic request in this test
    fresh->MODO = 2;
    std::vector<unsigned char> f = Frame(false);
    port.Feed(*dev, f);
    ASSERT_GT(PassesUntil([&] { return Drawn(); }, 60), 0);
    DatosPan[0] = kUntouched;
    port.Feed(*dev, f);
    for (int i = 0; i < 40; ++i)
        MiTimer();
    EXPECT_EQ(kUntouched, DatosPan[0]);
    EXPECT_EQ(1029, fresh->ContadorI);
}

TEST_F(Acquisition, EndMarkBringsTheNextRequestThreePassesLater)
{
    ASSERT_EQ(101, PassesUntil([&] { return Requests("GETUP=\n") == 1; }));
    port.Feed(*dev, Frame(true));
    int to_draw = PassesUntil([&] { return Drawn(); }, 20);
    ASSERT_GT(to_draw, 0);
    EXPECT_EQ(3, PassesUntil([&] { return Requests("GETUP=\n") == 2; }));
}

TEST_F(Acquisition, WithoutEndMarkTheNextRequestComesAfter51Passes)
{
    ASSERT_EQ(101, PassesUntil([&] { return Requests("GETUP=\n") == 1; }));
    port.Feed(*dev, Frame(false));
    int n = PassesUntil([&] { return Requests("GETUP=\n") == 2; });
    EXPECT_TRUE(Drawn());
    EXPECT_EQ(51, n);
}

TEST_F(Acquisition, VoltmeterShowsPosition15EveryXtiempo2PlusOnePasses)
{
    fresh->MODO = 0;
    fresh->xtiempo2 = 7;
    std::string reply(16, '\0');
    reply[proto::kVoltPos] = static_cast<char>(128);
    dev->on_line = [reply](FakePort &p, FakePort::Device &d, const std::string &l) {
        if (l == "VOL=")
            p.Feed(d, reply);
    };
    // tiempo1 runs out on pass 26; no reply has come for a request yet, so
    // the readout keeps what it showed.
    strcpy(Tvoltios->text, "Volt.");
    ASSERT_EQ(26, PassesUntil([&] { return Requests("VOL=\n") == 1; }));
    EXPECT_STREQ("Volt.", Tvoltios->text);
    // Receptions come every 11 passes (the first on pass 51), requests every
    // 8: a reading shows at the first request after its reply was taken in.
    for (int k = 2; k <= 5; ++k)
        EXPECT_EQ(8, PassesUntil([&] { return Requests("VOL=\n") == k; })) << k;
    EXPECT_STREQ("2514mV", Tvoltios->text);
    EXPECT_STREQ("2514mV", Tvoltios->text);
    EXPECT_EQ(0, Requests("GETUP=\n"));
}

TEST_F(Acquisition, FirstVoltmeterReadoutAfterAFrameWaitsForItsReply)
{
    // The last automatic frame holds 200 at position 15; the device does
    // not answer "VOL=" in time.
    ASSERT_EQ(101, PassesUntil([&] { return Requests("GETUP=\n") == 1; }));
    port.Feed(*dev, Frame());
    ASSERT_GT(PassesUntil([&] { return Drawn(); }, 20), 0);
    ASSERT_EQ(200, fresh->Binput[proto::kVoltPos]);
    strcpy(Tvoltios->text, "Volt.");
    fresh->MODO = 0;
    ASSERT_EQ(1, PassesUntil([&] { return Requests("VOL=\n") == 1; }));
    EXPECT_STREQ("Volt.", Tvoltios->text) << "sample 5 of the frame is no voltage";
    // A reply that stops short of position 15 is no reading either.
    port.Feed(*dev, std::string(10, '\x40'));
    ASSERT_GT(PassesUntil([&] { return Requests("VOL=\n") == 2; }), 0);
    EXPECT_STREQ("Volt.", Tvoltios->text);
}

struct Leftover {
    const char *what;
    int32_t mode_before; // 1 automatic, 0 voltmeter
};

class LeftoversDiscarded : public Acquisition, public ::testing::WithParamInterface<Leftover> {};

TEST_P(LeftoversDiscarded, TriggerFrameIsTheTriggersOwn)
{
    // The device answers every request; the reply of the request before the
    // trigger's is still waiting in the port when the trigger is armed.
    auto falling = MakeFrame([](int i) { return static_cast<unsigned char>(220 - i / 4); });
    auto rising = MakeFrame([](int i) { return static_cast<unsigned char>(20 + i / 4); });
    std::string volt(16, '\x77');
    dev->on_line = [&](FakePort &p, FakePort::Device &d, const std::string &l) {
        if (l == "GETDOWN=")
            p.Feed(d, falling);
        else if (l == "GETUP=")
            p.Feed(d, rising);
        else if (l == "VOL=")
            p.Feed(d, volt);
    };
    fresh->MODO = GetParam().mode_before;
    const char *cmd = fresh->MODO == 1 ? "GETUP=\n" : "VOL=\n";
    ASSERT_GT(PassesUntil([&] { return Requests(cmd) == 1; }), 0);
    // A request whose reply has arrived but not been taken in yet.
    ASSERT_FALSE(dev->incoming.empty());
    bool quit = false;
    if (RadioButton3 == nullptr)
        CreateWidgets();
    ClickDispatch(24, 392, quit); // "Tri. DOWN"
    ASSERT_EQ(3, fresh->MODO);
    for (int32_t &v : DatosPan)
        v = kUntouched;
    ASSERT_GT(PassesUntil([&] { return Drawn(); }, 40), 0);
    EXPECT_EQ(0, memcmp(fresh->Binput, falling.data(), falling.size())) << "the falling frame, from byte 0";
    EXPECT_EQ(proto::kFrameLen, fresh->ContadorI);
}

INSTANTIATE_TEST_SUITE_P(Modes, LeftoversDiscarded,
                         ::testing::Values(Leftover{"AfterAutomatic", 1}, Leftover{"AfterVoltmeter", 0}),
                         [](const ::testing::TestParamInfo<Leftover> &i) {
                             return std::string(i.param.what);
                         });

TEST_F(Acquisition, NothingHappensWithoutDevice)
{
    fresh->portok = false;
    port.Feed(*dev, Frame());
    for (int i = 0; i < 300; ++i)
        MiTimer();
    EXPECT_TRUE(dev->written.empty());
    EXPECT_EQ(820u, dev->incoming.size());
    EXPECT_FALSE(Drawn());
    EXPECT_EQ(25 - 300, fresh->tiempo1);
    EXPECT_EQ(50 - 300, fresh->tiempo2);
    EXPECT_EQ(100 - 300, fresh->tiempo3);
}

TEST_F(Acquisition, FloodNeverWritesPastPosition1029)
{
    fresh->tiempo3 = 100000;
    fresh->MODO = 2;
    std::vector<unsigned char> flood(5000);
    for (size_t i = 0; i < flood.size(); ++i)
        flood[i] = static_cast<unsigned char>(i);
    port.Feed(*dev, flood);
    for (int i = 0; i < 80; ++i) // two receptions
        MiTimer();
    EXPECT_EQ(1029, fresh->ContadorI);
    EXPECT_EQ(static_cast<unsigned char>(4999), fresh->Binput[1029]);
    EXPECT_TRUE(dev->incoming.empty());
}

TEST_F(Acquisition, EndlessStreamDoesNotHoldThePass)
{
    fresh->tiempo3 = 100000;
    fresh->MODO = 2;
    port.Feed(*dev, std::string(100000, 'S'));
    fresh->tiempo2 = 0; // the next pass drains the port
    MiTimer();
    EXPECT_GT(dev->incoming.size(), 90000u);
    EXPECT_EQ(1029, fresh->ContadorI);
}

// A stream slower than the read timeout but without pause (a byte every
// 2 ms) would keep one reception reading for its 4096 bytes, 8 s; it reads
// for 20 ms, and the rest waits for the next reception.
TEST_F(Acquisition, SlowStreamHoldsAReceptionFor20msAtMost)
{
    fresh->tiempo3 = 100000;
    fresh->MODO = 2;
    for (int k = 0; k < 10000; ++k)
        port.Feed(*dev, std::string(1, 'S'), 2L * k);
    fresh->tiempo2 = 0;
    long t0 = port.now();
    MiTimer();
    EXPECT_LE(port.now() - t0, 20 + 3);
    EXPECT_GE(fresh->ContadorI, 9) << "the reception read what came meanwhile";
    EXPECT_GT(dev->incoming.size(), 9900u);
}

// ---- A request that supersedes one whose reply is still on the line -----

// A device that answers each request in turn, on a line that takes
// `us_per_byte` for each byte, the next reply starting where the previous
// one ends; it may stop the first frame after `cut` bytes, and then answer
// the next request 150 ms after it came.
struct SlowDevice {
    FakePort &port;
    FakePort::Device &dev;
    long us_per_byte;
    long busy_until_us = 0;
    int cut = -1; // bytes sent of the first frame; -1: all
    int frames = 0;
    std::vector<unsigned char> frame[3];

    void Reply(const std::vector<unsigned char> &bytes, size_t n)
    {
        long t = std::max(busy_until_us, port.now() * 1000L);
        for (size_t i = 0; i < n; ++i, t += us_per_byte)
            port.Feed(dev, std::vector<unsigned char>{bytes[i]}, t / 1000 - port.now());
        busy_until_us = t;
    }
    void Install()
    {
        dev.on_line = [this](FakePort &, FakePort::Device &, const std::string &l) {
            if (l == "GETUP=" || l == "GETDOWN=") {
                const std::vector<unsigned char> &f = frame[std::min(frames, 2)];
                if (frames > 0 && cut >= 0)
                    busy_until_us = (port.now() + 150) * 1000L;
                Reply(f, frames == 0 && cut >= 0 ? static_cast<size_t>(cut) : f.size());
                ++frames;
            } else if (l == "VOL=") {
                Reply(std::vector<unsigned char>(16, 0x77), 16);
            }
        };
    }
};

unsigned char OldSample(int i) { return static_cast<unsigned char>(220 - i / 4); }
unsigned char NewSample(int i) { return static_cast<unsigned char>(20 + i / 4); }

struct Supersede {
    const char *what;
    int32_t mode;       // before the click
    int click_x, click_y;
    long us_per_byte;
    long click_after_ms; // after the old request went out
    int cut;             // bytes of the old frame that ever come, -1 all
};

void PrintTo(const Supersede &c, std::ostream *os) { *os << c.what; }

class SupersededReply : public Acquisition, public ::testing::WithParamInterface<Supersede> {
protected:
    void Pass()
    {
        port.Delay(15);
        MiTimer();
    }
};

TEST_P(SupersededReply, FrameDrawnIsTheNewRequests)
{
    const Supersede &c = GetParam();
    if (RadioButton1 == nullptr)
        CreateWidgets();
    SlowDevice slow{port, *dev, c.us_per_byte, 0, c.cut, 0, {}};
    // In voltmeter mode the old reply is a reading, and the first frame
    // asked for is the new one.
    slow.frame[0] = MakeFrame(c.mode == 0 ? NewSample : OldSample);
    slow.frame[1] = slow.frame[2] = MakeFrame(NewSample);
    slow.Install();
    fresh->MODO = c.mode;
    fresh->tiempo3 = 0;
    fresh->tiempo1 = 0;
    if (c.mode == 2) {
        bool quit = false;
        ClickDispatch(24, 360, quit); // "Tri. UP": the old request
    }
    // The old request has gone out; the click comes while its reply runs.
    long sent = port.now();
    for (int n = 0; n < 500 && dev->writes.empty(); ++n)
        Pass();
    ASSERT_FALSE(dev->writes.empty());
    sent = dev->writes.back().first;
    while (port.now() < sent + c.click_after_ms)
        Pass();
    ASSERT_FALSE(dev->incoming.empty()) << "the old reply still on the line";
    bool quit = false;
    ClickDispatch(c.click_x, c.click_y, quit);
    for (int32_t &v : DatosPan)
        v = kUntouched;
    int passes = 0;
    while (!Drawn() && passes++ < 400)
        Pass();
    ASSERT_TRUE(Drawn());
    for (int i = 0; i < proto::kSamples; ++i)
        ASSERT_EQ(NewSample(i), ShownFrame()->samples[i]) << "sample " << i;
    EXPECT_EQ(0, memcmp(TheDevice().Binput, slow.frame[1].data(), proto::kFrameLen));
}

INSTANTIATE_TEST_SUITE_P(
    Acquisition, SupersededReply,
    ::testing::Values(
        // "*" of "Tri. UP" twice, 40 ms apart, on a line at 115200 baud.
        Supersede{"RearmAtLineRate", 2, 170, 364, 87, 40, -1},
        // The same with the old frame half taken in by a reception.
        Supersede{"RearmAfterPartOfTheFrameWasTakenIn", 2, 170, 364, 500, 250, -1},
        // From an automatic frame to "Tri. DOWN".
        Supersede{"AutomaticToTriggerDown", 1, 24, 392, 600, 100, -1},
        // From a slow voltmeter reply to "Tri. UP".
        Supersede{"LeavingTheVoltmeter", 0, 24, 360, 5000, 30, -1},
        // A device that never finishes the old frame: the new one, 150 ms
        // after its request, is not eaten for its sake.
        Supersede{"OldFrameNeverEnds", 2, 170, 364, 87, 30, 300}),
    [](const ::testing::TestParamInfo<Supersede> &i) { return std::string(i.param.what); });

// Re-arming while nothing is owed changes nothing: the times of the
// requests, and a stray byte waiting in the port is dropped as before.
TEST_F(Acquisition, RequestWithNothingOwedPurgesAsBefore)
{
    if (RadioButton1 == nullptr)
        CreateWidgets();
    fresh->MODO = 2;
    fresh->tiempo3 = 100000;
    port.Feed(*dev, std::string(5, 'z'));
    bool quit = false;
    long t0 = port.now();
    ClickDispatch(170, 364, quit);
    ASSERT_EQ(1u, dev->writes.size());
    EXPECT_EQ(t0, dev->writes[0].first) << "sent at once";
    EXPECT_TRUE(dev->incoming.empty());
    EXPECT_FALSE(Discarding());
}

// ---- The timebase a frame was taken at ----------------------------------

// A sine of 40 samples a period; the tail as the device sends it.
std::vector<unsigned char> FrameWithTail(const std::string &tail)
{
    std::vector<unsigned char> f =
        MakeFrame([](int i) { return static_cast<unsigned char>(128 + 100 * std::sin(i * 2 * M_PI / 40)); });
    for (size_t k = 0; k < tail.size(); ++k)
        f[proto::kTailTriggerPos + k] = static_cast<unsigned char>(tail[k]);
    return f;
}

std::string Tail(char mark, int divisor, long rate)
{
    std::string t;
    t += mark;
    t += static_cast<char>(divisor);
    t += static_cast<char>(rate & 0xFF);
    t += static_cast<char>((rate >> 8) & 0xFF);
    t += static_cast<char>((rate >> 16) & 0xFF);
    return t + "\r\n";
}

TEST_F(Acquisition, FrameKeepsTheTimebaseOfItsRequest)
{
    if (RadioButton1 == nullptr)
        CreateWidgets();
    const struct {
        const char *what;
        std::string tail;
        int divisor, rate;
    } cases[] = {
        {"no tail", std::string(7, '\0'), 128, 8880},
        {"blanks", std::string(7, ' '), 128, 8880},
        {"our firmware's tail", Tail('N', 128, 8879), 128, 8879},
        {"tail of a divisor not sent", Tail('T', 32, 35490), 32, 35490},
        {"divisor unknown", Tail('T', 100, 8879), 128, 8880},
        {"rate far from the divisor's", Tail('T', 128, 66000), 128, 8880},
        {"no line end", Tail('T', 128, 8879).substr(0, 5) + "  ", 128, 8880},
    };
    fresh->MODO = 2;
    fresh->tiempo3 = 100000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Sdivisor->SetValue(0);
        CalldivisorSelect(); // DIV128, 8.880 m/s
        std::vector<unsigned char> f = FrameWithTail(c.tail);
        dev->on_line = [&](FakePort &p, FakePort::Device &d, const std::string &l) {
            if (l == "GETUP=")
                p.Feed(d, f, 50);
        };
        bool quit = false;
        ClickDispatch(170, 364, quit);
        // 40 ms later, before the frame: the timebase up, DIV64.
        port.Delay(40);
        ClickDispatch(309, 381, quit);
        ASSERT_EQ(1, Sdivisor->GetValue());
        for (int32_t &v : DatosPan)
            v = kUntouched;
        for (int n = 0; n < 100 && !Drawn(); ++n) {
            port.Delay(15);
            MiTimer();
        }
        ASSERT_TRUE(Drawn());
        EXPECT_EQ(c.divisor, ShownFrame()->divisor);
        EXPECT_EQ(c.rate, ShownFrame()->rate_sps);
        EXPECT_NEAR(c.rate / 40.0, MeasureLastFrame().frequency_hz, c.rate / 40.0 * 0.005);
    }
}

} // namespace
