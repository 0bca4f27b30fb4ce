// SPDX-License-Identifier: GPL-3.0-or-later
// png_read.h - reads a PNG that the program saved back into pixels, for the
// tests that compare it with the screen.
#ifndef OSCI_TEST_PNG_READ_H
#define OSCI_TEST_PNG_READ_H

#include <string>
#include <vector>

#include "screen_fixture.h"

struct PngImage {
    int w = 0, h = 0;
    std::vector<Rgb> px;
    Rgb at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// False when the file is missing or not a PNG libpng can read.
bool ReadPng(const std::string &path, PngImage *img);

#endif
