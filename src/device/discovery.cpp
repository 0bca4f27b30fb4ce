// SPDX-License-Identifier: GPL-3.0-or-later
// discovery.cpp - finding the device on the candidate ports and measuring
// its 3.3 V reference, both once at start-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device_listener.h"
#include "device.h"
#include "discovery.h"
#include "log.h"
#include "offers.h"
#include "pending_reply.h"
#include "port.h"
#include "protocol.h"


namespace {

const int kCandidates = 12;

// Waits of the identification conversation, in ms: the device takes
// commands 1500 ms after its port is opened and answers within 2100 ms.
const int kSettleMs = 1500;
const int kAfterIdentMs = 100;
const int kIdentPolls = 20;
const int kIdentPollMs = 100;
// The listening after the command ends this long after the first poll's
// wait began (the twenty polls and the last read), however much the port
// sends: a port that streams must not cost more than a silent one.
const int kListenMs = kIdentPolls * kIdentPollMs + kIdentPollMs;
// What a poll reads after the end of the listening: more than an "OK" line
// with a few stray bytes before it, and some 6 ms of a stream at line rate.
const int kLateReadBytes = 64;

// Reference test: 2000 ms of settling, then up to 15 polls of 200 ms.
const int kRefSettleMs = 2000;
const int kRefPolls = 15;
const int kRefPollMs = 200;

// Bytes that a device which resets when its port opens may send ahead of
// its first line (0x00, 0xFF, a CR): anything but printable ASCII. A blank
// is printable, so " OK" is still not the answer.
bool IsStrayByte(unsigned char c)
{
    return c < 0x20 || c > 0x7E;
}

// The last position of Binput: an overlong line keeps overwriting it until
// its line feed arrives, so nothing is written past the buffer.
const int kLastLinePos = static_cast<int>(sizeof TheDevice().Binput) - 1;

// The ten-bit sum at 14..15 of a whole reply, checked by its CRC at 16..17;
// 0 when there is none to trust.
double FineReferenceOfReply(const unsigned char *reply, int len)
{
    if (!DeviceOffered().ref10 || len < OSCI_REF_FINE_END)
        return 0;
    const uint16_t crc = osci_crc16(reply + proto::kRefFirst, OSCI_REF_FINE_CRC_POS - proto::kRefFirst);
    const int got = reply[OSCI_REF_FINE_CRC_POS] | reply[OSCI_REF_FINE_CRC_POS + 1] << 8;
    if (got != crc) {
        LogPrintf("Reference reply's ten-bit readings fail their CRC: scaling by the count\n");
        return 0;
    }
    const int sum = reply[OSCI_REF_FINE_POS] | reply[OSCI_REF_FINE_POS + 1] << 8;
    if (sum <= 0 || sum > OSCI_REF_FINE_READINGS * 1023)
        return 0;
    // Each reading is the floor of the pin's level in ten-bit steps, four
    // to a count of a sample: the level lies half a step above on the mean.
    return (static_cast<double>(sum) / OSCI_REF_FINE_READINGS + 0.5) / 4;
}

// Storage for names taken from OSCI_PORTS; myport points into it.
std::string g_names[kCandidates];

// Names given with --port, in order; they replace OSCI_PORTS.
std::vector<std::string> g_command_line_ports;

// Whether myport holds names the user gave (--port, OSCI_PORTS), of which a
// missing one is a mistake worth a line, not the platform's list, most of
// whose names no machine has.
bool g_names_from_user = false;

// How each candidate's opening went in the last search.
SerialBackend::OpenError g_refusals[kCandidates];

// The port that answered last time, tried before the list; --port leaves it out.
std::string g_remembered_port;
// Whether myport[0] is the remembered port and the user's list lacks it: a
// board unplugged since is no mistake of the user's, and its absence is
// not worth a line.
bool g_remembered_unlisted = false;

// Fills myport from --port, OSCI_PORTS or the built-in names.
void LoadListedPorts();

// The remembered port ahead of the names already in myport, once, within
// the candidates' limit: the list's last name gives way to it when full.
void PutRememberedFirst()
{
    g_remembered_unlisted = false;
    if (g_remembered_port.empty() || !g_command_line_ports.empty())
        return;
    const char *listed[kCandidates] = {};
    g_remembered_unlisted = true;
    for (int i = 0; i < kCandidates; ++i) {
        listed[i] = TheDevice().myport[i];
        if (listed[i] != nullptr && g_remembered_port == listed[i])
            g_remembered_unlisted = false;
    }
    int n = 0;
    TheDevice().myport[n++] = g_remembered_port.c_str();
    for (int i = 0; i < kCandidates && n < kCandidates; ++i)
        if (listed[i] != nullptr && g_remembered_port != listed[i])
            TheDevice().myport[n++] = listed[i];
    for (int i = n; i < kCandidates; ++i)
        TheDevice().myport[i] = nullptr;
}

} // namespace

void SetCommandLinePorts(const std::vector<std::string> &ports)
{
    g_command_line_ports = ports;
}

void SetRememberedPort(const std::string &port)
{
    g_remembered_port = port;
}

void LoadCandidatePorts()
{
    LoadListedPorts();
    PutRememberedFirst();
}

namespace {

void LoadListedPorts()
{
    for (int i = 0; i < 16; ++i)
        TheDevice().myport[i] = nullptr;
    g_names_from_user = true;
    if (!g_command_line_ports.empty()) {
        int listed = static_cast<int>(g_command_line_ports.size());
        if (listed > kCandidates)
            LogPrintf("--port names %d ports: only the first %d are tried\n", listed, kCandidates);
        for (int i = 0; i < listed && i < kCandidates; ++i) {
            g_names[i] = g_command_line_ports[i];
            TheDevice().myport[i] = g_names[i].c_str();
        }
        return;
    }
    const char *env = getenv("OSCI_PORTS");
    if (env == nullptr) {
        g_names_from_user = false;
        const char *names[kCandidates] = {};
        int n = CurrentSerialBackend().DefaultNames(names, kCandidates);
        for (int i = 0; i < n && i < kCandidates; ++i)
            TheDevice().myport[i] = names[i];
        return;
    }
    // A colon-separated list of device paths replaces the built-in names.
    int n = 0, listed = 0;
    std::string list(env);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(start, end - start);
        if (!item.empty()) {
            ++listed;
            if (n < kCandidates)
                g_names[n++] = item;
        }
        start = end + 1;
    }
    if (listed > kCandidates)
        LogPrintf("OSCI_PORTS names %d ports: only the first %d are tried\n", listed, kCandidates);
    for (int i = 0; i < n; ++i)
        TheDevice().myport[i] = g_names[i].c_str();
}

} // namespace

SerialBackend::OpenError SearchRefusal(int i)
{
    return i >= 0 && i < kCandidates ? g_refusals[i] : SerialBackend::kOpenOk;
}

bool ProbePort(const char *word)
{
    // What an earlier device offered is not this port's.
    SetDeviceOffers(DeviceOffers());
    if (IniRs232() != 0)
        return false;
    LogPrintf("->busqueda>%s   %s\n", TheDevice().MODEMDEVICE, word);
    DelayMs(kSettleMs);
    PrintSerial(proto::kPreamble);
    char command[15];
    snprintf(command, sizeof command, "%s\n", word);
    PrintSerial(command);
    DelayMs(kAfterIdentMs);
    TheDevice().ContadorI = 0;
    const long listen_end = NowMs() + kListenMs;
    for (int poll = 0; poll < kIdentPolls && !DeviceStopRequested(); ++poll) {
        DelayMs(kIdentPollMs);
        // A stream is read no further than the end of the listening; past
        // it a poll still reads a short line's worth, so that a reply
        // already waiting when a stalled host comes late is not lost.
        for (int taken = 0; taken < proto::kMaxBytesPerDrain &&
                            (taken < kLateReadBytes || NowMs() < listen_end) &&
                            ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1) > 0;
             ++taken) {
            TheDevice().Binput[TheDevice().ContadorI] = TheDevice().Binput2[0];
            if (TheDevice().Binput2[0] != proto::kLineFeed) {
                if (TheDevice().ContadorI < kLastLinePos)
                    ++TheDevice().ContadorI;
                continue;
            }
            // A whole line: end it, hand it to VARI (cut to 99
            // characters) and look at its first two bytes.
            TheDevice().Binput[TheDevice().ContadorI] = '\0';
            const int end = TheDevice().ContadorI;
            int start = 0;
            while (start < TheDevice().ContadorI && IsStrayByte(TheDevice().Binput[start]))
                ++start;
            TheDevice().ContadorI = 0;
            strncpy(TheDevice().VARI, reinterpret_cast<const char *>(TheDevice().Binput + start), sizeof TheDevice().VARI - 1);
            TheDevice().VARI[sizeof TheDevice().VARI - 1] = '\0';
            if (strncmp(TheDevice().VARI, proto::kIdentOk, proto::kIdentOkLen) == 0) {
                // The words after "OK" come from the whole line, not from
                // VARI's 99 characters.
                SetDeviceOffers(ParseOffers(std::string(
                    reinterpret_cast<const char *>(TheDevice().Binput + start), static_cast<size_t>(end - start))));
                CloseRs232();
                return true;
            }
        }
        if (NowMs() >= listen_end)
            break;
    }
    CloseRs232();
    return false;
}

int SearchPort(const char *word)
{
    LogPrintf("Search serial\n");
    CurrentDeviceListener().OnStatus("Search serial");
    for (int i = 0; i < kCandidates; ++i)
        g_refusals[i] = SerialBackend::kOpenOk;
    for (int i = 0; i < kCandidates && !DeviceStopRequested(); ++i) {
        if (TheDevice().myport[i] == nullptr)
            continue; // a short OSCI_PORTS list leaves free entries
        TheDevice().MODEMDEVICE = TheDevice().myport[i];
        LogPrintf("Test Port %s\n", TheDevice().MODEMDEVICE);
        CurrentDeviceListener().OnDeviceEvent(DeviceListener::kProbing, TheDevice().MODEMDEVICE);
        const bool found = ProbePort(word);
        g_refusals[i] = LastOpenRefusal();
        if (found) {
            LogPrintf("%s found at %s\n", word, TheDevice().MODEMDEVICE);
            return i;
        }
        if (g_names_from_user && g_refusals[i] == SerialBackend::kNoSuchPort &&
            !(i == 0 && g_remembered_unlisted))
            LogMessage(LogLevel::Error, "No such port %s\n", TheDevice().MODEMDEVICE);
    }
    if (DeviceStopRequested()) {
        LogPrintf("Search stopped: the program is ending\n");
        return -1;
    }
    LogPrintf("OSCI no found \n");
    return -1;
}

double FineReference()
{
    return TheDevice().fine_reference;
}

void ForgetFineReference()
{
    TheDevice().fine_reference = 0;
}

int test3v3()
{
    TheDevice().fine_reference = 0;
    TheDevice().ContadorI = 0;
    ForgetPendingReply();
    LogPrintf("Test 3V3");
    DelayMs(kRefSettleMs);
    // Asked to end while settling: no command goes out, so there is no
    // reply to wait for or to report on. The line begun above is ended.
    if (DeviceStopRequested()) {
        LogPrintf("\n");
        return proto::kNominalReference;
    }
    PrintSerial(proto::kReference);
    ReplyStarted(proto::kRefReplyLen);
    for (int poll = 0; poll < kRefPolls && TheDevice().ContadorI < proto::kRefReplyLen && !DeviceStopRequested();
         ++poll) {
        DelayMs(kRefPollMs);
        // Stop at 30 bytes: the rest stays in the port for the acquisition.
        while (TheDevice().ContadorI < proto::kRefReplyLen && ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1) > 0)
            TheDevice().Binput[TheDevice().ContadorI++] = TheDevice().Binput2[0];
    }
    // Positions 10 to 13 not all received (a short or late reply): the
    // buffer holds older bytes there, which must not pass for readings.
    // What has not come by the last poll is not waited for: the first frame
    // request owes nothing to it.
    WriteOffReply();
    if (TheDevice().ContadorI < proto::kRefFirst + proto::kRefCount) {
        LogPrintf("Reference reply ended after %d bytes, before its readings at positions "
                  "%d to %d: scaling by the nominal count %d\n",
                  static_cast<int>(TheDevice().ContadorI), proto::kRefFirst,
                  proto::kRefFirst + proto::kRefCount - 1, proto::kNominalReference);
        LogPrintf("Test 3v3=%d\n", proto::kNominalReference);
        return proto::kNominalReference;
    }
    int sum = 0;
    for (int k = 0; k < proto::kRefCount; ++k)
        sum += TheDevice().Binput[proto::kRefFirst + k];
    int count = sum / proto::kRefCount;
    LogPrintf("Test 3v3=%d\n", count);
    TheDevice().fine_reference = FineReferenceOfReply(TheDevice().Binput, TheDevice().ContadorI);
    if (TheDevice().fine_reference > 0)
        LogPrintf("Reference %.3f counts from %d ten-bit readings\n", TheDevice().fine_reference,
                  OSCI_REF_FINE_READINGS);
    return count;
}
