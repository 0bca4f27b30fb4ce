// The acquisition step driven pass by pass against a fake port: frames are
// drawn exactly once, on their 820th byte; the countdowns pace the requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_port.h"
#include "main.h"
#include "objetos.h"
#include "port.h"
#include "protocol.h"
#include "screen_fixture.h"

namespace {

// A sample of 200 is stored as -56 and converted to height 200 at reference
// 168, so a positive entry tells that the frame went through the drawing.
const unsigned char kSample = 200;
const int32_t kUntouched = 123456;

class Acquisition : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        if (Tvoltios == nullptr)
            Tvoltios = new TextoE(55, 448, "Volt.");
        dev = &port.Add("scope");
        MODEMDEVICE = "scope";
        ASSERT_EQ(0, IniRs232());
        portok = true;
        V33 = 168;
        MODO = 1;
        ZOOM = 1;
        DESPLAZAMIENTO = 0;
        MODOLINE = 0;
        xtiempo2 = 10;
        tiempo1 = 25;
        tiempo2 = 50;
        tiempo3 = 100;
        ContadorI = 0;
        memset(Binput, 0, sizeof Binput);
        for (int32_t &v : DatosPan)
            v = kUntouched;
    }
    void TearDown() override
    {
        CloseRs232();
        portok = false;
    }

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
    EXPECT_EQ(300, ContadorI);
    EXPECT_FALSE(Drawn());
    port.Feed(*dev, std::vector<unsigned char>(f.begin() + 300, f.end()));
    EXPECT_GT(PassesUntil([&] { return Drawn(); }, 11), 0);
    EXPECT_EQ(820, ContadorI);
    EXPECT_EQ(200, DatosPan[0]);
    EXPECT_EQ(200, DatosPan[799]);
    EXPECT_EQ(kUntouched, DatosPan[800]);
    // The red trace is on the screen at row 260 - 200.
    EXPECT_EQ((Rgb{255, 0, 0}), PixelAt(100, 60));
}

TEST_F(Acquisition, SecondFrameWithoutRequestIsNotDrawn)
{
    tiempo3 = 1000; // no automatic request in this test
    MODO = 2;
    std::vector<unsigned char> f = Frame(false);
    port.Feed(*dev, f);
    ASSERT_GT(PassesUntil([&] { return Drawn(); }, 60), 0);
    DatosPan[0] = kUntouched;
    port.Feed(*dev, f);
    for (int i = 0; i < 40; ++i)
        MiTimer();
    EXPECT_EQ(kUntouched, DatosPan[0]);
    EXPECT_EQ(1029, ContadorI);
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
    MODO = 0;
    xtiempo2 = 7;
    // tiempo1 runs out on pass 26: the first reading shows what Binput held.
    Binput[proto::kVoltPos] = 0;
    ASSERT_EQ(26, PassesUntil([&] { return Requests("VOL=\n") == 1; }));
    EXPECT_STREQ("0mV", Tvoltios->text);
    std::string reply(16, '\0');
    reply[proto::kVoltPos] = static_cast<char>(128);
    port.Feed(*dev, reply);
    // Receptions come every 11 passes (the first on pass 51): the reading
    // shows at the first request after the reply was taken in.
    for (int k = 2; k <= 5; ++k)
        EXPECT_EQ(8, PassesUntil([&] { return Requests("VOL=\n") == k; })) << k;
    EXPECT_STREQ("2514mV", Tvoltios->text);
    EXPECT_STREQ("2514mV", VARI);
    EXPECT_EQ(0, Requests("GETUP=\n"));
}

TEST_F(Acquisition, NothingHappensWithoutDevice)
{
    portok = false;
    port.Feed(*dev, Frame());
    for (int i = 0; i < 300; ++i)
        MiTimer();
    EXPECT_TRUE(dev->written.empty());
    EXPECT_EQ(820u, dev->incoming.size());
    EXPECT_FALSE(Drawn());
    EXPECT_EQ(25 - 300, tiempo1);
    EXPECT_EQ(50 - 300, tiempo2);
    EXPECT_EQ(100 - 300, tiempo3);
}

TEST_F(Acquisition, FloodNeverWritesPastPosition1029)
{
    tiempo3 = 100000;
    MODO = 2;
    std::vector<unsigned char> flood(5000);
    for (size_t i = 0; i < flood.size(); ++i)
        flood[i] = static_cast<unsigned char>(i);
    port.Feed(*dev, flood);
    for (int i = 0; i < 80; ++i) // two receptions
        MiTimer();
    EXPECT_EQ(1029, ContadorI);
    EXPECT_EQ(static_cast<unsigned char>(4999), Binput[1029]);
    EXPECT_TRUE(dev->incoming.empty());
}

TEST_F(Acquisition, EndlessStreamDoesNotHoldThePass)
{
    tiempo3 = 100000;
    MODO = 2;
    port.Feed(*dev, std::string(100000, 'S'));
    tiempo2 = 0; // the next pass drains the port
    MiTimer();
    EXPECT_GT(dev->incoming.size(), 90000u);
    EXPECT_EQ(1029, ContadorI);
}

// A stream slower than the read timeout but without pause (a byte every
// 2 ms) would keep one reception reading for its 4096 bytes, 8 s; it reads
// for 20 ms, and the rest waits for the next reception.
TEST_F(Acquisition, SlowStreamHoldsAReceptionFor20msAtMost)
{
    tiempo3 = 100000;
    MODO = 2;
    for (int k = 0; k < 10000; ++k)
        port.Feed(*dev, std::string(1, 'S'), 2L * k);
    tiempo2 = 0;
    long t0 = port.now();
    MiTimer();
    EXPECT_LE(port.now() - t0, 20 + 3);
    EXPECT_GE(ContadorI, 9) << "the reception read what came meanwhile";
    EXPECT_GT(dev->incoming.size(), 9900u);
}

TEST_F(Acquisition, HungUpPortReportsAndReturns)
{
    dev->hung_up = true;
    StdoutCapture out;
    for (int i = 0; i < 120; ++i)
        MiTimer();
    std::string text = out.Take();
    EXPECT_NE(std::string::npos, text.find("Error leyendo Bytes 0 \n"));
    EXPECT_NE(std::string::npos, text.find("Error mandado Bytes"));
}

} // namespace
