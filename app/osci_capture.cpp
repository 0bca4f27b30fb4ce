// SPDX-License-Identifier: GPL-3.0-or-later
// osci_capture.cpp - the entry of osci-capture, the windowless capture
// program; all of it is in src/app/capture.cpp.
#include "capture.h"

int main(int argc, char *argv[])
{
    return CaptureMain(argc, argv);
}
