// SPDX-License-Identifier: GPL-3.0-or-later
// sigrok_chunks.h - a long run of samples as a sigrok session file (srzip,
// version 2, as sigrok.h describes it), written as the samples come so that
// memory stays bounded however long the run.
//
// Open() makes a folder of its own under the folder given (hidden, beside
// the file it will become, so that the chunks stay on the output's file
// system); Add() appends rows of counts (one count a channel a row, as a
// stream holds them: A0's, then A2's) and AddMissing() rows of NaN, so
// that the time axis stays true where samples are missing. The volts go to
// the chunk files analog-1-1-1, analog-1-1-2, ... (A0) and analog-1-2-N
// (A2) as they fill, each kChunkSamples floats. Finish() writes the rest
// and zips the chunks, the "version" and the "metadata" into the file
// named, then removes the folder; so does Discard() and the destructor,
// which leave no zip. Errors come back as false with *error set ("<path>:
// <reason>", or libzip's message).
#ifndef OSCI_SIGROK_CHUNKS_H
#define OSCI_SIGROK_CHUNKS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "measure.h"

class SigrokChunks {
public:
    // 4 MiB of floats a chunk file.
    static constexpr size_t kChunkSamples = 1 << 20;

    SigrokChunks() = default;
    ~SigrokChunks() { Discard(); }
    SigrokChunks(const SigrokChunks &) = delete;
    SigrokChunks &operator=(const SigrokChunks &) = delete;

    // `folder` ends in '/' or is empty (the working folder); `base` names
    // the hidden folder made in it.
    bool Open(const std::string &folder, const std::string &base, int channels, const VoltScale &scale,
              std::string *error);
    bool Add(const uint8_t *counts, size_t rows, std::string *error);
    bool AddMissing(size_t rows, std::string *error);
    // `sample_rate_sps` each channel's, in whole hertz.
    bool Finish(const std::string &zip_path, long sample_rate_sps, std::string *error);
    void Discard();
    uint64_t rows() const { return rows_; }

private:
    bool Put(int channel, float v, std::string *error);
    bool Close(int channel, std::string *error);

    std::string dir_;
    int channels_ = 1;
    float volts_[256] = {};
    struct Chunk {
        FILE *file = nullptr;
        size_t in_file = 0;
        std::vector<std::string> names; // full paths, in order
        std::vector<uint8_t> buf;       // floats not yet written, little-endian
    };
    Chunk chunk_[2];
    uint64_t rows_ = 0;
};

#endif
