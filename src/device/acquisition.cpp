// acquisition.cpp - the periodic acquisition step, run once per main-loop
// pass. Three countdowns, counted in passes (about 15 ms each), decide when
// to drain the port, when to show and request a voltmeter reading, and when
// automatic mode asks for the next frame.
#include <climits>
#include <cstring>

#include "acquisition.h"
#include "device_listener.h"
#include "device_state.h"
#include "link.h"
#include "pending_reply.h"
#include "port.h"
#include "protocol.h"
#include "trigger.h"

namespace {

const int kReceptionReload = 10; // drain the port every 11 passes
const int kRearmReload = 50;     // automatic request every 51 passes
// After a frame with the end mark: next drain 2 passes, next request 3.
const int kRearmAfterEndMark = 2;
const int kReceptionAfterEndMark = 1;
// ContadorI advances only while at most 1028: 1029 is the last position
// written, so a flood of bytes without a new request stays in the buffer.
const int kLastAdvance = 1028;
// One reception reads for at most this long: a device that streams without
// pause would otherwise hold a click for as long as its 4096 bytes take. What
// is left waits for the next reception.
const long kReceptionMs = 20;

// A "VOL=" went out and nothing else has restarted the receive index since:
// position 15, once received, is that request's reading.
bool g_voltmeter_asked = false;

// A countdown that has run out keeps falling while its duty is idle; it
// stops at the bottom of the range instead of overflowing after months.
inline void CountDown(int32_t &t)
{
    if (t > INT32_MIN)
        --t;
}

// Takes in every byte waiting in the port, one at a time; the 820th byte
// after a request completes a frame.
void Reception()
{
    const long until = NowMs() + kReceptionMs;
    int taken = 0;
    for (; taken < proto::kMaxBytesPerDrain && (taken == 0 || NowMs() < until) &&
           ReadSerie(hSerial, Binput2, 1) > 0;
         ++taken) {
        if (DropIfSuperseded())
            continue;
        Binput[ContadorI] = Binput2[0];
        if (ContadorI > kLastAdvance)
            continue;
        ++ContadorI;
        if (ContadorI != proto::kFrameLen)
            continue;
        // Samples are widened as signed bytes; the scope uses the low eight
        // bits, so the sample's value is the unsigned byte.
        for (int k = 0; k < proto::kSamples; ++k)
            DatosPan[k] = static_cast<signed char>(Binput[proto::kSampleFirst + k]);
        const Timebase tb = FrameTimebase(Binput);
        CurrentDeviceListener().OnFrame(&Binput[proto::kSampleFirst], proto::kSamples, tb.divisor,
                                        tb.rate_sps);
        if (memcmp(&Binput[proto::kEndMarkPos], proto::kEndMark, proto::kEndMarkLen) == 0) {
            tiempo3 = kRearmAfterEndMark;
            tiempo2 = kReceptionAfterEndMark;
        }
    }
    if (taken > 0)
        LinkBytesReceived();
}

} // namespace

void MiTimer()
{
    CountDown(tiempo1);
    CountDown(tiempo2);
    CountDown(tiempo3);
    // Another mode, or no device, restarts the index for requests of its
    // own (a trigger, the reference test): the last "VOL=" is not answered.
    if (!portok || MODO != 0)
        g_voltmeter_asked = false;

    // The rest of a superseded reply is taken off the line as it comes,
    // so that its end is known; the current reply's bytes stay for the
    // reception.
    if (portok && Discarding() && DiscardSuperseded() > 0)
        LinkBytesReceived();
    if (portok && tiempo2 < 0) {
        tiempo2 = kReceptionReload;
        Reception();
    }
    if (portok && MODO == 0 && tiempo1 < 0) {
        // Shows the reply to the previous request, then asks for the next;
        // without a reply that reached position 15 the readout stays.
        if (g_voltmeter_asked && ContadorI > proto::kVoltPos)
            CurrentDeviceListener().OnReading(Binput[proto::kVoltPos]);
        tiempo1 = xtiempo2;
        SendRequest(proto::kVoltmeter, proto::kVoltReplyLen);
        g_voltmeter_asked = true;
        LinkRequestSent();
    }
    // In normal mode a request waits for its crossing as long as it takes;
    // the next goes out once it is answered.
    if (portok && MODO == 1 && tiempo3 < 0 && !TriggerCaptureWaits()) {
        tiempo3 = kRearmReload;
        TriggerBeforeRequest();
        SendRequest(proto::kTriggerUp, proto::kFrameLen);
        TriggerRequestSent();
        LinkRequestSent();
    }
}
