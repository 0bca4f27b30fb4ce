// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the firmware on osci-avr in the spectrum view
// (key f) and with averaging (key a): a 1 kHz sine's line at its frequency
// and RMS, with those words on screen; a square's third and fifth
// harmonics at a third and a fifth of its fundamental; a DC level with
// nothing beyond the window's spread of 0 Hz; and a DC level with noise
// whose noise 16 frames' mean lowers four times. The figures come from the
// files of the key s: the frame, and its spectrum beside it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "averaging.h"
#include "avr_board.h"
#include "avr_window.h"
#include "child.h"
#include "e2e_fixture.h"
#include "frequencies.h"
#include "frequency_view.h"
#include "text_files.h"
#include "xgrafi.h"

namespace {

const Rgb kPurple{128, 0, 160}; // the bottom right's words

// The spectrum file back: one bin a row from 0 Hz, its RMS volts from its
// dBV; false for a file that is not comment lines, "frequency_hz,dbv" and rows.
bool ReadSpectrum(const std::string &file, Spectrum *s, std::string *text)
{
    *text = ReadFile(file);
    std::stringstream lines(*text);
    std::string line;
    // Past the comment lines.
    while (std::getline(lines, line) && line.compare(0, 1, "#") == 0) {
    }
    if (line != "frequency_hz,dbv")
        return false;
    std::vector<double> hz;
    while (std::getline(lines, line)) {
        double f, db;
        char end;
        if (sscanf(line.c_str(), "%lf,%lf%c", &f, &db, &end) != 2)
            return false;
        hz.push_back(f);
        s->dbv.push_back(db);
        s->rms_v.push_back(std::pow(10.0, db / 20));
    }
    if (hz.size() < 2)
        return false;
    s->length = static_cast<int>(2 * (hz.size() - 1));
    s->bin_hz = hz[1];
    return true;
}

double Rms(const std::vector<int> &counts)
{
    double mean = 0, sq = 0;
    for (int c : counts)
        mean += c;
    mean /= counts.size();
    for (int c : counts)
        sq += (c - mean) * (c - mean);
    return std::sqrt(sq / counts.size());
}

class SpectrumWindow : public AvrWindow {
protected:
    // osci against osci-avr with these options.
    void Start(const std::vector<std::string> &options) { AvrWindow::Start(AvrCommand(options)); }

    // The key s: the stem of the files saved, with the spectrum's when
    // `spectrum`.
    std::string Save(bool spectrum)
    {
        return AvrWindow::Save(spectrum ? "-spectrum.csv\n" : ".sr\n");
    }

    // The frame saved under `stem`, of one channel.
    Frame SavedFrame(const std::string &stem)
    {
        std::map<std::string, std::string> info;
        std::vector<int> counts;
        Frame f;
        EXPECT_TRUE(ReadCsv(stem + ".csv", &info, &counts)) << stem;
        EXPECT_EQ(800u, counts.size());
        for (size_t i = 0; i < counts.size() && i < 800; ++i)
            f.samples[i] = static_cast<uint8_t>(counts[i]);
        f.rate_sps = std::stoi(info["sample_rate_sps"]);
        return f;
    }

    // The scale its volts are on: our firmware's finer one where the file
    // names it, else the reference count osci read.
    VoltScale SavedScale(const std::string &stem)
    {
        std::map<std::string, std::string> info;
        std::vector<int> counts;
        EXPECT_TRUE(ReadCsv(stem + ".csv", &info, &counts)) << stem;
        if (info.count("reference_fine_count"))
            return VoltScale(std::stod(info["reference_fine_count"]), std::stod(info["count_offset"]));
        return VoltScale(ref);
    }

    // The frame's spectrum file, checked to be that of the frame saved
    // beside it.
    Spectrum SavedSpectrum(const std::string &stem)
    {
        Spectrum s;
        std::string text;
        EXPECT_TRUE(ReadSpectrum(stem + "-spectrum.csv", &s, &text)) << stem;
        EXPECT_EQ(SpectrumCsv(FrameSpectra(SavedFrame(stem), SavedScale(stem))), text);
        return s;
    }

    // Whether the words `text` stand at the bottom right of the shot.
    bool CornerShows(const X11Window::Shot &s, const std::string &text)
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        EnsureDummyScreen();
        unsetenv("SDL_VIDEODRIVER");
        SDL_Color purple = {128, 0, 160, 0};
        SDL_Surface *img = TTF_RenderUTF8_Solid(font1, text.c_str(), purple);
        if (img == nullptr)
            return false;
        const int x0 = kCornerTextRight + 1 - img->w;
        int glyph = 0, missing = 0;
        for (int j = 0; j < img->h && kCornerTextY + j < 270; ++j)
            for (int i = 0; i < img->w; ++i)
                if (static_cast<const Uint8 *>(img->pixels)[j * img->pitch + i] != 0 && x0 + i >= 0) {
                    ++glyph;
                    missing += s.at(x0 + i, kCornerTextY + j) != kPurple;
                }
        SDL_FreeSurface(img);
        return glyph > 20 && missing == 0;
    }
};

// A 1 kHz sine of 2 V amplitude at DIV16: its line at 1,000 Hz within
// 0.3 % and at its RMS, 2 / sqrt 2 V (+3.01 dBV), within 0.5 dB; the words
// on screen are those of the frame saved.
TEST_F(SpectrumWindow, SineAt1kHzReadsItsFrequencyAndRms)
{
    REQUIRE_FIRMWARE();
    Start({"--wave", "sine", "--freq", "1000", "--amplitude", "2"});
    win.Key("f");
    X11Window::Shot s = OneFrame();
    const std::string stem = Save(true);
    ASSERT_FALSE(stem.empty()) << osci->output();
    const Spectrum spectrum = SavedSpectrum(stem);
    const SpectrumPeak p = StrongestComponent(spectrum);
    ASSERT_TRUE(p.found);
    const double rms_dbv = 20 * std::log10(2 / std::sqrt(2.0));
    printf("peak %.2f Hz (%+.3f %%), %.2f dBV (%+.2f dB against the sine's RMS), bin %.2f Hz\n",
           p.frequency_hz, (p.frequency_hz / 1000 - 1) * 100, p.dbv, p.dbv - rms_dbv, spectrum.bin_hz);
    EXPECT_NEAR(1000, p.frequency_hz, 3);
    EXPECT_NEAR(rms_dbv, p.dbv, 0.5);
    const std::string words = SpectrumPeakText(FrameSpectra(SavedFrame(stem), SavedScale(stem)));
    EXPECT_TRUE(CornerShows(s, words)) << "the words on screen are not \"" << words << "\"";
    EXPECT_GT(s.Count(kRed, kSpecLeft, kSpecTop, kSpecRight, kSpecBottom), 300) << "a spectrum drawn";
}

// A square's odd harmonics fall as 1 / n: the third 9.54 dB and the fifth
// 13.98 dB below the fundamental, within 1 dB.
TEST_F(SpectrumWindow, SquareHasItsThirdAndFifthHarmonics)
{
    REQUIRE_FIRMWARE();
    Start({"--wave", "square", "--freq", "1000", "--amplitude", "1.5"});
    win.Key("f");
    OneFrame();
    const std::string stem = Save(true);
    ASSERT_FALSE(stem.empty()) << osci->output();
    const Spectrum spectrum = SavedSpectrum(stem);
    const SpectrumPeak h1 = StrongestComponent(spectrum);
    ASSERT_TRUE(h1.found);
    const SpectrumPeak h3 = ComponentNear(spectrum, 3 * h1.frequency_hz);
    const SpectrumPeak h5 = ComponentNear(spectrum, 5 * h1.frequency_hz);
    ASSERT_TRUE(h3.found && h5.found);
    printf("fundamental %.1f Hz %.2f dBV; third %.1f Hz %+.2f dB; fifth %.1f Hz %+.2f dB\n",
           h1.frequency_hz, h1.dbv, h3.frequency_hz, h3.dbv - h1.dbv, h5.frequency_hz, h5.dbv - h1.dbv);
    EXPECT_NEAR(1000, h1.frequency_hz, 3);
    EXPECT_NEAR(-20 * std::log10(3.0), h3.dbv - h1.dbv, 1);
    EXPECT_NEAR(-20 * std::log10(5.0), h5.dbv - h1.dbv, 1);
}

// A DC level: its 0 Hz line and the window's spread of it, and nothing
// above -60 dBV beyond its first three bins.
TEST_F(SpectrumWindow, DcLevelHasNothingBeyondItsFirstBins)
{
    REQUIRE_FIRMWARE();
    Start({"--wave", "dc", "--offset", "2.5"});
    win.Key("f");
    // Automatic mode: its frames come untriggered from a level that never
    // crosses.
    usleep(3000 * 1000);
    const std::string stem = Save(true);
    ASSERT_FALSE(stem.empty()) << osci->output();
    const Spectrum spectrum = SavedSpectrum(stem);
    ASSERT_EQ(401u, spectrum.dbv.size());
    double worst = -1000;
    int at = -1;
    for (size_t k = kSpectrumDcBins; k < spectrum.dbv.size(); ++k)
        if (spectrum.dbv[k] > worst) {
            worst = spectrum.dbv[k];
            at = static_cast<int>(k);
        }
    printf("0 Hz at %.2f dBV; beyond bin 2 at most %.2f dBV (bin %d)\n", spectrum.dbv[0], worst, at);
    EXPECT_NEAR(20 * std::log10(2.5), spectrum.dbv[0], 0.3);
    EXPECT_LT(worst, -60);
}

// A DC level with 0.1 V of noise (about 5 counts RMS): the mean of 16
// frames lowers its noise by sqrt 16 = 4, within 25 %; the counts' own
// rounding (0.29 count RMS) stays in the mean.
TEST_F(SpectrumWindow, SixteenFramesLowerTheNoiseFourTimes)
{
    REQUIRE_FIRMWARE();
    Start({"--wave", "dc", "--offset", "2.5", "--noise", "0.1", "--seed", "5"});
    X11Window::Shot s = win.Capture();
    for (int t = 0; t < 100 && s.Count(kRed, 30, 0, 799, 260) < 700; ++t) {
        usleep(100 * 1000);
        s = win.Capture();
    }
    ASSERT_GT(s.Count(kRed, 30, 0, 799, 260), 700) << "no frame drawn";
    const std::string single = Save(false);
    ASSERT_FALSE(single.empty()) << osci->output();

    win.Key("a");
    win.Key("a");
    ASSERT_TRUE(osci->WaitFor("Averaging 16 frames\n", 5000)) << osci->output();
    bool full = false;
    for (int t = 0; t < kWaitMs * 2 / 100 && !full; ++t) {
        usleep(100 * 1000);
        full = CornerShows(win.Capture(), "avg 16");
    }
    ASSERT_TRUE(full) << "the average did not fill\n" << osci->output();
    const std::string mean = Save(false);
    ASSERT_FALSE(mean.empty()) << osci->output();

    std::map<std::string, std::string> info;
    std::vector<int> one, sixteen;
    ASSERT_TRUE(ReadCsv(single + ".csv", &info, &one));
    ASSERT_TRUE(ReadCsv(mean + ".csv", &info, &sixteen));
    const double a = Rms(one), b = Rms(sixteen);
    printf("noise %.2f counts RMS in one frame, %.2f in the mean of 16: %.2f times lower\n", a, b, a / b);
    EXPECT_NEAR(0.1 * 256 / 5, a, 0.1 * 256 / 5 * 0.15) << "osci-avr's --noise";
    EXPECT_NEAR(4, a / b, 1);
}

} // namespace
