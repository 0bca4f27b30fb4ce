// SPDX-License-Identifier: GPL-3.0-or-later
// number_text.h - numbers as a command line writes them, read strictly: what
// the usage texts promise and nothing that strtol or strtod would also take.
//
// Both forms are plain decimal: digits ("16", "010" is ten), with at most one
// point in a decimal number ("2.5", ".5", "3."). A leading '-' only where the
// range goes below 0; never '+', a space, hexadecimal ("0x10"), an exponent
// ("1e3"), "inf" or "nan", nor anything after the number. A number past the
// range, however many digits it has, is refused rather than cut.
//
//   long long n;
//   if (!cli::WholeNumberIn(text, 0, 799, &n)) ...refuse...
// Each returns false and leaves *out alone for a text it refuses.
#ifndef OSCI_NUMBER_TEXT_H
#define OSCI_NUMBER_TEXT_H

#include <cstdint>
#include <string>

namespace cli {

// A whole number in lo..hi.
bool WholeNumberIn(const std::string &text, long long lo, long long hi, long long *out);
// A whole number in 0 .. 2^64 - 1.
bool UnsignedNumber(const std::string &text, uint64_t *out);
// A finite decimal number in lo..hi (inclusive; pass -DBL_MAX, DBL_MAX for
// any).
bool DecimalIn(const std::string &text, double lo, double hi, double *out);

} // namespace cli

#endif
