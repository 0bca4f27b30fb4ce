// SPDX-License-Identifier: GPL-3.0-or-later
// e2e_stream.cpp - osci-capture --mode stream against our firmware on
// osci-avr, in real time: DIV16 at the fastest line rate for some ten
// seconds, every sample there in order (the rows' indices consecutive, the
// blocks as many as the chip's conversions say it sampled), and under bit
// errors on the line, where every block missing is counted bad and none
// lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "avr_board.h"
#include "child.h"
#include "protocol_wire.h"
#include "text_files.h"

namespace {

// Generous: CI runs this beside other work, and built with a sanitizer.
constexpr int kWaitMs = 120000;
constexpr long kSamples = 660000; // ten seconds at 66000 a second
// The chip's conversions beside a stream's samples, with no reset on open:
// its start (1), the reference test's TEST= (two a reading, each after a
// conversion that lets the input settle), and the conversion the stream's
// end waits for and does not read (1).
constexpr long kConversionsBeside = 1 + 2 * OSCI_REF_FINE_READINGS + 1;

struct StreamCsv {
    std::map<std::string, std::string> comments;
    std::vector<std::string> losses; // the "# lost: ..." lines
    std::string columns;
    std::vector<long> indices;
    bool rows_whole = true;
};

StreamCsv Parse(const std::string &text)
{
    StreamCsv c;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 8, "# lost: ") == 0) {
            c.losses.push_back(line);
        } else if (line.compare(0, 2, "# ") == 0) {
            const size_t colon = line.find(": ");
            c.comments[line.substr(2, colon - 2)] = line.substr(colon + 2);
        } else if (c.columns.empty()) {
            c.columns = line;
        } else {
            int commas = 0;
            for (char ch : line)
                commas += ch == ',';
            c.rows_whole &= commas == 3;
            c.indices.push_back(std::atol(line.c_str()));
        }
    }
    return c;
}

class StreamE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/osci-stream-e2e-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { RunCommand("rm -rf '" + dir + "'"); }

    // osci-avr with `line` options and a conversions file; osci-capture's
    // stream of kSamples at DIV16 into out.csv, with `capture` options.
    // Returns its status.
    int Capture(const std::vector<std::string> &line, const std::vector<std::string> &capture = {})
    {
        std::vector<std::string> opts = {"--wave", "sine", "--freq", "500", "--log", "--no-reset",
                                         "--conversions-file", dir + "/conversions"};
        opts.insert(opts.end(), line.begin(), line.end());
        avr.reset(new Child(AvrCommand(opts), {}, "", /*capture_stderr=*/true));
        const std::string path = StartSimulator(*avr);
        EXPECT_FALSE(path.empty()) << avr->output();
        std::vector<std::string> args = {OSCI_CAPTURE_BIN, "--port", path, "--mode", "stream",
                                         "--timebase", "66000", "--samples", std::to_string(kSamples),
                                         "--output", dir + "/out.csv"};
        args.insert(args.end(), capture.begin(), capture.end());
        Child run(args, {}, "", /*capture_stderr=*/true);
        int status = -1;
        for (int waited = 0; waited < kWaitMs && (status = run.Wait(0)) == -1; waited += 50)
            avr->Drain(50); // its log must not fill the pipe
        err = run.output();
        csv = Parse(ReadFile(dir + "/out.csv"));
        return status;
    }

    // The conversions the chip has made, once its count has settled: the
    // file is rewritten about every second.
    long Conversions()
    {
        std::string last;
        for (int i = 0; i < 40; ++i) {
            avr->Drain(250);
            const std::string now = ReadFile(dir + "/conversions");
            if (!now.empty() && now == last && i >= 8)
                break;
            last = now;
        }
        return std::atol(last.c_str());
    }

    std::string dir, err;
    std::unique_ptr<Child> avr;
    StreamCsv csv;
};

// At 1,000,000 baud, the slowest rate that carries DIV16 (the bit errors'
// test below runs at the fastest, 2,000,000).
TEST_F(StreamE2e, TenSecondsAtDiv16WithoutAGap)
{
    REQUIRE_FIRMWARE();
    ASSERT_EQ(0, Capture({}, {"--max-baud", "1000000"})) << err;
    EXPECT_NE(std::string::npos, err.find("Line at 1000000 baud\n")) << err;
    EXPECT_NE(std::string::npos, err.find("DIV16, ")) << err;
    EXPECT_EQ("index,time_us,count,volts", csv.columns);
    EXPECT_TRUE(csv.losses.empty()) << csv.losses[0];
    ASSERT_EQ(static_cast<size_t>(kSamples), csv.indices.size());
    EXPECT_TRUE(csv.rows_whole);
    for (long i = 0; i < kSamples; ++i)
        ASSERT_EQ(i, csv.indices[i]);
    // The rate the device measured, within 0.5 % of the label's.
    EXPECT_NEAR(66000, std::stol(csv.comments["sample_rate_sps"]), 330);
    // Every conversion of the stream reached the host: the blocks it sent
    // hold all the samples the chip took while it streamed.
    const long blocks = std::stol(csv.comments["blocks_streamed"]);
    EXPECT_GE(blocks * 128, kSamples);
    const long conversions = Conversions();
    EXPECT_EQ(blocks * 128 + kConversionsBeside, conversions) << avr->output().substr(0, 2000);
}

// About one block in 75 gets a flipped bit: each is said in place as bad,
// none lost, the rows of every other block there.
TEST_F(StreamE2e, BitErrorsGiveBadBlocksAndNoLostOnes)
{
    REQUIRE_FIRMWARE();
    ASSERT_EQ(1, Capture({"--line-errors", "0.0001", "--seed", "7"})) << err;
    ASSERT_FALSE(csv.losses.empty()) << err;
    for (const std::string &l : csv.losses)
        EXPECT_TRUE(l.find(", bad CRC)") != std::string::npos ||
                    l.find(", bad magic)") != std::string::npos)
            << l;
    const std::string blocks = csv.comments["blocks"];
    EXPECT_NE(std::string::npos, blocks.find(" bad, 0 lost")) << blocks;
    const long bad = std::stol(blocks.substr(blocks.find("good, ") + 6));
    EXPECT_EQ(static_cast<long>(csv.losses.size()), bad);
    // Each bad block's 128 rows are missing, no other row.
    EXPECT_TRUE(csv.rows_whole);
    EXPECT_LE(static_cast<long>(csv.indices.size()), kSamples - (bad - 1) * 128);
    EXPECT_GE(static_cast<long>(csv.indices.size()), kSamples - bad * 128);
    for (size_t i = 1; i < csv.indices.size(); ++i) {
        const long step = csv.indices[i] - csv.indices[i - 1];
        ASSERT_TRUE(step == 1 || (step - 1) % 128 == 0) << "row " << i;
    }
}

} // namespace
