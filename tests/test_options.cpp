// The command-line parser: argument lists and what they ask for; and the
// usage text against the manual page and the README, which must name the
// same options.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"

namespace {

Options Parse(std::vector<const char *> args)
{
    args.insert(args.begin(), "osci");
    return ParseOptions(static_cast<int>(args.size()), args.data());
}

TEST(Options, ArgumentListsAndTheirOutcome)
{
    using V = std::vector<std::string>;
    struct Case {
        std::vector<const char *> args;
        bool help, version;
        V ports;
        std::string save_dir;
        std::string error; // empty: no error
        bool basic = false;
    } cases[] = {
        {{"--basic", "--port", "/dev/a"}, false, false, {"/dev/a"}, "", "", true},
        {{"--basic=yes"}, false, false, {}, "", "--basic takes no value, not 'yes'"},
        {{}, false, false, {}, "", ""},
        {{"--help"}, true, false, {}, "", ""},
        {{"-h"}, true, false, {}, "", ""},
        {{"--version"}, false, true, {}, "", ""},
        {{"--port", "/dev/ttyUSB1"}, false, false, {"/dev/ttyUSB1"}, "", ""},
        {{"--port", "/dev/b", "--port=/dev/a", "--port", "/dev/c"},
         false, false, {"/dev/b", "/dev/a", "/dev/c"}, "", ""},
        {{"--save-dir", "/tmp/x"}, false, false, {}, "/tmp/x", ""},
        {{"--save-dir=/a", "--save-dir", "/b"}, false, false, {}, "/b", ""},
        // A value that looks like an option is still the value.
        {{"--port", "--help"}, false, false, {"--help"}, "", ""},
        // The whole line is read: a mistake anywhere makes it wrong, and
        // otherwise the first of help and version is the one asked for.
        {{"--help", "--bogus"}, false, false, {}, "", "unknown option '--bogus'"},
        {{"--version", "extra"}, false, false, {}, "", "unexpected argument 'extra'"},
        {{"-h", "--port"}, false, false, {}, "", "--port needs a device path"},
        {{"--version", "--help"}, false, true, {}, "", ""},
        {{"--save-dir", "/d", "--help", "--version"}, true, false, {}, "/d", ""},
        {{"--bogus", "--help"}, false, false, {}, "", "unknown option '--bogus'"},
        {{"--port"}, false, false, {}, "", "--port needs a device path"},
        {{"--port="}, false, false, {}, "", "--port needs a device path"},
        {{"--port", ""}, false, false, {}, "", "--port needs a device path"},
        {{"--save-dir"}, false, false, {}, "", "--save-dir needs a directory"},
        {{"--portx", "a"}, false, false, {}, "", "unknown option '--portx'"},
        {{"--help=yes"}, false, false, {}, "", "--help takes no value, not 'yes'"},
        {{"-x"}, false, false, {}, "", "unknown option '-x'"},
        {{"/dev/ttyUSB0"}, false, false, {}, "", "unexpected argument '/dev/ttyUSB0'"},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const char *a : c.args)
            shown += std::string(" ") + a;
        Options o = Parse(c.args);
        EXPECT_EQ(c.help, o.help) << shown;
        EXPECT_EQ(c.version, o.version) << shown;
        EXPECT_EQ(c.ports, o.ports) << shown;
        EXPECT_EQ(c.save_dir, o.save_dir) << shown;
        EXPECT_EQ(c.error, o.error) << shown;
        EXPECT_EQ(c.basic, o.basic) << shown;
    }
}

TEST(Options, VersionIsTheProjectVersion)
{
    std::ifstream cmake(OSCI_SOURCE_DIR "/CMakeLists.txt");
    std::stringstream text;
    text << cmake.rdbuf();
    std::string s = text.str();
    size_t p = s.find("VERSION ", s.find("project(osci"));
    ASSERT_NE(std::string::npos, p);
    std::string version = s.substr(p + 8, s.find_first_of(" )", p + 8) - (p + 8));
    EXPECT_EQ("osci " + version, VersionLine());
}

std::string Read(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Options, UsageManualAndReadmeNameTheSameOptionsAndKeys)
{
    std::string usage = UsageText();
    std::string man = Read(OSCI_SOURCE_DIR "/data/osci.1");
    std::string readme = Read(OSCI_SOURCE_DIR "/README.md");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(readme.empty());
    // groff writes a hyphen in an option as \-.
    auto man_form = [](std::string s) {
        std::string out;
        for (char c : s)
            out += c == '-' ? std::string("\\-") : std::string(1, c);
        return out;
    };
    for (const char *opt : {"--port", "--save-dir", "--basic", "--help", "--version", "OSCI_PORTS"}) {
        EXPECT_NE(std::string::npos, usage.find(opt)) << opt;
        EXPECT_NE(std::string::npos, man.find(man_form(opt))) << opt << " in the manual page";
        EXPECT_NE(std::string::npos, readme.find(opt)) << opt << " in the README";
    }
    // The keys: the usage's "  k  " lines ("  F1, F2"), the manual's ".B k" entries, the
    // README's **k**.
    for (const char *key : {"s", "m", "n", "r", "2", "t", "x", "F1", "F2", "Escape"}) {
        const std::string k(key);
        EXPECT_TRUE(usage.find("\n  " + k + " ") != std::string::npos ||
                    usage.find("\n  " + k + ",") != std::string::npos ||
                    usage.find(", " + k + " ") != std::string::npos)
            << key;
        EXPECT_NE(std::string::npos, man.find(std::string("\n.B ") + key + "\n")) << key
            << " in the manual page";
        EXPECT_NE(std::string::npos, readme.find(std::string("**") + key + "**")) << key
            << " in the README";
    }
    EXPECT_NE(std::string::npos, man.find("osci\\-YYYYMMDD\\-HHMMSS"));
    EXPECT_NE(std::string::npos, readme.find("osci-YYYYMMDD-HHMMSS"));
}

} // namespace
