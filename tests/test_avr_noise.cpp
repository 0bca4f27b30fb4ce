// SPDX-License-Identifier: GPL-3.0-or-later
// osci-avr's --noise: Gaussian noise of the RMS asked for on A0, whatever
// its wave, and on A2 when A2 carries a signal, drawn anew for each input
// (the two inputs' noise unrelated); A2 left at 0 V stays there. Read off
// frames of both channels from the firmware: 0.1 V is 5.12 counts of the
// 8-bit scale (256 / 5 V).
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "avr_board.h"
#include "child.h"
#include "protocol.h"

namespace {

constexpr int kReplyMs = 10000;

struct Stats {
    double mean = 0, rms = 0;
};

Stats Of(const std::vector<double> &v)
{
    Stats s;
    for (double x : v)
        s.mean += x;
    s.mean /= v.size();
    for (double x : v)
        s.rms += (x - s.mean) * (x - s.mean);
    s.rms = std::sqrt(s.rms / v.size());
    return s;
}

double Correlation(const std::vector<double> &a, const std::vector<double> &b)
{
    const Stats sa = Of(a), sb = Of(b);
    double c = 0;
    for (size_t i = 0; i < a.size(); ++i)
        c += (a[i] - sa.mean) * (b[i] - sb.mean);
    return c / a.size() / (sa.rms * sb.rms);
}

} // namespace

TEST(AvrNoise, GaussianOnEachInputThatCarriesASignal)
{
    REQUIRE_FIRMWARE();
    const struct Case {
        std::vector<std::string> options;
        double a0_rms, a2_rms, a2_mean; // counts
    } cases[] = {
        {{"--wave", "dc", "--offset", "2.5", "--noise", "0.1", "--wave2", "dc"}, 5.12, 5.12, 128},
        {{"--wave", "dc", "--offset", "2.5", "--noise", "0.05"}, 2.56, 0, 0},
        {{"--wave", "dc", "--offset", "2.5"}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> options = c.options;
        options.push_back("--log");
        Child avr(AvrCommand(options), {}, "", /*capture_stderr=*/true);
        const std::string path = StartSimulator(avr);
        ASSERT_FALSE(path.empty()) << avr.output();
        AvrLine line;
        ASSERT_TRUE(line.Open(path));
        // The open reset the chip: the firmware hears nothing before it
        // runs, which osci-avr says in its log, in chip time however slowly
        // the emulator runs on a loaded machine.
        ASSERT_TRUE(WaitForReset(avr, 1, kReplyMs)) << avr.output();
        line.Send("CHAN=2\n");
        line.Drain(200);
        // A trigger that does not wait (0 ms): a frame at once, the level
        // crossed or not.
        line.Send("TRIG=128,0,1\n");
        line.Drain(200);
        line.Send("GETUP=\n");
        const std::string f = line.Read(proto::kFrameLen, kReplyMs);
        ASSERT_EQ(static_cast<size_t>(proto::kFrameLen), f.size()) << avr.output();
        std::vector<double> a0, a2;
        for (int k = 0; k < proto::kSamples / 2; ++k) {
            a0.push_back(static_cast<unsigned char>(f[proto::kSampleFirst + 2 * k]));
            a2.push_back(static_cast<unsigned char>(f[proto::kSampleFirst + 2 * k + 1]));
        }
        const Stats s0 = Of(a0), s2 = Of(a2);
        printf("A0 %.2f counts RMS about %.2f, A2 %.2f about %.2f\n", s0.rms, s0.mean, s2.rms, s2.mean);
        // 400 samples: an RMS within about 7 % (3 standard errors), plus the
        // counts' own rounding.
        EXPECT_NEAR(c.a0_rms, s0.rms, 0.12 * c.a0_rms + 0.3);
        EXPECT_NEAR(c.a2_rms, s2.rms, 0.12 * c.a2_rms + 0.3);
        EXPECT_NEAR(128, s0.mean, 1);
        EXPECT_NEAR(c.a2_mean, s2.mean, 1);
        if (c.a2_rms > 0) {
            EXPECT_LT(std::fabs(Correlation(a0, a2)), 0.2) << "each input draws its own";
        }
        avr.Signal(SIGTERM);
        EXPECT_EQ(0, avr.Wait(10000)) << avr.output();
    }
}
