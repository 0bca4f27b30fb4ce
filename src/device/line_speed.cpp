// SPDX-License-Identifier: GPL-3.0-or-later
// line_speed.cpp - negotiating the line's rate; see line_speed.h.
//
// The exchange: "BAUD=R\n" at 115200; the device answers "BAUD=R\r\n" there
// and switches once that line has left it; the host switches on reading
// it and sends "\nOSCI=\n" (the line feed ends any bytes the switch left
// half a line), whose "OK" line must come at R within 500 ms. The device
// falls back to 115200 by itself 1000 ms after a switch that no command
// confirmed, and at once on a byte that a host at another rate produces,
// so a host that gives up can check with OSCI= at 115200: a try or two,
// spread over that second, find it there.
#include "line_speed.h"
#include "device.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "log.h"
#include "offers.h"
#include "port.h"
#include "protocol.h"

namespace {

const uint32_t kBaseRate = OSCI_BAUD_BASE;
const long kAnswerMs = 500;     // the BAUD= answer, the OK line at either rate
const int kChecksAtBase = 3;    // OSCI= tries at 115200: 1.5 s, past the device's 1 s
const long kLeaveAnswerMs = 500; // BAUD=115200 may wait behind a frame being taken
const size_t kMaxLine = 128;    // longer lines are no answer of ours
// Rates tried on one negotiation, fastest first: a board or adapter that
// fails the fastest (2000000 across a USB chip that cannot carry it) gets
// the next one down, as fast as it was before that rate was offered; a
// line that fails both stays at 115200 without more seconds of tries.
const size_t kRatesTried = 2;

// This module's part of the device made current (device.h).
LineSpeedState &S() { return TheDevice().line_speed; }
long g_ceiling = 0;

bool Offered()
{
    const DeviceOffers &o = DeviceOffered();
    return o.v2 && !BasicConversation();
}

// Reads until a whole line has come or the clock passes `deadline`. The line
// is given without its "\r\n" and without the stray bytes (not printable
// ASCII) that a rate change leaves ahead of it.
bool ReadLine(long deadline, std::string *line)
{
    std::string got;
    while (NowMs() < deadline && !DeviceStopRequested()) {
        const int r = ReadSerie(TheDevice().hSerial, &S().byte, 1);
        if (r == -1)
            return false;
        if (r != 1)
            continue;
        const unsigned char c = static_cast<unsigned char>(S().byte);
        if (c == proto::kLineFeed) {
            size_t start = 0;
            while (start < got.size() && (static_cast<unsigned char>(got[start]) < 0x20 ||
                                          static_cast<unsigned char>(got[start]) > 0x7E))
                ++start;
            *line = got.substr(start);
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
            return true;
        }
        if (got.size() < kMaxLine)
            got += static_cast<char>(c);
    }
    return false;
}

// Waits up to `ms` for a line that `want` accepts; other lines are passed.
template <class Want> bool AwaitLine(long ms, Want want)
{
    const long deadline = NowMs() + ms;
    std::string line;
    while (ReadLine(deadline, &line))
        if (want(line))
            return true;
    return false;
}

bool AwaitOk()
{
    return AwaitLine(kAnswerMs, [](const std::string &l) {
        return l.compare(0, proto::kIdentOkLen, proto::kIdentOk) == 0;
    });
}

std::string BaudCommand(uint32_t rate)
{
    return std::string(OSCI_CMD_BAUD) + std::to_string(rate);
}

// "\nOSCI=\n" at 115200 until an OK line comes, for up to 1.5 s.
bool CheckAtBase()
{
    SetSerialRate(kBaseRate);
    for (int i = 0; i < kChecksAtBase && !DeviceStopRequested(); ++i) {
        PurgeSerial();
        PrintSerial(proto::kLineEnd);
        PrintSerial((std::string(proto::kIdentWord) + proto::kLineEnd).c_str());
        if (AwaitOk())
            return true;
    }
    return false;
}

} // namespace

void SetLineRateCeiling(long baud) { g_ceiling = baud; }

void CheckPortRates()
{
    S().picks.clear();
    if (!Offered() || TheDevice().hSerial == nullptr)
        return;
    for (long r : DeviceOffered().rates)
        if (r > static_cast<long>(kBaseRate) && (g_ceiling == 0 || r <= g_ceiling)) {
            // The port is fresh: nothing is in flight that a rate change
            // would garble, so trying a rate costs nothing on the line.
            if (SetSerialRate(static_cast<uint32_t>(r)))
                S().picks.push_back(static_cast<uint32_t>(r));
            SetSerialRate(kBaseRate);
        }
    std::sort(S().picks.begin(), S().picks.end(), std::greater<uint32_t>());
    S().picks.erase(std::unique(S().picks.begin(), S().picks.end()), S().picks.end());
}

namespace {

// BAUD=rate, the switch and OSCI= there; on a failure back at 115200
// (false), with *lost when the device answers there neither.
bool TryRate(uint32_t rate, bool *lost)
{
    const std::string cmd = BaudCommand(rate);
    PurgeSerial();
    PrintSerial((cmd + proto::kLineEnd).c_str());
    std::string why;
    if (!AwaitLine(kAnswerMs, [&cmd](const std::string &l) { return l == cmd; })) {
        why = cmd + " not answered";
    } else if (!SetSerialRate(rate)) {
        why = "The port did not take " + std::to_string(rate) + " baud";
    } else {
        PurgeSerial();
        PrintSerial((std::string(proto::kLineEnd) + proto::kIdentWord + proto::kLineEnd).c_str());
        if (AwaitOk())
            return true;
        why = "No answer at " + std::to_string(rate) + " baud";
    }
    LogPrintf("%s: back to %u baud\n", why.c_str(), static_cast<unsigned>(kBaseRate));
    if (!CheckAtBase()) {
        LogPrintf("No answer at %u baud either\n", static_cast<unsigned>(kBaseRate));
        *lost = true;
    }
    return false;
}

// A device that offered "live" gets its frames streamed while they are
// sampled, whatever the rate: the line then overlaps the sampling.
void AskLiveFrames()
{
    if (DeviceOffered().live && !PortLost())
        PrintSerial((std::string(OSCI_CMD_LIVE) + std::to_string(OSCI_LIVE_ON) + proto::kLineEnd).c_str());
}

} // namespace

void NegotiateLineRate()
{
    if (!Offered() || TheDevice().hSerial == nullptr || PortLost() || DeviceStopRequested())
        return;
    bool lost = false;
    for (size_t i = 0; i < S().picks.size() && i < kRatesTried && !lost && !DeviceStopRequested(); ++i)
        if (TryRate(S().picks[i], &lost)) {
            LogPrintf("Line at %u baud\n", static_cast<unsigned>(S().picks[i]));
            AskLiveFrames();
            return;
        }
    LogPrintf("Line at %u baud\n", static_cast<unsigned>(SerialRate()));
    AskLiveFrames();
}

bool LineIsFast()
{
    return TheDevice().hSerial != nullptr && SerialRate() != kBaseRate && Offered();
}

bool RecoverSilentLine()
{
    LogPrintf("Line silent at %u baud: trying %u baud\n", static_cast<unsigned>(SerialRate()),
              static_cast<unsigned>(kBaseRate));
    if (!CheckAtBase())
        return false;
    NegotiateLineRate();
    return true;
}

void LeaveFastRate()
{
    if (!LineIsFast() || PortLost())
        return;
    // Written directly: a program ending on a signal sends no more requests,
    // but this one's answer is waited for, and it leaves the board at the
    // rate a later open expects.
    const std::string cmd = BaudCommand(kBaseRate);
    const std::string answer = cmd + "\r\n";
    PurgeSerial();
    WriteSerie(TheDevice().hSerial, (cmd + proto::kLineEnd).c_str(), static_cast<int>(cmd.size() + 1));
    // A frame may come first, and its bytes may hold anything: the answer is
    // the stream's end once it reads "BAUD=115200\r\n".
    std::string tail;
    const long deadline = NowMs() + kLeaveAnswerMs;
    while (NowMs() < deadline) {
        const int r = ReadSerie(TheDevice().hSerial, &S().byte, 1);
        if (r == -1)
            break;
        if (r != 1)
            continue;
        tail += S().byte;
        if (tail.size() > answer.size())
            tail.erase(0, tail.size() - answer.size());
        if (tail == answer)
            break;
    }
    SetSerialRate(kBaseRate);
}

void ResetLineSpeedState()
{
    S() = LineSpeedState();
}
