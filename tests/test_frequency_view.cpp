// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum view (key f) and the averaging (key a) in the scope area:
// the graticule and its labels, a known sine's peak at its column and row
// in its channel's colour with its words at the bottom right, the average's
// text and mean and its start again when a frame's settings change, keys
// that change nothing else when nothing is shown, clicks that set no
// trigger, the two views that exclude each other, and the key s's spectrum
// file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "actions.h"
#include "analysis_keys.h"
#include "averaging.h"
#include "device.h"
#include "fake_port.h"
#include "main.h"
#include "objetos.h"
#include "panel.h"
#include "readout.h"
#include "save_shown.h"
#include "scope.h"
#include "screen_fixture.h"
#include "frequencies.h"
#include "frequency_view.h"
#include "sdl_events.h"
#include "text_files.h"
#include "xgrafi.h"

namespace {

const Rgb kGreen{0, 255, 0};
const Rgb kA2Blue{0, 0, 255};
const Rgb kPurple{128, 0, 160};
const double kPi = 3.14159265358979323846;
const int kRef = 168;

// A sine of `amplitude` counts about 128 at `bin` bins of the channel's
// rate over its length, on channel c of a frame of `channels` at 66000/s.
void PutSine(Frame *f, int c, double bin, double amplitude)
{
    const int n = f->ChannelLength(c);
    for (int k = 0; k < n; ++k)
        f->ChannelData(c)[k] =
            static_cast<uint8_t>(std::lround(128 + amplitude * std::sin(2 * kPi * bin * k / n)));
}

Frame Flat(int count, int channels = 1)
{
    Frame f;
    SetWireChannels(&f, channels);
    f.divisor = 16;
    f.rate_sps = 66000;
    for (uint8_t &s : f.samples)
        s = static_cast<uint8_t>(count);
    return f;
}

std::vector<Rgb> Area()
{
    return Pixels(0, 0, 799, 599);
}

// The pixels of `text` in the small font drawn at (x, y) that are not of
// colour c on screen (and how many the text has, in *glyph).
int MissingGlyphs(const std::string &text, int x, int y, Rgb c, int *glyph)
{
    SDL_Color colour = {static_cast<Uint8>(c.r), static_cast<Uint8>(c.g), static_cast<Uint8>(c.b), 0};
    SDL_Surface *img = TTF_RenderUTF8_Solid(font1, text.c_str(), colour);
    if (img == nullptr)
        return -1;
    int missing = 0;
    *glyph = 0;
    for (int j = 0; j < img->h; ++j)
        for (int i = 0; i < img->w; ++i)
            if (static_cast<const Uint8 *>(img->pixels)[j * img->pitch + i] != 0 && x + i >= 0 &&
                x + i < 800 && y + j < 270) {
                ++*glyph;
                missing += PixelAt(x + i, y + j) != c;
            }
    SDL_FreeSurface(img);
    return missing;
}

// The same right-aligned at the bottom right, where the corner words go.
int MissingCornerText(const std::string &text, int *glyph)
{
    int w = 0, h = 0;
    TTF_SizeUTF8(font1, text.c_str(), &w, &h);
    return MissingGlyphs(text, kCornerTextRight + 1 - w, kCornerTextY, kPurple, glyph);
}

class SpectrumViewTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        CreateWidgets();
        TheDevice().V33 = kRef;
    }
    FakePort port; // the panel's commands go nowhere
};

} // namespace

// The bare view: a line every 10 dB from +10 to -80 dBV (0 dBV, the top and
// the bottom black), the box's sides, the levels at the left; and with a
// frame at 66000/s, verticals every 5 kHz to 30 kHz labelled below, the
// last with its unit.
TEST_F(SpectrumViewTest, GraticuleAndItsLabels)
{
    ToggleSpectrumView();
    ASSERT_TRUE(SpectrumViewOn());
    EXPECT_EQ(10, SpectrumRow(10));
    EXPECT_EQ(235, SpectrumRow(-80));
    EXPECT_EQ(235, SpectrumRow(-200)) << "below the graticule: on its bottom line";
    for (int db = 10; db >= -80; db -= 10) {
        const int y = SpectrumRow(db);
        EXPECT_EQ(kSpecTop + (10 - db) * 5 / 2, y);
        const Rgb want = db == 0 || db == 10 || db == -80 ? kBlack : kGreen;
        for (int x = 31; x < 790; x += 7)
            ASSERT_EQ(want, PixelAt(x, y)) << db << " dBV at column " << x;
        char label[8];
        snprintf(label, sizeof label, db > 0 ? "+%d" : "%d", db);
        int w = 0, h = 0, glyph = 0;
        TTF_SizeText(font1, label, &w, &h);
        EXPECT_EQ(0, MissingGlyphs(label, kSpecLeft - 3 - w, y - 6, kBlack, &glyph)) << label;
        EXPECT_GT(glyph, 10) << label;
    }
    for (int y = kSpecTop; y <= kSpecBottom; ++y) {
        ASSERT_EQ(kBlack, PixelAt(kSpecLeft, y));
        ASSERT_EQ(kBlack, PixelAt(kSpecRight, y));
    }
    EXPECT_EQ(0, CountColour(kRed, 0, 0, 799, 269)) << "no frame, no spectrum";
    EXPECT_EQ(0, CountColour(kPurple, 0, 0, 799, 269)) << "no words";

    ShowFrame(Flat(128));
    EXPECT_DOUBLE_EQ(5, SpectrumStepKhz(33000));
    for (int khz = 5; khz <= 30; khz += 5) {
        const int x = SpectrumColumn(khz * 1000.0, 33000);
        EXPECT_EQ(30 + static_cast<int>(std::lround(khz / 33.0 * 760)), x);
        EXPECT_EQ(kGreen, PixelAt(x, 120)) << khz << " kHz";
        const std::string number = std::to_string(khz);
        int w = 0, h = 0, glyph = 0;
        TTF_SizeText(font1, number.c_str(), &w, &h);
        const std::string label = khz == 30 ? number + " kHz" : number;
        EXPECT_EQ(0, MissingGlyphs(label, x - w / 2, kSpecLabelY, kBlack, &glyph)) << label;
        EXPECT_GT(glyph, 10);
    }
    // Other rates: at most ten steps of 1, 2 or 5.
    const struct { double half_hz, step_khz; } steps[] = {
        {4440, 0.5}, {2220, 0.5}, {8949, 1}, {17758, 2}, {62000, 10}, {106000, 20}, {53000, 10}};
    for (const auto &s : steps)
        EXPECT_DOUBLE_EQ(s.step_khz, SpectrumStepKhz(s.half_hz)) << s.half_hz;
}

// A sine's highest point beyond the 0 Hz line is its bin's column and its
// level's row, in its channel's colour; the words at the bottom right are
// the strongest line of each channel.
TEST_F(SpectrumViewTest, ASinesPeakAtItsColumnAndRow)
{
    const struct Case {
        int channels;
        double bin[2];       // of each channel's own length
        double amplitude[2]; // counts
        const char *words;
    } cases[] = {
        {1, {12, 0}, {100, 0}, "peak 990.0 Hz 2.86 dBV"},
        {1, {200, 0}, {40, 0}, "peak 16.50 kHz -5.11 dBV"},
        {2, {6, 20}, {100, 50}, "A0 peak 495.0 Hz 2.86 dBV   A2 peak 1.650 kHz -3.19 dBV"},
    };
    ToggleSpectrumView();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words);
        Frame f = Flat(128, c.channels);
        for (int ch = 0; ch < c.channels; ++ch)
            PutSine(&f, ch, c.bin[ch], c.amplitude[ch]);
        ShowFrame(f);
        const double half = f.ChannelRate() / 2, bin_hz = f.ChannelRate() / f.ChannelLength();
        for (int ch = 0; ch < c.channels; ++ch) {
            const Rgb colour = ch == 0 ? kRed : kA2Blue;
            const double dbv = 20 * std::log10(c.amplitude[ch] * 3.3 / kRef / std::sqrt(2.0));
            // Beyond the DC line's bins, the highest pixel of the colour.
            int top_x = -1, top_y = 270;
            for (int x = SpectrumColumn(3 * bin_hz, half); x <= kSpecRight; ++x)
                for (int y = 0; y < top_y; ++y)
                    if (PixelAt(x, y) == colour) {
                        top_x = x;
                        top_y = y;
                    }
            EXPECT_NEAR(SpectrumColumn(c.bin[ch] * bin_hz, half), top_x, 1) << "channel " << ch;
            EXPECT_NEAR(SpectrumRow(dbv), top_y, 1) << "channel " << ch << ", " << dbv << " dBV";
        }
        EXPECT_EQ(c.words, SpectrumPeakText(FrameSpectra(f, kRef)));
        int glyph = 0;
        EXPECT_EQ(0, MissingCornerText(c.words, &glyph));
        EXPECT_GT(glyph, 100);
    }
    // Bin 12 at 66664 samples/s is 999.96 Hz: written as 1 kHz is, never
    // "1000.0 Hz".
    Frame under = Flat(128);
    under.rate_sps = 66664;
    PutSine(&under, 0, 12, 100);
    EXPECT_EQ("peak 1.000 kHz 2.86 dBV", SpectrumPeakText(FrameSpectra(under, kRef)));
    // A flat line has no line beyond 0 Hz.
    ShowFrame(Flat(128));
    EXPECT_EQ("peak \xE2\x80\x94", SpectrumPeakText(FrameSpectra(Flat(128), kRef)));
    EXPECT_EQ(0, CountColour(kRed, SpectrumColumn(3 * 82.5, 33000), 0, 799, kSpecBottom - 1));
}

// Key a: the text while filling and once full, the mean shown and measured
// (the model's frame), a frame of other settings starting again from itself, and
// the words at the bottom right of the time view and the spectrum view.
TEST_F(SpectrumViewTest, AveragingFillsAndStartsAgainOnAnotherSetting)
{
    StdoutCapture out;
    bool quit = false;
    HandleEvent(KeyEvent(SDLK_a), quit);
    EXPECT_EQ("Averaging 4 frames\n", out.Take());
    EXPECT_EQ(4, AveragingDepth());
    EXPECT_EQ("avg 4 (0/4)", AveragingText());
    const int counts[] = {10, 20, 30, 40, 50};
    const char *texts[] = {"avg 4 (1/4)", "avg 4 (2/4)", "avg 4 (3/4)", "avg 4", "avg 4"};
    const int means[] = {10, 15, 20, 25, 35};
    for (int i = 0; i < 5; ++i) {
        ShowFrame(Flat(counts[i]));
        EXPECT_EQ(texts[i], AveragingText());
        EXPECT_EQ(means[i], ShownFrame()->samples[0]) << "frame " << i;
        EXPECT_EQ(means[i], ShownFrame()->samples[799]);
        int glyph = 0;
        EXPECT_EQ(0, MissingCornerText(texts[i], &glyph)) << texts[i];
        EXPECT_GT(glyph, 40);
    }
    EXPECT_NEAR(35 * 3.3 / kRef, MeasureLastFrame().mean_v, 1e-9) << "the mean is measured";

    // Each setting a frame carries, and the mode in force, starts it again.
    struct Change {
        const char *what;
        void (*apply)(Frame *);
    };
    const Change changes[] = {
        {"timebase", [](Frame *f) { f->divisor = 32; f->rate_sps = 35500; }},
        {"channels", [](Frame *f) { SetWireChannels(f, 2); }},
        {"trigger level", [](Frame *f) { f->has_trigger = true; f->trigger_level = 100; }},
        {"trigger index", [](Frame *f) { f->has_trigger = true; f->trigger_index = 300; }},
        {"trigger source", [](Frame *f) { f->has_trigger = true; f->trigger_source = 2; }},
        {"trigger wait", [](Frame *f) { f->has_trigger = true; f->trigger_wait_ms = 0; }},
        {"mode", [](Frame *) { SelectMode(kModeTriggerUp); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        SelectMode(kModeAutomatic);
        for (int i = 0; i < 4; ++i)
            ShowFrame(Flat(200));
        ASSERT_EQ("avg 4", AveragingText());
        Frame other = Flat(60);
        c.apply(&other);
        ShowFrame(other);
        EXPECT_EQ("avg 4 (1/4)", AveragingText());
        EXPECT_EQ(60, ShownFrame()->samples[0]) << "the new setting's frame alone";
    }
    SelectMode(kModeAutomatic);

    // The spectrum view says the same after its peak.
    ToggleSpectrumView();
    EXPECT_EQ("avg 4 (1/4)", AveragingText());
    int glyph = 0;
    EXPECT_EQ(0, MissingCornerText("peak \xE2\x80\x94   avg 4 (1/4)", &glyph));
    EXPECT_GT(glyph, 60);
}

// With averaging off the frame is shown and kept as it came: the cycle
// round to off shows the last frame received as it was, pixel for pixel.
TEST_F(SpectrumViewTest, AveragingOffShowsTheFrameAsItCame)
{
    Frame a = Flat(128), b = Flat(128);
    PutSine(&a, 0, 12, 100);
    PutSine(&b, 0, 12, 60);
    ShowFrame(a);
    ShowFrame(b);
    const std::vector<Rgb> plain = Area();
    StdoutCapture out;
    bool quit = false;
    HandleEvent(KeyEvent(SDLK_a), quit); // 4: b alone so far
    EXPECT_EQ("avg 4 (1/4)", AveragingText());
    ShowFrame(a);
    EXPECT_EQ(48, ShownFrame()->samples[50]) << "the mean of a (28) and b (68)";
    for (int i = 0; i < 3; ++i)
        HandleEvent(KeyEvent(SDLK_a), quit); // 16, 64, off
    EXPECT_EQ("Averaging 4 frames\nAveraging 16 frames\nAveraging 64 frames\nAveraging off\n",
              out.Take());
    ShowFrame(b);
    EXPECT_EQ(0, memcmp(b.samples, ShownFrame()->samples, Frame::kSamples));
    EXPECT_TRUE(plain == Area()) << "the picture is as without the key";
}

// With nothing shown, f and f, and a round to off, put back the picture
// as it was and touch nothing else; with a frame shown, f and f do too.
TEST_F(SpectrumViewTest, KeysFAndAWithNothingShownChangeNothingElse)
{
    Repintado();
    Repaint();
    const std::vector<Rgb> before = Area();
    const TriggerView trig = CurrentTrigger();
    StdoutCapture out;
    bool quit = false;
    HandleEvent(KeyEvent(SDLK_f), quit);
    EXPECT_TRUE(SpectrumViewOn());
    EXPECT_FALSE(before == Area()) << "the view is drawn";
    HandleEvent(KeyEvent(SDLK_f), quit);
    EXPECT_TRUE(before == Area());
    for (int i = 0; i < 4; ++i)
        HandleEvent(KeyEvent(SDLK_a), quit);
    EXPECT_TRUE(before == Area());
    EXPECT_EQ("Averaging 4 frames\nAveraging 16 frames\nAveraging 64 frames\nAveraging off\n",
              out.Take());
    EXPECT_FALSE(quit);
    EXPECT_EQ(nullptr, ShownFrame());
    EXPECT_FALSE(ReadoutOn());
    EXPECT_EQ(trig.point_set, CurrentTrigger().point_set);
    EXPECT_EQ(trig.level, CurrentTrigger().level);

    Frame f = Flat(128);
    PutSine(&f, 0, 12, 100);
    ShowFrame(f);
    const std::vector<Rgb> trace = Area();
    HandleEvent(KeyEvent(SDLK_f), quit);
    HandleEvent(KeyEvent(SDLK_f), quit);
    EXPECT_TRUE(trace == Area());
}

// Presses in the spectrum view set no trigger: one line, once, and not the
// time view's answer; the view and the XY view exclude each other.
TEST_F(SpectrumViewTest, ClicksSetNoTriggerAndTheXyViewGivesWay)
{
    ShowFrame(Flat(128, 2));
    bool quit = false;
    HandleEvent(KeyEvent(SDLK_f), quit);
    StdoutCapture out;
    HandleEvent(MouseEvent(SDL_MOUSEBUTTONDOWN, 400, 100, SDL_BUTTON_LEFT), quit);
    HandleEvent(MouseEvent(SDL_MOUSEBUTTONDOWN, 300, 200, SDL_BUTTON_RIGHT), quit);
    HandleEvent(MouseEvent(SDL_MOUSEBUTTONDOWN, 500, 50, SDL_BUTTON_LEFT), quit);
    EXPECT_EQ("The trigger is set in the time view: the key f returns to it\n", out.Take());
    EXPECT_FALSE(CurrentTrigger().point_set);

    SetXyView(true); // as the key x does with two channels on
    EXPECT_FALSE(SpectrumViewOn());
    EXPECT_TRUE(XyViewOn());
    EXPECT_EQ(0, CountColour(kA2Blue, 0, 0, 799, 269)) << "the XY figure is drawn in red";
    HandleEvent(KeyEvent(SDLK_f), quit);
    EXPECT_TRUE(SpectrumViewOn());
    EXPECT_FALSE(XyViewOn());
    EXPECT_GT(CountColour(kA2Blue, kSpecLeft, kSpecTop, kSpecRight, kSpecBottom), 100) << "A2's spectrum";
}

// The key s in the spectrum view: a fourth file, the spectrum of the frame
// shown (the mean, with averaging on), named in the line; out of the view
// the three as ever; a spectrum file that cannot be made leaves nothing.
TEST_F(SpectrumViewTest, KeySWritesTheSpectrumBesideTheOthers)
{
    char tmpl[] = "/tmp/osci-view-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string dir = tmpl;
    SetSaveDir(dir);
    Frame f = Flat(128);
    PutSine(&f, 0, 12, 100);
    ShowFrame(f);
    {
        StdoutCapture out;
        SaveFrame(ShownForSave());
        const std::string said = out.Take();
        EXPECT_EQ(std::string::npos, said.find("spectrum")) << said;
        EXPECT_EQ(3u, Files(dir).size());
    }
    RemoveAll(dir);
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));

    ToggleSpectrumView();
    CycleAveraging();
    Frame g = Flat(128);
    PutSine(&g, 0, 30, 50);
    ShowFrame(g); // the mean of f and g is saved and its spectrum
    StdoutCapture out;
    SaveFrame(ShownForSave());
    const std::string said = out.Take();
    const std::set<std::string> files = Files(dir);
    ASSERT_EQ(4u, files.size()) << said;
    std::string spectrum_name;
    for (const std::string &name : files)
        if (name.size() > 13 && name.compare(name.size() - 13, 13, "-spectrum.csv") == 0)
            spectrum_name = name;
    ASSERT_FALSE(spectrum_name.empty()) << said;
    const std::string stem = dir + "/" + spectrum_name.substr(0, spectrum_name.size() - 13);
    EXPECT_EQ("Saved " + stem + ".csv, " + stem + ".png, " + stem + ".sr and " + stem +
                  "-spectrum.csv\n",
              said);
    std::ifstream in(stem + "-spectrum.csv");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(SpectrumCsv(FrameSpectra(*ShownFrame(), kRef)), text.str());
    EXPECT_NE(std::string::npos, text.str().find("\nfrequency_hz,dbv\n0.000,"));
    EXPECT_NE(0, memcmp(ShownFrame()->samples, g.samples, Frame::kSamples)) << "the mean, not g";
    // The CSV of a mean says of how many frames.
    std::ifstream csv_in(stem + ".csv");
    std::stringstream csv;
    csv << csv_in.rdbuf();
    EXPECT_NE(std::string::npos, csv.str().find("# averaging_depth: 4\n# averaged_frames: 2\n"))
        << csv.str().substr(0, 800);
    SetSaveDir("");
    RemoveAll(dir);

    // A stem whose spectrum name is too long for the directory: the three
    // made before it go, and the line names it.
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    SaveFiles made;
    std::string error;
    const std::string base(245, 'x'); // ".csv" fits in 255, "-spectrum.csv" not
    EXPECT_FALSE(CreateSaveFiles(dir, base, &made, &error, true));
    EXPECT_NE(std::string::npos, error.find("-spectrum.csv: File name too long")) << error;
    EXPECT_TRUE(Files(dir).empty());
    // A spectrum name already taken moves the whole set on.
    { std::ofstream(dir + "/osci-x-spectrum.csv") << "kept"; }
    ASSERT_TRUE(CreateSaveFiles(dir, "osci-x", &made, &error, true)) << error;
    EXPECT_EQ(dir + "/osci-x-2-spectrum.csv", made.spectrum);
    EXPECT_EQ(dir + "/osci-x-2.csv", made.csv);
    for (int fd : {made.csv_fd, made.png_fd, made.sr_fd, made.spectrum_fd})
        close(fd);
    EXPECT_EQ(5u, Files(dir).size());
    RemoveAll(dir);
}
