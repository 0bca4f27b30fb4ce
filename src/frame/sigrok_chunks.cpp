// SPDX-License-Identifier: GPL-3.0-or-later
// sigrok_chunks.cpp - a session file of any length, its chunks on disk.
#include "sigrok_chunks.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "measure.h"
#include "sigrok.h"

namespace {

// Floats gathered before a write: 16384 of them.
constexpr size_t kBufBytes = 64 * 1024;
// The 4 MiB of a chunk is 64 buffers of 64 KiB, so the sample count lands exactly on kChunkSamples
// after a write and Close() never has to split a buffer between two files.
static_assert(SigrokChunks::kChunkSamples * 4 % kBufBytes == 0, "a chunk ends with a write");

std::string Reason(const std::string &path, int e)
{
    return path + ": " + strerror(e);
}

// "analog-1-2-3": the third chunk of the second channel.
std::string EntryName(int channel, size_t n)
{
    return "analog-1-" + std::to_string(channel + 1) + "-" + std::to_string(n + 1);
}

} // namespace

bool SigrokChunks::Open(const std::string &folder, const std::string &base, int channels,
                        const VoltScale &scale, std::string *error)
{
    // Opening again drops the chunks and the folder of an earlier run.
    Discard();
    channels_ = WireChannels(channels);
    // One volts figure for each value of an 8-bit count, so Add() only looks up and no count can
    // fall outside the table.
    for (int c = 0; c < 256; ++c)
        volts_[c] = static_cast<float>(CountToVolts(c, scale));
    std::string tmpl = folder + "." + base + ".chunks.XXXXXX";
    // mkdtemp() writes the final name over the X's, so it needs a writable copy ending in NUL.
    std::vector<char> t(tmpl.begin(), tmpl.end());
    t.push_back('\0');
    if (mkdtemp(t.data()) == nullptr) {
        *error = Reason(folder.empty() ? std::string(".") : folder, errno);
        return false;
    }
    dir_ = t.data();
    rows_ = 0;
    for (Chunk &ch : chunk_) {
        ch = Chunk();
        ch.buf.reserve(kBufBytes);
    }
    return true;
}

// Writes out what the channel has buffered, opening the next chunk file only when there is
// something to put in it, and closes the file once it is full. A chunk that is not yet full stays
// open for the next call.
bool SigrokChunks::Close(int channel, std::string *error)
{
    Chunk &ch = chunk_[channel];
    if (!ch.buf.empty()) {
        if (ch.file == nullptr) {
            // names.size() is taken before the push, so the first file gets n = 0 and is called
            // analog-1-1-1; Finish() numbers the entries by the same index.
            const std::string path = dir_ + "/" + EntryName(channel, ch.names.size());
            ch.file = fopen(path.c_str(), "wb");
            if (ch.file == nullptr) {
                *error = Reason(path, errno);
                return false;
            }
            ch.names.push_back(path);
            ch.in_file = 0;
        }
        if (fwrite(ch.buf.data(), 1, ch.buf.size(), ch.file) != ch.buf.size()) {
            *error = Reason(ch.names.back(), errno);
            return false;
        }
        ch.in_file += ch.buf.size() / 4;
        ch.buf.clear();
    }
    if (ch.file != nullptr && ch.in_file >= kChunkSamples) {
        const bool ok = fclose(ch.file) == 0;
        // The stream is gone even when fclose() fails; the null keeps Discard() from closing it
        // twice.
        ch.file = nullptr;
        if (!ok) {
            *error = Reason(ch.names.back(), errno);
            return false;
        }
    }
    return true;
}

bool SigrokChunks::Put(int channel, float v, std::string *error)
{
    Chunk &ch = chunk_[channel];
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    // Little-endian whatever the host: the format fixes the byte order.
    const uint8_t b[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                          static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    ch.buf.insert(ch.buf.end(), b, b + 4);
    // The buffer is written when the 16384th float fills it; until then Put() succeeds without
    // touching the disk.
    return ch.buf.size() < kBufBytes || Close(channel, error);
}

bool SigrokChunks::Add(const uint8_t *counts, size_t rows, std::string *error)
{
    // Goes channel by channel through interleaved rows: with two channels, row 3 of the second is
    // counts[7].
    for (int c = 0; c < channels_; ++c)
        for (size_t r = 0; r < rows; ++r)
            if (!Put(c, volts_[counts[r * channels_ + c]], error))
                return false;
    rows_ += rows;
    return true;
}

bool SigrokChunks::AddMissing(size_t rows, std::string *error)
{
    for (int c = 0; c < channels_; ++c)
        for (size_t r = 0; r < rows; ++r)
            if (!Put(c, NAN, error))
                return false;
    rows_ += rows;
    return true;
}

bool SigrokChunks::Finish(const std::string &zip_path, long sample_rate_sps, std::string *error)
{
    for (int c = 0; c < channels_; ++c) {
        if (!Close(c, error))
            return false;
        // The last chunk is usually short, so Close() left it open. It must be closed here for its
        // final bytes to be on disk before libzip reads the file.
        if (chunk_[c].file != nullptr) {
            const bool ok = fclose(chunk_[c].file) == 0;
            chunk_[c].file = nullptr;
            if (!ok) {
                *error = Reason(chunk_[c].names.back(), errno);
                return false;
            }
        }
    }
    int code = 0;
    zip_t *za = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr) {
        // With no archive to ask, the bare code from zip_open() has to be turned into text through
        // a zip_error_t.
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        *error = zip_path + ": " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
    // Both strings are handed over without a copy and read in zip_close(), so they must live until
    // then.
    const std::string version = "2";
    const std::string metadata = SigrokMetadata(sample_rate_sps, channels_);
    bool ok = true;
    const auto add = [&](const std::string &name, zip_source_t *s) {
        if (ok && (s == nullptr || zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0)) {
            // A source belongs to the archive only once zip_file_add() succeeds; after a failure
            // it is still the caller's to free.
            if (s != nullptr)
                zip_source_free(s);
            *error = name + ": " + zip_strerror(za);
            ok = false;
        }
    };
    add("version", zip_source_buffer(za, version.data(), version.size(), 0));
    add("metadata", zip_source_buffer(za, metadata.data(), metadata.size(), 0));
    for (int c = 0; c < channels_; ++c)
        for (size_t n = 0; n < chunk_[c].names.size(); ++n)
            add(EntryName(c, n), zip_source_file(za, chunk_[c].names[n].c_str(), 0, -1));
    if (!ok) {
        zip_discard(za);
        return false;
    }
    // The chunk files are read here, not when they were added, so Discard() may remove them only
    // afterwards. A failed zip_close() leaves the archive open, hence the zip_discard().
    if (zip_close(za) < 0) {
        *error = zip_path + ": " + zip_strerror(za);
        zip_discard(za);
        return false;
    }
    Discard();
    return true;
}

void SigrokChunks::Discard()
{
    // Files go before the folder, since rmdir() removes only an empty one. Everything is then
    // cleared, so a second call, such as the destructor's, finds nothing to do; rows_ keeps its
    // count.
    for (Chunk &ch : chunk_) {
        if (ch.file != nullptr)
            fclose(ch.file);
        ch.file = nullptr;
        for (const std::string &n : ch.names)
            unlink(n.c_str());
        ch.names.clear();
        ch.buf.clear();
        ch.in_file = 0;
    }
    if (!dir_.empty())
        rmdir(dir_.c_str());
    dir_.clear();
}
