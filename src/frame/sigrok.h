// SPDX-License-Identifier: GPL-3.0-or-later
// sigrok.h - a frame as a sigrok session file (srzip, version 2), the format
// that sigrok-cli and PulseView open.
//
// The file is a zip archive of three entries:
//   version       the text "2"
//   metadata      INI text: [global] "sigrok version=0.5.2"; [device 1]
//                 "samplerate=<rate> Hz", "total analog=1", "analog1=A0"
//   analog-1-1-1  one 32-bit little-endian IEEE float per sample: the volts,
//                 on the scale given (measure.h), the same
//                 figures as the CSV's volts column
// A frame of two channels gives four: "total analog=2", "analog2=A2", the
// samplerate each channel's (half the conversions', rounded to whole
// hertz), A0's 400 floats in analog-1-1-1 and A2's in analog-1-2-1.
// The archive is made in memory with libzip and only then written, so that a
// caller holding a reserved file descriptor either gets the whole file or an
// error and can remove it. No SDL, no globals: give it the counts, the
// reference count and the sample rate.
#ifndef OSCI_SIGROK_H
#define OSCI_SIGROK_H

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "measure.h"

// The "metadata" entry's text: `sample_rate_sps` each channel's, in whole
// hertz; A0, and A2 when `channels` is 2.
std::string SigrokMetadata(long sample_rate_sps, int channels);
// The same naming analog<c + 1> A<inputs[c]> for each of `count` channels.
std::string SigrokMetadata(long sample_rate_sps, const int *inputs, int count);

// The archive's bytes in *zip; false with *error set when libzip fails.
bool SigrokSession(const std::vector<uint8_t> &counts, const VoltScale &scale, int sample_rate_sps,
                   std::string *zip, std::string *error);
// The same for `channels` (1 or 2) interleaved in `counts` as a frame holds
// them (frame.h), `sample_rate_sps` the conversions' rate.
bool SigrokSession(const std::vector<uint8_t> &counts, int channels, const VoltScale &scale,
                   int sample_rate_sps, std::string *zip, std::string *error);

// A frame's channels, each its own entry, named by their inputs, at the
// first channel's rate; false for a frame that is not Valid().
bool SigrokSession(const Frame &f, const VoltScale &scale, std::string *zip, std::string *error);

// The same archive written whole to `fd` (left open); false with *error
// set (libzip's message, or strerror of the failed write).
bool WriteSigrokSession(int fd, const std::vector<uint8_t> &counts, const VoltScale &scale,
                        int sample_rate_sps, std::string *error);
bool WriteSigrokSession(int fd, const std::vector<uint8_t> &counts, int channels,
                        const VoltScale &scale, int sample_rate_sps, std::string *error);
bool WriteSigrokFrame(int fd, const Frame &f, const VoltScale &scale, std::string *error);

#endif
