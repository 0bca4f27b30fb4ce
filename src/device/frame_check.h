// SPDX-License-Identifier: GPL-3.0-or-later
// frame_check.h - whether a frame from a device that offered "crc" is whole,
// and the figures of the line's health: frames per second, bad, lost.
//
// Our firmware numbers its frames (positions 3..4, +1 for each frame sent
// since power-on) and checks them with a CRC-16 of positions 10..817 at 7..8,
// or at 818..819 in a frame streamed while it was sampled ("FL").
// A frame whose CRC or end mark "FIN" is wrong is bad: it is counted and
// must be neither drawn, saved nor measured. A good frame whose number skips
// ahead of the one expected counts the frames between as lost.
//
// Calls: CheckFrame() on each whole frame (820 bytes), with the port
// layer's clock; ForgetSequence() when frames were dropped on purpose (a
// superseded reply) or the device may have restarted, so that the gap
// is not counted as lost; ResetFrameCounts() on a new device.
#ifndef OSCI_FRAME_CHECK_H
#define OSCI_FRAME_CHECK_H

#include <cstdint>

#include "device_listener.h"


// Whether `frame` (820 bytes) is whole: its end mark, its CRC, and a trigger
// index (positions 5..6, outside the CRC) that a frame of its layout can
// have, 0..799, or 0..399 in a frame of two channels.
bool FrameIsWhole(const unsigned char *frame);
// Whether `frame` has the streamed layout: "FL" from a device that offered
// "live", its CRC at 818..819 instead of 7..8.
bool FrameIsLive(const unsigned char *frame);
// The layout `frame` (820 bytes) says it has: 2 when the device offered
// "ch=2" and its byte 813 is 't' or 'n' (A0 and A2 alternately), otherwise
// 1 (A0 alone): another device's 813 is not read.
int FrameChannels(const unsigned char *frame);
// The frame's sequence number (positions 3..4, LSB first).
uint16_t FrameSequence(const unsigned char *frame);

// Checks `frame`, received at `now_ms`, and counts it; true when good.
bool CheckFrame(const unsigned char *frame, long now_ms);
// A frame request whose answer came spoilt on the line, no frame at all:
// counted as a bad frame at `now_ms`.
void CountBadFrame(long now_ms);
void ForgetSequence();
void ResetFrameCounts();
const FrameCounts &CurrentFrameCounts();

#endif
