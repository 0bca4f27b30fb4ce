// SPDX-License-Identifier: GPL-3.0-or-later
// bench_frame.cpp - what the frame library's analysis costs a frame: the
// spectrum of one channel of 800 samples and of two of 400 (the window,
// FFTW's transform on the plan kept for the length, the levels in dBV) with
// the search for the strongest line, and one frame fed to a full average
// of 64 with its rounded mean taken; the device's bytes sorted into a
// frame's channels and back; a frame through the screen's pipeline. Registered into osci_bench beside the
// drawing's figures; scripts/bench.sh prints them with the rest.
#include <benchmark/benchmark.h>

#include <cmath>

#include "average.h"
#include "frequencies.h"
#include "stages.h"

namespace {

Frame SineFrame(int channels)
{
    Frame f;
    for (int i = 0; i < Frame::kSamples; ++i)
        f.samples[i] = static_cast<uint8_t>(std::lround(127 + 51 * std::sin(0.095 * i)));
    SetWireSamples(&f, f.samples, channels);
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

// The device's 800 bytes sorted into a frame's channels, and back into the
// order of conversion as the screen widens them. Argument: channels.
void BM_WireToFrame(benchmark::State &state)
{
    const Frame wire = SineFrame(1);
    const int channels = static_cast<int>(state.range(0));
    Frame f;
    uint8_t back[Frame::kSamples];
    for (auto _ : state) {
        SetWireSamples(&f, wire.samples, channels);
        WireSamples(f, back);
        benchmark::DoNotOptimize(back[799]);
    }
}
BENCHMARK(BM_WireToFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One frame through the screen's pipeline: with averaging off (the frame
// copied through) and with a full average of 64.
void BM_Pipeline(benchmark::State &state)
{
    AverageStage average;
    FramePipeline pipeline{&average};
    average.Average().SetDepth(static_cast<int>(state.range(0)));
    Frame f = SineFrame(2);
    f.port = "/dev/ttyACM0";
    for (int i = 0; i < 64; ++i)
        pipeline.Apply(f);
    for (auto _ : state) {
        ++f.samples[0];
        benchmark::DoNotOptimize(pipeline.Apply(f));
    }
}
BENCHMARK(BM_Pipeline)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace
