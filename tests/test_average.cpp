// SPDX-License-Identifier: GPL-3.0-or-later
// The mean of the last N frames: against the brute-force mean of known
// frames as the ring wraps, the readout's fill text, a fresh start on each
// setting that matters and none on those that do not, and the noise of a
// level lowered by about sqrt(N).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "average.h"

namespace {

const int kDepths[] = {1, 4, 16, 64};

// Frame number j, position i: distinct in every position and every frame.
Frame Known(int j)
{
    Frame f;
    for (int i = 0; i < Frame::kSamples; ++i)
        f.samples[i] = static_cast<uint8_t>((i * 7 + j * 37 + (i * j) % 11) % 256);
    f.has_sequence = true;
    f.sequence = static_cast<uint16_t>(j);
    return f;
}

TEST(FrameAverage, MeanOfTheLastFramesAsTheRingWraps)
{
    std::vector<Frame> known;
    for (int j = 0; j < 2 * 64 + 3; ++j)
        known.push_back(Known(j));
    for (int depth : kDepths) {
        FrameAverage avg;
        avg.SetDepth(depth);
        for (int j = 0; j < 2 * depth + 3; ++j) {
            avg.Feed(known[j], 0);
            const int held = std::min(j + 1, depth);
            ASSERT_EQ(held, avg.Count()) << depth << " frame " << j;
            Frame m = avg.Mean();
            std::vector<double> exact = avg.MeanCounts();
            ASSERT_EQ(static_cast<size_t>(Frame::kSamples), exact.size());
            EXPECT_EQ(j, m.sequence) << "the newest frame's own fields";
            for (int i = 0; i < Frame::kSamples; ++i) {
                int sum = 0;
                for (int b = j - held + 1; b <= j; ++b)
                    sum += known[b].samples[i];
                ASSERT_DOUBLE_EQ(static_cast<double>(sum) / held, exact[i]) << depth << " " << j << " " << i;
                // Nearest, halves up.
                ASSERT_EQ(static_cast<int>(std::floor(static_cast<double>(sum) / held + 0.5)), m.samples[i])
                    << depth << " " << j << " " << i;
            }
        }
    }
}

TEST(FrameAverage, FillText)
{
    FrameAverage avg;
    EXPECT_EQ("", avg.Text());
    avg.Feed(Known(0), 0);
    EXPECT_EQ("", avg.Text()) << "off";
    avg.SetDepth(16);
    EXPECT_EQ("avg 16 (0/16)", avg.Text());
    for (int j = 0; j < 9; ++j)
        avg.Feed(Known(j), 0);
    EXPECT_EQ("avg 16 (9/16)", avg.Text());
    for (int j = 0; j < 7; ++j)
        avg.Feed(Known(j), 0);
    EXPECT_EQ("avg 16", avg.Text());
    avg.Feed(Known(1), 0);
    EXPECT_EQ("avg 16", avg.Text());
    avg.SetDepth(64);
    EXPECT_EQ("avg 64 (0/64)", avg.Text());
    avg.Reset();
    EXPECT_EQ(64, avg.Depth()) << "a reset keeps the depth";

    // The key's cycle, and depths it does not offer.
    int d = 1;
    std::vector<int> cycle;
    for (int i = 0; i < 5; ++i)
        cycle.push_back(d = FrameAverage::NextDepth(d));
    EXPECT_EQ((std::vector<int>{4, 16, 64, 1, 4}), cycle);
    for (int odd : {0, 2, 8, 65, -4}) {
        avg.SetDepth(odd);
        EXPECT_EQ(1, avg.Depth()) << odd;
    }
    EXPECT_TRUE(FrameAverage().MeanCounts().empty());
    EXPECT_EQ(0, FrameAverage().Mean().samples[0]);
}

TEST(FrameAverage, StartsAgainWhenASettingChanges)
{
    struct Change {
        const char *what;
        std::function<void(Frame *, int *)> apply;
        bool restarts;
    } changes[] = {
        {"timebase", [](Frame *f, int *) { f->divisor = 32; }, true},
        {"channels", [](Frame *f, int *) { SetWireChannels(f, 2); }, true},
        {"trigger on", [](Frame *f, int *) { f->has_trigger = true; }, true},
        {"trigger level", [](Frame *f, int *) { f->trigger_level = 90; }, true},
        {"trigger index", [](Frame *f, int *) { f->trigger_index = 400; }, true},
        {"trigger source", [](Frame *f, int *) { f->trigger_source = 2; }, true},
        {"trigger wait", [](Frame *f, int *) { f->trigger_wait_ms = 0; }, true},
        {"mode", [](Frame *, int *mode) { *mode = 2; }, true},
        {"untriggered", [](Frame *f, int *) { f->triggered = false; }, false},
        {"sequence", [](Frame *f, int *) { f->sequence = 9; }, false},
        {"tail's rate", [](Frame *f, int *) { f->rate_sps = 65990; }, false},
    };
    for (const Change &c : changes) {
        FrameAverage avg;
        avg.SetDepth(16);
        Frame base = Known(1);
        base.has_trigger = false;
        base.triggered = true;
        for (int j = 0; j < 5; ++j)
            avg.Feed(base, 1);
        Frame changed = Known(2);
        changed.triggered = true;
        int mode = 1;
        c.apply(&changed, &mode);
        avg.Feed(changed, mode);
        EXPECT_EQ(c.restarts ? 1 : 6, avg.Count()) << c.what;
        if (c.restarts) {
            EXPECT_EQ(changed.samples[100], avg.Mean().samples[100]) << c.what;
        }
        // The next frame of the new setting goes on from there.
        avg.Feed(changed, mode);
        EXPECT_EQ(c.restarts ? 2 : 7, avg.Count()) << c.what;
    }
}

TEST(FrameAverage, NoiseFallsBySqrtN)
{
    // A level of 128 counts with Gaussian noise of 4 counts RMS, each sample
    // rounded to a count as the converter does.
    std::mt19937 gen(26);
    std::normal_distribution<double> noise(0.0, 4.0);
    auto noisy = [&] {
        Frame f;
        for (uint8_t &s : f.samples)
            s = static_cast<uint8_t>(std::lround(128 + noise(gen)));
        return f;
    };
    auto rms = [](const double *x, int n) {
        double sq = 0;
        for (int i = 0; i < n; ++i)
            sq += (x[i] - 128) * (x[i] - 128);
        return std::sqrt(sq / n);
    };
    for (int depth : {4, 16, 64}) {
        FrameAverage avg;
        avg.SetDepth(depth);
        Frame one = noisy();
        double single[Frame::kSamples];
        for (int i = 0; i < Frame::kSamples; ++i)
            single[i] = one.samples[i];
        avg.Feed(one, 0);
        for (int j = 1; j < depth; ++j)
            avg.Feed(noisy(), 0);
        const double before = rms(single, Frame::kSamples);
        const double after = rms(avg.MeanCounts().data(), Frame::kSamples);
        EXPECT_NEAR(std::sqrt(depth), before / after, 0.12 * std::sqrt(depth)) << depth;
        // The rounded mean adds the rounding's 0.29 count RMS: still about
        // 4 times lower at 16.
        if (depth == 16) {
            Frame m = avg.Mean();
            double rounded[Frame::kSamples];
            for (int i = 0; i < Frame::kSamples; ++i)
                rounded[i] = m.samples[i];
            EXPECT_NEAR(4.0, before / rms(rounded, Frame::kSamples), 1.0);
        }
    }
}

} // namespace
