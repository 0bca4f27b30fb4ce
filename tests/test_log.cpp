// SPDX-License-Identifier: GPL-3.0-or-later
// The device library's log sink: what a front end installs gets every text
// exactly as printf would have written it, in the pieces it was printed in,
// and nothing reaches standard output meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device.h"
#include "discovery.h"
#include "fake_port.h"
#include "log.h"
#include "port.h"
#include "screen_fixture.h"

namespace {

std::vector<std::string> g_got;

void Collect(const char *text)
{
    g_got.push_back(text);
}

class LogSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_got.clear();
        SetLogSink(Collect);
    }
    void TearDown() override { SetLogSink(nullptr); }
};

TEST_F(LogSinkTest, GetsEachTextAsPrintfWritesIt)
{
    // Longer than the formatting buffer on the stack: formatted again whole.
    const std::string name(700, 'p');
    StdoutCapture out;
    LogPrintf("Test 3V3");
    LogPrintf("Error leyendo Bytes %lu \n", 0ul);
    LogPrintf("%s found at %s\n", "OSCI=", name.c_str());
    LogPrintf("%s", "");
    EXPECT_EQ("", out.Take());
    const std::vector<std::string> want = {"Test 3V3", "Error leyendo Bytes 0 \n",
                                           "OSCI= found at " + name + "\n", ""};
    EXPECT_EQ(want, g_got);
}

TEST_F(LogSinkTest, NullPutsBackStandardOutput)
{
    SetLogSink(nullptr);
    StdoutCapture out;
    LogPrintf("Line at %u baud\n", 115200u);
    LogPrintf("Test 3V3");
    EXPECT_EQ("Line at 115200 baud\nTest 3V3", out.Take());
    EXPECT_TRUE(g_got.empty());
}

// A line for the user reaches the sink byte for byte as LogPrintf would
// send it, and the listener once for each whole line, without its line
// feed, with its level; without a listener only the sink hears it.
TEST_F(LogSinkTest, MessagesReachTheSinkAndTheListenerLineByLine)
{
    static std::vector<std::pair<LogLevel, std::string>> heard;
    heard.clear();
    SetLogMessageListener([](LogLevel level, const char *line) { heard.emplace_back(level, line); });
    LogMessage(LogLevel::Error, "Permission denied on %s\r\n", "/dev/ttyUSB0");
    LogMessage(LogLevel::Info, "Saved a\nand b");
    SetLogMessageListener(nullptr);
    LogMessage(LogLevel::Warning, "unheard\n");
    const std::vector<std::string> sunk = {"Permission denied on /dev/ttyUSB0\r\n", "Saved a\nand b",
                                           "unheard\n"};
    EXPECT_EQ(sunk, g_got);
    const std::vector<std::pair<LogLevel, std::string>> want = {
        {LogLevel::Error, "Permission denied on /dev/ttyUSB0"}, {LogLevel::Info, "Saved a"},
        {LogLevel::Info, "and b"}};
    EXPECT_EQ(want, heard);
}

// The port layer and the reference test print through the sink: the
// port's line, then the reference line in its two pieces.
TEST_F(LogSinkTest, DeviceCodePrintsThroughIt)
{
    FakePort port;
    FakePort::Device &dev = port.Add("scope");
    dev.on_line = [](FakePort &p, FakePort::Device &d, const std::string &l) {
        if (l == "TEST=")
            p.Feed(d, MakeReferenceReply(100, 101, 102, 104));
    };
    TheDevice().MODEMDEVICE = "scope";
    StdoutCapture out;
    ASSERT_EQ(0, IniRs232());
    EXPECT_EQ(101, test3v3());
    dev.failing = true;
    EXPECT_EQ(-1, ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1));
    CloseRs232();
    EXPECT_EQ("", out.Take());
    const std::vector<std::string> want = {"YES-- scope \n", "Test 3V3", "Test 3v3=101\n",
                                           "Error leyendo Bytes 0 \n"};
    EXPECT_EQ(want, g_got);
}

} // namespace
