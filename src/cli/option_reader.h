// option_reader.h - the one reader of a command line that osci, osci-capture,
// osci-sim and osci-avr share, so that all four take values the same way and
// say a mistake in the same words.
//
// A program lists its options in a table; ReadOptions() walks argv against
// it and returns the first mistake as one line, or "" when all was taken:
//
//   std::vector<cli::Option> table = {
//       {"--port", nullptr, "a device path",
//        [&](const std::string &v) { o.ports.push_back(v); return cli::Verdict::kTaken; }},
//       {"--help", "-h", nullptr,
//        [&](const std::string &) { o.help = true; return cli::Verdict::kEnd; }},
//   };
//   std::string error = cli::ReadOptions(argc, argv, table);
//
// A value comes as "--name VALUE" (the next word, whatever it looks like) or
// "--name=VALUE"; an empty one counts as missing. The messages:
//   "--frames needs a whole number of at least 1"           missing value
//   "--frames needs a whole number of at least 1, not '0'"  value refused
//   "--basic takes no value, not 'yes'"                     "--basic=yes"
//   "unknown option '--fast'", "unexpected argument 'x.csv'"
// The program frames the line (its name, a pointer to --help) as it prints it.
#ifndef OSCI_OPTION_READER_H
#define OSCI_OPTION_READER_H

#include <functional>
#include <string>
#include <vector>

namespace cli {

// What a handler made of its option.
enum class Verdict {
    kTaken, // go on with the next word
    kBad,   // the value is not one the option takes: the line is wrong
    kEnd,   // stop reading here, without a mistake (such as --help)
};

struct Option {
    const char *name;  // "--port"
    const char *alias; // another spelling ("-h"), or nullptr
    // The value the option takes, as the messages name it ("a device path",
    // "volts from 0 to 5"); nullptr for a flag, which takes none.
    const char *needs;
    // Given the value (empty for a flag).
    std::function<Verdict(const std::string &value)> take;
};

// A word that is no option ("-" is one such): returns "" when it is taken,
// else the mistake's line. Without one, every such word is a mistake.
using Operand = std::function<std::string(const std::string &word)>;

// Reads argv[1] .. argv[argc - 1] (up to a null entry) against `table`.
std::string ReadOptions(int argc, const char *const *argv, const std::vector<Option> &table,
                        const Operand &operand = nullptr);

} // namespace cli

#endif
