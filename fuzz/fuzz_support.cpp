// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_support.cpp - set-up shared by the fuzz targets (see fuzz_support.h).
#include "fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actions.h"
#include "device.h"
#include "frame_check.h"
#include "globals.h"
#include "objetos.h"
#include "offers.h"
#include "pending_reply.h"
#include "port.h"
#include "screen_state.h"
#include "trigger.h"
#include "wiring.h"
#include "xgrafi.h"

void FuzzSetUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Each run prints a handful of diagnostic lines; millions of runs would
    // bury libFuzzer's own reports, which go to standard error.
    if (getenv("OSCI_FUZZ_VERBOSE") == nullptr && freopen("/dev/null", "w", stdout) == nullptr)
        fprintf(stderr, "fuzz: cannot silence standard output\n");
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (init(800, 600) == 0) {
        fprintf(stderr, "fuzz: no dummy screen: %s\n", SDL_GetError());
        abort();
    }
    if (load_files(nullptr, nullptr, "setam.ttf") == 0)
        fprintf(stderr, "fuzz note: setam.ttf not in the working directory: texts are left out\n");
    // Frames and readings are drawn, as in the program.
    WireDeviceToScreen();
    // The status field and the voltmeter readout, as the panel creates them.
    Bdevice = new TextoE(570, 344, 205, 24, "device");
    Tvoltios = new TextoE(55, 448, "Volt.");
}

void ResetProgramState()
{
    ResetDeviceState();
    ResetScreenState();
    TheDevice().MODEMDEVICE = nullptr;
}

void AnswerInPieces(FakePort::Device &dev, const std::string &command, const std::string &reply,
                    size_t piece, long gap_ms)
{
    dev.on_line = [command, reply, piece, gap_ms](FakePort &f, FakePort::Device &d,
                                                  const std::string &line) {
        if (line != command)
            return; // the preamble's empty lines, other commands
        for (size_t k = 0, j = 0; k < reply.size(); k += piece, ++j)
            f.Feed(d, reply.substr(k, piece), static_cast<long>(j) * gap_ms);
    };
}

void FuzzFail(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    fputs("fuzz: ", stderr);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
    va_end(ap);
    abort();
}
