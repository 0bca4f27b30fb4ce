// SPDX-License-Identifier: GPL-3.0-or-later
// sigrok.cpp - a frame as a sigrok session file (srzip, version 2).
#include "sigrok.h"

#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "measure.h"

// `inputs` must hold at least `count` entries. Inputs {0, 2} with a count of 2 give "analog1=A0"
// and "analog2=A2"; this numbering from 1 has to match the "analog-1-<n>-1" entry names that
// Session() makes.
std::string SigrokMetadata(long sample_rate_sps, const int *inputs, int count)
{
    // The readers parse "<n> Hz" as well as "<n> kHz"; whole hertz keep
    // rates such as 8880 exact without a fraction.
    std::string out = "[global]\n"
                      "sigrok version=0.5.2\n"
                      "\n"
                      "[device 1]\n"
                      "samplerate=" + std::to_string(sample_rate_sps) + " Hz\n"
                      "total analog=" + std::to_string(count) + "\n";
    for (int c = 0; c < count; ++c)
        out += "analog" + std::to_string(c + 1) + "=A" + std::to_string(inputs[c]) + "\n";
    return out;
}

std::string SigrokMetadata(long sample_rate_sps, int channels)
{
    // The table of inputs and the count both come from the value WireChannels() returns, so the
    // loop over `inputs` runs on a matching pair.
    channels = WireChannels(channels);
    return SigrokMetadata(sample_rate_sps, WireChannelInputs(channels), channels);
}

namespace {

// Every `step`th of n counts from `counts`, as floats.
// Little-endian whatever the host: the format fixes the byte order.
std::string Floats(const uint8_t *counts, size_t n, size_t step, const VoltScale &scale)
{
    std::string out;
    // Only an estimate, since n counts every channel's samples and the division rounds down: n = 5
    // with step 2 reserves 10 bytes, while samples 0, 2 and 4 need 12 and the string grows.
    out.reserve(n * 4 / step);
    for (size_t i = 0; i < n; i += step) {
        // An invalid scale raises no error here: CountToVolts() returns NaN and the entry is
        // filled with NaN floats.
        float v = static_cast<float>(CountToVolts(counts[i], scale));
        uint32_t bits;
        memcpy(&bits, &v, sizeof bits);
        // Lowest byte first: 1.0f has the bits 0x3F800000 and goes out as 00 00 80 3F.
        for (int k = 0; k < 4; ++k)
            out += static_cast<char>((bits >> (8 * k)) & 0xFF);
    }
    return out;
}

std::string ZipMessage(zip_error_t *e)
{
    return zip_error_strerror(e);
}

// Adds `data` (kept alive by the caller until zip_close) as `name`.
bool Add(zip_t *za, const char *name, const std::string &data, std::string *error)
{
    // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor frees it
    // and reads it only in zip_close(), so a temporary string passed as `data` would dangle.
    zip_source_t *s = zip_source_buffer(za, data.data(), data.size(), 0);
    if (s == nullptr || zip_file_add(za, name, s, ZIP_FL_ENC_UTF_8) < 0) {
        // zip_file_add() takes over the source only when it succeeds; after a failure it is still
        // ours to free, and after a success freeing it would be a double free.
        if (s != nullptr)
            zip_source_free(s);
        *error = std::string(name) + ": " + zip_strerror(za);
        return false;
    }
    return true;
}

// Reads the whole of a closed-for-writing buffer source.
bool ReadSource(zip_source_t *src, std::string *out, std::string *error)
{
    if (zip_source_open(src) < 0) {
        *error = ZipMessage(zip_source_error(src));
        return false;
    }
    // The size is found by seeking to the end and asking for the position, then the source is
    // rewound for the read.
    bool ok = zip_source_seek(src, 0, SEEK_END) == 0;
    zip_int64_t size = ok ? zip_source_tell(src) : -1;
    ok = ok && size >= 0 && zip_source_seek(src, 0, SEEK_SET) == 0;
    if (ok) {
        out->assign(static_cast<size_t>(size), '\0');
        zip_int64_t got = size > 0 ? zip_source_read(src, &(*out)[0], static_cast<zip_uint64_t>(size)) : 0;
        // A short read counts as a failure too, so a true result means `out` holds the whole
        // archive.
        ok = got == size;
    }
    if (!ok)
        *error = ZipMessage(zip_source_error(src));
    zip_source_close(src);
    return ok;
}

} // namespace

bool SigrokSession(const std::vector<uint8_t> &counts, const VoltScale &scale, int sample_rate_sps,
                   std::string *zip, std::string *error)
{
    return SigrokSession(counts, 1, scale, sample_rate_sps, zip, error);
}

namespace {

// The archive of one float entry per channel, the metadata given.
bool Session(const std::string &metadata, const std::vector<std::string> &floats,
             std::string *zip, std::string *error)
{
    // Kept in a named local because Add() stores only a pointer to its bytes, which must last
    // until zip_close().
    const std::string version = "2";
    zip_error_t ze;
    zip_error_init(&ze);
    // The archive goes into a growing buffer; kept past zip_close so that
    // its bytes can be read back out.
    zip_source_t *src = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (src == nullptr) {
        *error = ZipMessage(&ze);
        zip_error_fini(&ze);
        return false;
    }
    zip_t *za = zip_open_from_source(src, ZIP_TRUNCATE, &ze);
    if (za == nullptr) {
        *error = ZipMessage(&ze);
        zip_error_fini(&ze);
        // A failed open does not take over the source, so it is released here.
        zip_source_free(src);
        return false;
    }
    zip_error_fini(&ze);
    // The archive now owns one reference and zip_close() or zip_discard() drops it; this second
    // one keeps the buffer readable afterwards and is why each later path ends in
    // zip_source_free().
    zip_source_keep(src);
    bool ok = Add(za, "version", version, error) && Add(za, "metadata", metadata, error);
    std::vector<std::string> names;
    for (size_t c = 0; c < floats.size(); ++c)
        names.push_back("analog-1-" + std::to_string(c + 1) + "-1");
    for (size_t c = 0; ok && c < floats.size(); ++c)
        ok = Add(za, names[c].c_str(), floats[c], error);
    if (!ok) {
        zip_discard(za);
        zip_source_free(src);
        return false;
    }
    if (zip_close(za) < 0) {
        *error = zip_strerror(za);
        // A failed zip_close() leaves the archive open, so it still has to be discarded.
        zip_discard(za);
        zip_source_free(src);
        return false;
    }
    ok = ReadSource(src, zip, error);
    zip_source_free(src);
    return ok;
}

bool WriteAll(int fd, const std::string &zip, std::string *error)
{
    // write() may take only part of the data, so the loop goes on from `done` until everything is
    // out. The descriptor stays open for the caller.
    size_t done = 0;
    while (done < zip.size()) {
        ssize_t n = write(fd, zip.data() + done, zip.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is treated as an error as well, since retrying without progress could loop forever.
        if (n <= 0) {
            *error = n < 0 ? strerror(errno) : "write failed";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool SigrokSession(const std::vector<uint8_t> &counts, int channels, const VoltScale &scale,
                   int sample_rate_sps, std::string *zip, std::string *error)
{
    channels = WireChannels(channels);
    const std::string metadata =
        SigrokMetadata((sample_rate_sps + channels / 2L) / channels, channels);
    std::vector<std::string> floats;
    // The counts are interleaved: channel c starts at index c and takes every `channels`th one.
    // Five counts of two channels give 0, 2, 4 and 1, 3. The size test keeps the unsigned
    // subtraction from wrapping when there are fewer counts than channels.
    for (int c = 0; c < channels; ++c)
        floats.push_back(Floats(counts.data() + c, counts.size() > static_cast<size_t>(c)
                                                        ? counts.size() - c : 0,
                                static_cast<size_t>(channels), scale));
    return Session(metadata, floats, zip, error);
}

bool SigrokSession(const Frame &f, const VoltScale &scale, std::string *zip, std::string *error)
{
    // Checked before any channel is read, and `zip` is left untouched on this path.
    if (!f.Valid()) {
        *error = "a frame whose channels cannot be read";
        return false;
    }
    int inputs[Frame::kMaxChannels];
    std::vector<std::string> floats;
    for (int c = 0; c < f.ChannelCount(); ++c) {
        inputs[c] = f.ChannelInput(c);
        floats.push_back(Floats(f.ChannelSamples(c), static_cast<size_t>(f.ChannelLength(c)), 1,
                                scale));
    }
    // Whole hertz, halves up: the session has one rate for all channels.
    const long step = f.channel[0].step;
    const std::string metadata =
        SigrokMetadata((f.rate_sps + step / 2) / step, inputs, f.ChannelCount());
    return Session(metadata, floats, zip, error);
}

bool WriteSigrokSession(int fd, const std::vector<uint8_t> &counts, const VoltScale &scale,
                        int sample_rate_sps, std::string *error)
{
    return WriteSigrokSession(fd, counts, 1, scale, sample_rate_sps, error);
}

bool WriteSigrokSession(int fd, const std::vector<uint8_t> &counts, int channels,
                        const VoltScale &scale, int sample_rate_sps, std::string *error)
{
    std::string zip;
    // The archive is complete in memory before the first byte is written, so a failure to build it
    // leaves `fd` untouched; a failed write may leave part of it there.
    return SigrokSession(counts, channels, scale, sample_rate_sps, &zip, error) &&
           WriteAll(fd, zip, error);
}

bool WriteSigrokFrame(int fd, const Frame &f, const VoltScale &scale, std::string *error)
{
    std::string zip;
    return SigrokSession(f, scale, &zip, error) && WriteAll(fd, zip, error);
}
