// SPDX-License-Identifier: GPL-3.0-or-later
// osci-capture against our firmware on osci-avr, in real time: the line at
// 2,000,000 baud and the frames streamed while they are sampled (LIVE=1),
// every one whole and in turn, in automatic mode at DIV16 and under bit
// errors on the line, where the frames whose CRC (in the streamed layout's
// tail) fails are asked for again or skipped, never written.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "avr_board.h"
#include "child.h"

namespace {

// Generous: CI runs this beside other work, and built with a sanitizer.
constexpr int kWaitMs = 90000;

int CountOf(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The data rows of a CSV file, each split at its commas.
std::vector<std::vector<std::string>> Rows(const std::string &path)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream csv(path);
    std::string line;
    while (std::getline(csv, line)) {
        if (line.empty() || line[0] == '#' || line.compare(0, 5, "frame") == 0)
            continue;
        std::vector<std::string> cells;
        size_t start = 0;
        for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            cells.push_back(line.substr(start, comma - start));
        cells.push_back(line.substr(start));
        rows.push_back(cells);
    }
    return rows;
}

TEST(StreamedFramesE2e, CaptureTakesStreamedFramesAt2000000Baud)
{
    REQUIRE_FIRMWARE();
    char tmpl[] = "/tmp/osci-streamed-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const struct {
        const char *what;
        std::vector<std::string> line;
        int frames;
    } cases[] = {
        {"a clean line", {}, 120},
        // About one frame in three gets a flipped bit.
        {"bit errors", {"--line-errors", "0.0005", "--seed", "5"}, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> opts = {"--wave", "sine", "--freq", "500", "--log"};
        opts.insert(opts.end(), c.line.begin(), c.line.end());
        Child avr(AvrCommand(opts), {}, "", /*capture_stderr=*/true);
        const std::string path = StartSimulator(avr);
        ASSERT_FALSE(path.empty()) << avr.output();
        const std::string out = dir + "/auto.csv";
        Child run({OSCI_CAPTURE_BIN, "--port", path, "--frames", std::to_string(c.frames), "--output", out},
                  {}, "", /*capture_stderr=*/true);
        int status = -1;
        for (int waited = 0; waited < kWaitMs && (status = run.Wait(0)) == -1; waited += 50)
            avr.Drain(50);  // its log must not fill the pipe
        avr.Drain(300);
        ASSERT_EQ(0, status) << run.output();
        EXPECT_NE(std::string::npos, run.output().find(std::to_string(c.frames) + " frames written"))
            << run.output();
        const std::string log = avr.output();
        if (c.line.empty()) {
            EXPECT_EQ(1, CountOf(run.output(), "Line at 2000000 baud")) << run.output();
            EXPECT_NE(std::string::npos, log.find("chip line at 2000000 baud (UBRR0 0, U2X0)")) << log;
        }
        EXPECT_GE(CountOf(log, "got \"LIVE=1\""), 1) << log;
        // Every frame whole: 800 rows numbered in turn, and each starts at
        // its rising crossing of mid-scale (the power-on trigger, P = 0).
        const auto rows = Rows(out);
        ASSERT_EQ(static_cast<size_t>(c.frames) * 800, rows.size());
        for (int f = 0; f < c.frames; ++f) {
            SCOPED_TRACE(f);
            const auto &first = rows[static_cast<size_t>(f) * 800];
            // frame,index,time_us,count,volts
            ASSERT_GE(first.size(), 4u);
            EXPECT_EQ(std::to_string(f), first[0]);
            EXPECT_EQ("0", first[1]);
            EXPECT_GE(std::stoi(first[3]), 128);
            EXPECT_LE(std::stoi(first[3]), 140);
        }
        unlink(out.c_str());
        avr.Signal(SIGTERM);
        avr.Wait(10000);
    }
    rmdir(dir.c_str());
}

} // namespace
