// SPDX-License-Identifier: GPL-3.0-or-later
// option_reader.h - the one reader of a command line that osci, osci-capture,
// osci-sim and osci-avr share, so that all four take values the same way and
// say a mistake in the same words.
//
// A program lists its options in a table; ReadOptions() walks argv against
// it and returns the first mistake as one line, or "" when all was taken:
//
//   std::vector<cli::Option> table = {
//       {"--help", "-h", nullptr, cli::EndWith(&o.help)},
//       {"--port", nullptr, "a device path", cli::AddText(&o.ports)},
//       {"--index", nullptr, "a whole number from 0 to 799", cli::SetWhole(0, 799, &o.index)},
//   };
//   std::string error = cli::ReadOptions(argc, argv, table);
//
// A value comes as "--name VALUE" (the next word, whatever it looks like) or
// "--name=VALUE"; an empty one counts as missing. The messages:
//   "--frames needs a whole number of at least 1"           missing value
//   "--frames needs a whole number of at least 1, not '0'"  value refused
//   "--basic takes no value, not 'yes'"                     "--basic=yes"
//   "unknown option '--fast'", "unexpected argument 'x.csv'"
// The program frames the line with Refusal() as it prints it.
// A handler of its own (a lambda) checks what the ready ones below do not:
// a choice of words, a bound that excludes its end.
#ifndef OSCI_OPTION_READER_H
#define OSCI_OPTION_READER_H

#include <functional>
#include <string>
#include <vector>

#include "number_text.h"

namespace cli {

// What a handler made of its option.
enum class Verdict {
    kTaken, // go on with the next word
    kBad,   // the value is not one the option takes: the line is wrong
    kEnd,   // stop reading here, without a mistake (such as --help)
};

// An option's handler, given its value (empty for a flag).
using Take = std::function<Verdict(const std::string &value)>;

struct Option {
    const char *name;  // "--port"
    const char *alias; // another spelling ("-h"), or nullptr
    // The value the option takes, as the messages name it ("a device path",
    // "volts from 0 to 5"); nullptr for a flag, which takes none.
    const char *needs;
    Take take;
};

// Handlers for the usual kinds; the numbers are number_text.h's.
Take SetFlag(bool *to, bool value = true);         // a flag: *to = value
Take EndWith(bool *to);                            // sets *to, ends the reading
Take SetText(std::string *to);                     // the value as it is
Take AddText(std::vector<std::string> *to);        // each value in turn
Take SetDecimal(double lo, double hi, double *to); // DecimalIn lo..hi
// WholeNumberIn lo..hi, into any integer that holds lo..hi.
template <typename T>
Take SetWhole(long long lo, long long hi, T *to)
{
    return [lo, hi, to](const std::string &v) {
        long long n = 0;
        if (!WholeNumberIn(v, lo, hi, &n))
            return Verdict::kBad;
        *to = static_cast<T>(n);
        return Verdict::kTaken;
    };
}

// A word that is no option ("-" is one such): returns "" when it is taken,
// else the mistake's line. Without one, every such word is a mistake.
using Operand = std::function<std::string(const std::string &word)>;

// Reads argv[1] .. argv[argc - 1] (up to a null entry) against `table`.
std::string ReadOptions(int argc, const char *const *argv, const std::vector<Option> &table,
                        const Operand &operand = nullptr);

// What a program prints on standard error for a mistake of its command line
// (and then ends with status 2): the mistake on one line with its name and a
// pointer to --help, then the first line of its usage text. The whole help
// would bury the line that matters.
//   "osci-sim: unknown option '--bogus' (see osci-sim --help)\n"
//   "usage: osci-sim [options]\n"
std::string Refusal(const std::string &program, const std::string &mistake,
                    const std::string &usage);

} // namespace cli

#endif
