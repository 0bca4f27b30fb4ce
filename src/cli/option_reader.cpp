// SPDX-License-Identifier: GPL-3.0-or-later
// option_reader.cpp - the table-driven command-line reader.
#include "option_reader.h"

#include <cstring>

namespace cli {

namespace {

// Compares whole names only, so neither an abbreviation nor joined short flags match. The first
// matching entry wins, and the pointer returned points into `table`, which must outlive its use.
const Option *Find(const std::vector<Option> &table, const std::string &name)
{
    for (const Option &o : table)
        if (name == o.name || (o.alias != nullptr && name == o.alias))
            return &o;
    return nullptr;
}

std::string Quoted(const std::string &s)
{
    return "'" + s + "'";
}

} // namespace

std::string ReadOptions(int argc, const char *const *argv, const std::vector<Option> &table,
                        const Operand &operand)
{
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string word = argv[i];
        // "-" alone names standard input or output for some programs: a word.
        if (word.size() < 2 || word[0] != '-') {
            if (!operand)
                return "unexpected argument " + Quoted(word);
            const std::string error = operand(word);
            if (!error.empty())
                return error;
            continue;
        }
        // Only a long name carries its value after '='.
        std::string name = word, joined;
        // Kept apart from `joined` so that "--basic=" is still refused for a flag although its
        // value is empty.
        bool has_joined = false;
        // The first '=' splits: "--port=a=b" gives the name "--port" and the value "a=b". "-h=1"
        // is looked up whole.
        const size_t eq = word.find('=');
        if (word.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = word.substr(0, eq);
            joined = word.substr(eq + 1);
            has_joined = true;
        }
        const Option *o = Find(table, name);
        if (o == nullptr)
            return "unknown option " + Quoted(word);
        std::string value;
        if (o->needs == nullptr) {
            if (has_joined)
                return name + " takes no value, not " + Quoted(joined);
        } else {
            // Stepping `i` past the value keeps the loop from reading it as an option: in "--port
            // --help", "--help" is the port.
            if (has_joined)
                value = joined;
            else if (i + 1 < argc && argv[i + 1] != nullptr)
                value = argv[++i];
            if (value.empty())
                return name + " needs " + o->needs;
        }
        // A flag's handler must not return kBad: its `needs` is null, and that message is built
        // from it.
        switch (o->take(value)) {
        case Verdict::kTaken:
            break;
        case Verdict::kBad:
            return name + " needs " + o->needs + ", not " + Quoted(value);
        // The words after this one go unchecked: "--help --bogus" gives no mistake, "--bogus
        // --help" does.
        case Verdict::kEnd:
            return "";
        }
    }
    return "";
}

Take SetFlag(bool *to, bool value)
{
    // The handler keeps the bare pointer, so `*to` must live until the reading is over; the same
    // holds for the handlers below.
    return [to, value](const std::string &) {
        *to = value;
        return Verdict::kTaken;
    };
}

Take EndWith(bool *to)
{
    return [to](const std::string &) {
        *to = true;
        return Verdict::kEnd;
    };
}

Take SetText(std::string *to)
{
    // An option given twice keeps its last value.
    return [to](const std::string &v) {
        *to = v;
        return Verdict::kTaken;
    };
}

Take AddText(std::vector<std::string> *to)
{
    return [to](const std::string &v) {
        to->push_back(v);
        return Verdict::kTaken;
    };
}

Take SetDecimal(double lo, double hi, double *to)
{
    // A refused value leaves `*to` as it was, since DecimalIn writes only on success.
    return [lo, hi, to](const std::string &v) {
        return DecimalIn(v, lo, hi, to) ? Verdict::kTaken : Verdict::kBad;
    };
}

std::string Refusal(const std::string &program, const std::string &mistake,
                    const std::string &usage)
{
    // For a usage text without a line break `end` is npos, and substr then takes all of it.
    const size_t end = usage.find('\n');
    return program + ": " + mistake + " (see " + program + " --help)\n" + usage.substr(0, end) +
           "\n";
}

} // namespace cli
