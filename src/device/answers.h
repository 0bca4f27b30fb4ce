// SPDX-License-Identifier: GPL-3.0-or-later
// answers.h - the answers of a device that tells each one apart: our
// firmware, which offers osci/2 and crc.
//
// Such a device answers every request once, in the order of the requests,
// and each answer begins with bytes of its own (protocol_wire.h):
//   a frame    820 bytes: "FR", 'U' or 'D', its number, its trigger index
//              (0..799; 0..399 in a frame of two channels), its CRC, ' '
//              at 9; the samples at 10..809; 'T', 'N', 't' or 'n' at 813;
//              or, streamed (a device that offered "live", after LIVE=1),
//              "FL", blanks at 7..9 and its CRC at 818..819
//   a notice   "CANCEL\r\n": the frame request was dropped unsent
//   a reading  16 bytes: "VOLTMETER", blanks up to 14, the reading at 15
// So the host never counts what it is owed. It finds each answer by its
// first bytes and pairs it with the oldest request of its kind still due.
// Bytes that are no answer (a frame whose CRC fails, bytes the line
// spoilt) are looked through for the next answer, from the byte after the
// spoilt one's first; an answer begun, or bytes that were none, followed by
// a pause of kAnswerPauseMs, was the front request's, spoilt on the line.
//
// Calls: AnswerRequested() as each request goes out; TakeAnswerByte() for
// each byte received, which assembles the answer in Binput from position 0
// (ContadorI its length so far) and says when one is whole; AnswerPause()
// when a read found nothing; ForgetAnswers() when a port opens or is lost
// or the line has to be found again: nothing is due then.
#ifndef OSCI_ANSWERS_H
#define OSCI_ANSWERS_H

#include <vector>

#include "request_setting.h"

// A pause this long in the middle of an answer is its end: our firmware
// sends each answer without a gap.
const long kAnswerPauseMs = 100;

void AnswerRequested(const Request &r);
int AnswersDue();
int FrameAnswersDue();
// Bytes of the answer now due have come, and it is not whole yet.
bool AnswerBegun();
// Whether a frame request due waits for its crossing for ever (W = 0), and
// the longest wait of one that does not, ms (0: none due).
bool FrameAnswerWaitsForEver();
int LongestFrameWaitDue();

// A byte received at `now_ms`: the answers it makes whole are appended to
// `answers` (most often none; a frame only as the last, whole in Binput
// until the next byte).
void TakeAnswerByte(unsigned char b, long now_ms, std::vector<Answer> *answers);
// A read found nothing at `now_ms`.
Answer AnswerPause(long now_ms);
void ForgetAnswers();

#endif
