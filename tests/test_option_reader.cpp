// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line reader that all four programs share, and its strict
// numbers: what the per-program suites do not reach (ending early, aliases,
// words that are no options) and the edges of each number form.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>
#include <vector>

#include "number_text.h"
#include "option_reader.h"

namespace {

// Command lines are read against a small option table whose handlers write down what they are
// given, so a test can compare both the error text and the calls made before it. An empty error
// means that the line was accepted. The number parsers are tested with tables of texts and ranges,
// where a refused text must also leave the output variable as it was.
struct Taken {
    std::vector<std::string> log; // "name=value" of each option, "word" of each operand
};

// Runs the reader on `args` and returns its error text. The words are taken by value because the
// program name has to be put in front of them.
std::string Read(std::vector<const char *> args, Taken *t, bool with_operand = true)
{
    args.insert(args.begin(), "prog");
    // Builds a handler that logs the option and then answers with a fixed verdict. The entry is
    // written first, so an option refused with `kBad` still shows up in the log.
    auto note = [t](const char *name, cli::Verdict verdict) {
        return [t, name, verdict](const std::string &v) {
            t->log.push_back(std::string(name) + "=" + v);
            return verdict;
        };
    };
    // Each row holds the name, the short alias, the words for the value and the handler. A null
    // third field means that the option takes no value; otherwise its text ends the message, as in
    // "--name needs a name".
    const std::vector<cli::Option> table = {
        {"--help", "-h", nullptr, note("--help", cli::Verdict::kEnd)},
        {"--flag", nullptr, nullptr, note("--flag", cli::Verdict::kTaken)},
        {"--name", nullptr, "a name", note("--name", cli::Verdict::kTaken)},
        {"--bad", nullptr, "a good value", note("--bad", cli::Verdict::kBad)},
    };
    cli::Operand operand = [t](const std::string &w) -> std::string {
        // The refusal comes before the logging, so a refused word is absent from the log, and
        // "three" after it is never read.
        if (w == "two")
            return "no 'two'";
        t->log.push_back(w);
        return "";
    };
    // A null operand handler makes the reader refuse plain words.
    return cli::ReadOptions(static_cast<int>(args.size()), args.data(), table,
                            with_operand ? operand : nullptr);
}

TEST(OptionReader, WalksTheLineAgainstTheTable)
{
    using V = std::vector<std::string>;
    // An empty `log` beside an error means that the handler was never called: a missing or
    // unwanted value is caught by the reader itself.
    const struct {
        std::vector<const char *> args;
        const char *error;
        V log;
    } cases[] = {
        {{"--name", "a", "--name=b", "--flag", "-", "one"},
         "",
         {"--name=a", "--name=b", "--flag=", "-", "one"}},
        // The next word is the value whatever it looks like; '=' may hold one too.
        {{"--name", "--flag"}, "", {"--name=--flag"}},
        {{"--name=x=y"}, "", {"--name=x=y"}},
        // An option that ends the reading hides what comes after it.
        {{"-h", "--nonsense"}, "", {"--help="}},
        {{"--flag", "--help", "two"}, "", {"--flag=", "--help="}},
        {{"--name"}, "--name needs a name", {}},
        {{"--name="}, "--name needs a name", {}},
        {{"--name", ""}, "--name needs a name", {}},
        {{"--bad", "x"}, "--bad needs a good value, not 'x'", {"--bad=x"}},
        {{"--flag=1"}, "--flag takes no value, not '1'", {}},
        {{"--flag=", "one"}, "--flag takes no value, not ''", {}},
        {{"--nam", "a"}, "unknown option '--nam'", {}},
        {{"-f=1"}, "unknown option '-f=1'", {}},
        {{"--what=1"}, "unknown option '--what=1'", {}},
        {{"one", "two", "three"}, "no 'two'", {"one"}},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const char *a : c.args)
            shown += std::string(" ") + a;
        Taken t;
        EXPECT_EQ(c.error, Read(c.args, &t)) << shown;
        EXPECT_EQ(c.log, t.log) << shown;
    }
    Taken t;
    EXPECT_EQ("unexpected argument 'one'", Read({"--flag", "one"}, &t, false));
    // A lone "-" counts as a plain word, not as an option, so it gets the same message as "one".
    EXPECT_EQ("unexpected argument '-'", Read({"-"}, &t, false));
}

TEST(NumberText, WholeNumbersArePlainDecimalInRange)
{
    // "010" is read as ten, not as octal eight. "-0" is refused although its value lies in the
    // range. One past LLONG_MAX is refused, not clamped to the limit.
    const struct {
        const char *text;
        long long lo, hi;
        bool good;
        long long value;
    } cases[] = {
        {"0", 0, 10, true, 0},          {"010", 0, 10, true, 10},
        {"-5", -10, 10, true, -5},      {"-0", 0, 10, false, 0},
        {"-5", 0, 10, false, 0},        {"+5", 0, 10, false, 0},
        {"11", 0, 10, false, 0},        {"0x1", 0, 10, false, 0},
        {"1e1", 0, 100, false, 0},      {"1.0", 0, 10, false, 0},
        {" 1", 0, 10, false, 0},        {"1 ", 0, 10, false, 0},
        {"", 0, 10, false, 0},          {"-", -10, 10, false, 0},
        {"9223372036854775807", 0, LLONG_MAX, true, LLONG_MAX},
        {"9223372036854775808", 0, LLONG_MAX, false, 0},
        {"99999999999999999999", 1, LLONG_MAX, false, 0},
    };
    for (const auto &c : cases) {
        // None of the good cases yields 42, so finding it afterwards proves that nothing was
        // written.
        long long v = 42;
        EXPECT_EQ(c.good, cli::WholeNumberIn(c.text, c.lo, c.hi, &v)) << c.text;
        EXPECT_EQ(c.good ? c.value : 42, v) << c.text << " (a refusal leaves the value)";
    }
    // The largest 64-bit value is taken and the next one refused. "-1" must fail too, where a
    // plain `strtoull` would wrap it round to the maximum.
    uint64_t u = 0;
    EXPECT_TRUE(cli::UnsignedNumber("18446744073709551615", &u));
    EXPECT_EQ(UINT64_MAX, u);
    EXPECT_FALSE(cli::UnsignedNumber("18446744073709551616", &u));
    EXPECT_FALSE(cli::UnsignedNumber("-1", &u));
    EXPECT_FALSE(cli::UnsignedNumber("0x10", &u));
}

TEST(NumberText, DecimalsHaveDigitsAndOnePointAtMost)
{
    // Digits may be missing on one side of the point, as in ".5" and "3.", but not on both.
    const struct {
        const char *text;
        double lo, hi;
        bool good;
        double value;
    } cases[] = {
        {"2.5", 0, 5, true, 2.5},      {".5", 0, 5, true, 0.5},
        {"3.", 0, 5, true, 3},         {"010", 0, 50, true, 10},
        {"-0.5", -DBL_MAX, DBL_MAX, true, -0.5},
        {"-.5", -1, 1, true, -0.5},    {"-0", 0, 5, false, 0},
        {"5.01", 0, 5, false, 0},      {"+1", 0, 5, false, 0},
        {"1e0", 0, 5, false, 0},       {"0x1", 0, 5, false, 0},
        {"inf", 0, DBL_MAX, false, 0}, {"nan", 0, 5, false, 0},
        {".", 0, 5, false, 0},         {"1.2.3", 0, 5, false, 0},
        {"2V", 0, 5, false, 0},        {"", 0, 5, false, 0},
    };
    for (const auto &c : cases) {
        double v = 42;
        EXPECT_EQ(c.good, cli::DecimalIn(c.text, c.lo, c.hi, &v)) << c.text;
        // Exact comparison works because the expected values, such as 2.5 and 0.5, have exact
        // binary forms.
        EXPECT_EQ(c.good ? c.value : 42, v) << c.text;
    }
    // Past DBL_MAX the digits become infinity, which no range holds.
    double v = 0;
    // DBL_MAX has 309 digits before the point, so 400 nines are well beyond it.
    EXPECT_FALSE(cli::DecimalIn(std::string(400, '9'), -DBL_MAX, DBL_MAX, &v));
}

} // namespace
