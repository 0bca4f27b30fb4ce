// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line parser: argument lists and what they ask for; and the
// usage text against the manual page and the README, which must name the
// same options, and the README's and the manual's keys against the key
// help's table.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "key_help.h"
#include "options.h"
#include "text_files.h"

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
        bool no_config = false;
    } cases[] = {
        {{"--no-config", "--port", "/dev/a"}, false, false, {"/dev/a"}, "", "", false, true},
        {{"--no-config=1"}, false, false, {}, "", "--no-config takes no value, not '1'"},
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
        EXPECT_EQ(c.no_config, o.no_config) << shown;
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

TEST(Options, UsageManualAndReadmeNameTheSameOptionsAndKeys)
{
    std::string usage = UsageText();
    std::string man = ReadFile(OSCI_SOURCE_DIR "/data/osci.1");
    std::string readme = ReadFile(OSCI_SOURCE_DIR "/README.md");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(readme.empty());
    // groff writes a hyphen in an option as \-.
    auto man_form = [](std::string s) {
        std::string out;
        for (char c : s)
            out += c == '-' ? std::string("\\-") : std::string(1, c);
        return out;
    };
    for (const char *opt : {"--port", "--save-dir", "--basic", "--no-config", "--help", "--version",
                            "OSCI_PORTS", "XDG_CONFIG_HOME"}) {
        EXPECT_NE(std::string::npos, usage.find(opt)) << opt;
        EXPECT_NE(std::string::npos, man.find(man_form(opt))) << opt << " in the manual page";
        EXPECT_NE(std::string::npos, readme.find(opt)) << opt << " in the README";
    }
    EXPECT_NE(std::string::npos, usage.find(KeyHelpText(20))) << "the usage lists the key table";
    EXPECT_NE(std::string::npos, man.find("osci\\-YYYYMMDD\\-HHMMSS"));
    EXPECT_NE(std::string::npos, readme.find("osci-YYYYMMDD-HHMMSS"));
}

// The key table's keys, "h, ?" and "left click, drag" as they stand.
std::set<std::string> TableKeys()
{
    std::set<std::string> keys;
    for (size_t i = 0; i < KeyHelpCount(); ++i)
        keys.insert(KeyHelpTable()[i].key);
    return keys;
}

std::string Trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The README's key table (after "Keys and mouse"): its rows of
// "| **k** | text | **k** | text |", a key of two names "**h**, **?**".
std::set<std::string> ReadmeKeys(const std::string &readme)
{
    std::set<std::string> keys;
    std::istringstream in(readme.substr(readme.find("\nKeys and mouse") + 1));
    std::string l;
    std::getline(in, l);
    std::getline(in, l);
    for (int row = 0; std::getline(in, l) && !l.empty(); ++row) {
        if (row < 2) // the header and its rule
            continue;
        std::vector<std::string> cells;
        std::istringstream cs(l);
        for (std::string c; std::getline(cs, c, '|');)
            cells.push_back(c);
        for (size_t c = 1; c < cells.size(); c += 2) {
            std::string k = Trim(cells[c]);
            for (size_t at; (at = k.find("**")) != std::string::npos;)
                k.erase(at, 2);
            keys.insert(k);
        }
    }
    return keys;
}

// The manual's KEYS entries: the line after each .TP, ".B k" or
// ".BR h \", \" ?", as the words it sets.
std::set<std::string> ManualKeys(const std::string &man)
{
    std::set<std::string> keys;
    const size_t from = man.find("\n.SH KEYS\n"), to = man.find("\n.SH ", from + 1);
    std::istringstream in(man.substr(from, to - from));
    for (std::string l; std::getline(in, l);) {
        if (l != ".TP" || !std::getline(in, l))
            continue;
        std::string key;
        bool quoted = false;
        for (size_t i = l.find(' ') + 1; i < l.size(); ++i) {
            if (l[i] == '"')
                quoted = !quoted;
            else if (l[i] != ' ' || quoted)
                key += l[i];
        }
        keys.insert(key);
    }
    return keys;
}

TEST(Options, ReadmeAndManualListTheKeyTable)
{
    const std::string man = ReadFile(OSCI_SOURCE_DIR "/data/osci.1");
    const std::string readme = ReadFile(OSCI_SOURCE_DIR "/README.md");
    ASSERT_NE(std::string::npos, readme.find("\nKeys and mouse"));
    ASSERT_NE(std::string::npos, man.find("\n.SH KEYS\n"));
    const std::set<std::string> table = TableKeys();
    EXPECT_EQ(table, ReadmeKeys(readme));
    EXPECT_EQ(table, ManualKeys(man));
}

} // namespace
