// SPDX-License-Identifier: GPL-3.0-or-later
// test_sigrok_chunks.cpp - a long run of samples as a sigrok session whose
// chunks were written to disk as they came: the entries' names and
// lengths, the volts and the NaN of missing rows, nothing left behind, and
// sigrok-cli reading it back.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "measure.h"
#include "sigrok_chunks.h"
#include "text_files.h"

namespace {

// An entry's floats, or none when it is not there.
std::vector<float> Floats(zip_t *za, const std::string &name)
{
    std::vector<float> out;
    zip_stat_t st;
    if (zip_stat(za, name.c_str(), 0, &st) != 0)
        return out;
    std::vector<uint8_t> bytes(st.size);
    zip_file_t *f = zip_fopen(za, name.c_str(), 0);
    if (f == nullptr)
        return out;
    const zip_int64_t got = zip_fread(f, bytes.data(), bytes.size());
    zip_fclose(f);
    // A short or failed read gives an empty vector, the same result as an absent entry, so callers
    // check the size before indexing.
    if (got != static_cast<zip_int64_t>(bytes.size()))
        return out;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        // Samples are stored as little-endian 32-bit floats. The top byte is widened to unsigned
        // first, since shifting a promoted int by 24 could reach the sign bit.
        const uint32_t bits = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                              static_cast<uint32_t>(bytes[i + 3]) << 24;
        float v;
        memcpy(&v, &bits, sizeof v);
        out.push_back(v);
    }
    return out;
}

struct ScratchDir {
    std::string path = TempDir();
    ~ScratchDir() { RemoveAll(path); }
};

// Two channels, past one chunk's length, with a run of missing rows in
// the middle: each channel's entries in order, 2^20 floats each but the
// last, the volts on the reference and NaN where rows were missing.
TEST(SigrokChunks, ChunksOfEachChannelWithNanWhereRowsAreMissing)
{
    ScratchDir dir;
    const std::string zip = dir.path + "/run.sr";
    const size_t before = SigrokChunks::kChunkSamples - 100, missing = 300, after = 5000;
    std::vector<uint8_t> counts(2 * before);
    for (size_t r = 0; r < before; ++r) {
        counts[2 * r] = static_cast<uint8_t>(r);
        counts[2 * r + 1] = static_cast<uint8_t>(255 - r % 256);
    }
    std::string error;
    {
        SigrokChunks s;
        ASSERT_TRUE(s.Open(dir.path + "/", "run.sr", 2, 165, &error)) << error;
        // Its folder is hidden, beside the file it becomes.
        const std::vector<std::string> e = Entries(dir.path);
        ASSERT_EQ(1u, e.size());
        EXPECT_EQ(0u, e[0].find(".run.sr.chunks."));
        for (size_t r = 0; r < before; r += 64)
            ASSERT_TRUE(s.Add(&counts[2 * r], std::min<size_t>(64, before - r), &error)) << error;
        ASSERT_TRUE(s.AddMissing(missing, &error));
        ASSERT_TRUE(s.Add(counts.data(), after, &error));
        EXPECT_EQ(before + missing + after, s.rows());
        ASSERT_TRUE(s.Finish(zip, 33000, &error)) << error;
    }
    EXPECT_EQ(std::vector<std::string>{"run.sr"}, Entries(dir.path));
    int code = 0;
    zip_t *za = zip_open(zip.c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(nullptr, za);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const std::string prefix = "analog-1-" + std::to_string(c + 1) + "-";
        const std::vector<float> first = Floats(za, prefix + "1");
        const std::vector<float> second = Floats(za, prefix + "2");
        EXPECT_TRUE(Floats(za, prefix + "3").empty());
        ASSERT_EQ(SigrokChunks::kChunkSamples, first.size());
        ASSERT_EQ(before + missing + after - SigrokChunks::kChunkSamples, second.size());
        std::vector<float> all(first);
        all.insert(all.end(), second.begin(), second.end());
        for (size_t r = 0; r < all.size(); ++r) {
            if (r >= before && r < before + missing) {
                ASSERT_TRUE(std::isnan(all[r])) << r;
                continue;
            }
            const size_t k = r < before ? r : r - before - missing;
            ASSERT_FLOAT_EQ(static_cast<float>(CountToVolts(counts[2 * k + c], 165)), all[r]) << r;
        }
    }
    zip_close(za);

    if (!RunCommand("command -v sigrok-cli").empty() || getenv("OSCI_REQUIRE_SIGROK_CLI")) {
        const std::string shown = RunCommand("sigrok-cli -i '" + zip + "' --show 2>&1");
        EXPECT_NE(std::string::npos, shown.find("Samplerate: 33000\n")) << shown;
        EXPECT_NE(std::string::npos, shown.find("- A0: analog\n- A2: analog\n")) << shown;
        EXPECT_NE(std::string::npos,
                  shown.find("Analog sample count: " + std::to_string(before + missing + after) +
                             "\n"))
            << shown;
    }
}

TEST(SigrokChunks, DiscardLeavesNothing)
{
    ScratchDir dir;
    std::string error;
    {
        SigrokChunks s;
        ASSERT_TRUE(s.Open(dir.path + "/", "gone.sr", 1, 168, &error));
        const std::vector<uint8_t> counts(200000, 7);
        ASSERT_TRUE(s.Add(counts.data(), counts.size(), &error));
    }
    EXPECT_TRUE(Entries(dir.path).empty());
    SigrokChunks s;
    EXPECT_FALSE(s.Open(dir.path + "/none/", "x.sr", 1, 168, &error));
    EXPECT_EQ(dir.path + "/none/: No such file or directory", error);
}

} // namespace
