// SPDX-License-Identifier: GPL-3.0-or-later
// The sigrok session file: read back with libzip from the format alone, and
// with sigrok-cli where it is installed. sigrok-cli is a test package of the
// test command, which sets OSCI_REQUIRE_SIGROK_CLI: there a missing one
// fails instead of skipping.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "csv.h"
#include "save.h"
#include "session_read.h"
#include "sigrok.h"

namespace {

const int kRates[] = {8880, 17900, 35500, 66000, 124000, 212000};

// Every count once and then a square, so that each value and the order of
// the samples show.
std::vector<uint8_t> Counts()
{
    std::vector<uint8_t> c(800);
    for (int i = 0; i < 800; ++i)
        c[i] = i < 256 ? static_cast<uint8_t>(i) : (i % 128 < 64 ? 204 : 51);
    return c;
}

// The volts column of the CSV that key s writes beside the session.
std::vector<double> CsvVolts(const std::vector<uint8_t> &counts, int reference, int rate)
{
    FrameRecord r;
    r.frame.port = "none";
    r.timebase = "x";
    r.frame.rate_sps = rate;
    r.reference_count = reference;
    r.mode = "automatic";
    SetA0Samples(&r.frame, counts.data(), static_cast<int>(counts.size()));
    std::stringstream csv(FrameCsv(r));
    std::vector<double> out;
    for (std::string line; std::getline(csv, line);) {
        int index, count;
        double t, volts;
        if (sscanf(line.c_str(), "%d,%lf,%d,%lf", &index, &t, &count, &volts) == 4)
            out.push_back(volts);
    }
    return out;
}

std::string SessionBytes(const std::vector<uint8_t> &counts, int reference, int rate)
{
    std::string zip, error;
    EXPECT_TRUE(SigrokSession(counts, reference, rate, &zip, &error)) << error;
    return zip;
}

// A session written to a file of its own, removed at the end of the test.
struct SessionFile {
    SessionFile(const std::vector<uint8_t> &counts, int reference, int rate, int channels = 1)
    {
        char tmpl[] = "/tmp/osci-sr-XXXXXX";
        int fd = mkstemp(tmpl);
        path = tmpl;
        std::string error;
        ok = fd >= 0 && WriteSigrokSession(fd, counts, channels, reference, rate, &error);
        if (fd >= 0)
            close(fd);
        // sigrok-cli picks the input format by the extension.
        std::string named = path + ".sr";
        if (ok && rename(path.c_str(), named.c_str()) == 0)
            path = named;
    }
    ~SessionFile() { unlink(path.c_str()); }
    std::string path;
    bool ok = false;
};

TEST(SigrokSession, HoldsVersionMetadataAndTheCsvVolts)
{
    struct Case {
        int rate, reference;
    };
    // The six timebases at the nominal reference, and references that a
    // device reports away from it.
    std::vector<Case> cases;
    for (int rate : kRates)
        cases.push_back({rate, 168});
    cases.push_back({66000, 150});
    cases.push_back({66000, 255});
    const std::vector<uint8_t> counts = Counts();
    for (const Case &c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", reference " + std::to_string(c.reference));
        Session s;
        std::string error;
        ASSERT_TRUE(ReadSession(SessionBytes(counts, c.reference, c.rate), &s, &error)) << error;
        EXPECT_EQ((std::vector<std::string>{"version", "metadata", "analog-1-1-1"}), s.entries);
        EXPECT_EQ("2", s.version);
        EXPECT_EQ(0u, s.metadata.find("[global]\n")) << s.metadata;
        EXPECT_EQ("0.5.2", s.meta["global/sigrok version"]);
        EXPECT_EQ(std::to_string(c.rate) + " Hz", s.meta["device 1/samplerate"]);
        EXPECT_EQ("1", s.meta["device 1/total analog"]);
        EXPECT_EQ("A0", s.meta["device 1/analog1"]);
        EXPECT_EQ(4u, s.meta.size()) << s.metadata;
        ASSERT_EQ(800u * 4, s.analog_bytes);
        std::vector<double> csv = CsvVolts(counts, c.reference, c.rate);
        ASSERT_EQ(800u, csv.size());
        for (size_t i = 0; i < 800; ++i) {
            ASSERT_EQ(static_cast<float>(counts[i] * 3.3 / c.reference), s.analog[i]) << i;
            ASSERT_NEAR(csv[i], s.analog[i], 0.00005) << i;
        }
    }
}

// A frame of two channels: A0 and A2 as two analog channels, each its 400
// samples at the channel's rate.
TEST(SigrokSession, TwoChannelsAsA0AndA2)
{
    const std::vector<uint8_t> counts = Counts();
    const struct {
        int rate;
        const char *samplerate;
    } cases[] = {{66000, "33000 Hz"}, {8880, "4440 Hz"}, {66013, "33007 Hz"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        std::string zip, error;
        ASSERT_TRUE(SigrokSession(counts, 2, 168, c.rate, &zip, &error)) << error;
        Session s;
        ASSERT_TRUE(ReadSession(zip, &s, &error)) << error;
        EXPECT_EQ((std::vector<std::string>{"version", "metadata", "analog-1-1-1", "analog-1-2-1"}),
                  s.entries);
        EXPECT_EQ(c.samplerate, s.meta["device 1/samplerate"]);
        EXPECT_EQ("2", s.meta["device 1/total analog"]);
        EXPECT_EQ("A0", s.meta["device 1/analog1"]);
        EXPECT_EQ("A2", s.meta["device 1/analog2"]);
        ASSERT_EQ(400u, s.analog.size());
        ASSERT_EQ(400u, s.analog2.size());
        for (size_t k = 0; k < 400; ++k) {
            ASSERT_EQ(static_cast<float>(counts[2 * k] * 3.3 / 168), s.analog[k]) << k;
            ASSERT_EQ(static_cast<float>(counts[2 * k + 1] * 3.3 / 168), s.analog2[k]) << k;
        }
    }
}

TEST(SigrokSession, WriteFailureIsReported)
{
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string error;
    EXPECT_FALSE(WriteSigrokSession(fd, Counts(), 168, 66000, &error));
    EXPECT_EQ("No space left on device", error);
    close(fd);
}

// Where sigrok-cli runs here; skips (or fails under the test command).
#define REQUIRE_SIGROK_CLI()                                                                   \
    do {                                                                                       \
        if (RunCommand("command -v sigrok-cli").empty()) {                                     \
            if (getenv("OSCI_REQUIRE_SIGROK_CLI"))                                             \
                FAIL() << "sigrok-cli not installed, although the test command installs it";   \
            GTEST_SKIP() << "sigrok-cli not installed (Debian package sigrok-cli)";            \
        }                                                                                      \
    } while (0)

TEST(SigrokSession, SigrokCliShowsTheRateAndTheSamples)
{
    REQUIRE_SIGROK_CLI();
    for (int rate : kRates) {
        SessionFile f(Counts(), 168, rate);
        ASSERT_TRUE(f.ok);
        std::string shown = RunCommand("sigrok-cli -i '" + f.path + "' --show 2>&1");
        EXPECT_NE(std::string::npos, shown.find("Samplerate: " + std::to_string(rate) + "\n")) << shown;
        EXPECT_NE(std::string::npos, shown.find("- A0: analog\n")) << shown;
        EXPECT_NE(std::string::npos, shown.find("Analog sample count: 800\n")) << shown;
    }
}

TEST(SigrokSession, SigrokCliShowsTwoChannelsOf400Samples)
{
    REQUIRE_SIGROK_CLI();
    SessionFile f(Counts(), 168, 66000, 2);
    ASSERT_TRUE(f.ok);
    const std::string shown = RunCommand("sigrok-cli -i '" + f.path + "' --show 2>&1");
    EXPECT_NE(std::string::npos, shown.find("Samplerate: 33000\n")) << shown;
    EXPECT_NE(std::string::npos, shown.find("- A0: analog\n")) << shown;
    EXPECT_NE(std::string::npos, shown.find("- A2: analog\n")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Analog sample count: 400\n")) << shown;
}

TEST(SigrokSession, SigrokCliReadsTheCsvVolts)
{
    REQUIRE_SIGROK_CLI();
    const std::vector<uint8_t> counts = Counts();
    SessionFile f(counts, 150, 35500);
    ASSERT_TRUE(f.ok);
    std::string out = RunCommand("sigrok-cli -i '" + f.path + "' -O csv 2>&1");
    // Comment lines ";...", a unit line, then one value per line.
    std::vector<double> values;
    std::stringstream s(out);
    for (std::string line; std::getline(s, line);) {
        char *end = nullptr;
        double v = strtod(line.c_str(), &end);
        if (!line.empty() && line[0] != ';' && end != line.c_str() && *end == '\0')
            values.push_back(v);
    }
    std::vector<double> csv = CsvVolts(counts, 150, 35500);
    ASSERT_EQ(800u, values.size()) << out;
    for (size_t i = 0; i < 800; ++i)
        ASSERT_NEAR(csv[i], values[i], 0.0001) << i; // both rounded: 4 decimals, 6 digits
}

} // namespace
