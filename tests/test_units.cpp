// SPDX-License-Identifier: GPL-3.0-or-later
// The figures' one rounding: at the boundaries of the units' prefixes,
// where a figure rounds up into the next one, and for what has no figure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "units.h"

namespace {

const char *kDash = "\xE2\x80\x94";

TEST(Units, FiguresAtThePrefixesBoundaries)
{
    const FigureStyle signed_plain{4, -1, true, true};
    const FigureStyle three{3, -1, false, false};
    const struct {
        double v;
        Unit unit;
        FigureStyle style;
        const char *text;
    } cases[] = {
        // Just under 1 kHz rounds to it, in every style.
        {999.957, Unit::kHertz, kPlainFigure, "1 kHz"},
        {999.957, Unit::kHertz, kFullFigure, "1.000 kHz"},
        {999.94, Unit::kHertz, kFullFigure, "999.9 Hz"},
        {1000.2, Unit::kHertz, kPlainFigure, "1 kHz"},
        {12345.6, Unit::kHertz, kPlainFigure, "12.35 kHz"},
        {99996, Unit::kHertz, kFullFigure, "100.0 kHz"},
        {515.625, Unit::kHertz, kPlainFigure, "515.6 Hz"},
        {9.9996, Unit::kHertz, kFullFigure, "10.00 Hz"},
        {0.5, Unit::kHertz, kPlainFigure, "0.5 Hz"},
        // Times: ms below a second, up to the next prefix once rounded.
        {999.4e-3, Unit::kSecond, kPlainFigure, "999.4 ms"},
        {999.96e-3, Unit::kSecond, kPlainFigure, "1 s"},
        {999.96e-3, Unit::kSecond, kFullFigure, "1.000 s"},
        {999.96e-6, Unit::kSecond, kPlainFigure, "1 ms"},
        {999.94e-6, Unit::kSecond, kPlainFigure, "999.9 \xC2\xB5s"},
        {12.1212e-6, Unit::kSecond, kPlainFigure, "12.12 \xC2\xB5s"},
        {1.5e-3, Unit::kSecond, kFullFigure, "1.500 ms"},
        {0.25e-9, Unit::kSecond, kPlainFigure, "0.25 ns"},
        {12.5, Unit::kSecond, kPlainFigure, "12.5 s"},
        {2500, Unit::kSecond, kPlainFigure, "2500 s"},
        {0, Unit::kSecond, kPlainFigure, "0 \xC2\xB5s"},
        {0, Unit::kSecond, kFullFigure, "0 \xC2\xB5s"},
        {0, Unit::kHertz, kFullFigure, "0 Hz"},
        {-250.3e-6, Unit::kSecond, signed_plain, "-250.3 \xC2\xB5s"},
        {1.5e-3, Unit::kSecond, signed_plain, "+1.5 ms"},
        {-999.96e-6, Unit::kSecond, signed_plain, "-1 ms"},
        // Volts: to a hundredth, or to significant figures in mV and V.
        {0.9996, Unit::kVolt, kCentivolts, "1.00 V"},
        {0.9996, Unit::kVolt, three, "1.00 V"},
        {0.9994, Unit::kVolt, three, "999 mV"},
        {4.996, Unit::kVolt, kCentivolts, "5.00 V"},
        {-0.004, Unit::kVolt, kCentivolts, "0.00 V"},
        {-0.004, Unit::kVolt, FigureStyle{0, 2, false, true}, "+0.00 V"},
        {-1.255, Unit::kVolt, kCentivolts, "-1.25 V"}, // -1.25499... in binary
        {-0.0004, Unit::kVolt, three, "-0.400 mV"}, // below the smallest prefix
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, FigureText(c.v, c.unit, c.style)) << c.v;
}

TEST(Units, WhatHasNoFigureAndTheNumberApart)
{
    for (double v : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(kDash, FigureText(v, Unit::kHertz));
        EXPECT_EQ(kDash, FigureParts(v, Unit::kVolt).number);
        EXPECT_EQ("", FigureParts(v, Unit::kVolt).unit);
    }
    const Figure f = FigureParts(999.957, Unit::kHertz);
    EXPECT_EQ("1", f.number);
    EXPECT_EQ("kHz", f.unit);
}

} // namespace
