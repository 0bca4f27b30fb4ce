// SPDX-License-Identifier: GPL-3.0-or-later
// The message line: what osci says to its user drawn in the panel's strip
// (and nowhere else, nor before the first message), its levels, a long
// line kept to its field, the save's line naming its folder, and the label
// on a lost device's last trace.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "device_listener.h"
#include "device.h"
#include "globals.h"
#include "log.h"
#include "messages.h"
#include "model.h"
#include "panel.h"
#include "png_read.h"
#include "save_shown.h"
#include "scope.h"
#include "screen_fixture.h"
#include "text_files.h"
#include "wiring.h"
#include "xgrafi.h"

namespace {

// The green the fixture lays under the panel. Since the message strip keeps it until a message is
// drawn, counting pixels of exactly this colour tells an empty strip from a used one.
const Rgb kPanelGreen{21, 170, 48};
const Rgb kText{25, 25, 25};
const Rgb kOldLabel{kOldLabelR, kOldLabelG, kOldLabelB};
const Rgb kA2Blue{0, 0, 255};

// Row by row, 800 pixels to a row, both corners included: the pixel at x, y lies at y * 800 + x,
// the index ChangedOutsideField relies on.
std::vector<Rgb> Snapshot()
{
    return Pixels(0, 0, 799, 599);
}

// Both edges belong to the field, which is why its area is counted with a + 1 on each side.
bool InField(int x, int y)
{
    return x >= kMessageX1 && x <= kMessageX2 && y >= kMessageY1 && y <= kMessageY2;
}

// Pixels that differ between two snapshots outside the message field.
int ChangedOutsideField(const std::vector<Rgb> &a, const std::vector<Rgb> &b)
{
    int n = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            n += !InField(x, y) && a[y * 800 + x] != b[y * 800 + x];
    return n;
}

// The window's line names folders with links resolved, so a temporary folder reached through a
// link must be resolved before it is compared. A path that realpath cannot resolve comes back as
// it was given.
std::string RealPath(const std::string &p)
{
    char out[PATH_MAX];
    return realpath(p.c_str(), out) ? out : p;
}

// The panel as the program draws it at start, on its green.
class MessageLine : public ScreenTest {
protected:
    // The green goes down before Repaint, which draws the panel over it; filling later would wipe
    // the panel out.
    void SetUp() override
    {
        ScreenTest::SetUp();
        FillScreen(kPanelGreen);
        CreateWidgets();
        TheDevice().V33 = 168;
        Repintado();
        Repaint();
    }
    // The latest message outlives a test. Left in place, it would be drawn by the next test's
    // first Repaint and spoil its empty strip.
    void TearDown() override { ForgetMessage(); }
};

TEST_F(MessageLine, NothingIsDrawnBeforeTheFirstMessage)
{
    // Taken before the window is wired to the log, so the comparison below covers both the wiring
    // itself and a plain LogPrintf.
    const std::vector<Rgb> unwired = Snapshot();
    ShowLogMessagesInWindow(true);
    Repaint();
    // The conversation's own lines stay on the terminal.
    {
        StdoutCapture out;
        LogPrintf("Search serial\n");
        EXPECT_EQ("Search serial\n", out.Take());
    }
    EXPECT_TRUE(unwired == Snapshot());
    EXPECT_EQ((kMessageX2 - kMessageX1 + 1) * (kMessageY2 - kMessageY1 + 1),
              CountColour(kPanelGreen, kMessageX1, kMessageY1, kMessageX2, kMessageY2));
}

TEST_F(MessageLine, EachLevelIsDrawnInTheFieldAloneAndErrorsStandOut)
{
    struct Case {
        LogLevel level;
        Rgb fill, outline, mark, text;
    } cases[] = {
        {LogLevel::Info, kLavender, kBlack, {0, 90, 200}, kText},
        {LogLevel::Warning, {255, 240, 190}, kBlack, {230, 130, 0}, kText},
        {LogLevel::Error, {255, 205, 205}, {200, 0, 0}, {210, 0, 0}, {140, 0, 0}},
    };
    const int mid = (kMessageY1 + kMessageY2) / 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        // The previous round's message has to go before the repaint, or it would be drawn into the
        // picture that this round compares against.
        ForgetMessage();
        FillScreen(kPanelGreen);
        Repaint();
        ShowLogMessagesInWindow(true);
        const std::vector<Rgb> before = Snapshot();
        StdoutCapture out;
        LogMessage(c.level, "Port %s is in use by another program\n", "/dev/ttyS9");
        EXPECT_EQ("Port /dev/ttyS9 is in use by another program\n", out.Take());
        // The line feed that ends the terminal's line is not part of the kept text.
        EXPECT_EQ("Port /dev/ttyS9 is in use by another program", MessageText());
        EXPECT_EQ(0, ChangedOutsideField(before, Snapshot()));
        // Sampled three pixels in from the top right corner: inside the outline and beyond the end
        // of this short text, so the fill shows bare.
        EXPECT_EQ(c.fill, PixelAt(kMessageX2 - 3, kMessageY1 + 3));
        EXPECT_EQ(c.outline, PixelAt(kMessageX1, mid));
        EXPECT_EQ(c.outline, PixelAt(kMessageX2, mid));
        EXPECT_EQ(c.mark, PixelAt(kMessageX1 + 12, mid));
        // Counting starts 20 pixels in, past the mark sampled at 12, so that what is counted is
        // lettering.
        EXPECT_GT(CountColour(c.text, kMessageX1 + 20, kMessageY1, kMessageX1 + 300, kMessageY2),
                  100);
        // The colour left current is the fields' black.
        EXPECT_EQ(0, ColorDefault.r + ColorDefault.g + ColorDefault.b);
    }
}

TEST_F(MessageLine, TheLatestIsKeptUntilTheNextAndDrawnAgainWithThePanel)
{
    ShowLogMessagesInWindow(true);
    // Two lines in one call: the later one replaces the earlier, and the empty rest after the last
    // line feed does not count as a message.
    LogMessage(LogLevel::Error, "first\nsecond\n");
    EXPECT_EQ("second", MessageText());
    ShowMessage(LogLevel::Info, "third");
    EXPECT_EQ("third", MessageText());
    EXPECT_EQ(kLavender, PixelAt(kMessageX2 - 3, kMessageY1 + 3));
    // A new video surface: the background, then the panel with the line.
    FillScreen(kPanelGreen);
    // The fill has wiped the line off the surface, so it can come back here only from the kept
    // text and level.
    Repaint();
    EXPECT_EQ(kLavender, PixelAt(kMessageX2 - 3, kMessageY1 + 3));
    EXPECT_GT(CountColour(kText, kMessageX1, kMessageY1, kMessageX2, kMessageY2), 20);
    // Unwired (SDL about to end): nothing more is drawn.
    ShowLogMessagesInWindow(false);
    const std::vector<Rgb> before = Snapshot();
    {
        StdoutCapture out;
        LogMessage(LogLevel::Error, "Device lost on /dev/ttyUSB0\n");
        EXPECT_EQ("Device lost on /dev/ttyUSB0\n", out.Take());
    }
    EXPECT_TRUE(before == Snapshot());
}

// A line far longer than the field, and one with a line feed inside: the
// sentinel colour all round the field stays, its right edge stays whole.
TEST_F(MessageLine, ALongLineIsClippedToItsField)
{
    // A colour that neither the panel nor a message uses here, so a single stray pixel outside the
    // field shows up in the count.
    const Rgb sentinel{9, 99, 199};
    ShowLogMessagesInWindow(true);
    for (const std::string &line : {std::string(400, 'W'), "Permission denied on " +
                                        std::string(200, 'x') + ": add your user to the group"}) {
        FillScreen(sentinel);
        ShowMessage(LogLevel::Error, line.c_str());
        int outside = 0;
        // Looks 20 rows above and below the field, where tall or wrapped text would spill, and
        // stops at the window's last row, 599.
        for (int y = kMessageY1 - 20; y <= kMessageY2 + 20 && y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                outside += !InField(x, y) && PixelAt(x, y) != sentinel;
        EXPECT_EQ(0, outside);
        // The right outline is one column wide; a letter running over it would break its red on
        // some row.
        for (int y = kMessageY1; y <= kMessageY2; ++y)
            EXPECT_EQ((Rgb{200, 0, 0}), PixelAt(kMessageX2, y)) << y;
        // Text in the last 40 columns shows that the line was cut at the edge, not dropped or
        // shortened well before it.
        EXPECT_GT(CountColour({140, 0, 0}, kMessageX2 - 40, kMessageY1, kMessageX2 - 1, kMessageY2),
                  10)
            << "the text runs to the field's end";
    }
}

TEST_F(MessageLine, KeyTwoWithoutADeviceSaysWhyInTheWindow)
{
    ShowLogMessagesInWindow(true);
    StdoutCapture out;
    ToggleSecondChannel();
    EXPECT_EQ("No device: the second channel (A2) needs one that offers it\n", out.Take());
    EXPECT_EQ("No device: the second channel (A2) needs one that offers it", MessageText());
    EXPECT_EQ(LogLevel::Warning, MessageLevel());
}

// The frame the key s finds.
void ShowSquare()
{
    TheDevice().MODO = 1;
    ScreenModel().frame = Frame();
    for (int i = 0; i < Frame::kSamples; ++i)
        ScreenModel().frame.samples[i] = i % 128 < 64 ? 204 : 51;
    ScreenModel().frame_valid = true;
}

// Where the save went, as a whole path, whichever way the folder was given;
// and the PNG holds the line, so that it is the window as shown.
TEST_F(MessageLine, ASavesLineNamesItsWholeFolder)
{
    ShowLogMessagesInWindow(true);
    ShowSquare();
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    // With a folder /tmp/abc the parent is /tmp and the leaf abc, which lets the second case reach
    // the same folder by a relative path.
    const std::string parent = dir.substr(0, dir.rfind('/'));
    const std::string leaf = dir.substr(dir.rfind('/') + 1);
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    // Three ways to the same folder, so one expected line serves them all.
    struct Case {
        const char *name;
        std::string work, save_dir;
    } cases[] = {
        {"--save-dir whole", cwd, dir},
        {"--save-dir relative", parent, leaf + "/"},
        {"working folder", dir, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, chdir(c.work.c_str()));
        SetSaveDir(c.save_dir);
        StdoutCapture out;
        SaveFrame(ShownForSave());
        const std::string said = out.Take();
        // Back to the first folder before the checks that can leave the test early, so a failure
        // there does not strand later tests in a folder about to be removed.
        ASSERT_EQ(0, chdir(cwd));
        const size_t at = said.find("osci-"), csv = said.find(".csv, ");
        ASSERT_EQ(0u, said.find("Saved ")) << said;
        ASSERT_NE(std::string::npos, csv) << said;
        // From "osci-" up to ".csv, ": the name shared by the three files, without folder or
        // ending.
        const std::string stem = said.substr(at, csv - at);
        EXPECT_EQ("Saved " + stem + ".csv, .png and .sr in " + RealPath(dir), MessageText());
        EXPECT_EQ(LogLevel::Info, MessageLevel());
        PngImage png;
        ASSERT_TRUE(ReadPng(dir + "/" + stem + ".png", &png));
        // The strip in the PNG must equal the strip on screen after the save, which holds only if
        // the line was drawn before the picture was taken.
        int differ = 0;
        for (int y = kMessageY1; y <= kMessageY2; ++y)
            for (int x = kMessageX1; x <= kMessageX2; ++x)
                differ += png.at(x, y) != PixelAt(x, y);
        EXPECT_EQ(0, differ);
        EXPECT_GT(CountColour(kText, kMessageX1, kMessageY1, kMessageX2, kMessageY2), 100);
    }
    SetSaveDir("");
    RemoveAll(dir);
}

TEST_F(MessageLine, AFailedSaveIsAnErrorNamingTheFolder)
{
    ShowLogMessagesInWindow(true);
    ShowSquare();
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    // A plain file where a folder is expected makes the save fail with "Not a directory" whatever
    // the user's rights, where a write-protected folder would not stop root.
    FILE *f = fopen((dir + "/plain").c_str(), "w");
    ASSERT_NE(nullptr, f);
    fclose(f);
    SetSaveDir(dir + "/plain");
    StdoutCapture out;
    SaveFrame(ShownForSave());
    const std::string said = out.Take();
    SetSaveDir("");
    EXPECT_EQ(0u, said.find("Could not save the frame: " + dir + "/plain/osci-")) << said;
    // The terminal gives the path as it was set, the window the resolved folder first and then the
    // file's name.
    const std::string want = "Could not save the frame in " + RealPath(dir) + "/plain: osci-";
    EXPECT_EQ(0u, MessageText().find(want)) << MessageText();
    EXPECT_NE(std::string::npos, MessageText().find(".csv: Not a directory")) << MessageText();
    EXPECT_EQ(LogLevel::Error, MessageLevel());
    RemoveAll(dir);
}

// The device's events through the program's own wiring.
class OldTrace : public MessageLine {
protected:
    void SetUp() override
    {
        MessageLine::SetUp();
        WireDeviceToScreen();
    }
    // Undone in reverse: the listener goes first, so no device event can reach the screen while
    // the message is being forgotten.
    void TearDown() override
    {
        SetDeviceListener(nullptr);
        MessageLine::TearDown();
    }
    DeviceListener &device() { return CurrentDeviceListener(); }
};

Frame Square(int channels)
{
    Frame f;
    // Dividing by the channel count gives neighbouring samples of a pair the same value: with two
    // channels, samples 98 and 99 are both 200 and samples 100 and 101 both 60, a period of 100
    // samples on each channel.
    for (int i = 0; i < Frame::kSamples; ++i)
        f.samples[i] = (i / channels) % 100 < 50 ? 200 : 60;
    SetWireSamples(&f, f.samples, channels);
    return f;
}

// The label's pixels: its grey in the strip at the area's lower left.
int OldLabelPixels()
{
    return CountColour(kOldLabel, kOldLabelX, kOldLabelY, 400, 269);
}

// The trace's red pixels, where they are.
std::vector<bool> RedMask()
{
    std::vector<bool> red(800 * 270);
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 800; ++x)
            red[y * 800 + x] = PixelAt(x, y) == kRed;
    return red;
}

TEST_F(OldTrace, ALostDevicesLastTraceIsLabelledOldUntilFramesComeAgain)
{
    device().OnFrame(Square(1));
    const std::vector<bool> red = RedMask();
    // Without a real trace here, the mask comparisons below would pass on two empty pictures.
    ASSERT_GT(CountColour(kRed, 0, 0, 799, 269), 700);
    EXPECT_EQ(0, OldLabelPixels());

    device().OnDeviceEvent(DeviceListener::kLost, "/dev/ttyUSB0");
    EXPECT_TRUE(ShownOld());
    EXPECT_GT(OldLabelPixels(), 100);
    EXPECT_TRUE(red == RedMask()) << "the trace is drawn whole over the label";
    // Drawn again (a zoom, a redraw) it keeps the label.
    RedrawScope();
    EXPECT_GT(OldLabelPixels(), 100);

    device().OnDeviceEvent(DeviceListener::kBack, "/dev/ttyUSB0");
    EXPECT_GT(OldLabelPixels(), 100) << "still the old trace";
    // The same frame as at the start, so the red pixels must match the first mask exactly once the
    // label is gone.
    device().OnFrame(Square(1));
    EXPECT_FALSE(ShownOld());
    EXPECT_EQ(0, OldLabelPixels());
    EXPECT_TRUE(red == RedMask());
}

TEST_F(OldTrace, TwoTracesTheXyViewAndTheVoltmetersLevelAreLabelledToo)
{
    device().OnFrame(Square(2));
    ASSERT_GT(CountColour(kA2Blue, 0, 0, 799, 269), 300);
    device().OnDeviceEvent(DeviceListener::kLost, "/dev/ttyUSB0");
    EXPECT_GT(OldLabelPixels(), 100);
    EXPECT_GT(CountColour(kA2Blue, 0, 0, 799, 269), 300);
    SetXyView(true);
    EXPECT_GT(OldLabelPixels(), 100);
    SetXyView(false);

    device().OnReading(128);
    EXPECT_EQ(0, OldLabelPixels()) << "a fresh reading";
    device().OnDeviceEvent(DeviceListener::kLost, "/dev/ttyUSB0");
    EXPECT_GT(OldLabelPixels(), 100);
    // One blue pixel in each of the 800 columns: the label hides none of the line, and nothing is
    // left of the second channel's blue trace.
    EXPECT_EQ(800, CountColour(kA2Blue, 0, 0, 799, 269)) << "the level line whole";
}

} // namespace
