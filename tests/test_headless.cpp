// SPDX-License-Identifier: GPL-3.0-or-later
// test_headless.cpp - the device and frame libraries on their own: built and
// linked without SDL or any screen code, the device hands its frames,
// readings, status texts and events to a listener and stops on its stop
// check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition.h"
#include "actions.h"
#include "csv.h"
#include "device_listener.h"
#include "device.h"
#include "discovery.h"
#include "fake_port.h"
#include "port.h"
#include "protocol.h"

namespace {

// Turns each listener callback into one line of text in a single log, so a test can compare which
// calls came and in what order with one vector comparison. The samples and rate of the latest
// frame are kept apart, since the log says only "frame".
struct Recorder : DeviceListener {
    std::vector<std::string> log;
    std::vector<unsigned char> frame;
    int frame_rate = 0;
    void OnFrame(const Frame &f) override
    {
        frame.assign(f.samples, f.samples + Frame::kSamples);
        frame_rate = f.rate_sps;
        log.push_back("frame");
    }
    void OnReading(int count) override { log.push_back("reading " + std::to_string(count)); }
    void OnStatus(const char *text) override { log.push_back(std::string("status ") + text); }
    void OnDeviceEvent(Event e, const char *port) override
    {
        // Indexed by the event's numeric value, so the order here has to follow the order of
        // Event.
        const char *names[] = {"found", "not found", "probing", "lost", "back"};
        log.push_back(std::string(names[e]) + " " + (port != nullptr ? port : "-"));
    }
};

// The fake port hands over lines without their line feed, so a command constant must lose its last
// character before the two can be equal.
std::string Line(const char *command)
{
    std::string s(command);
    return s.substr(0, s.size() - 1); // without its line feed
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDeviceState();
        SetDeviceListener(&rec);
    }
    void TearDown() override
    {
        // The port is closed while the recorder is still registered. The listener must then be
        // cleared because it points into this fixture, and a stop check left set would cut short
        // the waits of later tests.
        CloseRs232();
        ResetDeviceState();
        SetDeviceListener(nullptr);
        SetDeviceStopCheck(nullptr);
        SetCommandLinePorts({});
    }
    void Open()
    {
        TheDevice().MODEMDEVICE = "fake0";
        ASSERT_EQ(0, IniRs232());
        // Set by hand because no search has run here to find the device.
        TheDevice().portok = true;
    }
    FakePort fake;
    FakePort::Device &dev = fake.Add("fake0");
    Recorder rec;
};

TEST_F(Headless, FramesAndReadingsGoToTheListener)
{
    std::vector<unsigned char> reply(proto::kFrameLen, 0);
    // The product wraps at 256 (sample 37 is 259, stored as 3), so neighbouring samples differ and
    // a reply copied from the wrong offset would show.
    for (int i = 0; i < proto::kSamples; ++i)
        reply[proto::kSampleFirst + i] = static_cast<unsigned char>(i * 7);
    dev.on_line = [&](FakePort &f, FakePort::Device &d, const std::string &line) {
        if (line == Line(proto::kTriggerUp))
            f.Feed(d, reply);
        if (line == Line(proto::kVoltmeter))
            f.Feed(d, std::vector<unsigned char>(proto::kVoltPos + 1, 201));
    };
    Open();
    for (int pass = 0; pass < 120; ++pass)
        MiTimer();
    ASSERT_EQ(std::vector<std::string>{"frame"}, rec.log);
    EXPECT_EQ(std::vector<unsigned char>(reply.begin() + proto::kSampleFirst,
                                         reply.begin() + proto::kSampleFirst + proto::kSamples),
              rec.frame);
    EXPECT_EQ(66000, rec.frame_rate); // the power-on DIV16's, in force when it was asked for

    // Voltmeter mode shows the reply to the previous request.
    rec.log.clear();
    TheDevice().MODO = 0;
    // Three full periods leave room for a request and for the later pass that reports its reply.
    for (int pass = 0; pass < 3 * (TheDevice().xtiempo2 + 1); ++pass)
        MiTimer();
    ASSERT_FALSE(rec.log.empty());
    EXPECT_EQ("reading 201", rec.log.front());
}

TEST_F(Headless, SearchReportsEachPortAndHonoursTheStopCheck)
{
    // Neither name is added to the fake port, so both probes fail.
    SetCommandLinePorts({"ghost0", "ghost1"});
    LoadCandidatePorts();
    EXPECT_EQ(-1, SearchPort(proto::kIdentWord));
    EXPECT_EQ((std::vector<std::string>{"status Search serial", "probing ghost0", "probing ghost1"}),
              rec.log);

    rec.log.clear();
    SetDeviceStopCheck([] { return true; });
    // Taken before the search, so the equality below covers both it and the delay.
    const long before = NowMs();
    EXPECT_EQ(-1, SearchPort(proto::kIdentWord));
    EXPECT_EQ(std::vector<std::string>{"status Search serial"}, rec.log);
    DelayMs(1000); // ends at once
    EXPECT_EQ(before, NowMs());
}

TEST_F(Headless, FrameCsvNeedsNoScreen)
{
    FrameRecord r;
    // Sample 1 falls at 1000000 / 66000 = 15.152 us, and a count equal to the reference of 165
    // reads as 3.3 V.
    r.frame.rate_sps = 66000;
    r.reference_count = 165;
    const uint8_t counts[] = {0, 165};
    SetA0Samples(&r.frame, counts, 2);
    std::string csv = FrameCsv(r);
    EXPECT_NE(std::string::npos, csv.find("index,time_us,count,volts\n0,0.000,0,0.0000\n"));
    EXPECT_NE(std::string::npos, csv.find("1,15.152,165,3.3000\n"));
}

} // namespace
