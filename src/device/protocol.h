// SPDX-License-Identifier: GPL-3.0-or-later
// protocol.h - the bytes that pass between osci (the host) and the device.
//
// The host sends short ASCII commands ended by one line feed; the device
// answers with a text line (identification) or with replies of fixed length
// whose positions count from the first byte received after the request.
// Line: 115200 baud, 8N1; one byte is 10 bit times, so a frame of 820 bytes
// takes about 71 ms.
#ifndef OSCI_PROTOCOL_H
#define OSCI_PROTOCOL_H

#include "protocol_wire.h"  // the values, shared with the firmware

namespace proto {

// ---- Commands, host to device ------------------------------------------
constexpr const char *kPreamble = "\n\n";        // two empty lines ahead of OSCI=
constexpr const char *kIdentWord = OSCI_CMD_IDENT;   // identification word; sent as "%s\n"
constexpr const char *kReference = OSCI_CMD_REFERENCE OSCI_LINE_END;    // asks for the 3.3 V readings
constexpr const char *kTriggerUp = OSCI_CMD_TRIGGER_UP OSCI_LINE_END;   // one frame, trigger rising
constexpr const char *kTriggerDown = OSCI_CMD_TRIGGER_DOWN OSCI_LINE_END; // one frame, trigger falling
constexpr const char *kVoltmeter = OSCI_CMD_VOLTMETER OSCI_LINE_END;     // one voltmeter reading
constexpr const char *kTimebasePrefix = OSCI_CMD_TIMEBASE;   // "DIV<divisor>", then "\n" apart
constexpr const char *kLineEnd = OSCI_LINE_END;
constexpr char kLineFeed = OSCI_LINE_FEED;

// Timebase divisors, panel index 0..5.
constexpr int kDivisors[6] = {OSCI_DIVISORS};
// Samples per second that each timebase label stands for ("8.880 m/s" is
// 8880 samples/s), same index: the time between two samples of a frame.
constexpr int kSampleRates[6] = {OSCI_SAMPLE_RATES};
constexpr int kStartDivisor = OSCI_START_DIVISOR;

// ---- Identification reply ------------------------------------------------
// A text line whose first two bytes are "OK" (exact, case-sensitive);
// whatever follows up to the line feed (a CR, more text) is ignored.
constexpr const char *kIdentOk = OSCI_IDENT_OK;
constexpr int kIdentOkLen = OSCI_IDENT_OK_LEN;

// ---- Trigger setting (only to a device whose identification offered "trig")
// "TRIG=L,P,W\n": L the level as a count 0..255; P the trigger index 0..799,
// the samples kept before the crossing; W the ms to wait for a crossing
// before an untriggered frame is sent, 0..60000, 0 waiting for ever. No
// reply. The device powers up at 128,0,250, which is the basic device's
// fixed trigger. A frame's header gives the crossing's index at positions
// 5..6, least significant byte first; 813 says 'T' (triggered) or 'N'.
// The text is the wire header's trigger command, written out here.
constexpr const char *kTriggerSetPrefix = "TRIG=";
constexpr int kTriggerLevelMax = 255;
constexpr int kTriggerIndexMax = 799;
constexpr int kTriggerWaitMaxMs = 60000;
constexpr int kTriggerLevelPowerOn = 128;
constexpr int kTriggerIndexPowerOn = 0;
constexpr int kTriggerWaitPowerOnMs = 250;
constexpr int kHeaderTriggerIndexPos = 5;
// To a device that offered "ch=2", a fourth field: "TRIG=L,P,W,S", S the
// input watched, 0 (A0) or 2 (A2); sent only when S is not 0, since three
// fields mean S = 0.
constexpr int kTriggerSourceA0 = OSCI_TRIG_SOURCE_A0;
constexpr int kTriggerSourceA2 = OSCI_TRIG_SOURCE_A2;

// ---- Two channels (only to a device whose identification offered "ch=2")
// "CHAN=N\n", N 1 (A0 alone, power-on) or 2 (A0 and A2 alternately); no
// reply, it holds from the next frame request on. A frame of two channels
// says so at 813 ('t' or 'n'); its positions 10 + 2k and 11 + 2k are A0's
// and A2's sample k, and its trigger index counts the source channel's
// samples, 0..kTriggerIndexMaxTwo.
constexpr const char *kChannelsPrefix = OSCI_CMD_CHAN;
constexpr int kChannelsOne = OSCI_CHANNELS_ONE;
constexpr int kChannelsTwo = OSCI_CHANNELS_TWO;
constexpr int kTriggerIndexMaxTwo = OSCI_CHANNEL_SAMPLES_TWO - 1;

// ---- Reference reply (at least 30 bytes) --------------------------------
//  0..9   header, not interpreted
// 10..13  four readings of the 3.3 V reference, unsigned 8-bit
// 14..29  not interpreted
constexpr int kRefReplyLen = OSCI_REF_REPLY_LEN;
constexpr int kRefFirst = OSCI_REF_FIRST;
constexpr int kRefCount = OSCI_REF_COUNT;

// ---- Sample frame (exactly 820 bytes) -----------------------------------
//   0..9    header, not interpreted
//  10..809  800 samples, unsigned 8-bit, left to right
// 810..812  end mark "FIN" (no terminator)
// 813..819  free to the device; our firmware sends there 'T' (triggered) or
//           'N' ('t' or 'n' in a frame of two channels), the divisor of the frame, its rate in samples per second
//           (24 bits, least significant byte first) and "\r\n"
constexpr int kFrameLen = OSCI_FRAME_LEN;
constexpr int kSampleFirst = OSCI_SAMPLE_FIRST;
constexpr int kSamples = OSCI_SAMPLES;
constexpr int kEndMarkPos = OSCI_END_MARK_POS;
constexpr const char *kEndMark = OSCI_END_MARK;
constexpr int kEndMarkLen = OSCI_END_MARK_LEN;
constexpr int kTailTriggerPos = 813;
constexpr int kTailDivisorPos = 814;
constexpr int kTailRatePos = 815;
constexpr int kTailEndPos = 818;
// Our firmware answers a frame request it drops with this notice instead.
constexpr const char *kCancelNotice = OSCI_CANCEL_NOTICE;

// ---- Voltmeter reply (at least 16 bytes) --------------------------------
//  0..14  not interpreted
//  15     the reading, unsigned 8-bit on the reference count's scale
constexpr int kVoltPos = OSCI_VOLT_POS;
constexpr int kVoltReplyLen = OSCI_VOLT_REPLY_LEN;

// ---- Scale --------------------------------------------------------------
// The reference count stands for 3.3 V; on the 5 V full scale of an 8-bit
// reading that is 168 when the device's reference is exact.
constexpr int kNominalReference = 168;

// ---- Host side ------------------------------------------------------------
// The most bytes that one poll of the search or one reception of the
// acquisition takes: a device that streams without pause must not hold the
// single-threaded program, and what is left waits for the next one. About
// 0.35 s of a 115200-baud line; more than a frame with a buffer's worth of
// extra bytes.
constexpr int kMaxBytesPerDrain = 4096;

}  // namespace proto

#endif
