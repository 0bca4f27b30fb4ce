// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: its text both ways, its checks (one warning line for a
// damaged or foreign file, the defaults where it was wrong), its folder from
// the environment, its atomic write, the remembered port's place in the
// search, and the settings given to the panel through its own actions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "actions.h"
#include "device.h"
#include "discovery.h"
#include "fake_port.h"
#include "globals.h"
#include "log.h"
#include "objetos.h"
#include "offers.h"
#include "scope.h"
#include "panel.h"
#include "port.h"
#include "panel_fixture.h"
#include "screen_fixture.h"
#include "text_files.h"
#include "settings.h"

namespace fs = std::filesystem;

namespace {

// The head a settings text must open with. A file that starts otherwise, even one that says format
// 2, is taken as all defaults, so hand-written test texts put this in front of the lines they are
// about.
const char kHead[] = "# osci settings, format 1\n";

// Every setting away from its default.
Settings Changed()
{
    Settings s;
    // The blank inside the path is there to show that a value runs to the end of its line and is
    // not cut at the first space.
    s.port = "/dev/serial/by-id/usb-board if00";
    s.timebase = 5;
    s.voltmeter_period = 20;
    s.mode = 0;
    s.channels = 2;
    s.trigger_source = 2;
    s.trigger_point = true;
    // The top of the range: 255 has to come back, while the table of bad lines has 256 refused.
    // The zoom of 10 below pairs with the refused 11 in the same way.
    s.trigger_level = 255;
    s.trigger_position = 799;
    s.normal = true;
    s.view = ViewKind::kSpectrum;
    s.zoom = 10;
    s.offset = 100;
    s.points = true;
    s.averaging = 64;
    s.cursors = CursorKind::kBoth;
    s.cursor_places = true;
    // Fifteen significant digits, so a text form that rounds to fewer would not give an equal
    // value back.
    s.cursor_t1_s = 0.0123456789012345;
    s.cursor_t2_s = 1e-5;
    s.cursor_v1_v = -0.5;
    s.cursor_v2_v = 4.999;
    return s;
}

// Collect is a plain function with no object to write to, so its lines land here. SetUp empties
// it, which lets each test count from zero.
std::vector<std::string> g_warnings;
void Collect(LogLevel level, const char *line)
{
    if (level == LogLevel::Warning)
        g_warnings.push_back(line);
}
void Quiet(const char *) {}

// The variables that name the settings folder, put back as they were when
// it was made.
class FolderVariablesKept {
public:
    // The values are copied into strings because the pointer from getenv may go stale at the next
    // setenv. had_ tells an unset variable from an empty one, which the string alone could not.
    FolderVariablesKept()
    {
        for (int i = 0; i < 2; ++i) {
            const char *was = getenv(kNames[i]);
            had_[i] = was != nullptr;
            saved_[i] = had_[i] ? was : "";
        }
    }
    // Runs when the fixture object is destroyed, which is after TearDown, so changes made in
    // SetUp, in the test body or in TearDown are all undone.
    ~FolderVariablesKept()
    {
        for (int i = 0; i < 2; ++i) {
            if (had_[i])
                setenv(kNames[i], saved_[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char *kNames[2] = {"XDG_CONFIG_HOME", "HOME"};
    bool had_[2] = {};
    std::string saved_[2];
};

// A scratch folder, the log's warning lines collected and the environment
// put back.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is only named here, not made: tests for a missing file or a blocked path need
        // it absent, and Put creates it for the others.
        dir = TempDir();
        ASSERT_FALSE(dir.empty());
        folder = dir + "/osci";
        g_warnings.clear();
        SetLogSink(Quiet);
        SetLogMessageListener(Collect);
    }
    void TearDown() override
    {
        // Collect is taken off the log so that later tests in the same program do not add to
        // g_warnings.
        SetLogMessageListener(nullptr);
        SetLogSink(nullptr);
        RemoveAll(dir);
    }
    void Put(const std::string &text)
    {
        fs::create_directories(folder);
        // Binary mode keeps NUL and line-end bytes as given. The unnamed stream is closed at the
        // end of the statement, so the text is on disk before the caller reads it.
        std::ofstream(folder + "/settings.conf", std::ios::binary) << text;
    }
    FolderVariablesKept kept;
    std::string dir, folder;
};

TEST(SettingsText, EverySettingComesBack)
{
    for (const Settings &s : {Settings(), Changed()}) {
        // Starts true so that the parser has to clear it; starting at false would pass even if it
        // were never written.
        bool damaged = true;
        EXPECT_TRUE(ParseSettings(SettingsText(s), &damaged) == s) << SettingsText(s);
        EXPECT_FALSE(damaged) << SettingsText(s);
    }
    // Each mode, view, cursor mode, depth and timebase by its own name.
    for (int i = 0; i < 6; ++i) {
        // Six rounds cover the six timebases, while the shorter lists wrap: i = 5 gives mode 1,
        // view 2 and cursor kind 1.
        Settings s;
        s.timebase = i;
        s.mode = i % 4;
        s.view = static_cast<ViewKind>(i % 3);
        s.cursors = static_cast<CursorKind>(i % 4);
        // Remainders 1, 2 and 3 shift by 2, 4 and 6 bits and give depths 4, 16 and 64; remainder 0
        // is depth 1, so i = 5 tests 4 again.
        s.averaging = i % 4 == 0 ? 1 : 1 << (2 * (i % 4));
        bool damaged = true;
        EXPECT_TRUE(ParseSettings(SettingsText(s), &damaged) == s) << SettingsText(s);
        EXPECT_FALSE(damaged);
    }
}

TEST(SettingsText, ReadsAsAUserWouldWriteIt)
{
    const Settings s = Changed();
    const std::string text = SettingsText(s);
    EXPECT_EQ(0u, text.find(kHead));
    // The line breaks at both ends pin the whole line: nothing may stand before the key or after
    // the value.
    EXPECT_NE(std::string::npos, text.find("\ntimebase = DIV4\n"));
    EXPECT_NE(std::string::npos, text.find("\nmode = voltmeter\n"));
    EXPECT_NE(std::string::npos, text.find("\nport = /dev/serial/by-id/usb-board if00\n"));
    // Comments, blank lines, spaces and a CRLF are the user's to add.
    bool damaged = true;
    // The last line has no line break and still counts. A missing end is not damage by itself; a
    // value cut short, such as "mode = trigg", is.
    Settings r = ParseSettings(std::string(kHead) +
                                   "\n# mine\n  zoom=4  \r\n\tstyle =point\nmode= trigger-down",
                               &damaged);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(4, r.zoom);
    EXPECT_TRUE(r.points);
    EXPECT_EQ(3, r.mode);
    EXPECT_EQ(3, r.timebase); // not named: the default
}

// A wrong line costs its own setting only; the file counts as damaged.
struct BadLine {
    // Also the name of the generated test, so it must be unique and made of characters googletest
    // allows there.
    const char *name;
    // A string rather than a char pointer, because one case holds a NUL byte and has to carry its
    // length of 14 along.
    std::string line;
};
// Found by googletest when it prints a parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const BadLine &b, std::ostream *os) { *os << b.name; }
class SettingsBadLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(SettingsBadLine, DefaultForThatSettingTheRestKept)
{
    bool damaged = false;
    // The bad line sits between two good ones: zoom shows that what came before is kept, offset
    // that reading goes on afterwards.
    const Settings s = ParseSettings(std::string(kHead) + "zoom = 7\n" + GetParam().line +
                                         "\noffset = 9\n",
                                     &damaged);
    EXPECT_TRUE(damaged);
    Settings want;
    want.zoom = 7;
    want.offset = 9;
    EXPECT_TRUE(s == want) << SettingsText(s);
}

// Many cases are near misses: a number one past its range, a depth of 8 between the valid 4 and
// 16, or the timebase given as its index 3 where the file uses names such as DIV4.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsBadLine,
    ::testing::Values(BadLine{"ZoomAbove", "zoom = 11"}, BadLine{"TimebaseNotOffered", "timebase = DIV3"},
                      BadLine{"TimebaseIndex", "timebase = 3"}, BadLine{"LevelAbove", "trigger_level = 256"},
                      BadLine{"PositionNegative", "trigger_position = -1"},
                      BadLine{"TimerOverflow", "timer = 99999999999999999999"},
                      BadLine{"TimerFraction", "timer = 10.5"}, BadLine{"TimerEmpty", "timer ="},
                      BadLine{"ModeUnknown", "mode = fast"}, BadLine{"ChannelsThree", "channels = 3"},
                      BadLine{"SourceA1", "trigger_source = A1"}, BadLine{"OnOffYes", "normal_mode = yes"},
                      BadLine{"AveragingEight", "averaging = 8"}, BadLine{"CursorNan", "cursor_t1 = nan"},
                      BadLine{"CursorInf", "cursor_v1 = inf"}, BadLine{"CursorText", "cursor_t2 = 1s"},
                      BadLine{"PortRelative", "port = ttyUSB0"}, BadLine{"PortControl", "port = /dev/a\tb"},
                      BadLine{"UnknownKey", "colour = red"}, BadLine{"NoEquals", "zoom 3"},
                      BadLine{"Nul", std::string("style = po\0int", 14)},
                      BadLine{"Truncated", "trigger_le"}),
    [](const ::testing::TestParamInfo<BadLine> &i) { return std::string(i.param.name); });

TEST(SettingsText, CursorPlacesOnlyWhenAllFourAreThere)
{
    bool damaged = true;
    // cursor_v2 is missing, so the three places given are dropped and cursor_t1_s stays 0 rather
    // than 0.001. The cursor mode is kept, and an incomplete set is not damage.
    const Settings s = ParseSettings(std::string(kHead) + "cursors = both\ncursor_t1 = 0.001\n"
                                                          "cursor_t2 = 0.002\ncursor_v1 = 1\n",
                                     &damaged);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(CursorKind::kBoth, s.cursors);
    EXPECT_FALSE(s.cursor_places);
    EXPECT_EQ(0, s.cursor_t1_s);
}

TEST_F(SettingsFile, WrittenAndReadBackInAFolderMadePrivate)
{
    // Three levels are missing, so the write has to make them all; the outermost is checked for
    // mode 0700 as well as the innermost.
    const std::string deep = dir + "/not/yet/osci";
    ASSERT_TRUE(WriteSettings(deep, Changed()));
    EXPECT_TRUE(ReadSettings(deep) == Changed());
    struct stat st;
    ASSERT_EQ(0, stat(deep.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    ASSERT_EQ(0, stat((dir + "/not").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    // A second write replaces the file; no temporary file is left.
    ASSERT_TRUE(WriteSettings(deep, Settings()));
    EXPECT_TRUE(ReadSettings(deep) == Settings());
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(deep))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"settings.conf"}, names);
    EXPECT_TRUE(g_warnings.empty());
}

TEST_F(SettingsFile, NoFileIsTheDefaultsSilently)
{
    EXPECT_TRUE(ReadSettings(folder) == Settings());
    EXPECT_TRUE(g_warnings.empty());
}

// Whatever lies there: one warning line naming the file, never more.
struct BadFile {
    const char *name;
    std::string text;
    bool all_defaults; // else zoom = 6 survives
};
void PrintTo(const BadFile &b, std::ostream *os) { *os << b.name; }
// SettingsFile is already a googletest Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SettingsBadFile : public SettingsFile, public ::testing::WithParamInterface<BadFile> {};

TEST_P(SettingsBadFile, OneLineAndTheDefaults)
{
    Put(GetParam().text);
    const Settings s = ReadSettings(folder);
    Settings want;
    if (!GetParam().all_defaults)
        want.zoom = 6;
    EXPECT_TRUE(s == want) << SettingsText(s);
    // One line however much is wrong: the case with 500 bad lines must log no more than the empty
    // file does.
    ASSERT_EQ(1u, g_warnings.size());
    EXPECT_EQ("Settings file " + folder +
                  "/settings.conf is damaged: the defaults are used for what it could not say",
              g_warnings[0]);
}

std::string Many(const std::string &line, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += line;
    return s;
}

// An empty file counts as damaged, unlike an absent one. Huge holds nothing but valid lines, yet
// its roughly 2 MB cost it even the zoom of 6. The length 11 in Binary covers three raw bytes and
// "zoom = 6" without its line break.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsBadFile,
    ::testing::Values(
        BadFile{"Foreign", "[General]\nzoom=6\n", true},
        BadFile{"OtherVersion", "# osci settings, format 2\nzoom = 6\n", true},
        BadFile{"Empty", "", true},
        BadFile{"Binary", std::string("\0\xff\x01zoom = 6\n", 11), true},
        BadFile{"TruncatedInTheHead", "# osci sett", true},
        BadFile{"TruncatedInALine", std::string(kHead) + "zoom = 6\nmode = trigg", false},
        BadFile{"ManyBadLines", std::string(kHead) + "zoom = 6\n" + Many("x = 1\n", 500), false},
        BadFile{"Huge", std::string(kHead) + "zoom = 6\n" + Many("# padding\n", 200000), true}),
    [](const ::testing::TestParamInfo<BadFile> &i) { return std::string(i.param.name); });

TEST_F(SettingsFile, AFolderWhereTheFileShouldBe)
{
    fs::create_directories(folder + "/settings.conf");
    EXPECT_TRUE(ReadSettings(folder) == Settings());
    EXPECT_EQ(1u, g_warnings.size());
    // Nor can it be written over: one line, and the folder stays.
    EXPECT_FALSE(WriteSettings(folder, Changed()));
    // The count runs on from the read above: one warning for reading, one for writing.
    EXPECT_EQ(2u, g_warnings.size());
    EXPECT_TRUE(fs::is_directory(folder + "/settings.conf"));
}

TEST_F(SettingsFile, AFileWhereTheFolderShouldBe)
{
    std::ofstream(dir + "/osci") << "x";
    EXPECT_FALSE(WriteSettings(folder, Changed()));
    ASSERT_EQ(1u, g_warnings.size());
    // Only the start of the line is compared; the text after the last colon is left open.
    EXPECT_EQ(0u, g_warnings[0].find("Settings not kept: " + folder + "/settings.conf: "));
}

TEST_F(SettingsFile, FolderFromTheEnvironment)
{
    struct Case {
        const char *xdg; // null: unset
        const char *home;
        // An empty string means that neither variable gave an absolute path, so there is no
        // settings folder.
        const char *want;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/osci"},
        {nullptr, "/home/u", "/home/u/.config/osci"},
        {"", "/home/u", "/home/u/.config/osci"},         // empty: ignored
        {"cfg/rel", "/home/u", "/home/u/.config/osci"},  // relative: ignored
        {"cfg/rel", "home/u", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case &c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(c.want, SettingsFolder()) << (c.xdg ? c.xdg : "(unset)");
    }
}

// The remembered port goes ahead of the list, once; --port leaves it out.
class RememberedPort : public ::testing::Test {
protected:
    void TearDown() override
    {
        // These settings and the variable outlast the fixture object, so they are cleared here or
        // the next test would search with them.
        SetRememberedPort("");
        SetCommandLinePorts({});
        unsetenv("OSCI_PORTS");
    }
    static std::vector<std::string> Candidates()
    {
        // The list is built anew on each call, so a change to the variable or the remembered port
        // shows at once. Empty slots are skipped and the order is kept.
        LoadCandidatePorts();
        std::vector<std::string> v;
        for (const char *p : TheDevice().myport)
            if (p != nullptr)
                v.push_back(p);
        return v;
    }
};

TEST_F(RememberedPort, TriedFirst)
{
    using V = std::vector<std::string>;
    setenv("OSCI_PORTS", "/dev/a:/dev/b:/dev/c", 1);
    SetRememberedPort("/dev/b");
    // /dev/b was second in the list; it moves to the front and is not repeated. /dev/z below is
    // not in the list and is simply put ahead.
    EXPECT_EQ((V{"/dev/b", "/dev/a", "/dev/c"}), Candidates());
    SetRememberedPort("/dev/z");
    EXPECT_EQ((V{"/dev/z", "/dev/a", "/dev/b", "/dev/c"}), Candidates());
    // A full list gives its last name way.
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += (i ? ":/dev/p" : "/dev/p") + std::to_string(i);
    setenv("OSCI_PORTS", twelve.c_str(), 1);
    V got = Candidates();
    ASSERT_EQ(12u, got.size());
    EXPECT_EQ("/dev/z", got[0]);
    // Twelve places: /dev/z takes the first, p0 to p10 the next eleven, and p11 falls off the end.
    EXPECT_EQ("/dev/p10", got[11]);
    SetCommandLinePorts({"/dev/x"});
    // A port from the command line stands alone: both the remembered port and OSCI_PORTS are
    // passed over.
    EXPECT_EQ(V{"/dev/x"}, Candidates());
    SetCommandLinePorts({});
    SetRememberedPort("");
    setenv("OSCI_PORTS", "/dev/a", 1);
    EXPECT_EQ(V{"/dev/a"}, Candidates());
}

// The program's use: what the file says reaches the panel and the device
// through the panel's own actions; a file of defaults sends nothing.
class SettingsApplied : public PanelTest {
protected:
    void SetUp() override
    {
        dir = TempDir();
        ASSERT_FALSE(dir.empty());
        // Set before the panel is built, so that nothing in its setup can look up the user's real
        // folder. The member kept has saved the old value by then.
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        PanelTest::SetUp();
    }
    void TearDown() override
    {
        PanelTest::TearDown();
        UseSettingsFile(false);
        SetRememberedPort("");
        RemoveAll(dir);
    }
    void Load(const Settings *s)
    {
        if (s != nullptr) {
            // A failure here leaves Load but not the test that called it, which goes on with the
            // failure recorded.
            ASSERT_TRUE(WriteSettings(dir + "/osci", *s));
        }
        // The file was written to the osci folder under XDG_CONFIG_HOME, the place SettingsFolder
        // works out, so LoadSettings finds it. With a null argument there is none to find.
        UseSettingsFile(true);
        LoadSettings();
    }
    FolderVariablesKept kept;
    std::string dir;
};

TEST_F(SettingsApplied, DefaultsOrNoFileSendNothing)
{
    Load(nullptr);
    ApplySettings();
    EXPECT_EQ("", dev->written);
    const Settings d;
    Load(&d);
    ApplySettings();
    EXPECT_EQ("", dev->written);
    EXPECT_TRUE(CurrentSettings() == d) << SettingsText(CurrentSettings());
}

TEST_F(SettingsApplied, ThePanelTakesThemAsClicksWould)
{
    Settings s;
    s.port = "/dev/ttyUSB3";
    s.timebase = 4;
    s.voltmeter_period = 12;
    s.mode = 2;
    s.zoom = 3;
    s.offset = 5;
    s.points = true;
    s.view = ViewKind::kSpectrum;
    s.averaging = 16;
    s.cursors = CursorKind::kLevel;
    s.cursor_places = true;
    s.cursor_t1_s = 0.001;
    s.cursor_t2_s = 0.002;
    s.cursor_v1_v = 1.5;
    s.cursor_v2_v = 2.5;
    // No device answered here: what needs one stays as the file has it.
    s.channels = 2;
    s.trigger_point = true;
    s.trigger_level = 90;
    Load(&s);
    ApplySettings();
    // The whole of what was sent, compared exactly: timebase 4 goes out as DIV8 and mode 2 as
    // GETUP=. The file's channels and trigger point must not appear.
    EXPECT_EQ("DIV8\nGETUP=\n", dev->written);
    EXPECT_STREQ("DIV8", Tdivisor->text);
    EXPECT_TRUE(RadioButton2->value());
    EXPECT_FALSE(RadioButton1->value());
    EXPECT_EQ(12, Stimer->GetValue());
    // The control stands one below the zoom it selects: value 2 for a ZOOM of 3.
    EXPECT_EQ(2, Szoom->GetValue());
    EXPECT_EQ(3, ZOOM);
    EXPECT_EQ(5, Sdesplazamiento->GetValue());
    EXPECT_STREQ("POINT", BModoDibujo->label);
    // Also covers the settings held back for want of a device: they are still reported as the file
    // had them, so a save would not lose them.
    EXPECT_TRUE(CurrentSettings() == s) << SettingsText(CurrentSettings());
}

// A device that offers A2 and a settable trigger: the channels first, then
// the source and the point under them, normal mode, the XY view.
TEST_F(SettingsApplied, TheDeviceGetsWhatNeedsIt)
{
    // Offers and portok are set by hand in place of a real connection, and put back by hand at the
    // end.
    SetDeviceOffers(ParseOffers("OK osci/2 trig ch=2 crc"));
    TheDevice().portok = true;
    Settings s;
    s.channels = 2;
    s.trigger_source = 2;
    s.trigger_point = true;
    s.trigger_level = 90;
    s.trigger_position = 400;
    s.normal = true;
    s.view = ViewKind::kXy;
    Load(&s);
    ApplySettings();
    const std::string &w = dev->written;
    // With two channels on, the position 400 goes out as 200, while CurrentSettings below still
    // gives 400.
    const size_t chan = w.find("CHAN=2\n"), trig = w.find("TRIG=90,200");
    EXPECT_NE(std::string::npos, chan) << w;
    EXPECT_NE(std::string::npos, trig) << w;
    EXPECT_LT(chan, trig) << w;
    EXPECT_TRUE(XyViewOn());
    const TriggerView t = CurrentTrigger();
    EXPECT_TRUE(t.point_set && t.normal);
    EXPECT_EQ(2, t.source);
    EXPECT_TRUE(CurrentSettings() == s) << SettingsText(CurrentSettings());
    TheDevice().portok = false;
    SetDeviceOffers(DeviceOffers());
}

TEST_F(SettingsApplied, UnusedFileIsNeitherReadNorWritten)
{
    Settings s;
    // Away from the default of 3, so applying the file by mistake would send a command and show in
    // dev->written.
    s.timebase = 0;
    ASSERT_TRUE(WriteSettings(dir + "/osci", s));
    UseSettingsFile(false);
    LoadSettings();
    ApplySettings();
    EXPECT_EQ("", dev->written);
    Szoom->SetValue(4);
    // Called by hand, as a click would, so there is a changed zoom that SaveSettings could write;
    // the file must still equal s afterwards.
    OnSzoomSelect();
    SaveSettings();
    EXPECT_TRUE(ReadSettings(dir + "/osci") == s);
}

} // namespace
