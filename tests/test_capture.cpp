// SPDX-License-Identifier: GPL-3.0-or-later
// test_capture.cpp - osci-capture: its command line, its CSV text and its
// file, and the real program against osci-sim and against the firmware on
// osci-avr (frames, triggered frames, readings, refusals, signals, a lost
// device).
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "actions.h"
#include "avr_board.h"
#include "capture.h"
#include "capture_options.h"
#include "capture_output.h"
#include "child.h"
#include "csv.h"
#include "fake_firmware.h"
#include "measure.h"
#include "session_read.h"
#include "text_files.h"

namespace {

CaptureOptions Parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "osci-capture");
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    return ParseCaptureOptions(static_cast<int>(argv.size()), argv.data());
}

// ---- The command line -------------------------------------------------

TEST(CaptureOptions, AcceptsWhatTheUsageNames)
{
    CaptureOptions o = Parse({"--port", "/dev/a", "--port=/dev/b", "--timebase", "212000",
                              "--mode=down", "--frames", "7", "--output", "x.csv"});
    ASSERT_EQ("", o.error);
    EXPECT_EQ((std::vector<std::string>{"/dev/a", "/dev/b"}), o.ports);
    EXPECT_EQ(5, o.timebase_index);
    EXPECT_EQ(CaptureMode::kDown, o.mode);
    EXPECT_EQ(7, o.count);
    EXPECT_FALSE(o.sigrok);

    o = Parse({"--output", "-"});
    ASSERT_EQ("", o.error);
    EXPECT_EQ(3, o.timebase_index); // 66000, the power-on timebase
    EXPECT_EQ(CaptureMode::kAuto, o.mode);
    EXPECT_EQ(1, o.count);
    EXPECT_EQ(0, o.seconds);

    o = Parse({"--mode", "volt", "--seconds", "2.5", "--output", "v.csv"});
    ASSERT_EQ("", o.error);
    EXPECT_EQ(2.5, o.seconds);
    // Decimal only: a leading zero is no octal, a point may open or end it;
    // the longest duration is taken as it is.
    for (const auto &c : {std::make_pair("010", 10.0), std::make_pair(".5", 0.5),
                          std::make_pair("3.", 3.0), std::make_pair("1000000000", 1e9)}) {
        o = Parse({"--seconds", c.first, "--output", "v.csv"});
        EXPECT_EQ("", o.error) << c.first;
        EXPECT_EQ(c.second, o.seconds) << c.first;
    }
    o = Parse({"--mode", "up", "--output", "f.sr"});
    ASSERT_EQ("", o.error);
    EXPECT_TRUE(o.sigrok);
    EXPECT_TRUE(Parse({"--output", "x.csv", "--help"}).help);

    o = Parse({"--output", "x.csv"});
    EXPECT_FALSE(o.TriggerGiven());
    o = Parse({"--trigger-level", "0", "--trigger-index=799", "--trigger-wait", "0", "--output",
               "x.csv"});
    ASSERT_EQ("", o.error);
    EXPECT_EQ(0, o.trigger_level_v);
    EXPECT_EQ(799, o.trigger_index);
    EXPECT_EQ(0, o.trigger_wait_ms);
    o = Parse({"--trigger-level", "5", "--trigger-wait", "60000", "--output", "x.csv"});
    ASSERT_EQ("", o.error);
    EXPECT_EQ(5, o.trigger_level_v);
    EXPECT_EQ(-1, o.trigger_index);
    EXPECT_EQ(60000, o.trigger_wait_ms);
    EXPECT_TRUE(o.TriggerGiven());

    o = Parse({"--output", "x.csv"});
    EXPECT_EQ(1, o.channels);
    EXPECT_EQ(0, o.trigger_source);
    o = Parse({"--channels", "2", "--trigger-source=A2", "--trigger-index", "399", "--output",
               "x.sr"});
    ASSERT_EQ("", o.error);
    EXPECT_EQ(2, o.channels);
    EXPECT_EQ(2, o.trigger_source);
    EXPECT_EQ(399, o.trigger_index);
    EXPECT_EQ("", Parse({"--channels", "1", "--trigger-source", "A0", "--output", "x.csv"}).error);

    // A stream: of samples or of seconds, into a CSV or a .sr.
    o = Parse({"--mode", "stream", "--samples", "1000", "--channels", "2", "--output", "s.sr"});
    ASSERT_EQ("", o.error);
    EXPECT_EQ(CaptureMode::kStream, o.mode);
    EXPECT_EQ(1000, o.samples);
    EXPECT_TRUE(o.sigrok);
    o = Parse({"--mode", "stream", "--seconds", "2.5", "--output", "-"});
    ASSERT_EQ("", o.error);
    EXPECT_EQ(2.5, o.seconds);
    EXPECT_EQ(0, o.samples);
}

TEST(CaptureOptions, RefusesWithAClearReason)
{
    struct Case {
        std::vector<std::string> args;
        const char *reason;
    } cases[] = {
        {{"--fast", "--output", "x.csv"}, "unknown option '--fast'"},
        {{"x.csv"}, "unexpected argument 'x.csv'"},
        {{"--timebase", "1000", "--output", "x.csv"},
         "--timebase needs one of 8880, 17900, 35500, 66000, 124000 or 212000 samples per "
         "second, not '1000'"},
        {{"--timebase", "66000.0", "--output", "x.csv"}, "--timebase needs"},
        {{"--timebase"}, "--timebase needs one of 8880"},
        {{"--mode", "single", "--output", "x.csv"},
         "--mode needs auto, up, down, volt or stream, not 'single'"},
        {{"--frames", "0", "--output", "x.csv"}, "--frames needs"},
        {{"--frames", "3x", "--output", "x.csv"}, "--frames needs"},
        {{"--seconds", "-1", "--output", "x.csv"}, "--seconds needs"},
        // strtod would take each of these: hexadecimal, exponents, words,
        // signs and spaces; and a duration the run's clock cannot reach.
        {{"--seconds", "0x10", "--output", "x.csv"},
         "--seconds needs a decimal number of seconds above 0 and at most 1000000000, not '0x10'"},
        {{"--seconds", "1e13", "--output", "x.csv"}, "--seconds needs"},
        {{"--seconds", "1e-9", "--output", "x.csv"}, "--seconds needs"},
        {{"--seconds", "inf", "--output", "x.csv"}, "--seconds needs"},
        {{"--seconds", "+5", "--output", "x.csv"}, "--seconds needs"},
        {{"--seconds", " 5", "--output", "x.csv"}, "--seconds needs"},
        {{"--seconds", "1.2.3", "--output", "x.csv"}, "--seconds needs"},
        {{"--seconds", ".", "--output", "x.csv"}, "--seconds needs"},
        {{"--seconds", "0.000", "--output", "x.csv"}, "--seconds needs"},
        {{"--seconds", "1000000000.5", "--output", "x.csv"}, "--seconds needs"},
        {{"--seconds", "10000000000000", "--output", "x.csv"}, "--seconds needs"},
        {{"--seconds", std::string(400, '9'), "--output", "x.csv"}, "--seconds needs"},
        {{"--frames", "2", "--seconds", "1", "--output", "x.csv"}, "exclude each other"},
        {{"--frames", "2"}, "--output FILE is required"},
        {{"--output"}, "--output needs a file name"},
        {{"--output="}, "--output needs a file name"},
        {{"--output", "x.txt"}, "must end in .csv or .sr"},
        {{"--output", ".csv"}, "output '.csv' has no name before its .csv"},
        {{"--output", "/tmp/.sr"}, "output '/tmp/.sr' has no name before its .sr"},
        {{"--frames", "2", "--output", "x.sr"}, "a .sr file holds one frame"},
        {{"--mode", "volt", "--output", "x.sr"}, "a .sr file holds one frame"},
        {{"--seconds", "3", "--output", "x.sr"}, "a .sr file holds one frame"},
        {{"--trigger-level", "-0.1", "--output", "x.csv"}, "--trigger-level needs volts from 0 to 5"},
        {{"--trigger-level", "5.01", "--output", "x.csv"}, "--trigger-level needs"},
        {{"--trigger-level", "nan", "--output", "x.csv"}, "--trigger-level needs"},
        {{"--trigger-level", "2V", "--output", "x.csv"}, "--trigger-level needs"},
        {{"--trigger-level", "0x1", "--output", "x.csv"}, "--trigger-level needs"},
        {{"--trigger-level", "1e0", "--output", "x.csv"}, "--trigger-level needs"},
        {{"--trigger-index", "0x10", "--output", "x.csv"}, "--trigger-index needs"},
        {{"--frames", "0x10", "--output", "x.csv"}, "--frames needs"},
        {{"--frames", "99999999999999999999", "--output", "x.csv"}, "--frames needs"},
        {{"--trigger-level", "--output", "x.csv"}, "--trigger-level needs volts"},
        {{"--trigger-index", "800", "--output", "x.csv"},
         "--trigger-index needs a whole number from 0 to 799, not '800'"},
        {{"--trigger-index", "-1", "--output", "x.csv"}, "--trigger-index needs"},
        {{"--trigger-index", "4.5", "--output", "x.csv"}, "--trigger-index needs"},
        {{"--trigger-wait", "60001", "--output", "x.csv"},
         "--trigger-wait needs milliseconds from 0 to 60000"},
        {{"--trigger-wait", "soon", "--output", "x.csv"}, "--trigger-wait needs"},
        {{"--mode", "volt", "--trigger-index", "5", "--output", "x.csv"},
         "the trigger options need frames"},
        {{"--channels", "3", "--output", "x.csv"}, "--channels needs 1 or 2, not '3'"},
        {{"--channels", "two", "--output", "x.csv"}, "--channels needs 1 or 2"},
        {{"--trigger-source", "a2", "--output", "x.csv"}, "--trigger-source needs A0 or A2, not 'a2'"},
        {{"--trigger-source", "A2", "--output", "x.csv"}, "--trigger-source A2 needs --channels 2"},
        {{"--channels", "1", "--trigger-source", "A2", "--output", "x.csv"},
         "--trigger-source A2 needs --channels 2"},
        {{"--channels", "2", "--trigger-index", "400", "--output", "x.csv"},
         "--trigger-index counts each channel's samples with --channels 2: it needs a whole "
         "number from 0 to 399, not '400'"},
        {{"--mode", "volt", "--channels", "2", "--output", "x.csv"},
         "--channels 2 needs frames: volt mode takes readings"},
        {{"--mode", "volt", "--trigger-source", "A2", "--output", "x.csv"},
         "the trigger options need frames"},
        {{"--mode", "stream", "--output", "x.csv"}, "--mode stream needs --seconds S or --samples N"},
        {{"--samples", "10", "--output", "x.csv"}, "--samples needs --mode stream"},
        {{"--max-baud", "9600", "--output", "x.csv"},
         "--max-baud needs a rate of at least 115200 baud, not '9600'"},
        {{"--mode", "stream", "--samples", "0", "--output", "x.csv"},
         "--samples needs a whole number of at least 1, not '0'"},
        {{"--mode", "stream", "--samples", "10", "--seconds", "1", "--output", "x.csv"},
         "--samples and --seconds exclude each other"},
        {{"--mode", "stream", "--frames", "2", "--output", "x.csv"}, "--frames needs frames"},
        {{"--mode", "stream", "--seconds", "1", "--trigger-level", "1", "--output", "x.csv"},
         "the trigger options need frames: a stream takes every sample"},
    };
    for (const Case &c : cases) {
        CaptureOptions o = Parse(c.args);
        EXPECT_NE(std::string::npos, o.error.find(c.reason))
            << "args " << ::testing::PrintToString(c.args) << " gave '" << o.error << "'";
    }
}

// ---- The CSV text and its file ---------------------------------------

TEST(CaptureCsv, HeaderRowsAndReadings)
{
    CaptureHeader h;
    h.port = "/dev/ttyACM0";
    h.timebase = "66.000 m/s";
    h.frame.rate_sps = 66000;
    h.reference_count = 165;
    h.mode = "trigger-up";
    h.start_time = "2026-12-22T19:58:01+01:00";
    EXPECT_EQ("# port: /dev/ttyACM0\n# timebase: 66.000 m/s\n# sample_rate_sps: 66000\n"
              "# reference_count: 165\n# mode: trigger-up\n"
              "# start_time: 2026-12-22T19:58:01+01:00\nframe,index,time_us,count,volts\n",
              CaptureHeaderText(h, false));
    EXPECT_NE(std::string::npos, CaptureHeaderText(h, true).find("\ntime_s,count,volts\n"));
    // A device with a settable trigger: its four lines after the mode, as
    // the key s CSV has them; readings have none.
    h.frame.has_trigger = true;
    h.frame.trigger_level = 66;
    h.frame.trigger_index = 400;
    h.frame.triggered = false;
    EXPECT_NE(std::string::npos,
              CaptureHeaderText(h, false)
                  .find("# mode: trigger-up\n# trigger_level_count: 66\n# trigger_level_v: 1.3200\n"
                        "# trigger_index: 400\n# triggered: no\n# start_time: "));
    EXPECT_EQ(std::string::npos, CaptureHeaderText(h, true).find("trigger_"));

    // Two channels: the layout's lines after the mode, the source after the
    // trigger's, and the columns of A0 and A2.
    SetWireChannels(&h.frame, 2);
    h.frame.trigger_source = 2;
    EXPECT_NE(std::string::npos,
              CaptureHeaderText(h, false)
                  .find("# mode: trigger-up\n# channels: 2\n# channel_rate_sps: 33000\n"
                        "# a2_delay_us: 15.152\n# trigger_level_count: 66\n"))
        << CaptureHeaderText(h, false);
    EXPECT_NE(std::string::npos,
              CaptureHeaderText(h, false)
                  .find("# triggered: no\n# trigger_source: A2\n# start_time: 2026-12-22T19:58:01"
                        "+01:00\nframe,index,time_us,count_a0,volts_a0,count_a2,volts_a2\n"));
    Frame pairs;
    const int a0_a2[] = {0, 2};
    pairs.SetChannels(a0_a2, 2, 2);
    pairs.ChannelData(0)[0] = 0, pairs.ChannelData(1)[0] = 255;
    pairs.ChannelData(0)[1] = 165, pairs.ChannelData(1)[1] = 33;
    EXPECT_EQ("7,0,0.000,0,0.0000,255,5.1000\n7,1,30.303,165,3.3000,33,0.6600\n",
              FrameRows(7, pairs, 165));

    const unsigned char counts[3] = {0, 165, 255};
    Frame three;
    SetA0Samples(&three, counts, 3);
    EXPECT_EQ("4,0,0.000,0,0.0000\n4,1,15.152,165,3.3000\n4,2,30.303,255,5.1000\n",
              FrameRows(4, three, 165));
    EXPECT_EQ("1.250,165,3.3000\n", ReadingRow(1.25, 165, 165));
    EXPECT_TRUE(std::regex_match(Iso8601Local(time(nullptr)),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
}

// A stream's text: the frames' comment lines and columns without the
// frame, rows made by hand that read as printf's would, a loss's line.
TEST(CaptureCsv, StreamHeaderRowsAndLosses)
{
    CaptureHeader h;
    h.port = "/dev/ttyACM0";
    h.timebase = "66.000 m/s";
    h.frame.rate_sps = 66000;
    h.reference_count = 165;
    h.mode = "stream";
    h.start_time = "2026-12-22T19:58:01+01:00";
    EXPECT_EQ("# port: /dev/ttyACM0\n# timebase: 66.000 m/s\n# sample_rate_sps: 66000\n"
              "# reference_count: 165\n# mode: stream\n"
              "# start_time: 2026-12-22T19:58:01+01:00\nindex,time_us,count,volts\n",
              StreamHeaderText(h));
    SetWireChannels(&h.frame, 2);
    EXPECT_NE(std::string::npos,
              StreamHeaderText(h).find("# mode: stream\n# channels: 2\n# channel_rate_sps: 33000\n"
                                       "# a2_delay_us: 15.152\n"));
    EXPECT_NE(std::string::npos,
              StreamHeaderText(h).find("\nindex,time_us,count_a0,volts_a0,count_a2,volts_a2\n"));

    std::vector<uint8_t> counts(256);
    for (int c = 0; c < 256; ++c)
        counts[c] = static_cast<uint8_t>(c);
    for (int rate : {8880, 17900, 66000, 124000}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(rate) + " samples/s, channels " + std::to_string(channels));
            const size_t rows = 256 / channels;
            for (uint64_t first : {uint64_t(0), uint64_t(123456789)}) {
                std::string got;
                StreamRows(rate, channels, 165).Append(first, counts.data(), rows, &got);
                std::string want;
                for (size_t r = 0; r < rows; ++r) {
                    char row[160];
                    const uint64_t i = first + r;
                    int n = snprintf(row, sizeof row, "%llu,%.3f", static_cast<unsigned long long>(i),
                                     static_cast<double>(i) * 1e6 * channels / rate);
                    for (int c = 0; c < channels; ++c) {
                        const int count = counts[r * channels + c];
                        n += snprintf(row + n, sizeof row - n, ",%d,%s", count,
                                      CsvVolts(count, 165).c_str());
                    }
                    want += std::string(row) + "\n";
                }
                EXPECT_EQ(want, got);
            }
        }
    }
    EXPECT_EQ("# lost: samples 157952..158079 (block 1234, bad CRC)",
              StreamLossText(157952, 158079, 1234, 1, "bad CRC"));
    EXPECT_EQ("# lost: samples 640..1023 (blocks 5..7, missing)",
              StreamLossText(640, 1023, 5, 3, "missing"));
}

TEST(CaptureOutput, FileAppearsOnlyWhenCommitted)
{
    std::string dir = TempDir();
    const std::string name = dir + "/run.csv";
    std::string error;
    {
        CaptureOutput out;
        ASSERT_TRUE(out.Open(name, -1, &error)) << error;
        ASSERT_TRUE(out.Write("a,b\n", &error));
        // Written under a hidden name beside it.
        std::vector<std::string> e = Entries(dir);
        ASSERT_EQ(1u, e.size());
        EXPECT_EQ(0u, e[0].find(".run.csv."));
        ASSERT_TRUE(out.Commit(&error)) << error;
    }
    EXPECT_EQ("a,b\n", ReadFile(name));
    EXPECT_EQ(std::vector<std::string>{"run.csv"}, Entries(dir));
    {
        CaptureOutput out; // abandoned by its end: the old file stays as it was
        ASSERT_TRUE(out.Open(name, -1, &error));
        ASSERT_TRUE(out.Write("half", &error));
    }
    EXPECT_EQ("a,b\n", ReadFile(name));
    EXPECT_EQ(std::vector<std::string>{"run.csv"}, Entries(dir));

    CaptureOutput missing;
    EXPECT_FALSE(missing.Open(dir + "/none/x.csv", -1, &error));
    EXPECT_EQ(dir + "/none/: No such file or directory", error);
    EXPECT_FALSE(missing.Open(name + "/x.csv", -1, &error)); // a file, not a folder
    EXPECT_FALSE(missing.Open(dir, -1, &error));             // a folder, not a file
    RemoveAll(dir);
}

// A name that is a symbolic link is written through, as an editor saves:
// the target gets the text (its temporary file beside it, so that the
// rename replaces it), and the link stays a link.
TEST(CaptureOutput, WritesThroughASymbolicLink)
{
    const std::string dir = TempDir();
    ASSERT_EQ(0, mkdir((dir + "/data").c_str(), 0755));
    std::ofstream(dir + "/data/run.csv") << "old\n";
    ASSERT_EQ(0, symlink("data/run.csv", (dir + "/link.csv").c_str()));
    ASSERT_EQ(0, symlink((dir + "/link.csv").c_str(), (dir + "/chain.csv").c_str()));
    ASSERT_EQ(0, symlink("data/new.csv", (dir + "/dangling.csv").c_str()));
    const struct {
        const char *name;
        const char *target;
    } cases[] = {{"link.csv", "run.csv"}, {"chain.csv", "run.csv"}, {"dangling.csv", "new.csv"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        CaptureOutput out;
        ASSERT_TRUE(out.Open(dir + "/" + c.name, -1, &error)) << error;
        ASSERT_TRUE(out.Write(std::string(c.name) + "\n", &error));
        bool beside = false;
        for (const std::string &n : Entries(dir + "/data"))
            beside |= n.find("." + std::string(c.target) + ".") == 0;
        EXPECT_TRUE(beside) << ::testing::PrintToString(Entries(dir + "/data"));
        ASSERT_TRUE(out.Commit(&error)) << error;
        EXPECT_EQ(std::string(c.name) + "\n", ReadFile(dir + "/data/" + c.target));
        struct stat st;
        ASSERT_EQ(0, lstat((dir + "/" + c.name).c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(2u, Entries(dir + "/data").size()); // run.csv, new.csv: no temporary file

    // A loop of links, and a link into a folder that is not there: refused
    // at Open, with the name given or the folder it leads to.
    ASSERT_EQ(0, symlink("loop2.csv", (dir + "/loop1.csv").c_str()));
    ASSERT_EQ(0, symlink("loop1.csv", (dir + "/loop2.csv").c_str()));
    ASSERT_EQ(0, symlink("none/x.csv", (dir + "/astray.csv").c_str()));
    std::string error;
    CaptureOutput refused;
    EXPECT_FALSE(refused.Open(dir + "/loop1.csv", -1, &error));
    EXPECT_EQ(dir + "/loop1.csv: Too many levels of symbolic links", error);
    EXPECT_FALSE(refused.Open(dir + "/astray.csv", -1, &error));
    EXPECT_EQ(dir + "/none/: No such file or directory", error);
    RemoveAll(dir);
}

// ---- The program ------------------------------------------------------

// A run of osci-capture whose standard output and standard error are kept
// apart: standard output through the child's pipe, standard error in a file.
struct CaptureChild {
    std::string err_path;
    std::unique_ptr<Child> child;

    CaptureChild(const std::vector<std::string> &args, const std::string &dir,
        const std::vector<std::string> &env = {})
    {
        err_path = dir + "/.stderr";
        unlink(err_path.c_str()); // an earlier run's must not be read for this one's
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>" + err_path,
                                         OSCI_CAPTURE_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        child.reset(new Child(argv, env, dir));
    }
    std::string err() const { return ReadFile(err_path); }
    // Waits until standard error shows `text`.
    bool ErrShows(const std::string &text, int timeout_ms)
    {
        long end = SteadyMs() + timeout_ms;
        while (err().find(text) == std::string::npos) {
            if (SteadyMs() > end || !child->Running())
                return err().find(text) != std::string::npos;
            usleep(20 * 1000);
        }
        return true;
    }
};

struct Csv {
    std::map<std::string, std::string> comments;
    std::string columns;
    std::vector<std::vector<std::string>> rows;
};

Csv ParseCsv(const std::string &text)
{
    Csv c;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "# ") == 0) {
            size_t colon = line.find(": ");
            c.comments[line.substr(2, colon - 2)] = line.substr(colon + 2);
        } else if (c.columns.empty()) {
            c.columns = line;
        } else {
            std::vector<std::string> cells;
            std::istringstream row(line);
            std::string cell;
            while (std::getline(row, cell, ','))
                cells.push_back(cell);
            c.rows.push_back(cells);
        }
    }
    return c;
}

// The volts of a count on the scale the header names: the reference count's,
// or our firmware's finer one with its half count.
double VoltsOf(const Csv &c, int count)
{
    double ref = std::stoi(c.comments.at("reference_count")), offset = 0;
    if (c.comments.count("reference_fine_count")) {
        ref = std::stod(c.comments.at("reference_fine_count"));
        offset = std::stod(c.comments.at("count_offset"));
    }
    return (count + offset) * 3.3 / ref;
}

// Every row of frame k holds index 0..799 in order and volts that are the
// count on the reference's scale; the rows are whole frames.
void ExpectWholeFrames(const Csv &c, size_t frames)
{
    ASSERT_EQ("frame,index,time_us,count,volts", c.columns);
    ASSERT_EQ(frames * 800, c.rows.size());
    for (size_t r = 0; r < c.rows.size(); ++r) {
        const std::vector<std::string> &row = c.rows[r];
        ASSERT_EQ(5u, row.size()) << "row " << r;
        EXPECT_EQ(std::to_string(r / 800), row[0]);
        EXPECT_EQ(std::to_string(r % 800), row[1]);
        EXPECT_NEAR(VoltsOf(c, std::stoi(row[3])), std::stod(row[4]), 0.00006) << "row " << r;
    }
}

class CaptureRun : public ::testing::Test {
protected:
    void SetUp() override { dir = TempDir(); }
    void TearDown() override { RemoveAll(dir); }
    // The simulator with `options`, its device path in `path`.
    void StartSim(const std::vector<std::string> &options)
    {
        std::vector<std::string> argv = {OSCI_SIM_BIN};
        argv.insert(argv.end(), options.begin(), options.end());
        sim.reset(new Child(argv));
        path = StartSimulator(*sim);
        ASSERT_FALSE(path.empty());
    }
    // What the folder holds besides the run's standard error.
    std::vector<std::string> Files()
    {
        std::vector<std::string> e = Entries(dir), out;
        for (const std::string &n : e)
            if (n != ".stderr")
                out.push_back(n);
        return out;
    }
    std::string dir, path;
    std::unique_ptr<Child> sim;
};

TEST_F(CaptureRun, FramesFromTheSimulatorIntoACsv)
{
    StartSim({"--fast"});
    CaptureChild run({"--port", "/nonexistent/ttyA", "--port", path, "--frames", "3", "--output", "run.csv"},
            dir);
    ASSERT_EQ(0, run.child->Wait(30000)) << run.err();
    EXPECT_EQ("", run.child->output()); // nothing on standard output
    const std::string err = run.err();
    // osci's own lines, in osci's order, on standard error.
    EXPECT_NE(std::string::npos, err.find("Search serial\nTest Port /nonexistent/ttyA\n"
                                          "No such port /nonexistent/ttyA\n"
                                          "Test Port " + path + "\n"))
        << err;
    EXPECT_NE(std::string::npos, err.find("OSCI= found at " + path + "\n")) << err;
    EXPECT_NE(std::string::npos, err.find("Test 3V3Test 3v3=168\n")) << err;
    EXPECT_NE(std::string::npos, err.find("osci-capture: 3 frames written to run.csv\n")) << err;
    // Not a terminal: no progress.
    EXPECT_EQ(std::string::npos, err.find(" of 3 frames")) << err;

    Csv c = ParseCsv(ReadFile(dir + "/run.csv"));
    EXPECT_EQ(path, c.comments["port"]);
    EXPECT_EQ("66.000 m/s", c.comments["timebase"]);
    EXPECT_EQ("66000", c.comments["sample_rate_sps"]);
    EXPECT_EQ("168", c.comments["reference_count"]);
    EXPECT_EQ("automatic", c.comments["mode"]);
    EXPECT_EQ(1u, c.comments.count("start_time"));
    ExpectWholeFrames(c, 3);
    EXPECT_EQ("15.152", c.rows[801][2]); // time from the frame's own first sample
    EXPECT_EQ(std::vector<std::string>{"run.csv"}, Files());
    EXPECT_EQ(0u, c.comments.count("triggered")); // the device offers no trigger
}

// A device without a settable trigger hears no TRIG=: one line says so and
// the frames come as without the options.
TEST_F(CaptureRun, TriggerOptionsWithADeviceWithoutTrigger)
{
    sim.reset(new Child({OSCI_SIM_BIN, "--fast"}, {}, "", /*capture_stderr=*/true));
    path = StartSimulator(*sim);
    ASSERT_FALSE(path.empty());
    CaptureChild run({"--port", path, "--mode", "up", "--trigger-level", "1.5", "--trigger-index",
                      "100", "--output", "t.csv"},
                     dir);
    ASSERT_EQ(0, run.child->Wait(30000)) << run.err();
    const std::string err = run.err();
    const std::string line = "osci-capture: the device has no settable trigger";
    ASSERT_NE(std::string::npos, err.find(line)) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << err;
    Csv c = ParseCsv(ReadFile(dir + "/t.csv"));
    ExpectWholeFrames(c, 1);
    EXPECT_EQ(0u, c.comments.count("trigger_index"));
    sim->Drain(200);
    EXPECT_EQ(std::string::npos, sim->output().find("TRIG=")) << sim->output();
}

TEST_F(CaptureRun, VoltmeterReadingsOfADcLevelOnStandardOutput)
{
    StartSim({"--fast", "--wave", "dc", "--offset", "2.0"});
    CaptureChild run({"--mode", "volt", "--frames", "4", "--output", "-"}, dir, {"OSCI_PORTS=" + path});
    ASSERT_EQ(0, run.child->Wait(30000)) << run.err();
    // Standard output is the CSV alone; the device's lines went elsewhere.
    Csv c = ParseCsv(run.child->output());
    EXPECT_EQ(0u, run.child->output().find("# port: " + path + "\n")) << run.child->output();
    EXPECT_EQ("voltmeter", c.comments["mode"]);
    ASSERT_EQ("time_s,count,volts", c.columns);
    ASSERT_EQ(4u, c.rows.size());
    EXPECT_EQ("0.000", c.rows[0][0]);
    double last = 0;
    for (const auto &row : c.rows) {
        EXPECT_NEAR(2.0, std::stod(row[2]), 0.03);
        EXPECT_GE(std::stod(row[0]), last);
        last = std::stod(row[0]);
    }
    // Eleven passes of 15 ms between readings: 3 periods of 165 ms.
    EXPECT_GT(last, 0.4);
    EXPECT_NE(std::string::npos, run.err().find("Test 3v3=168\n"));
    EXPECT_NE(std::string::npos, run.err().find("4 readings written to standard output\n"));
    EXPECT_TRUE(Files().empty());
}

TEST_F(CaptureRun, OneTriggeredFrameAsASigrokSession)
{
    StartSim({"--fast", "--freq", "50"});
    CaptureChild run({"--port", path, "--mode", "up", "--timebase", "8880", "--output", "edge.sr"}, dir);
    ASSERT_EQ(0, run.child->Wait(30000)) << run.err();
    Session s;
    std::string why;
    ASSERT_TRUE(ReadSessionFile(dir + "/edge.sr", &s, &why)) << why;
    ASSERT_EQ(800u, s.analog.size());
    EXPECT_EQ("8880 Hz", s.meta["device 1/samplerate"]);
    // A rising crossing of 2.5 V starts the frame.
    EXPECT_NEAR(2.5, s.analog[0], 0.15);
    EXPECT_GT(s.analog[10], s.analog[0]);
    EXPECT_EQ(std::vector<std::string>{"edge.sr"}, Files());
    EXPECT_NE(std::string::npos, run.err().find("osci-capture: 1 frame written to edge.sr\n"))
        << run.err();
}

// Each refusal: its status, its line, before any search, no file left.
TEST_F(CaptureRun, RefusalsEndBeforeTheSearch)
{
    StartSim({"--fast"});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;
    } cases[] = {
        {{"--fast", "--output", "x.csv"}, 2,
         "osci-capture: unknown option '--fast' (see osci-capture --help)\n"},
        {{"--timebase", "100000", "--output", "x.csv"}, 2,
         "osci-capture: --timebase needs one of 8880, 17900, 35500, 66000, 124000 or 212000 "
         "samples per second, not '100000' (see osci-capture --help)\n"},
        {{"--frames", "2", "--output", "x.sr"}, 2, "a .sr file holds one frame"},
        {{"--mode", "volt", "--output", "x.sr"}, 2, "a .sr file holds one frame"},
        {{"--trigger-level", "7", "--output", "x.csv"}, 2,
         "osci-capture: --trigger-level needs volts from 0 to 5, not '7' (see osci-capture --help)\n"},
        {{"--trigger-index", "abc", "--output", "x.csv"}, 2, "--trigger-index needs"},
        {{"--output", "missing/x.csv"}, 1,
         "osci-capture: cannot write into missing/: No such file or directory\n"},
        {{"--output", ".stderr/x.csv"}, 1, "osci-capture: cannot write into .stderr/: Not a directory\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--port", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CaptureChild run(args, dir);
        EXPECT_EQ(c.status, run.child->Wait(10000)) << ::testing::PrintToString(c.args);
        const std::string err = run.err();
        EXPECT_NE(std::string::npos, err.find(c.line)) << err;
        EXPECT_EQ(std::string::npos, err.find("Search serial")) << err;
        EXPECT_TRUE(Files().empty()) << ::testing::PrintToString(c.args);
    }
    // The simulator was never spoken to.
    sim->Drain(100);
    EXPECT_EQ(path + "\n", sim->output());
}

// Two channels asked of a device that offers one: one line, status 2, no
// file, before any frame is asked for.
TEST_F(CaptureRun, TwoChannelsFromADeviceOfOne)
{
    sim.reset(new Child({OSCI_SIM_BIN, "--fast"}, {}, "", /*capture_stderr=*/true));
    path = StartSimulator(*sim);
    ASSERT_FALSE(path.empty());
    CaptureChild run({"--port", path, "--channels", "2", "--output", "two.csv"}, dir);
    ASSERT_EQ(2, run.child->Wait(30000)) << run.err();
    const std::string err = run.err();
    const std::string line = "osci-capture: the device on " + path +
                             " offers one channel: --channels 2 needs one that samples A2 too; "
                             "two.csv not written\n";
    ASSERT_NE(std::string::npos, err.find(line)) << err;
    EXPECT_EQ(err.find("osci-capture: "), err.find(line)) << "the only line of its own: " << err;
    EXPECT_TRUE(Files().empty());
    sim->Drain(200);
    EXPECT_NE(std::string::npos, sim->output().find("got \"TEST=\"")) << sim->output();
    EXPECT_EQ(std::string::npos, sim->output().find("CHAN=")) << sim->output();
    EXPECT_EQ(std::string::npos, sim->output().find("GETUP=")) << sim->output();
}

// The basic device has no stream: refused in a line, nothing of it sent.
TEST_F(CaptureRun, StreamFromADeviceWithoutOne)
{
    sim.reset(new Child({OSCI_SIM_BIN, "--fast"}, {}, "", /*capture_stderr=*/true));
    path = StartSimulator(*sim);
    ASSERT_FALSE(path.empty());
    CaptureChild run({"--port", path, "--mode", "stream", "--seconds", "1", "--output", "s.csv"}, dir);
    ASSERT_EQ(2, run.child->Wait(30000)) << run.err();
    EXPECT_NE(std::string::npos,
              run.err().find("No stream: the device on " + path +
                             " offers none (its identification has no \"stream\")\n"
                             "osci-capture: no stream: s.csv not written\n"))
        << run.err();
    EXPECT_TRUE(Files().empty());
    sim->Drain(200);
    EXPECT_EQ(std::string::npos, sim->output().find("STREAM")) << sim->output();
}

TEST_F(CaptureRun, NoDeviceEndsWithOscisLine)
{
    CaptureChild run({"--output", "x.csv"}, dir, {"OSCI_PORTS=/nonexistent/ttyA"});
    EXPECT_EQ(1, run.child->Wait(10000));
    EXPECT_NE(std::string::npos, run.err().find("OSCI no found \nNo Osci -1\n")) << run.err();
    EXPECT_TRUE(Files().empty());
}

// A signal before the first frame leaves no file and says when it came:
// during the search (a silent port listened to), which then claims no
// missing device; or after the reference test, in the 1.5 s before the
// basic device's first automatic request.
TEST_F(CaptureRun, SignalBeforeTheFirstFrameSaysWhen)
{
    const struct {
        const char *sim_option;
        std::string wait_for;
        const char *line;
    } cases[] = {
        {"--silent", "->busqueda>", "stopped by SIGINT during the search: x.csv not written\n"},
        {"--fast", "Test 3v3=168\n", "stopped by SIGINT before any frame came: x.csv not written\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sim_option);
        StartSim({c.sim_option});
        CaptureChild run({"--port", path, "--output", "x.csv"}, dir);
        ASSERT_TRUE(run.ErrShows(c.wait_for, 20000)) << run.err();
        run.child->Signal(SIGINT);
        ASSERT_EQ(130, run.child->Wait(5000)) << run.err();
        const std::string err = run.err();
        EXPECT_NE(std::string::npos, err.find(std::string("osci-capture: ") + c.line)) << err;
        EXPECT_EQ(std::string::npos, err.find("No Osci")) << err;
        EXPECT_EQ(std::string::npos, err.find("OSCI no found")) << err;
        EXPECT_TRUE(Files().empty());
    }
}

// A capture that took nothing fails, and leaves an earlier file of that
// name as it was: the basic device's first request goes out 1.5 s after
// the start, past these 0.5 s.
TEST_F(CaptureRun, NothingTakenEndsWith1AndWritesNothing)
{
    StartSim({"--fast"});
    std::ofstream(dir + "/x.csv") << "earlier\n";
    const struct {
        const char *output;
        const char *line;
    } cases[] = {{"x.csv", "osci-capture: no frame came in 0.5 s: x.csv not written\n"},
                 {"-", "osci-capture: no frame came in 0.5 s: nothing written to standard output\n"}};
    for (const auto &c : cases) {
        CaptureChild run({"--port", path, "--seconds", "0.5", "--output", c.output}, dir);
        ASSERT_EQ(1, run.child->Wait(30000)) << run.err();
        EXPECT_NE(std::string::npos, run.err().find(c.line)) << run.err();
        EXPECT_EQ("", run.child->output());
        EXPECT_EQ("earlier\n", ReadFile(dir + "/x.csv"));
        EXPECT_EQ(std::vector<std::string>{"x.csv"}, Files());
    }
}

// SIGINT and SIGTERM: the frames whole so far stay, the status tells which.
TEST_F(CaptureRun, SignalKeepsWholeFrames)
{
    StartSim({"--fast"});
    const struct {
        int sig;
        int status;
        const char *name;
    } cases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}};
    for (const auto &c : cases) {
        const std::string name = std::string(c.name) + ".csv";
        CaptureChild run({"--port", path, "--seconds", "60", "--output", name}, dir);
        ASSERT_TRUE(run.ErrShows("Test 3v3=168\n", 20000)) << run.err();
        // The first automatic request goes out 1.5 s after the start, as in
        // osci; then a frame every 195 ms, one likely on the line.
        usleep(2600 * 1000);
        run.child->Signal(c.sig);
        const long t0 = SteadyMs();
        ASSERT_EQ(c.status, run.child->Wait(10000)) << run.err();
        EXPECT_LT(SteadyMs() - t0, 3000); // a second, with room for a loaded machine
        Csv csv = ParseCsv(ReadFile(dir + "/" + name));
        ASSERT_GE(csv.rows.size(), 800u) << run.err();
        ExpectWholeFrames(csv, csv.rows.size() / 800);
        EXPECT_EQ(std::string("stopped by ") + c.name, csv.comments["ended"]);
        const size_t frames = csv.rows.size() / 800;
        EXPECT_NE(std::string::npos,
                  run.err().find(std::string("stopped by ") + c.name + ": " +
                                 std::to_string(frames) + (frames == 1 ? " whole frame" : " whole frames") +
                                 " kept in " + name + "\n"))
            << run.err();
        unlink((dir + "/" + name).c_str());
        EXPECT_TRUE(Files().empty()); // no temporary file left
    }
}

TEST_F(CaptureRun, LostDeviceKeepsWholeFrames)
{
    StartSim({"--fast", "--exit-after", "3"});
    CaptureChild run({"--port", path, "--frames", "50", "--output", "lost.csv"}, dir);
    ASSERT_EQ(1, run.child->Wait(30000)) << run.err();
    const std::string err = run.err();
    EXPECT_NE(std::string::npos, err.find("Device lost on " + path + "\n")) << err;
    Csv c = ParseCsv(ReadFile(dir + "/lost.csv"));
    ExpectWholeFrames(c, 3);
    EXPECT_EQ("device lost", c.comments["ended"]);
    EXPECT_NE(std::string::npos,
              err.find("osci-capture: the device was lost: 3 whole frames kept in lost.csv\n"))
        << err;
}

// ---- A stream, in this process on the fake firmware -------------------

// osci-capture's run itself (CaptureMain) against the fake firmware on the
// fake port at 115200 baud, where DIV128 streams: the search finds it by
// its identification line, the stream's rows go to the file. Its standard
// error is kept in a file for the test.
class CaptureStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = TempDir();
        dev = &port.Add("scope");
        NewFirmware();
    }
    // A device fresh from power-on.
    void NewFirmware()
    {
        fw.reset(new FakeFirmware(port, *dev));
        fw->ident = "OK osci/2 trig crc ch=2 live stream";
        fw->us_per_byte = 87;
        fw->stream_baud = 115200;
        fw->stream_ahead_ms = 3000;
        fw->Install();
        ResetDeviceState();
    }
    void TearDown() override
    {
        ResetDeviceState();
        RemoveAll(dir);
    }
    int Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"osci-capture", "--port", "scope", "--mode", "stream"});
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        fflush(stderr);
        const int saved = dup(2);
        const std::string err_path = dir + "/.stderr";
        FILE *f = fopen(err_path.c_str(), "w");
        dup2(fileno(f), 2);
        const int status = CaptureMain(static_cast<int>(args.size()), argv.data());
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        fclose(f);
        err = ReadFile(err_path);
        unlink(err_path.c_str());
        return status;
    }
    // The rows from `first` on hold the fake stream's counts in order, the
    // volts on its reference (168).
    void ExpectRows(const Csv &c, size_t from, size_t to, uint64_t first, int channels)
    {
        for (size_t r = from; r < to; ++r) {
            const std::vector<std::string> &row = c.rows[r];
            const uint64_t index = first + (r - from);
            ASSERT_EQ(2u + 2 * channels, row.size()) << r;
            ASSERT_EQ(std::to_string(index), row[0]);
            EXPECT_NEAR(index * 1e6 * channels / 8880, std::stod(row[1]), 0.0006) << r;
            for (int k = 0; k < channels; ++k) {
                const int count = StreamSample(index * channels + k);
                ASSERT_EQ(std::to_string(count), row[2 + 2 * k]) << r;
                ASSERT_EQ(CsvVolts(count, 168), row[3 + 2 * k]) << r;
            }
        }
    }
    std::string dir, err;
    FakePort port;
    FakePort::Device *dev = nullptr;
    std::unique_ptr<FakeFirmware> fw;
};

TEST_F(CaptureStream, SamplesOrSecondsIntoACsv)
{
    ASSERT_EQ(0, Run({"--timebase", "8880", "--samples", "1000", "--output", dir + "/s.csv"})) << err;
    Csv c = ParseCsv(ReadFile(dir + "/s.csv"));
    EXPECT_EQ("stream", c.comments["mode"]);
    EXPECT_EQ("8880", c.comments["sample_rate_sps"]);
    EXPECT_EQ("8.880 m/s", c.comments["timebase"]);
    EXPECT_EQ("168", c.comments["reference_count"]);
    EXPECT_EQ("index,time_us,count,volts", c.columns);
    ASSERT_EQ(1000u, c.rows.size());
    ExpectRows(c, 0, 1000, 0, 1);
    EXPECT_EQ("8 good, 0 bad, 0 lost", c.comments["blocks"]);
    EXPECT_EQ("1000", c.comments["samples_written"]);
    EXPECT_EQ("complete", c.comments["ended"]);
    // Every block the device sent before it ended, the ones past the rows
    // asked for too.
    EXPECT_EQ(std::to_string(fw->blocks_sent), c.comments["blocks_streamed"]);
    EXPECT_GE(fw->blocks_sent, 8u);
    EXPECT_NE(std::string::npos, err.find("Stream on scope: DIV128, 8880 samples/s, 1 channel\n"))
        << err;
    EXPECT_NE(std::string::npos,
              err.find("osci-capture: 1000 samples written to " + dir +
                       "/s.csv (8 blocks good, 0 bad, 0 lost)\n"))
        << err;
    // The stream was ended: its line feed went out, the notice came.
    EXPECT_NE(std::string::npos, dev->written.find("STREAM=\n\n")) << dev->written;
    EXPECT_FALSE(fw->streaming);

    // round(0.1 s x 8880) samples; of two channels, each at half the rate.
    ASSERT_EQ(0, Run({"--timebase", "8880", "--seconds", "0.1", "--output", dir + "/s.csv"})) << err;
    c = ParseCsv(ReadFile(dir + "/s.csv"));
    ASSERT_EQ(888u, c.rows.size());
    ExpectRows(c, 0, 888, 0, 1);
    ASSERT_EQ(0, Run({"--timebase", "8880", "--channels", "2", "--seconds", "0.1", "--output",
                      dir + "/s.csv"}))
        << err;
    c = ParseCsv(ReadFile(dir + "/s.csv"));
    EXPECT_EQ("index,time_us,count_a0,volts_a0,count_a2,volts_a2", c.columns);
    EXPECT_EQ("4440", c.comments["channel_rate_sps"]);
    ASSERT_EQ(444u, c.rows.size());
    ExpectRows(c, 0, 444, 0, 2);
}

// A bad block: a comment in its place, its rows absent, the same line on
// standard error, the file written whole and the status 1.
TEST_F(CaptureStream, BadBlocksSaidInPlace)
{
    fw->stream_spoil = {2, 5};
    ASSERT_EQ(1, Run({"--timebase", "8880", "--samples", "1000", "--output", dir + "/s.csv"})) << err;
    const std::string text = ReadFile(dir + "/s.csv");
    EXPECT_NE(std::string::npos,
              text.find("\n255,28716.216,253,4.9696\n# lost: samples 256..383 (block 2, bad CRC)\n"
                        "384,43243.243,"))
        << text.substr(0, 600);
    Csv c = ParseCsv(text);
    ASSERT_EQ(1000u - 256, c.rows.size());
    ExpectRows(c, 0, 256, 0, 1);
    ExpectRows(c, 256, 512, 384, 1);
    ExpectRows(c, 512, c.rows.size(), 768, 1);
    EXPECT_EQ("6 good, 2 bad, 0 lost", c.comments["blocks"]);
    EXPECT_EQ("744", c.comments["samples_written"]);
    EXPECT_NE(std::string::npos,
              err.find("osci-capture: lost: samples 640..767 (block 5, bad CRC)\n"))
        << err;
}

// Two channels as a session: each channel's samples, NaN where a block was
// bad, read back by sigrok-cli too.
TEST_F(CaptureStream, TwoChannelsAsASigrokSession)
{
    fw->stream_spoil = {1};
    ASSERT_EQ(1, Run({"--timebase", "8880", "--channels", "2", "--samples", "300", "--output",
                      dir + "/s.sr"}))
        << err;
    Session s;
    std::string why;
    ASSERT_TRUE(ReadSessionFile(dir + "/s.sr", &s, &why)) << why;
    EXPECT_EQ("4440 Hz", s.meta["device 1/samplerate"]);
    EXPECT_EQ("2", s.meta["device 1/total analog"]);
    ASSERT_EQ(300u, s.analog.size());
    ASSERT_EQ(300u, s.analog2.size());
    for (size_t k = 0; k < 300; ++k) {
        if (k >= 64 && k < 128) {
            EXPECT_TRUE(std::isnan(s.analog[k]) && std::isnan(s.analog2[k])) << k;
            continue;
        }
        EXPECT_FLOAT_EQ(static_cast<float>(CountToVolts(StreamSample(2 * k), 168)), s.analog[k]);
        EXPECT_FLOAT_EQ(static_cast<float>(CountToVolts(StreamSample(2 * k + 1), 168)), s.analog2[k]);
    }
    // Nothing of its chunks is left beside it.
    std::vector<std::string> files;
    for (const std::string &n : Entries(dir))
        files.push_back(n);
    EXPECT_EQ(std::vector<std::string>{"s.sr"}, files);
    if (!RunCommand("command -v sigrok-cli").empty() || getenv("OSCI_REQUIRE_SIGROK_CLI")) {
        const std::string shown = RunCommand("sigrok-cli -i '" + dir + "/s.sr' --show 2>&1");
        EXPECT_NE(std::string::npos, shown.find("- A0: analog\n- A2: analog\n")) << shown;
        EXPECT_NE(std::string::npos, shown.find("Analog sample count: 300\n")) << shown;
    }
}

// What the line or the device cannot carry is refused before any file; a
// device that stalls leaves the file of what came and the status 1.
TEST_F(CaptureStream, RefusalsAndAStall)
{
    EXPECT_EQ(2, Run({"--samples", "100", "--output", dir + "/s.csv"}));
    EXPECT_NE(std::string::npos,
              err.find("No stream at 66000 samples/s (DIV16): the line at 115200 baud carries 8880 "
                       "(DIV128) samples/s\nosci-capture: no stream: " + dir + "/s.csv not written\n"))
        << err;
    EXPECT_TRUE(Entries(dir).empty());
    EXPECT_EQ(std::string::npos, dev->written.find("STREAM=")) << dev->written;

    // The last line and the file say that it stalled, and how much of what
    // was asked for came.
    const struct {
        int blocks;
        const char *figures;
    } stalls[] = {{3, "3 blocks good"}, {1, "1 block good"}};
    for (const auto &st : stalls) {
        const uint64_t rows = 128u * st.blocks;
        NewFirmware();
        fw->stream_stall_after = st.blocks;
        EXPECT_EQ(1, Run({"--timebase", "8880", "--samples", "1000", "--output", dir + "/s.csv"}));
        EXPECT_NE(std::string::npos, err.find("The stream on scope stalled: no byte for 1000 ms\n")) << err;
        EXPECT_NE(std::string::npos,
                  err.find("osci-capture: the stream stalled (no byte for 1000 ms): " +
                           std::to_string(rows) + " of 1000 samples kept in " + dir + "/s.csv (" +
                           st.figures + ", 0 bad, 0 lost)\n"))
            << err;
        Csv c = ParseCsv(ReadFile(dir + "/s.csv"));
        ASSERT_EQ(rows, c.rows.size());
        ExpectRows(c, 0, rows, 0, 1);
        EXPECT_EQ(std::to_string(rows), c.comments["samples_written"]);
        EXPECT_EQ("stalled, no byte for 1000 ms", c.comments["ended"]);
    }
}

// ---- The firmware on the emulated chip --------------------------------

class CaptureFirmware : public CaptureRun {
protected:
    void StartAvr(const std::vector<std::string> &options)
    {
        avr.reset(new Child(AvrCommand(options), {}, "", /*capture_stderr=*/true));
        path = StartSimulator(*avr);
        ASSERT_FALSE(path.empty()) << avr->output();
    }
    std::unique_ptr<Child> avr;
};

TEST_F(CaptureFirmware, TriggeredFramesAtTheirRate)
{
    REQUIRE_FIRMWARE();
    StartAvr({"--freq", "1000"});
    const struct {
        const char *mode;
        const char *name;
        bool rising;
    } cases[] = {{"up", "trigger-up", true}, {"down", "trigger-down", false}};
    for (const auto &m : cases) {
        CaptureChild run({"--port", path, "--mode", m.mode, "--timebase", "212000", "--frames", "2",
                 "--output", "fw.csv"},
                dir);
        ASSERT_EQ(0, run.child->Wait(30000)) << run.err();
        EXPECT_NE(std::string::npos, run.err().find("Test 3v3=168\n")) << run.err();
        Csv c = ParseCsv(ReadFile(dir + "/fw.csv"));
        EXPECT_EQ(m.name, c.comments["mode"]);
        EXPECT_EQ("212.000 m/s", c.comments["timebase"]);
        // The rate the frames' tail names, within 0.05 % of the label.
        EXPECT_NEAR(212000, std::stoi(c.comments["sample_rate_sps"]), 106);
        ExpectWholeFrames(c, 2);
        for (int f = 0; f < 2; ++f) {
            // Each frame starts at its crossing of mid-scale (128).
            const int first = std::stoi(c.rows[f * 800][3]);
            if (m.rising)
                EXPECT_GE(first, 128) << m.mode << " frame " << f;
            else
                EXPECT_LE(first, 128) << m.mode << " frame " << f;
            EXPECT_NEAR(128, first, 6) << m.mode << " frame " << f;
        }
    }
}

// The level in volts on the measured reference's scale and the index given
// put the rising crossing there: s[P-1] < L <= s[P] in every frame.
TEST_F(CaptureFirmware, TriggerLevelAndIndexPutTheCrossingThere)
{
    REQUIRE_FIRMWARE();
    StartAvr({"--freq", "1000", "--log"});
    CaptureChild run({"--port", path, "--mode", "up", "--timebase", "66000", "--trigger-level", "1.5",
                      "--trigger-index", "400", "--frames", "2", "--output", "tr.csv"},
                     dir);
    ASSERT_EQ(0, run.child->Wait(30000)) << run.err();
    EXPECT_EQ(std::string::npos, run.err().find("no settable trigger")) << run.err();
    Csv c = ParseCsv(ReadFile(dir + "/tr.csv"));
    ExpectWholeFrames(c, 2);
    // A sample reaches count L as its input reaches L counts: the level is
    // the count nearest 1.5 V on the scale, without the half count.
    const double ref = c.comments.count("reference_fine_count")
                           ? std::stod(c.comments.at("reference_fine_count"))
                           : std::stoi(c.comments.at("reference_count"));
    const int level = static_cast<int>(std::lround(1.5 * ref / 3.3));
    EXPECT_EQ(std::to_string(level), c.comments["trigger_level_count"]);
    EXPECT_NEAR(1.5, std::stod(c.comments["trigger_level_v"]), 0.02);
    EXPECT_EQ("400", c.comments["trigger_index"]);
    EXPECT_EQ("yes", c.comments["triggered"]);
    for (int f = 0; f < 2; ++f) {
        const int before = std::stoi(c.rows[f * 800 + 399][3]);
        const int at = std::stoi(c.rows[f * 800 + 400][3]);
        EXPECT_LT(before, level) << "frame " << f;
        EXPECT_GE(at, level) << "frame " << f;
    }
    // Up mode waits for its edge unless told otherwise.
    avr->Drain(200);
    EXPECT_NE(std::string::npos,
              avr->output().find("TRIG=" + std::to_string(level) + ",400,0"))
        << avr->output();
}

// Two channels from the firmware: two DC levels tell which input each
// column came from, at the slowest and the fastest timebase; each
// channel's rate is half the conversions', within 0.5 % of the label's.
TEST_F(CaptureFirmware, TwoChannelsIntoACsv)
{
    REQUIRE_FIRMWARE();
    StartAvr({"--wave", "dc", "--offset", "3.0", "--wave2", "dc", "--offset2", "1.0"});
    for (const char *rate : {"8880", "212000"}) {
        SCOPED_TRACE(rate);
        CaptureChild run({"--port", path, "--channels", "2", "--timebase", rate, "--frames", "2",
                          "--output", "two.csv"},
                         dir);
        ASSERT_EQ(0, run.child->Wait(30000)) << run.err();
        Csv c = ParseCsv(ReadFile(dir + "/two.csv"));
        EXPECT_EQ("2", c.comments["channels"]);
        const double label = std::stod(rate);
        const double conversions = std::stod(c.comments["sample_rate_sps"]);
        EXPECT_NEAR(label, conversions, label * 0.005);
        EXPECT_NEAR(conversions / 2, std::stod(c.comments["channel_rate_sps"]), 0.5);
        EXPECT_NEAR(1e6 / conversions, std::stod(c.comments["a2_delay_us"]), 0.001);
        ASSERT_EQ("frame,index,time_us,count_a0,volts_a0,count_a2,volts_a2", c.columns);
        ASSERT_EQ(2u * 400, c.rows.size());
        for (size_t r = 0; r < c.rows.size(); ++r) {
            const std::vector<std::string> &row = c.rows[r];
            ASSERT_EQ(7u, row.size()) << "row " << r;
            EXPECT_EQ(std::to_string(r / 400), row[0]);
            EXPECT_EQ(std::to_string(r % 400), row[1]);
            EXPECT_NEAR((r % 400) * 2e6 / conversions, std::stod(row[2]), 0.0006) << "row " << r;
            EXPECT_NEAR(153, std::stoi(row[3]), 1) << "A0 at 3.0 V, row " << r;
            EXPECT_NEAR(51, std::stoi(row[5]), 1) << "A2 at 1.0 V, row " << r;
            EXPECT_NEAR(VoltsOf(c, std::stoi(row[5])), std::stod(row[6]), 0.00006) << "row " << r;
        }
    }
}

// A frame triggered on A2 as a sigrok session: both inputs as analog
// channels of 400 samples at the channel's rate, A2's rising crossing at
// the index given in its own samples, A0 its DC level.
TEST_F(CaptureFirmware, TwoChannelsTriggeredOnA2AsASigrokSession)
{
    REQUIRE_FIRMWARE();
    StartAvr({"--wave", "dc", "--offset", "3.0", "--wave2", "sine", "--freq2", "1000",
              "--offset2", "2.5", "--amplitude2", "2.0", "--log"});
    CaptureChild run({"--port", path, "--channels", "2", "--trigger-source", "A2", "--mode", "up",
                      "--trigger-level", "2.5", "--trigger-index", "100", "--output", "a2.sr"},
                     dir);
    ASSERT_EQ(0, run.child->Wait(30000)) << run.err();
    Session s;
    std::string why;
    ASSERT_TRUE(ReadSessionFile(dir + "/a2.sr", &s, &why)) << why;
    EXPECT_EQ("2", s.meta["device 1/total analog"]);
    EXPECT_EQ("A0", s.meta["device 1/analog1"]);
    EXPECT_EQ("A2", s.meta["device 1/analog2"]);
    const std::string samplerate = s.meta["device 1/samplerate"];
    EXPECT_NEAR(33000, std::stod(samplerate), 33000 * 0.005) << samplerate;
    ASSERT_EQ(400u, s.analog.size());
    ASSERT_EQ(400u, s.analog2.size());
    // The emulated board's 3.3 V pin reads 675 in ten bits: 675.5 / 4
    // counts on the mean; each sample's volts stand half a count above it.
    const double ref = 168.875;
    const auto count = [ref](float v) { return static_cast<int>(std::lround(v * ref / 3.3 - 0.5)); };
    const int level = static_cast<int>(std::lround(2.5 * ref / 3.3));
    EXPECT_LT(count(s.analog2[99]), level);
    EXPECT_GE(count(s.analog2[100]), level);
    for (float v : s.analog)
        EXPECT_NEAR(153, count(v), 1);
    avr->Drain(200);
    EXPECT_NE(std::string::npos, avr->output().find("CHAN=2")) << avr->output();
    EXPECT_NE(std::string::npos, avr->output().find("TRIG=" + std::to_string(level) + ",100,0,2"))
        << avr->output();
    if (!RunCommand("command -v sigrok-cli").empty() || getenv("OSCI_REQUIRE_SIGROK_CLI")) {
        const std::string shown = RunCommand("sigrok-cli -i '" + dir + "/a2.sr' --show 2>&1");
        EXPECT_NE(std::string::npos, shown.find("- A0: analog\n- A2: analog\n")) << shown;
        EXPECT_NE(std::string::npos, shown.find("Analog sample count: 400\n")) << shown;
    }
}

TEST_F(CaptureFirmware, VoltmeterOnADcLevel)
{
    REQUIRE_FIRMWARE();
    StartAvr({"--wave", "dc", "--offset", "2.0"});
    CaptureChild run({"--port", path, "--mode", "volt", "--frames", "3", "--output", "v.csv"}, dir);
    ASSERT_EQ(0, run.child->Wait(30000)) << run.err();
    Csv c = ParseCsv(ReadFile(dir + "/v.csv"));
    ASSERT_EQ(3u, c.rows.size());
    for (const auto &row : c.rows) {
        EXPECT_EQ("102", row[1]); // floor(2.0 V * 256 / 5)
        EXPECT_NEAR(2.0, std::stod(row[2]), 0.01);
    }
}

// Volts on the firmware's ten-bit reference, each sample half a count above
// its floor: a level dithered by noise reads as the mean of a frame within
// 0.1 % + 2 mV, a sine from peak to peak within 0.1 % and a count. On the
// 8-bit count alone, 168 for the pin's 168.96, every volt read 0.57 % high
// and each level half a count low.
TEST_F(CaptureFirmware, VoltsToATenthOfACount)
{
    REQUIRE_FIRMWARE();
    const struct {
        std::vector<std::string> signal;
        double mean_v, vpp_v; // what the frame must read; NaN: not checked
    } cases[] = {
        {{"--wave", "dc", "--offset", "1.234", "--noise", "0.02"}, 1.234, NAN},
        {{"--wave", "dc", "--offset", "3.9", "--noise", "0.02"}, 3.9, NAN},
        {{"--wave", "sine", "--freq", "1000", "--amplitude", "2.0", "--offset", "2.5"}, NAN, 4.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal[3]);
        StartAvr(c.signal);
        CaptureChild run({"--port", path, "--frames", "1", "--output", "lv.csv"}, dir);
        ASSERT_EQ(0, run.child->Wait(30000)) << run.err();
        Csv csv = ParseCsv(ReadFile(dir + "/lv.csv"));
        ASSERT_EQ(800u, csv.rows.size());
        EXPECT_EQ("168", csv.comments["reference_count"]) << "the basic count stays as it was";
        EXPECT_NEAR(168.875, std::stod(csv.comments["reference_fine_count"]), 0.001);
        double sum = 0, lo = 1e9, hi = -1e9;
        for (const auto &row : csv.rows) {
            const double v = std::stod(row[4]);
            sum += v;
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
        const double mean = sum / 800;
        printf("%s: mean %.4f V, %.4f V from peak to peak\n", c.signal[3].c_str(), mean, hi - lo);
        if (!std::isnan(c.mean_v)) {
            EXPECT_NEAR(c.mean_v, mean, c.mean_v * 0.001 + 0.002);
        }
        if (!std::isnan(c.vpp_v)) {
            EXPECT_NEAR(c.vpp_v, hi - lo, c.vpp_v * 0.001 + 5.0 / 256);
        }
    }
}

// Every end leaves a board that does not reset on open at 115200, where the
// next run starts: BAUD=115200 goes out before the port closes, and the
// chip's line goes back (UBRR0 16 with U2X0 is its 115200).
TEST_F(CaptureFirmware, EveryEndLeavesTheBoardAt115200)
{
    REQUIRE_FIRMWARE();
    StartAvr({"--no-reset", "--log"});
    const struct {
        const char *name;
        int sig; // 0: the frames asked for end it
        int status;
    } cases[] = {{"AllTaken", 0, 0}, {"SIGINT", SIGINT, 130}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        avr->Drain(0);
        const size_t before = avr->output().size();
        CaptureChild run({"--port", path, "--frames", c.sig ? "100000" : "3", "--output", "fw.csv"},
                         dir);
        // osci-avr's log is read all the while: a full pipe would stall the chip.
        auto drain_until = [&](const std::function<bool()> &done, int ms) {
            for (long end = SteadyMs() + ms; !done() && SteadyMs() < end;)
                avr->Drain(50);
            return done();
        };
        if (c.sig) {
            // A frame sent: streamed frames may follow each other so
            // closely that the log counts several in one line.
            const std::regex sent_line("sent ([0-9]+) bytes");
            ASSERT_TRUE(drain_until(
                [&] {
                    const std::string log = avr->output().substr(before);
                    for (std::sregex_iterator m(log.begin(), log.end(), sent_line), end; m != end; ++m)
                        if (std::stol((*m)[1]) % 820 == 0)
                            return true;
                    return false;
                },
                20000))
                << run.err();
            avr->Drain(300); // frames on the line, pipelined
            run.child->Signal(c.sig);
        }
        int status = -1;
        ASSERT_TRUE(drain_until([&] { return (status = run.child->Wait(0)) != -1; }, 30000))
            << run.err();
        EXPECT_EQ(c.status, status) << run.err();
        avr->Drain(300);
        const std::string log = avr->output().substr(before);
        EXPECT_NE(std::string::npos, run.err().find("Line at 2000000 baud\n")) << run.err();
        const size_t asked = log.find("got \"BAUD=115200\"");
        ASSERT_NE(std::string::npos, asked) << log;
        EXPECT_NE(std::string::npos, log.find("chip line at 117647 baud", asked)) << log;
        const Csv csv = ParseCsv(ReadFile(dir + "/fw.csv"));
        ASSERT_GE(csv.rows.size(), 800u);
        ExpectWholeFrames(csv, c.sig ? csv.rows.size() / 800 : 3);
    }
}

// SIGINT mid-stream: the device's stream is ended (its notice read), every
// whole block is kept in order, the file is whole and the board left at
// 115200.
TEST_F(CaptureFirmware, SignalDuringAStream)
{
    REQUIRE_FIRMWARE();
    StartAvr({"--no-reset", "--log"});
    CaptureChild run({"--port", path, "--mode", "stream", "--seconds", "600", "--output", "s.csv"},
                     dir);
    ASSERT_TRUE(run.ErrShows("Stream on ", 30000)) << run.err();
    for (int i = 0; i < 20; ++i)
        avr->Drain(100);
    run.child->Signal(SIGINT);
    int status = -1;
    for (int waited = 0; waited < 20000 && (status = run.child->Wait(0)) == -1; waited += 50)
        avr->Drain(50);
    ASSERT_EQ(130, status) << run.err();
    EXPECT_EQ(std::string::npos, run.err().find("did not end")) << run.err();
    Csv c = ParseCsv(ReadFile(dir + "/s.csv"));
    ASSERT_GT(c.rows.size(), 66000u);
    EXPECT_EQ(0u, c.rows.size() % 128);
    for (size_t r = 0; r < c.rows.size(); ++r)
        ASSERT_EQ(std::to_string(r), c.rows[r][0]);
    EXPECT_EQ(std::to_string(c.rows.size()), c.comments["samples_written"]);
    const size_t said = run.err().find("osci-capture: stopped by SIGINT: " +
                                       std::to_string(c.rows.size()) + " of ");
    ASSERT_NE(std::string::npos, said) << run.err();
    EXPECT_NE(std::string::npos, run.err().find(" samples kept in s.csv (", said)) << run.err();
    EXPECT_EQ("stopped by SIGINT", c.comments["ended"]);
    EXPECT_EQ(std::vector<std::string>{"s.csv"}, Files());
    avr->Drain(300);
    EXPECT_NE(std::string::npos, avr->output().find("got \"BAUD=115200\"")) << avr->output();
}

// SIGINT while the stream is being set up (the line's rate is agreed
// after the reference test): no file, and the line says so of a stream.
TEST_F(CaptureFirmware, SignalBeforeTheStreamStarted)
{
    REQUIRE_FIRMWARE();
    StartAvr({"--no-reset"});
    CaptureChild run({"--port", path, "--mode", "stream", "--seconds", "5", "--output", "s.csv"}, dir);
    ASSERT_TRUE(run.ErrShows("Test 3v3=", 30000)) << run.err();
    run.child->Signal(SIGINT);
    ASSERT_EQ(130, run.child->Wait(10000)) << run.err();
    if (run.err().find("osci-capture: stopped by SIGINT before the stream started: s.csv not written\n") !=
        std::string::npos) {
        EXPECT_TRUE(Files().empty());
        return;
    }
    // On a loaded machine the stream may have started before the signal
    // came: it then ends as a signal during a stream does, with what it took.
    EXPECT_NE(std::string::npos, run.err().find("osci-capture: stopped by SIGINT: ")) << run.err();
    EXPECT_EQ(std::vector<std::string>{"s.csv"}, Files());
}

TEST_F(CaptureFirmware, SignalDuringAutomaticFrames)
{
    REQUIRE_FIRMWARE();
    StartAvr({});
    CaptureChild run({"--port", path, "--frames", "1000", "--output", "fw.csv"}, dir);
    ASSERT_TRUE(run.ErrShows("Test 3v3=168\n", 20000)) << run.err();
    usleep(2600 * 1000);
    run.child->Signal(SIGTERM);
    ASSERT_EQ(143, run.child->Wait(10000)) << run.err();
    Csv c = ParseCsv(ReadFile(dir + "/fw.csv"));
    ASSERT_GE(c.rows.size(), 800u);
    ExpectWholeFrames(c, c.rows.size() / 800);
    EXPECT_EQ(std::vector<std::string>{"fw.csv"}, Files());
}

} // namespace
