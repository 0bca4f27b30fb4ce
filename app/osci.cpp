// SPDX-License-Identifier: GPL-3.0-or-later
// osci.cpp - the program's entry. SDL 1.2 has no entry layer of its own on
// Linux, so a plain main() stands in for it: it calls SDL_main with the
// command-line arguments and exits with its result.
#include "main.h"

int main(int argc, char *argv[])
{
    return SDL_main(argc, argv);
}
