// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a frame: the CSV's text, the PNG against the surface it was made
// from, the sigrok session against the CSV, names that never overwrite, and
// the failures that must be reported without leaving anything behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "csv.h"
#include "device.h"
#include "model.h"
#include "png_read.h"
#include "port.h"
#include "save_shown.h"
#include "scope.h"
#include "screen_fixture.h"
#include "session_read.h"
#include "text_files.h"
#include "window_png.h"
#include "xgrafi.h"

namespace {

// A square of 128 samples per period between the counts 51 and 204.
std::vector<uint8_t> Square()
{
    std::vector<uint8_t> c(800);
    for (int i = 0; i < 800; ++i)
        c[i] = i % 128 < 64 ? 204 : 51;
    return c;
}

// A record at the start-up timebase (66.000 m/s) and the nominal reference.
FrameRecord At66000(const std::string &port, const std::string &mode, std::vector<uint8_t> counts)
{
    FrameRecord r;
    r.frame.port = port;
    r.timebase = "66.000 m/s";
    r.frame.rate_sps = 66000;
    r.reference_count = 168;
    r.mode = mode;
    SetA0Samples(&r.frame, counts.data(), static_cast<int>(counts.size()));
    return r;
}

TEST(Save, CsvHoldsTheFrameAndItsFigures)
{
    FrameRecord r = At66000("/dev/pts/7", "automatic", Square());
    std::vector<std::string> l = Lines(FrameCsv(r));
    ASSERT_EQ(17u + 800u, l.size());
    const char *head[] = {"# port: /dev/pts/7", "# timebase: 66.000 m/s",
                          "# sample_rate_sps: 66000", "# reference_count: 168",
                          "# mode: automatic", "# frequency_hz: 515.625",
                          "# period_ms: 1.939394", "# vpp_v: 3.0054", "# vmin_v: 1.0018",
                          "# vmax_v: 4.0071"};
    for (size_t k = 0; k < 10; ++k)
        EXPECT_EQ(head[k], l[k]);
    EXPECT_EQ(0u, l[10].find("# mean_v: "));
    EXPECT_EQ(0u, l[11].find("# rms_v: "));
    // The figures in time: edges between two samples, 0.8 of a sample
    // from 10 % to 90 %.
    EXPECT_EQ("# period_us: 1939.394", l[12]);
    EXPECT_EQ("# duty_cycle_percent: 50.000", l[13]);
    EXPECT_EQ("# rise_time_us: 12.121", l[14]);
    EXPECT_EQ("# fall_time_us: 12.121", l[15]);
    EXPECT_EQ("index,time_us,count,volts", l[16]);
    EXPECT_EQ("0,0.000,204,4.0071", l[17]);
    EXPECT_EQ("64,969.697,51,1.0018", l[17 + 64]);
    for (int i = 0; i < 800; ++i) {
        int index, count;
        double t, volts;
        ASSERT_EQ(4, sscanf(l[17 + i].c_str(), "%d,%lf,%d,%lf", &index, &t, &count, &volts)) << l[17 + i];
        EXPECT_EQ(i, index);
        EXPECT_NEAR(i * 1e6 / 66000, t, 0.0005);
        EXPECT_EQ(r.frame.samples[i], count);
        EXPECT_NEAR(count * 3.3 / 168, volts, 0.00005);
    }
}

TEST(Save, CsvOfAFrameFromADeviceWithATrigger)
{
    // The trigger's lines follow the mode; the rest is as for any frame.
    FrameRecord r = At66000("/dev/pts/7", "trigger-up", Square());
    r.frame.has_trigger = true;
    r.frame.trigger_level = 51;
    r.frame.trigger_index = 400;
    r.frame.triggered = true;
    std::vector<std::string> l = Lines(FrameCsv(r));
    ASSERT_EQ(21u + 800u, l.size());
    EXPECT_EQ("# mode: trigger-up", l[4]);
    EXPECT_EQ("# trigger_level_count: 51", l[5]);
    EXPECT_EQ("# trigger_level_v: 1.0018", l[6]);
    EXPECT_EQ("# trigger_index: 400", l[7]);
    EXPECT_EQ("# triggered: yes", l[8]);
    EXPECT_EQ("# frequency_hz: 515.625", l[9]);
    r.frame.triggered = false;
    EXPECT_EQ("# triggered: no", Lines(FrameCsv(r))[8]);
}

// A frame of two channels: A0 a square of 64 samples a period, A2 a level
// the trigger watched. Each channel measured at its own rate, a row per
// pair of samples at A0's time.
TEST(Save, CsvOfATwoChannelFrame)
{
    std::vector<uint8_t> counts(800);
    for (int k = 0; k < 400; ++k) {
        counts[2 * k] = k % 64 < 32 ? 204 : 51;
        counts[2 * k + 1] = 102;
    }
    FrameRecord r = At66000("/dev/pts/7", "trigger-up", counts);
    SetWireSamples(&r.frame, counts.data(), 2);
    r.frame.has_trigger = true;
    r.frame.trigger_level = 102;
    r.frame.trigger_index = 200;
    r.frame.triggered = true;
    r.frame.trigger_source = 2;
    std::vector<std::string> l = Lines(FrameCsv(r));
    ASSERT_EQ(38u + 400u, l.size());
    const char *head[] = {"# port: /dev/pts/7", "# timebase: 66.000 m/s",
                          "# sample_rate_sps: 66000", "# reference_count: 168",
                          "# mode: trigger-up", "# channels: 2", "# channel_rate_sps: 33000",
                          "# a2_delay_us: 15.152", "# trigger_level_count: 102",
                          "# trigger_level_v: 2.0036", "# trigger_index: 200", "# triggered: yes",
                          "# trigger_source: A2", "# frequency_hz_a0: 515.625",
                          "# period_ms_a0: 1.939394", "# vpp_v_a0: 3.0054", "# vmin_v_a0: 1.0018",
                          "# vmax_v_a0: 4.0071"};
    for (size_t k = 0; k < sizeof head / sizeof head[0]; ++k)
        EXPECT_EQ(head[k], l[k]);
    EXPECT_EQ(0u, l[18].find("# mean_v_a0: "));
    EXPECT_EQ(0u, l[19].find("# rms_v_a0: "));
    // A0's edges at its own 33000 samples/s: 0.8 of its sample is 24.2 us.
    EXPECT_EQ("# period_us_a0: 1939.394", l[20]);
    EXPECT_EQ("# duty_cycle_percent_a0: 50.000", l[21]);
    EXPECT_EQ("# rise_time_us_a0: 24.242", l[22]);
    EXPECT_EQ("# fall_time_us_a0: 24.242", l[23]);
    EXPECT_EQ("# frequency_hz_a2: nan", l[24]);
    EXPECT_EQ("# vpp_v_a2: 0.0000", l[26]);
    EXPECT_EQ("# rms_v_a2: 2.0036", l[30]);
    const char *level[] = {"# period_us_a2: nan", "# duty_cycle_percent_a2: nan",
                           "# rise_time_us_a2: nan", "# fall_time_us_a2: nan"};
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(level[k], l[31 + k]);
    // A level on A2 has no phase against A0.
    EXPECT_EQ("# phase_a2_deg: nan", l[35]);
    EXPECT_EQ("# signal_delay_a2_us: nan", l[36]);
    EXPECT_EQ("index,time_us,count_a0,volts_a0,count_a2,volts_a2", l[37]);
    EXPECT_EQ("0,0.000,204,4.0071,102,2.0036", l[38]);
    EXPECT_EQ("32,969.697,51,1.0018,102,2.0036", l[38 + 32]);
    EXPECT_EQ(0u, l.back().find("399,12090.909,204,"));
    // A rate that halves into a fraction, and the delay at the fastest.
    r.frame.rate_sps = 212001;
    l = Lines(FrameCsv(r));
    EXPECT_EQ("# channel_rate_sps: 106000.5", l[6]);
    EXPECT_EQ("# a2_delay_us: 4.717", l[7]);
}

TEST(Save, CsvOfAReadingAndOfUnsafeText)
{
    // A voltmeter reading is one row; its frequency cannot be measured. A
    // port name with a line feed must not start a line of its own.
    FrameRecord r = At66000("/tmp/evil\nindex,0,0,0", "voltmeter", {112});
    std::vector<std::string> l = Lines(FrameCsv(r));
    ASSERT_EQ(18u, l.size());
    EXPECT_EQ("# port: /tmp/evil?index,0,0,0", l[0]);
    EXPECT_EQ("# frequency_hz: nan", l[5]);
    EXPECT_EQ("# period_ms: nan", l[6]);
    EXPECT_EQ("# vpp_v: 0.0000", l[7]);
    EXPECT_EQ("# mean_v: 2.2000", l[10]);
    EXPECT_EQ("# period_us: nan", l[12]);
    EXPECT_EQ("# fall_time_us: nan", l[15]);
    EXPECT_EQ("0,0.000,112,2.2000", l[17]);
}

TEST(Save, NamesNeverOverwrite)
{
    std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    // Someone else's files hold the third and fourth names, each under one
    // extension only: those stems are skipped and the files left untouched.
    { std::ofstream(dir + "/osci-x-3.png") << "theirs"; }
    { std::ofstream(dir + "/osci-x-4.sr") << "theirs too"; }
    std::vector<std::string> stems;
    for (int k = 0; k < 3; ++k) {
        SaveFiles f;
        std::string error;
        ASSERT_TRUE(CreateSaveFiles(dir, "osci-x", &f, &error)) << error;
        close(f.csv_fd);
        close(f.png_fd);
        close(f.sr_fd);
        stems.push_back(f.csv.substr(dir.size() + 1));
        EXPECT_EQ(f.csv.substr(0, f.csv.size() - 4) + ".png", f.png);
        EXPECT_EQ(f.csv.substr(0, f.csv.size() - 4) + ".sr", f.sr);
    }
    EXPECT_EQ((std::vector<std::string>{"osci-x.csv", "osci-x-2.csv", "osci-x-5.csv"}), stems);
    EXPECT_EQ((std::set<std::string>{"osci-x.csv", "osci-x.png", "osci-x.sr", "osci-x-2.csv",
                                     "osci-x-2.png", "osci-x-2.sr", "osci-x-3.png", "osci-x-4.sr",
                                     "osci-x-5.csv", "osci-x-5.png", "osci-x-5.sr"}),
              Files(dir));
    EXPECT_EQ("theirs", ReadFile(dir + "/osci-x-3.png"));
    EXPECT_EQ("theirs too", ReadFile(dir + "/osci-x-4.sr"));
    RemoveAll(dir);
}

TEST(Save, DirectoryThatCannotBeWritten)
{
    // Under a regular file no directory can exist, whoever runs the test
    // (root writes through permissions).
    std::string dir = TempDir();
    { std::ofstream(dir + "/plain") << "x"; }
    for (std::string bad : {dir + "/plain", dir + "/plain/sub", dir + "/missing", std::string("/proc")}) {
        SaveFiles f;
        std::string error;
        EXPECT_FALSE(CreateSaveFiles(bad, "osci-x", &f, &error)) << bad;
        EXPECT_EQ(0u, error.find(bad + "/osci-x.csv: ")) << error;
    }
    EXPECT_EQ((std::set<std::string>{"plain"}), Files(dir));
    RemoveAll(dir);
}

class SaveScreen : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        dir = TempDir();
        ASSERT_FALSE(dir.empty());
        // A picture with every channel distinct, so that a swapped channel
        // or a shifted row shows.
        for (int y = 0; y < 600; y += 1) {
            SDL_Rect r = {0, static_cast<Sint16>(y), 800, 1};
            SDL_FillRect(screen, &r, SDL_MapRGB(screen->format, y % 256, (y * 7) % 256, 255 - y % 256));
        }
        setcolor(1, 2, 3);
        line(0, 0, 799, 599);
    }
    void TearDown() override
    {
        RemoveAll(dir);
        SetSaveDir("");
    }
    std::string dir;
};

TEST_F(SaveScreen, PngIsTheSurfacePixelForPixel)
{
    std::string path = dir + "/shot.png";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_TRUE(WritePng(f, screen));
    fclose(f);
    PngImage img;
    ASSERT_TRUE(ReadPng(path, &img));
    ASSERT_EQ(800, img.w);
    ASSERT_EQ(600, img.h);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            ASSERT_EQ(PixelAt(x, y), img.at(x, y)) << "at (" << x << ", " << y << ")";
}

TEST_F(SaveScreen, FullDiskIsAFailure)
{
    FILE *f = fopen("/dev/full", "wb");
    ASSERT_NE(nullptr, f);
    EXPECT_FALSE(WritePng(f, screen));
    fclose(f);
}

// The frame that key s finds: the square, triggered, at 66.000 m/s.
void ShowSquare()
{
    TheDevice().MODO = 1;
    TheDevice().V33 = 168;
    std::vector<uint8_t> c = Square();
    ScreenModel().frame = Frame();
    std::copy(c.begin(), c.end(), ScreenModel().frame.samples);
    ScreenModel().frame_valid = true;
    ScreenModel().frame.divisor = 16;
    ScreenModel().frame.rate_sps = 66000;
}

TEST_F(SaveScreen, KeySWritesTheThreeFilesOrSaysWhy)
{
    TheDevice().MODO = 1;
    TheDevice().V33 = 168;
    ScreenModel().frame_valid = false;
    {
        StdoutCapture out;
        SaveFrame(ShownForSave());
        EXPECT_EQ("Nothing to save: no frame received yet\n", out.Take());
    }
    ShowSquare();
    SetSaveDir(dir);
    std::set<std::string> names;
    for (int k = 0; k < 2; ++k) {
        StdoutCapture out;
        SaveFrame(ShownForSave());
        std::string said = out.Take();
        // "Saved <dir>/osci-YYYYMMDD-HHMMSS[-n].csv, <same>.png and <same>.sr"
        std::string prefix = "Saved " + dir + "/osci-";
        ASSERT_EQ(0u, said.find(prefix)) << said;
        size_t csv_at = said.find(".csv, ");
        ASSERT_NE(std::string::npos, csv_at) << said;
        std::string stem = said.substr(6, csv_at - 6);
        EXPECT_EQ("Saved " + stem + ".csv, " + stem + ".png and " + stem + ".sr\n", said);
        EXPECT_GE(stem.size(), dir.size() + 1 + std::string("osci-20261222-191715").size());
        names.insert(stem);
        std::vector<std::string> l = Lines(ReadFile(stem + ".csv"));
        ASSERT_EQ(817u, l.size());
        EXPECT_EQ("# mode: automatic", l[4]);
        EXPECT_EQ("# frequency_hz: 515.625", l[5]);
        PngImage img;
        ASSERT_TRUE(ReadPng(stem + ".png", &img));
        EXPECT_EQ(PixelAt(799, 599), img.at(799, 599));
        // The session holds the CSV's rate and volts.
        Session sr;
        std::string error;
        ASSERT_TRUE(ReadSessionFile(stem + ".sr", &sr, &error)) << error;
        EXPECT_EQ("66000 Hz", sr.meta["device 1/samplerate"]);
        ASSERT_EQ(800u, sr.analog.size());
        for (int i = 0; i < 800; ++i) {
            double volts = std::stod(l[17 + i].substr(l[17 + i].rfind(',') + 1));
            ASSERT_NEAR(volts, sr.analog[i], 0.00005) << i;
        }
    }
    EXPECT_EQ(2u, names.size()) << "the second save has a name of its own";
    EXPECT_EQ(6u, Files(dir).size());

    // A frame of two channels: both files get both.
    SetWireSamples(&ScreenModel().frame, ScreenModel().frame.samples, 2);
    ScreenModel().frame.has_trigger = true;
    ScreenModel().frame.trigger_source = 2;
    {
        StdoutCapture out;
        SaveFrame(ShownForSave());
        const std::string said = out.Take();
        const std::string stem = said.substr(6, said.find(".csv, ") - 6);
        std::vector<std::string> l = Lines(ReadFile(stem + ".csv"));
        ASSERT_EQ(1u, std::count(l.begin(), l.end(), "# channels: 2")) << said;
        EXPECT_EQ(1u, std::count(l.begin(), l.end(), "# trigger_source: A2"));
        EXPECT_EQ(400u, static_cast<size_t>(std::count_if(l.begin(), l.end(), [](const std::string &x) {
                      return !x.empty() && x[0] != '#' && x[0] != 'i';
                  })));
        Session sr;
        std::string error;
        ASSERT_TRUE(ReadSessionFile(stem + ".sr", &sr, &error)) << error;
        EXPECT_EQ("33000 Hz", sr.meta["device 1/samplerate"]);
        EXPECT_EQ(400u, sr.analog.size());
        EXPECT_EQ(400u, sr.analog2.size());
    }
    uint8_t as_sent[Frame::kSamples];
    WireSamples(ScreenModel().frame, as_sent);
    SetWireSamples(&ScreenModel().frame, as_sent, 1);
    ScreenModel().frame.has_trigger = false;
    for (const std::string &f : Files(dir))
        if (names.count(dir + "/" + f.substr(0, f.rfind('.'))) == 0)
            unlink((dir + "/" + f).c_str());
    EXPECT_EQ(6u, Files(dir).size());

    // A directory that cannot be written: one line, no file, the frame kept.
    { std::ofstream(dir + "/plain") << "x"; }
    SetSaveDir(dir + "/plain");
    {
        StdoutCapture out;
        SaveFrame(ShownForSave());
        std::string said = out.Take();
        EXPECT_EQ(0u, said.find("Could not save the frame: " + dir + "/plain/osci-")) << said;
        EXPECT_NE(std::string::npos, said.find(".csv: Not a directory\n")) << said;
        EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n'));
    }
    EXPECT_EQ(7u, Files(dir).size());
    EXPECT_TRUE(ScreenModel().frame_valid);
}

// A frame kept on screen after its device was lost names the port it came
// from; so does one whose device came back on another.
TEST_F(SaveScreen, AFrameNamesThePortItCameFrom)
{
    ShowSquare();
    ScreenModel().frame.port = "/dev/pts/9";
    SetSaveDir(dir);
    const bool was_ok = TheDevice().portok;
    const char *was_port = TheDevice().MODEMDEVICE;
    for (bool connected : {false, true}) {
        TheDevice().portok = connected;
        TheDevice().MODEMDEVICE = connected ? "/dev/pts/4" : nullptr;
        StdoutCapture out;
        SaveFrame(ShownForSave());
        const std::string said = out.Take();
        const std::string stem = said.substr(6, said.find(".csv, ") - 6);
        EXPECT_EQ("# port: /dev/pts/9", Lines(ReadFile(stem + ".csv"))[0]) << connected;
    }
    TheDevice().portok = was_ok;
    TheDevice().MODEMDEVICE = was_port;
}

// SaveFrame() writes what it is handed, whatever the screen shows: here
// nothing, in voltmeter mode.
TEST_F(SaveScreen, WritesTheRequestNotTheScreensState)
{
    TheDevice().MODO = 0;
    ScreenModel().volt_count = -1;
    ScreenModel().frame_valid = false;
    SaveRequest q;
    q.shown = true;
    std::vector<uint8_t> wire = Square();
    SetWireSamples(&q.record.frame, wire.data(), 2);
    q.record.frame.rate_sps = 35500;
    q.record.frame.port = "/dev/pts/5";
    q.record.timebase = "35.500 m/s";
    q.record.reference_count = 168;
    q.record.mode = "trigger-down";
    q.picture = screen;
    SetSaveDir(dir);
    StdoutCapture out;
    SaveFrame(q);
    const std::string said = out.Take();
    ASSERT_EQ(0u, said.find("Saved ")) << said;
    const std::string stem = said.substr(6, said.find(".csv, ") - 6);
    std::vector<std::string> l = Lines(ReadFile(stem + ".csv"));
    const char *head[] = {"# port: /dev/pts/5", "# timebase: 35.500 m/s",
                          "# sample_rate_sps: 35500", "# reference_count: 168",
                          "# mode: trigger-down", "# channels: 2"};
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(head[k], l[k]);
    Session sr;
    std::string error;
    ASSERT_TRUE(ReadSessionFile(stem + ".sr", &sr, &error)) << error;
    EXPECT_EQ("17750 Hz", sr.meta["device 1/samplerate"]);
    EXPECT_EQ(400u, sr.analog2.size());
}

TEST_F(SaveScreen, AFailedWriteLeavesNoneOfTheThree)
{
    // A file size limit makes a write fail part way, as a full disk does:
    // at the first byte (the CSV), and once the CSV is whole (the PNG after
    // it, of a noisy picture that does not compress below the CSV's size).
    uint32_t seed = 12345;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            seed = seed * 1103515245u + 12345u;
            SDL_Rect px = {static_cast<Sint16>(x), static_cast<Sint16>(y), 1, 1};
            SDL_FillRect(screen, &px, SDL_MapRGB(screen->format, seed >> 24, seed >> 16, seed >> 8));
        }
    ShowSquare();
    SetSaveDir(dir);
    FrameRecord r = At66000("none", "automatic", Square());
    struct Case {
        rlim_t limit;
        const char *failing;
    };
    const Case cases[] = {{1, ".csv"}, {FrameCsv(r).size(), ".png"}};
    void (*old)(int) = signal(SIGXFSZ, SIG_IGN);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        struct rlimit was;
        getrlimit(RLIMIT_FSIZE, &was);
        struct rlimit lim = was;
        lim.rlim_cur = c.limit;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lim));
        StdoutCapture out;
        SaveFrame(ShownForSave());
        setrlimit(RLIMIT_FSIZE, &was);
        std::string said = out.Take();
        EXPECT_EQ(0u, said.find("Could not save the frame: " + dir + "/osci-")) << said;
        EXPECT_NE(std::string::npos, said.find(std::string(c.failing) + ": File too large\n")) << said;
        EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n'));
        EXPECT_TRUE(Files(dir).empty());
    }
    signal(SIGXFSZ, old);
}

} // namespace
