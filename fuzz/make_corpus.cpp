// SPDX-License-Identifier: GPL-3.0-or-later
// make_corpus.cpp - writes the seed corpus of the fuzz targets: a few small
// inputs per target in the script formats that the targets' headers describe
// (a clean frame with "FIN", one without, a frame in pieces, a flood, the
// identification line with and without CR, reference replies...).
//
// Run from the fuzz build folder after a change of a format:
//   ./fuzz/fuzz_make_corpus ../fuzz/corpus
// It rewrites <dir>/acquisition, <dir>/discovery, <dir>/reference and
// <dir>/stream_blocks.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "protocol.h"

namespace {

// Set once by main() before the seed writers run; Write() builds each path from it.
std::string g_root;

// Results of mkdir() are ignored because the folders usually exist already; a folder that really
// can't be made shows up as the fopen() failure below. Only the last level is created, so the
// parent of g_root must exist. Mode "wb" replaces an earlier seed of the same name and keeps the
// bytes unchanged.
void Write(const std::string &target, const std::string &name, const std::string &bytes)
{
    std::string dir = g_root + "/" + target;
    mkdir(g_root.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        perror(path.c_str());
        return;
    }
    fclose(f);
}

// Appends byte by byte, so zeros inside a script survive, which a plain C string would cut short.
// Each value keeps only its low eight bits.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// ---- acquisition scripts -------------------------------------------------
// Header: V33, MODO, ZOOM, DESPLAZAMIENTO, MODOLINE, xtiempo2, tiempo1..3.
std::string Header(int v33, int modo, int zoom = 1, int offset = 0, int modoline = 0)
{
    // The target reads exactly nine header bytes, so one more or fewer would shift every operation
    // after them. Values are stored as the target undoes them: zoom 1 as 0, since it adds 1, and 3
    // gives xtiempo2 = 7 + 3 = 10.
    return B({v33, modo, zoom - 1, offset, modoline, 3, 25, 0, 100});
}
// The target runs 1 + b % 64 passes, so n must be 1..64; Passes(20) stores 19.
std::string Passes(int n) { return B({2, n - 1}); }
// The pattern must have 1..16 bytes: its length is stored less one and read back % 16, and a
// longer one would leave bytes to be taken as operations. flags must fit in one byte, which limits
// flags >> 2 to 63.
std::string FrameOp(int flags, const std::string &pattern, int delay = 0)
{
    return B({1, flags, delay, static_cast<int>(pattern.size()) - 1}) + pattern;
}
std::string RawOp(const std::string &bytes, int delay = 0)
{
    // The length goes low byte first and the target keeps ten bits of it, so 1023 bytes is the
    // most one operation carries. A whole frame of 820 bytes is stored as 52, 3 (52 + 3 * 256).
    int n = static_cast<int>(bytes.size());
    return B({0, n & 0xFF, n >> 8, delay}) + bytes;
}
// Sixteen steps of 17 run from 0 to 255, covering the full sample range with the longest pattern
// an operation can hold.
std::string Ramp()
{
    std::string p;
    for (int k = 0; k < 16; ++k)
        p += static_cast<char>(k * 17);
    return p;
}
std::string RawFrame(bool end_mark)
{
    std::string f(proto::kFrameLen, '\0');
    // A sawtooth from 128 to 128 + 39 * 3 = 245, repeating every 40 samples.
    for (int k = 0; k < proto::kSamples; ++k)
        f[proto::kSampleFirst + k] = static_cast<char>(128 + (k % 40) * 3);
    if (end_mark)
        f.replace(proto::kEndMarkPos, proto::kEndMarkLen, proto::kEndMark);
    return f;
}

void Acquisition()
{
    const std::string t = "acquisition";
    Write(t, "frame_fin", Header(168, 1) + FrameOp(1, Ramp()) + Passes(20));
    Write(t, "frame_no_fin", Header(168, 1) + FrameOp(0, Ramp()) + Passes(60));
    std::string f = RawFrame(true);
    // The pieces are 300, 300 and 220 bytes, each followed by 11 passes of 15 ms, so the frame has
    // to be put together across several passes.
    Write(t, "frame_in_pieces", Header(168, 1) + RawOp(f.substr(0, 300)) + Passes(11) +
                                    RawOp(f.substr(300, 300)) + Passes(11) +
                                    RawOp(f.substr(600)) + Passes(11));
    // 63 is the largest count the flags hold: 63 * 16 = 1008 bytes follow the 820 of the first
    // frame, and 640 follow the second.
    Write(t, "flood", Header(168, 1) + FrameOp((63 << 2) | 1, Ramp()) + Passes(12) +
                          FrameOp((40 << 2) | 1, Ramp()) + Passes(12));
    // Cutting 20 bytes leaves 800, which also removes the end mark at 810..812 although bit 0 asks
    // for it.
    Write(t, "short_frame", Header(168, 2) + FrameOp((20 << 2) | 2 | 1, Ramp()) + Passes(30));
    Write(t, "voltmeter", Header(168, 0) + RawOp(std::string(15, 'v') + "\x80") + Passes(12) +
                              RawOp(std::string(16, '\xff')) + Passes(12));
    // Operation 5 with 0 requests the upward trigger. The view operations then go through zoom 10
    // at offset 100 in both line modes tried, and back to zoom 1 at the same offset.
    Write(t, "trigger_zoom", Header(168, 1) + B({5, 0}) + FrameOp(1, Ramp()) + Passes(12) +
                                 B({6, 9, 100, 1}) + B({6, 9, 100, 0}) + B({6, 0, 100, 1}));
    // With V33 at 0 the target's height limit uses the nominal 168, so full-scale samples may
    // reach 255 * 1683 / 1680 = 255.
    Write(t, "reference_zero", Header(0, 1) + FrameOp(1, std::string(1, '\xff')) + Passes(12));
    // A low reference stretches the heights: with V33 at 40 the limit is 255 * 1683 / 400 = 1072.
    Write(t, "reference_low", Header(40, 1, 8) + FrameOp(1, Ramp()) + Passes(12));
    // Operation 7 toggles the fault, so the second one restores the line before the frame is fed.
    Write(t, "line_fault", Header(168, 1) + B({7}) + Passes(12) + B({7}) + FrameOp(1, Ramp()) +
                               Passes(12));
    // Our firmware (MODO's bit 7): its frames, a spoilt one, the notice, a
    // reading, and bytes between them.
    const int ours = 0x80;
    // The middle frame is cut to 800 bytes and the notice follows at once, so the receiver has to
    // find its place again before the last frame.
    Write(t, "ours_frames", Header(168, ours | 1) + FrameOp(1, Ramp()) + Passes(5) +
                                FrameOp((20 << 2) | 2, Ramp()) + RawOp(OSCI_CANCEL_NOTICE) +
                                FrameOp(1, Ramp()) + Passes(20));
    Write(t, "ours_single", Header(168, ours | 2) + B({5, 0}) + RawOp("xx" OSCI_CANCEL_NOTICE) +
                                Passes(10) + FrameOp(1, Ramp()) + Passes(10));
    Write(t, "ours_voltmeter", Header(168, ours | 0) + Passes(12) +
                                   RawOp(OSCI_VOLT_HEADER "      \x80") + Passes(12));
    // With ch=2 (bit 6): two channels chosen, A2 watched, frames of both
    // layouts and an index beyond a channel's 399.
    const int two = ours | 0x40;
    // The mode byte 13 selects MODO 1, two channels and A2 as trigger source. With bit 0 set,
    // flags >> 2 gives both the trigger index and the appended bytes: 10 means index 80 and 160
    // bytes more, 60 means index 480 and 960 bytes more.
    Write(t, "ours_two_channels", Header(168, two | 1) + B({4, 1 | 4 | 8}) + Passes(3) +
                                      FrameOp(1 | (10 << 2) | 0, Ramp()) + Passes(5) +
                                      FrameOp(0, Ramp()) + FrameOp(1 | (60 << 2), Ramp()) +
                                      Passes(10) + B({4, 1}) + FrameOp(1, Ramp()) + Passes(20));
    // Frames sent while sampled (bit 5), of one channel and of two.
    Write(t, "ours_live", Header(168, ours | 0x20 | 1) + FrameOp(1, Ramp()) + Passes(5) +
                              FrameOp((20 << 2) | 2, Ramp()) + FrameOp(1, Ramp()) + Passes(10) +
                              B({4, 1 | 4}) + FrameOp(1 | (10 << 2), Ramp()) + Passes(20));
    // Half a frame is taken in, then operation 3 sets the receive index to 0, so the whole frame
    // that follows must not be joined to the old bytes.
    Write(t, "reset_mid_frame", Header(168, 3) + RawOp(f.substr(0, 500)) + Passes(11) + B({3}) +
                                    RawOp(f) + Passes(11) + B({4, 1}) + Passes(60));
}

// ---- discovery: placing, piece size, gap in ms, reply ---------------------
void Discovery()
{
    const std::string t = "discovery";
    Write(t, "ok_crlf", B({0, 0, 0}) + "OK\r\n");
    Write(t, "ok_lf", B({1, 0, 0}) + "OK\n");
    Write(t, "ok_more_text", B({0, 0, 0}) + "OKosci 1.0\r\n");
    Write(t, "line_before_ok", B({2 | 4, 0, 0}) + "hello\r\nOK\r\n");
    // The line feed is byte 3, so it arrives 3 * 90 = 270 ms after the command, well before the
    // last poll, and the device must be found.
    Write(t, "ok_one_byte_at_a_time", B({0, 1, 90}) + "OK\r\n");
    Write(t, "lower_case", B({0, 0, 0}) + "ok\r\n");
    // A blank is printable, so it is not skipped as a stray byte and this line must not count as
    // "OK".
    Write(t, "blank_ahead", B({0, 0, 0}) + " OK\r\n");
    Write(t, "no_line_feed", B({0, 0, 0}) + "OK\r");
    // The first line is longer than Binput, yet the "OK" line after it must still be recognised.
    Write(t, "long_line", B({0, 0, 0}) + std::string(1100, 'x') + "\nOK\n");
    Write(t, "late", B({0, 2, 255}) + "....................OK\n");
}

// ---- reference: piece size, gap / 16 ms, reply ------------------------------
std::string ReferenceReply(int r0, int r1, int r2, int r3, size_t len = 30)
{
    std::string s(len, 'x');
    s[10] = static_cast<char>(r0);
    s[11] = static_cast<char>(r1);
    s[12] = static_cast<char>(r2);
    s[13] = static_cast<char>(r3);
    return s;
}

void Reference()
{
    const std::string t = "reference";
    Write(t, "nominal", B({0, 0}) + ReferenceReply(168, 168, 168, 168));
    // The sum is 407, and integer division by 4 gives 101, so this seed shows that the average is
    // cut, not rounded.
    Write(t, "average_101", B({0, 0}) + ReferenceReply(100, 101, 102, 104));
    Write(t, "all_255", B({0, 0}) + ReferenceReply(255, 255, 255, 255));
    Write(t, "all_zero", B({0, 0}) + std::string(30, '\0'));
    // Pieces of 7 bytes come 3 * 16 = 48 ms apart; the thirtieth byte is in the fifth piece, at
    // 192 ms. The readings average 168.
    Write(t, "in_pieces", B({7, 3}) + ReferenceReply(170, 168, 166, 168));
    // Twelve bytes end before the last reading, so the nominal count is expected instead of an
    // average.
    Write(t, "short", B({0, 0}) + ReferenceReply(168, 168, 168, 168).substr(0, 12));
    // Only 30 of the 45 bytes may be taken; the other 15 must stay in the port.
    Write(t, "longer", B({0, 0}) + ReferenceReply(168, 168, 168, 168, 45));
    // The third piece comes at 2 * 1920 = 3840 ms, after the last poll at 3000 ms, so the target
    // checks only the limits and not the average.
    Write(t, "too_late", B({10, 120}) + ReferenceReply(168, 168, 168, 168));
}

} // namespace

// The stream's decoder: byte 0 the piece size, then the line's bytes.
std::string StreamBlock(unsigned k, int flip)
{
    std::string b(OSCI_STREAM_BLOCK_LEN, '\0');
    b[0] = 'S';
    b[1] = 'B';
    b[2] = static_cast<char>(k & 0xFF);
    b[3] = static_cast<char>(k >> 8);
    for (int i = 0; i < OSCI_STREAM_SAMPLES; ++i)
        b[4 + i] = static_cast<char>(k * 7 + i * 3);
    const uint16_t crc =
        osci_crc16(reinterpret_cast<const uint8_t *>(&b[OSCI_STREAM_CRC_FIRST]), OSCI_STREAM_CRC_LEN);
    b[OSCI_STREAM_CRC_POS] = static_cast<char>(crc & 0xFF);
    b[OSCI_STREAM_CRC_POS + 1] = static_cast<char>(crc >> 8);
    // Done after the CRC is stored, so the block no longer matches it.
    if (flip >= 0)
        b[flip] = static_cast<char>(b[flip] ^ 0x01);
    return b;
}

void StreamBlocks()
{
    std::string clean, bad, slipped;
    for (unsigned k = 0; k < 4; ++k) {
        clean += StreamBlock(k, -1);
        bad += StreamBlock(k, k == 1 ? 60 : -1);
        // Block 2 loses its first five bytes: the "SB" mark, the number and one sample. Everything
        // after it is out of step with the block length.
        slipped += StreamBlock(k, -1).substr(k == 2 ? 5 : 0);
    }
    // The text after the end notice checks that the decoder stops at the notice and leaves those
    // bytes untaken.
    Write("stream_blocks", "clean", B({0}) + clean + OSCI_STREAM_END_NOTICE "OK\r\n");
    // Without an end notice the target closes the decoder through Finish(), here after pieces of 7
    // bytes.
    Write("stream_blocks", "bad_crc", B({7}) + bad);
    Write("stream_blocks", "slipped", B({134}) + slipped + OSCI_STREAM_END_NOTICE);
    // The two-byte number ends at 65535, so the block after it carries 0.
    Write("stream_blocks", "wrap", B({0}) + StreamBlock(65535, -1) + StreamBlock(0, -1));
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    Acquisition();
    Discovery();
    Reference();
    StreamBlocks();
    return 0;
}
