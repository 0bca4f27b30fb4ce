// SPDX-License-Identifier: GPL-3.0-or-later
// bench_frame.cpp - what the frame library's analysis costs a frame: the
// spectrum of one channel of 800 samples and of two of 400 (the window,
// FFTW's transform on the plan kept for the length, the levels in dBV) with
// the search for the strongest line, and one frame fed to a full average
// of 64 with its rounded mean taken. Registered into osci_bench beside the
// drawing's figures; scripts/bench.sh prints them with the rest.
#include <benchmark/benchmark.h>

#include <cmath>

#include "average.h"
#include "frequencies.h"

namespace {

Frame SineFrame(int channels)
{
    Frame f;
    f.channels = channels;
    for (int i = 0; i < Frame::kSamples; ++i)
        f.samples[i] = static_cast<uint8_t>(std::lround(127 + 51 * std::sin(0.095 * i)));
    return f;
}

// Argument: the frame's channels, 1 or 2.
void BM_Spectrum(benchmark::State &state)
{
    const Frame f = SineFrame(static_cast<int>(state.range(0)));
    FrameSpectra(f, 168); // the plan, made once
    for (auto _ : state) {
        std::vector<Spectrum> s = FrameSpectra(f, 168);
        for (const Spectrum &c : s)
            benchmark::DoNotOptimize(StrongestComponent(c));
    }
}
BENCHMARK(BM_Spectrum)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_Average64(benchmark::State &state)
{
    FrameAverage avg;
    avg.SetDepth(64);
    Frame f = SineFrame(1);
    for (int i = 0; i < 64; ++i)
        avg.Feed(f, 0);
    for (auto _ : state) {
        ++f.samples[0];
        avg.Feed(f, 0);
        benchmark::DoNotOptimize(avg.Mean());
    }
}
BENCHMARK(BM_Average64)->Unit(benchmark::kMicrosecond);

} // namespace
