// SPDX-License-Identifier: GPL-3.0-or-later
// answers.cpp - finding each answer by its first bytes, and pairing it with
// the request it answers.
#include "answers.h"

#include <cstring>
#include <deque>
#include <vector>

#include "device.h"
#include "frame_check.h"
#include "offers.h"
#include "protocol.h"

namespace {

// Requests of a device that lost some on the line (a command spoilt at
// 115200 is dropped unanswered) would pile up; the oldest beyond these go.
const size_t kMostDue = 8;

const char *const kNotice = proto::kCancelNotice;
const char kReadingHeader[] = OSCI_VOLT_HEADER;
const int kNoticeLen = OSCI_CANCEL_NOTICE_LEN;
const int kReadingHeaderLen = sizeof kReadingHeader - 1;
static_assert(sizeof OSCI_CANCEL_NOTICE - 1 == OSCI_CANCEL_NOTICE_LEN, "the notice's length");

// This module's part of the device made current (device.h).
AnswersState &S() { return TheDevice().answers; }

enum Fit { kNo, kSoFar, kWhole };

// Whether b[0..n) begins a frame, and is one whole.
Fit FitsFrame(const unsigned char *b, int n)
{
    if (b[0] != OSCI_HDR_MAGIC[0])
        return kNo;
    // "FL", the streamed layout, from a device that offered it: blanks at
    // 7..9, its CRC in the tail.
    const bool live = n > 1 && b[1] == OSCI_HDR_MAGIC_LIVE[1] && DeviceOffered().live;
    if (n > 1 && b[1] != OSCI_HDR_MAGIC[1] && !live)
        return kNo;
    for (int i = OSCI_HDR_CRC_POS; live && i < n && i < OSCI_HDR_BLANK_POS; ++i)
        if (b[i] != ' ')
            return kNo;
    if (n > OSCI_HDR_EDGE_POS && b[OSCI_HDR_EDGE_POS] != OSCI_HDR_EDGE_UP &&
        b[OSCI_HDR_EDGE_POS] != OSCI_HDR_EDGE_DOWN)
        return kNo;
    if (n > OSCI_HDR_TRIG_POS + 1 &&
        (b[OSCI_HDR_TRIG_POS] | b[OSCI_HDR_TRIG_POS + 1] << 8) > proto::kTriggerIndexMax)
        return kNo;
    if (n > OSCI_HDR_BLANK_POS && b[OSCI_HDR_BLANK_POS] != ' ')
        return kNo;
    return n == proto::kFrameLen ? kWhole : kSoFar;
}

Fit FitsNotice(const unsigned char *b, int n)
{
    if (memcmp(b, kNotice, static_cast<size_t>(n < kNoticeLen ? n : kNoticeLen)) != 0)
        return kNo;
    return n == kNoticeLen ? kWhole : kSoFar;
}

Fit FitsReading(const unsigned char *b, int n)
{
    const int head = n < kReadingHeaderLen ? n : kReadingHeaderLen;
    if (memcmp(b, kReadingHeader, static_cast<size_t>(head)) != 0)
        return kNo;
    for (int i = kReadingHeaderLen; i < n && i < proto::kVoltPos; ++i)
        if (b[i] != ' ')
            return kNo;
    return n == proto::kVoltReplyLen ? kWhole : kSoFar;
}

// Drops Binput's first byte: the answer looked for begins after it.
void DropFirst()
{
    --TheDevice().ContadorI;
    memmove(TheDevice().Binput, TheDevice().Binput + 1, static_cast<size_t>(TheDevice().ContadorI));
}

// Takes the oldest request of `kind` off the queue into `a`; those of the
// other kind before it lost their answers.
void Pair(Request::Kind kind, Answer *a)
{
    size_t i = 0;
    while (i < S().due.size() && S().due[i].kind != kind)
        ++i;
    if (i == S().due.size())
        return; // a stray answer: to a request given up, or none
    for (size_t k = 0; k < i; ++k)
        if (S().due[k].kind == Request::kFrame)
            ++a->frames_lost_before;
    a->paired = true;
    a->request = S().due[i];
    S().due.erase(S().due.begin(), S().due.begin() + static_cast<long>(i) + 1);
}

Answer Whole(Answer::What what, Request::Kind kind)
{
    Answer a;
    a.what = what;
    Pair(kind, &a);
    return a;
}

// Drops bytes from Binput's start until what is left could begin an answer.
void SeekAnswer()
{
    while (TheDevice().ContadorI > 0 && FitsFrame(TheDevice().Binput, TheDevice().ContadorI) == kNo &&
           FitsNotice(TheDevice().Binput, TheDevice().ContadorI) == kNo && FitsReading(TheDevice().Binput, TheDevice().ContadorI) == kNo)
        DropFirst();
}

} // namespace

void AnswerRequested(const Request &r)
{
    S().due.push_back(r);
    while (S().due.size() > kMostDue)
        S().due.pop_front();
}

int AnswersDue()
{
    return static_cast<int>(S().due.size());
}

int FrameAnswersDue()
{
    int n = 0;
    for (const Request &r : S().due)
        n += r.kind == Request::kFrame;
    return n;
}

bool AnswerBegun()
{
    return !S().whole && TheDevice().ContadorI > 0;
}

bool FrameAnswerWaitsForEver()
{
    for (const Request &r : S().due)
        if (r.kind == Request::kFrame && r.trigger.wait_ms == 0)
            return true;
    return false;
}

int LongestFrameWaitDue()
{
    int longest = 0;
    for (const Request &r : S().due)
        if (r.kind == Request::kFrame && r.trigger.wait_ms > longest)
            longest = r.trigger.wait_ms;
    return longest;
}

namespace {

// One byte more of what the line brought; whole answers go to `out`.
void Feed(unsigned char b, std::vector<Answer> *out)
{
    if (S().whole) {
        S().whole = false;
        TheDevice().ContadorI = 0;
    }
    TheDevice().Binput[TheDevice().ContadorI++] = b;
    SeekAnswer();
    if (TheDevice().ContadorI == 0)
        return;
    if (FitsNotice(TheDevice().Binput, TheDevice().ContadorI) == kWhole) {
        S().whole = true;
        S().fresh = 0;
        out->push_back(Whole(Answer::kCancelled, Request::kFrame));
        return;
    }
    if (FitsReading(TheDevice().Binput, TheDevice().ContadorI) == kWhole) {
        S().whole = true;
        S().fresh = 0;
        Answer a = Whole(Answer::kReading, Request::kReading);
        a.reading = TheDevice().Binput[proto::kVoltPos];
        out->push_back(a);
        return;
    }
    if (FitsFrame(TheDevice().Binput, TheDevice().ContadorI) != kWhole)
        return;
    if (FrameIsWhole(TheDevice().Binput)) {
        S().whole = true;
        S().fresh = 0;
        out->push_back(Whole(Answer::kFrame, Request::kFrame));
        return;
    }
    // Not a good frame: the frame request had its answer, spoilt. A byte
    // lost on the line would put the next answer's start among these
    // bytes, so they are looked through again from the second. Fewer than
    // a frame's length, they cannot hold a frame whole: the answers they
    // give carry their values, and Binput is free for the next.
    out->push_back(Whole(Answer::kSpoilt, Request::kFrame));
    const std::vector<unsigned char> rest(TheDevice().Binput + 1, TheDevice().Binput + proto::kFrameLen);
    TheDevice().ContadorI = 0;
    for (unsigned char c : rest)
        Feed(c, out);
    // Only an answer begun among them is the next request's.
    S().fresh = S().whole ? 0 : TheDevice().ContadorI;
}

} // namespace

void TakeAnswerByte(unsigned char b, long now_ms, std::vector<Answer> *answers)
{
    S().last_byte_ms = now_ms;
    ++S().fresh;
    Feed(b, answers);
}

Answer AnswerPause(long now_ms)
{
    if (S().fresh == 0 || S().whole || now_ms - S().last_byte_ms < kAnswerPauseMs)
        return Answer();
    S().fresh = 0;
    TheDevice().ContadorI = 0;
    Answer a;
    if (S().due.empty())
        return a;
    a.what = Answer::kSpoilt;
    a.paired = true;
    a.request = S().due.front();
    S().due.pop_front();
    return a;
}

void ForgetAnswers()
{
    S() = AnswersState();
    TheDevice().ContadorI = 0;
}
