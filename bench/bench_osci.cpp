// SPDX-License-Identifier: GPL-3.0-or-later
// bench_osci.cpp - what one frame costs the program: the scope drawing
// (Representar(0) on fresh samples, RepresentarVol, Repintado), the control
// panel's Repaint, and the reception of one 820-byte frame through the fake
// serial port (a MiTimer pass whose reception countdown has run out, which
// includes the frame's drawing), and the same through the real Linux port
// layer on a pseudo-terminal. The protocol leaves 13 main-loop passes of
// 15 ms, 195 ms, between two frames in automatic mode; scripts/bench.sh
// prints each figure's share of that.
//
// Run: scripts/bench.sh (Release build, table), or from the bench build folder
//   SDL_VIDEODRIVER=dummy ./bench/osci_bench
// It draws on SDL's dummy video driver: SDL_Flip copies nothing there, so the
// figures leave out the transfer of the picture to a real window.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "acquisition.h"
#include "device.h"
#include "fake_port.h"
#include "globals.h"
#include "panel.h"
#include "port.h"
#include "protocol.h"
#include "scope.h"
#include "wiring.h"
#include "xgrafi.h"

namespace {

FakePort *g_fake = nullptr;
FakePort::Device *g_dev = nullptr;
int32_t g_raw[proto::kSamples];      // one frame's samples as the reception stores them
std::vector<unsigned char> g_frame;  // the same frame on the line, with "FIN"

// Once: the dummy screen and fonts, the panel with its start-up values, a
// fake device open on the port so that the timebase commands have somewhere
// to go, and the reference of an exact 3.3 V.
void SetUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (init(800, 600) == 0 || load_files(nullptr, nullptr, "setam.ttf") == 0) {
        fprintf(stderr, "bench: no dummy screen or no setam.ttf in the working directory\n");
        exit(1);
    }
    // A received frame is drawn, as in the program.
    WireDeviceToScreen();
    g_fake = new FakePort;
    g_dev = &g_fake->Add("fake0");
    TheDevice().MODEMDEVICE = "fake0";
    TheDevice().MiBAUDIOS = 115200;
    IniRs232();
    TheDevice().portok = true;
    TheDevice().V33 = proto::kNominalReference;
    CreateWidgets();
    InitPanelValues();
    // A sine of 2 V around 2.5 V, five periods over the frame.
    auto sample = [](int i) {
        double v = 2.5 + 2.0 * std::sin(2 * 3.14159265358979 * 5 * i / proto::kSamples);
        return static_cast<unsigned char>(v * proto::kNominalReference / 3.3);
    };
    for (int i = 0; i < proto::kSamples; ++i)
        g_raw[i] = static_cast<signed char>(sample(i));
    g_frame = MakeFrame(sample, true);
}

// Arguments: MODOLINE (0 lines, 1 points or steps) and ZOOM.
void BM_Representar0(benchmark::State &state)
{
    SetUpOnce();
    MODOLINE = static_cast<int32_t>(state.range(0));
    ZOOM = static_cast<int32_t>(state.range(1));
    DESPLAZAMIENTO = 0;
    for (auto _ : state) {
        memcpy(DatosPan, g_raw, sizeof g_raw);
        Representar(0);
    }
    MODOLINE = 0;
    ZOOM = 1;
}
BENCHMARK(BM_Representar0)
    ->ArgNames({"MODOLINE", "ZOOM"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 10})
    ->Args({1, 10})
    ->Unit(benchmark::kMicrosecond);

void BM_RepresentarVol(benchmark::State &state)
{
    SetUpOnce();
    int value = 0;
    for (auto _ : state) {
        RepresentarVol(value);
        value = (value + 37) & 0xFF;
    }
}
BENCHMARK(BM_RepresentarVol)->Unit(benchmark::kMicrosecond);

void BM_Repintado(benchmark::State &state)
{
    SetUpOnce();
    for (auto _ : state)
        Repintado();
}
BENCHMARK(BM_Repintado)->Unit(benchmark::kMicrosecond);

void BM_Repaint(benchmark::State &state)
{
    SetUpOnce();
    for (auto _ : state)
        Repaint();
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMicrosecond);

// One reception in trigger mode (no automatic request follows): the 820
// bytes are read one at a time, the samples copied and the frame drawn, and
// the empty read that ends the reception costs the fake port's clock only.
void BM_ReceiveFrame(benchmark::State &state)
{
    SetUpOnce();
    TheDevice().MODO = 2;
    for (auto _ : state) {
        state.PauseTiming();
        g_dev->incoming.clear();
        g_fake->Feed(*g_dev, g_frame);
        TheDevice().ContadorI = 0;
        TheDevice().tiempo2 = 0;
        state.ResumeTiming();
        MiTimer();
    }
    if (TheDevice().ContadorI != proto::kFrameLen)
        state.SkipWithError("the frame was not taken in");
    TheDevice().MODO = 1;
}
BENCHMARK(BM_ReceiveFrame)->Unit(benchmark::kMicrosecond);

// The same reception through the Linux port layer, from a pseudo-terminal
// that holds the whole frame: 820 one-byte reads, each a poll() and a
// read(), and the empty read that ends the reception, which waits out the
// port's 3 ms timeout. Wall-clock time, since most of it is that wait.
void BM_ReceiveFramePty(benchmark::State &state)
{
    SetUpOnce();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    termios tio;
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    SetSerialBackend(nullptr); // the platform's own; drops the fake handle
    TheDevice().MODEMDEVICE = ptsname(master);
    if (IniRs232() != 0) {
        state.SkipWithError("cannot open the pseudo-terminal");
    } else {
        TheDevice().MODO = 2;
        for (auto _ : state) {
            state.PauseTiming();
            if (write(master, g_frame.data(), g_frame.size()) != static_cast<ssize_t>(g_frame.size()))
                state.SkipWithError("short write to the pseudo-terminal");
            TheDevice().ContadorI = 0;
            TheDevice().tiempo2 = 0;
            state.ResumeTiming();
            MiTimer();
        }
        if (TheDevice().ContadorI != proto::kFrameLen)
            state.SkipWithError("the frame was not taken in");
        TheDevice().MODO = 1;
    }
    SetSerialBackend(g_fake); // closes the pseudo-terminal's handle
    close(master);
    TheDevice().MODEMDEVICE = "fake0";
    IniRs232();
}
BENCHMARK(BM_ReceiveFramePty)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
