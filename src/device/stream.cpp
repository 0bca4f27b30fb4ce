// SPDX-License-Identifier: GPL-3.0-or-later
// stream.cpp - the gapless stream's start, passes and stop.
#include "stream.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "channels.h"
#include "device_listener.h"
#include "device.h"
#include "link.h"
#include "log.h"
#include "offers.h"
#include "pending_reply.h"
#include "port.h"
#include "protocol.h"

namespace {

// The answer comes at once, behind the answers still due to requests sent
// before: a frame waits up to its trigger's 250 ms and takes 90 ms at the
// slowest timebase, and goes out at 115200 in 71 ms.
constexpr long kAnswerWaitMs = 1500;
// The longest answer line read; anything longer is no answer of ours.
constexpr size_t kAnswerMax = 64;
// One pass takes at most this much: some 0.9 s of the fastest stream, so
// that a pass that came late still empties the port's buffers.
constexpr int kStepMax = 64 * 1024;

// Hands the decoder's findings to the listener of the moment.
struct ToListener : StreamBlockSink {
    void OnStreamBlock(uint64_t number, const uint8_t *samples) override
    {
        CurrentDeviceListener().OnStreamBlock(number, samples);
    }
    void OnStreamLoss(const StreamLoss &loss) override
    {
        CurrentDeviceListener().OnStreamLoss(loss);
    }
};

// This module's part of the device made current (device.h).
StreamState &S() { return TheDevice().stream; }
ToListener g_sink;

const char *Port()
{
    return TheDevice().MODEMDEVICE != nullptr ? TheDevice().MODEMDEVICE : "?";
}

// "8880 (DIV128), 17900 (DIV64) samples/s": the timebases a line at `baud`
// carries; "none" when it carries none.
std::string Carried(uint32_t baud)
{
    std::string list;
    for (int k = 0; k < 6; ++k)
        if (OSCI_STREAM_CARRIES(proto::kDivisors[k], proto::kSampleRates[k], baud))
            list += (list.empty() ? "" : ", ") + std::to_string(proto::kSampleRates[k]) + " (DIV" +
                    std::to_string(proto::kDivisors[k]) + ")";
    return list.empty() ? std::string("none") : list + " samples/s";
}

// One line of the answer, its "\r\n" cut; false when none came in time.
bool ReadAnswerLine(long deadline, std::string *line)
{
    line->clear();
    unsigned char b;
    while (NowMs() < deadline) {
        const int r = ReadSerie(TheDevice().hSerial, &b, 1);
        if (r == -1)
            return false;
        if (r != 1)
            continue;
        if (b == proto::kLineFeed) {
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
            return true;
        }
        // An answer still due to an earlier request (a frame) may hold any
        // byte; only its last line-long piece is kept.
        if (line->size() >= kAnswerMax)
            line->erase(0, 1);
        line->push_back(static_cast<char>(b));
    }
    return false;
}

// Drains up to kStepMax bytes into the decoder; the count, or -1 when the
// port failed.
int Drain(int max)
{
    int total = 0;
    while (total < max && !S().blocks.ended()) {
        const int n = ReadWaiting(S().buf, sizeof S().buf);
        if (n < 0)
            return total > 0 ? total : -1;
        if (n == 0)
            break;
        // The bytes after the notice belong to no stream: a host that
        // ended it with a line feed alone is owed nothing after it.
        S().blocks.Feed(S().buf, static_cast<size_t>(n), g_sink);
        total += n;
    }
    if (total > 0) {
        S().last_byte_ms = NowMs();
        LinkBytesReceived();
    }
    return total;
}

// The device is in the conversation again: nothing owed, reception afresh.
void BackToConversation()
{
    S().running = false;
    TheDevice().ContadorI = 0;
    ForgetPendingReply();
}

// "STREAM=" and its answer: kStarted with the figures of "STREAM ON".
StreamStart Ask(StreamInfo *info)
{
    if (DeviceEndRequested())
        return StreamStart::kUnanswered;
    PrintSerial(OSCI_CMD_STREAM OSCI_LINE_END);
    // Whatever was due before is answered ahead of it and then no more.
    ForgetPendingReply();
    const long deadline = NowMs() + kAnswerWaitMs;
    std::string line;
    for (;;) {
        if (!ReadAnswerLine(deadline, &line)) {
            LogPrintf("No stream: the device on %s did not answer %s\n", Port(), OSCI_CMD_STREAM);
            return StreamStart::kUnanswered;
        }
        if (line.compare(0, strlen(OSCI_STREAM_REPLY_PREFIX), OSCI_STREAM_REPLY_PREFIX) == 0)
            break;
    }
    int d = 0, c = 0;
    long r = 0, b = 0;
    char tail = 0;
    if (sscanf(line.c_str(), OSCI_STREAM_REFUSED "%d %ld%c", &d, &b, &tail) == 2) {
        LogPrintf("No stream: the device on %s refused DIV%d at %ld baud, which cannot carry it; "
                  "this line carries %s\n",
                  Port(), d, b, Carried(static_cast<uint32_t>(b)).c_str());
        return StreamStart::kRefused;
    }
    if (sscanf(line.c_str(), OSCI_STREAM_ON "%d %ld %d%c", &d, &r, &c, &tail) != 3 || r <= 0 ||
        r > 1000000 || (c != 1 && c != 2)) {
        LogPrintf("No stream: the device on %s answered %s with \"%s\"\n", Port(), OSCI_CMD_STREAM,
                  line.c_str());
        // It may be sending all the same: a line feed ends a stream.
        WriteSerie(TheDevice().hSerial, OSCI_LINE_END, 1);
        return StreamStart::kUnanswered;
    }
    info->divisor = d;
    info->rate_sps = static_cast<int>(r);
    info->channels = c;
    return StreamStart::kStarted;
}

// Ends a stream whose blocks nobody wants: a line feed, its bytes read and
// dropped up to the notice, or for a second of silence.
void EndUnwanted()
{
    struct : StreamBlockSink {
        void OnStreamBlock(uint64_t, const uint8_t *) override {}
        void OnStreamLoss(const StreamLoss &) override {}
    } drop;
    WriteSerie(TheDevice().hSerial, OSCI_LINE_END, 1);
    S().blocks.Start();
    long last = NowMs();
    while (!S().blocks.ended() && !PortLost() && NowMs() - last < kStreamSilenceMs) {
        WaitForInput(10);
        const int n = ReadWaiting(S().buf, sizeof S().buf);
        if (n < 0)
            break;
        if (n > 0) {
            S().blocks.Feed(S().buf, static_cast<size_t>(n), drop);
            last = NowMs();
        }
    }
    LinkBytesReceived();
}

} // namespace

StreamStart StartStream()
{
    if (!TheDevice().portok || TheDevice().hSerial == nullptr) {
        LogPrintf("No stream: no device\n");
        return StreamStart::kUnanswered;
    }
    const DeviceOffers &o = DeviceOffered();
    if (!o.v2 || !o.stream) {
        LogPrintf("No stream: the device on %s offers none (its identification has no \"%s\")\n",
                  Port(), OSCI_IDENT_STREAM);
        return StreamStart::kRefused;
    }
    const Timebase tb = TimebaseInForce();
    const int index = TimebaseIndexOf(tb.divisor);
    const int rate = index >= 0 ? proto::kSampleRates[index] : tb.rate_sps;
    const uint32_t baud = SerialRate();
    if (!OSCI_STREAM_CARRIES(tb.divisor, rate, baud)) {
        LogPrintf("No stream at %d samples/s (DIV%d): the line at %lu baud carries %s\n", rate,
                  tb.divisor, static_cast<unsigned long>(baud), Carried(baud).c_str());
        return StreamStart::kRefused;
    }
    // A device that started again unseen (no reset on open) may hold
    // another channel mode than the host thinks: its stream is ended, the
    // mode chosen sent, and the stream asked for once more.
    const int wanted = ChannelsOffered() ? ChannelsChosen() : 1;
    StreamInfo info;
    StreamStart result = Ask(&info);
    if (result == StreamStart::kStarted && info.channels != wanted) {
        EndUnwanted();
        ChannelsSeen(info.channels);
        WriteChannels(wanted);
        result = Ask(&info);
        if (result == StreamStart::kStarted && info.channels != wanted) {
            LogPrintf("No stream: the device on %s streams %d channel%s, not the %d asked for\n",
                      Port(), info.channels, info.channels == 1 ? "" : "s", wanted);
            EndUnwanted();
            result = StreamStart::kUnanswered;
        }
    }
    if (result != StreamStart::kStarted)
        return result;
    const int d = info.divisor, c = info.channels;
    const long r = info.rate_sps;
    S().info = info;
    S().blocks.Start();
    S().running = true;
    S().last_byte_ms = NowMs();
    LinkBytesReceived();
    LogPrintf("Stream on %s: DIV%d, %ld samples/s, %d channel%s\n", Port(), d, r, c,
              c == 1 ? "" : "s");
    return StreamStart::kStarted;
}

bool StreamRunning()
{
    return S().running;
}

StreamInfo CurrentStream()
{
    return S().info;
}

int StreamStep()
{
    if (!S().running)
        return 0;
    // The device lost in this pass's LinkStep: its port is closed, and the
    // link has said so. A read that failed now is the link's to judge at
    // its next step (a port gone), or silence (any other failure).
    if (!TheDevice().portok || TheDevice().hSerial == nullptr) {
        S().blocks.Finish(g_sink);
        BackToConversation();
        return -1;
    }
    int n = Drain(kStepMax);
    if (n < 0)
        n = 0;
    if (S().blocks.ended()) {
        LogPrintf("The stream on %s ended without being asked to\n", Port());
        BackToConversation();
        return -1;
    }
    if (n == 0 && !PortLost() && NowMs() - S().last_byte_ms >= kStreamSilenceMs) {
        LogPrintf("The stream on %s stalled: no byte for %ld ms\n", Port(), kStreamSilenceMs);
        S().blocks.Finish(g_sink);
        BackToConversation();
        return -1;
    }
    return n;
}

bool StopStream()
{
    if (!S().running)
        return false;
    // Written directly: a program ending on a signal sends no requests, but
    // this line stops the sampling.
    WriteSerie(TheDevice().hSerial, OSCI_LINE_END, 1);
    S().last_byte_ms = NowMs();
    while (!S().blocks.ended() && !PortLost() && NowMs() - S().last_byte_ms < kStreamSilenceMs) {
        WaitForInput(10);
        if (Drain(kStepMax) < 0)
            break;
    }
    const bool ended = S().blocks.ended();
    if (!ended) {
        S().blocks.Finish(g_sink);
        if (!PortLost())
            LogPrintf("The stream on %s did not end: no \"STREAM END\" within %ld ms\n", Port(),
                      kStreamSilenceMs);
    }
    BackToConversation();
    return ended;
}

const StreamBlockCounts &StreamCounts()
{
    return S().blocks.counts();
}

void ForgetStream()
{
    S().running = false;
    S().info = StreamInfo();
    S().blocks.Start();
}
