// SPDX-License-Identifier: GPL-3.0-or-later
// number_text.cpp - strict decimal numbers.
#include "number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace cli {

namespace {

// The text without its '-', when a '-' may stand there; null when the text
// is not digits (and one point, if `point` allows it) after that.
const char *Digits(const std::string &text, bool minus, bool point)
{
    const char *p = text.c_str();
    if (minus && *p == '-')
        ++p;
    bool digit = false, seen_point = false;
    for (const char *q = p; *q != '\0'; ++q) {
        if (*q >= '0' && *q <= '9')
            digit = true;
        else if (*q == '.' && point && !seen_point)
            seen_point = true;
        else
            return nullptr;
    }
    // A NUL inside the string would end the C text early.
    if (!digit || text.find('\0') != std::string::npos)
        return nullptr;
    return p;
}

} // namespace

bool WholeNumberIn(const std::string &text, long long lo, long long hi, long long *out)
{
    if (Digits(text, lo < 0, false) == nullptr)
        return false;
    errno = 0;
    const long long v = strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool UnsignedNumber(const std::string &text, uint64_t *out)
{
    if (Digits(text, false, false) == nullptr)
        return false;
    errno = 0;
    const unsigned long long v = strtoull(text.c_str(), nullptr, 10);
    if (errno != 0)
        return false;
    *out = v;
    return true;
}

bool DecimalIn(const std::string &text, double lo, double hi, double *out)
{
    if (Digits(text, lo < 0, true) == nullptr)
        return false;
    // Digits enough to pass DBL_MAX give HUGE_VAL, which isfinite refuses;
    // too many after the point only round.
    const double v = strtod(text.c_str(), nullptr);
    if (!std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

} // namespace cli
