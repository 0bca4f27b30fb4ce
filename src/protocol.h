// protocol.h - the bytes that pass between osci (the host) and the device.
//
// The host sends short ASCII commands ended by one line feed; the device
// answers with a text line (identification) or with replies of fixed length
// whose positions count from the first byte received after the request.
// Line: 115200 baud, 8N1; one byte is 10 bit times, so a frame of 820 bytes
// takes about 71 ms.
#ifndef OSCI_PROTOCOL_H
#define OSCI_PROTOCOL_H

namespace proto {

// ---- Commands, host to device ------------------------------------------
constexpr const char *kPreamble = "\n\n";        // two empty lines ahead of OSCI=
constexpr const char *kIdentWord = "OSCI=";      // identification word; sent as "%s\n"
constexpr const char *kReference = "TEST=\n";    // asks for the 3.3 V readings
constexpr const char *kTriggerUp = "GETUP=\n";   // one frame, trigger rising
constexpr const char *kTriggerDown = "GETDOWN=\n"; // one frame, trigger falling
constexpr const char *kVoltmeter = "VOL=\n";     // one voltmeter reading
constexpr const char *kTimebasePrefix = "DIV";   // "DIV<divisor>", then "\n" apart
constexpr const char *kLineEnd = "\n";
constexpr char kLineFeed = '\n';

// Timebase divisors, panel index 0..5.
constexpr int kDivisors[6] = {128, 64, 32, 16, 8, 4};
// Samples per second that each timebase label stands for ("8.880 m/s" is
// 8880 samples/s), same index: the time between two samples of a frame.
constexpr int kSampleRates[6] = {8880, 17900, 35500, 66000, 124000, 212000};
constexpr int kStartDivisor = 16;

// ---- Identification reply ------------------------------------------------
// A text line whose first two bytes are "OK" (exact, case-sensitive);
// whatever follows up to the line feed (a CR, more text) is ignored.
constexpr const char *kIdentOk = "OK";
constexpr int kIdentOkLen = 2;

// ---- Reference reply (at least 30 bytes) --------------------------------
//  0..9   header, not interpreted
// 10..13  four readings of the 3.3 V reference, unsigned 8-bit
// 14..29  not interpreted
constexpr int kRefReplyLen = 30;
constexpr int kRefFirst = 10;
constexpr int kRefCount = 4;

// ---- Sample frame (exactly 820 bytes) -----------------------------------
//   0..9    header, not interpreted
//  10..809  800 samples, unsigned 8-bit, left to right
// 810..812  end mark "FIN" (no terminator)
// 813..819  not interpreted
constexpr int kFrameLen = 820;
constexpr int kSampleFirst = 10;
constexpr int kSamples = 800;
constexpr int kEndMarkPos = 810;
constexpr const char *kEndMark = "FIN";
constexpr int kEndMarkLen = 3;

// ---- Voltmeter reply (at least 16 bytes) --------------------------------
//  0..14  not interpreted
//  15     the reading, unsigned 8-bit on the reference count's scale
constexpr int kVoltPos = 15;
constexpr int kVoltReplyLen = 16;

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
