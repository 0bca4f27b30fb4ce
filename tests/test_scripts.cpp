// The scripts under scripts/: each answers -h and --help with its usage and
// refuses an argument it does not take with one line, before it builds,
// installs or starts anything (a bound of 10 s catches one that goes on).
#include <gtest/gtest.h>

#include <string>

#include "child.h"

namespace {

// Runs the script with `args`; what it printed on the chosen stream and
// its status, as "...status N\n".
std::string RunScript(const std::string &script, const std::string &args, bool stderr_only)
{
    const std::string redirect = stderr_only ? " 2>&1 >/dev/null" : " 2>/dev/null";
    return RunCommand("cd /tmp && timeout 10 bash '" OSCI_SOURCE_DIR "/scripts/" + script + "' " + args +
                      redirect + "; echo \"status $?\"");
}

TEST(Scripts, AnswerHelpAndRefuseWhatTheyDoNotTake)
{
    const struct {
        const char *script;
        const char *wrong;  // an argument of the wrong shape for this one
    } cases[] = {
        {"avr_speed.sh", "soon"},       {"bench.sh", "out.csv"},    {"build.sh", "build x"},
        {"cadence.sh", "--check 5 6"},  {"flash.sh", "--speed"},    {"fuzz.sh", "30 nosuch"},
        {"longrun.sh", "ten"},          {"pass_timing.sh", "-5"},   {"screenshot.sh", "out.jpg"},
        {"setup.sh", "--tests"},        {"test.sh", "all"},         {"fresh-root.sh", "sid"},
        {"sdl_layers.sh", "--root /tmp 2s"}, {"frame_rate.sh", "20 30"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        for (const char *help : {"--help", "-h"}) {
            const std::string out = RunScript(c.script, help, false);
            EXPECT_GT(out.size(), 40u) << help << ": " << out;
            EXPECT_EQ(out.find("status 0\n"), out.size() - 9) << help << ": " << out;
        }
        const std::string name = c.script;
        EXPECT_EQ(name + ": unknown argument '--bogus' (see --help)\nstatus 2\n", RunScript(c.script, "--bogus", true));
        const std::string wrong = c.wrong;
        const std::string bad = wrong.substr(wrong.rfind(' ') + 1);
        EXPECT_EQ(name + ": unknown argument '" + bad + "' (see --help)\nstatus 2\n", RunScript(c.script, wrong, true));
    }
}

} // namespace
