// SPDX-License-Identifier: GPL-3.0-or-later
// units.cpp - figures in hertz, seconds and volts, rounded once.
#include "units.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const char kDash[] = "\xE2\x80\x94"; // "—"

struct Prefix {
    double scale;
    const char *name;
};

// Each unit's prefixes, smallest first, and the one a zero is written in.
struct Prefixes {
    const Prefix *list;
    int count;
    int zero;
    const char *unit;
};

const Prefix kHertzPrefixes[] = {{1, ""}, {1e3, "k"}, {1e6, "M"}};
const Prefix kSecondPrefixes[] = {{1e-9, "n"}, {1e-6, "\xC2\xB5"}, {1e-3, "m"}, {1, ""}};
const Prefix kVoltPrefixes[] = {{1e-3, "m"}, {1, ""}};

Prefixes PrefixesOf(Unit unit)
{
    switch (unit) {
    case Unit::kHertz: return {kHertzPrefixes, 3, 0, "Hz"};
    case Unit::kSecond: return {kSecondPrefixes, 4, 1, "s"};
    case Unit::kVolt: break;
    }
    return {kVoltPrefixes, 2, 1, "V"};
}

std::string Fixed(double v, int decimals)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// `v` to `significant` figures without an exponent: the decimals follow
// the magnitude after rounding, so that 9.9996 gives "10.00", not
// "10.000".
std::string Significant(double v, int significant)
{
    const double a = std::fabs(v);
    int e = a > 0 ? static_cast<int>(std::floor(std::log10(a))) : 0;
    std::string text;
    for (int pass = 0; pass < 2; ++pass) {
        const int decimals = significant - 1 - e;
        text = Fixed(v, decimals > 0 ? decimals : 0);
        if (std::fabs(std::strtod(text.c_str(), nullptr)) < std::pow(10.0, e + 1))
            break;
        ++e;
    }
    return text;
}

std::string Trimmed(std::string text)
{
    if (text.find('.') == std::string::npos)
        return text;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// No "-0.00": a figure that rounds to zero has no side.
std::string Unsigned0(std::string text)
{
    if (!text.empty() && text[0] == '-' && std::strtod(text.c_str(), nullptr) == 0)
        text.erase(0, 1);
    return text;
}

} // namespace

Figure FigureParts(double v, Unit unit, const FigureStyle &style)
{
    if (!std::isfinite(v))
        return {kDash, ""};
    const Prefixes p = PrefixesOf(unit);
    std::string number, prefix;
    if (style.decimals >= 0) {
        number = Fixed(v, style.decimals);
    } else {
        const int significant = style.significant > 0 ? style.significant : 1;
        const double a = std::fabs(v);
        int k = p.zero;
        if (a > 0) {
            k = 0;
            while (k + 1 < p.count && p.list[k + 1].scale <= a)
                ++k;
        }
        // Up one prefix while the rounding reaches 1000 of this one.
        for (;;) {
            number = Significant(v / p.list[k].scale, significant);
            if (k + 1 >= p.count || std::fabs(std::strtod(number.c_str(), nullptr)) < 1000)
                break;
            ++k;
        }
        prefix = p.list[k].name;
        if (v == 0)
            number = "0"; // no figures to count: "0 µs", not "0.000 µs"
    }
    if (style.trim)
        number = Trimmed(number);
    number = Unsigned0(number);
    if (style.sign && number[0] != '-')
        number = "+" + number;
    return {number, prefix + p.unit};
}

std::string FigureText(double v, Unit unit, const FigureStyle &style)
{
    const Figure f = FigureParts(v, unit, style);
    return f.unit.empty() ? f.number : f.number + " " + f.unit;
}
