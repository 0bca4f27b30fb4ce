// SPDX-License-Identifier: GPL-3.0-or-later
// units.h - how the screen writes a figure in hertz, seconds or volts: one
// rounding for all of them, so that a figure just under a unit's boundary
// reads as the one just over it does ("1 kHz" for 999.957 Hz, never "1000
// Hz" beside it).
//
// FigureText(v, unit, style) writes v with `style.significant` significant
// figures in the prefix of the unit whose rounded number lies from 1 up to
// below 1000 (999.96 ms with four figures is "1 s"); below the smallest
// prefix the number is a fraction of it, above the largest a number of
// 1000 or more. With `style.decimals` >= 0 the number has that many
// decimals instead, always in the unit itself ("%.2f V"). `trim` drops the
// decimals' trailing zeros ("1.5 ms", not "1.500 ms"); `sign` puts "+"
// before a figure that is not negative. A number that rounds to zero is
// never written with a minus sign; an exact zero of significant figures is
// "0" in the unit's usual prefix ("0 µs"). A figure that is not finite is "—".
// FigureParts() gives the number and the unit apart, for a line that
// names the unit once after several numbers.
#ifndef OSCI_UNITS_H
#define OSCI_UNITS_H

#include <string>

enum class Unit { kHertz, kSecond, kVolt };

struct FigureStyle {
    int significant = 4;
    int decimals = -1; // >= 0: fixed decimals in the unit itself
    bool trim = true;
    bool sign = false;
};

// The figures on screen: four significant figures, trailing zeros dropped.
constexpr FigureStyle kPlainFigure{};
// Four significant figures, every one written ("1.000 kHz").
constexpr FigureStyle kFullFigure{4, -1, false, false};
// Volts to a hundredth ("2.51 V").
constexpr FigureStyle kCentivolts{0, 2, false, false};

struct Figure {
    std::string number; // "—" when not finite
    std::string unit;   // with its prefix: "kHz", "µs" (UTF-8); empty when not finite
};

Figure FigureParts(double v, Unit unit, const FigureStyle &style = kPlainFigure);
// "1 kHz", "515.6 µs", "2.51 V"; "—" alone when not finite.
std::string FigureText(double v, Unit unit, const FigureStyle &style = kPlainFigure);

#endif
