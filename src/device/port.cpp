// SPDX-License-Identifier: GPL-3.0-or-later
// port.cpp - the serial port layer: the six operations and their
// diagnostics, over whichever SerialBackend is installed. Nothing in here
// knows the platform; port_posix.cpp (or another back end) does the work.
#include "port.h"

#include <string>

#include "log.h"

int32_t MiBAUDIOS = 9600;
void *hSerial = nullptr;
PortParams dcbSerialParams;
PortTimeouts time_out;
const char *MODEMDEVICE = nullptr;

namespace {

SerialBackend *g_backend = nullptr;
bool (*g_stop_check)() = nullptr;
bool (*g_end_check)() = nullptr;
// The open port's device went away; see PortLost().
bool g_lost = false;

// Timeouts in ms: a one-byte read gives up after 1 * 1 + 2 = 3 ms, which is
// what lets the acquisition drain an idle port inside its 15 ms loop; a
// write of n bytes gives up after 2 * n + 50 ms.
const PortTimeouts kTimeouts = {10, 1, 2, 2, 50};

// DelayMs waits in slices of this length and stops early once the program
// has been asked to end, so that the seconds of the device search never
// hold a closed window or a SIGTERM.
const int kDelaySliceMs = 50;

void DropPort(SerialBackend &b)
{
    b.Close(hSerial);
    hSerial = nullptr;
    g_lost = false;
}

// After a failed call on `port`: true when the failure was the device going
// away, which is then remembered for PortLost().
bool FailedForGood(SerialBackend &b, void *port)
{
    if (port == nullptr || !b.Gone(port))
        return false;
    if (port == hSerial)
        g_lost = true;
    return true;
}

} // namespace

void SetSerialBackend(SerialBackend *backend)
{
    SerialBackend *old = &CurrentSerialBackend();
    SerialBackend *next = backend != nullptr ? backend : &PosixSerialBackend();
    // A handle belongs to the back end that opened it; handing it to another
    // one would make that one misread a foreign object.
    if (old != next && hSerial != nullptr)
        DropPort(*old);
    g_backend = backend;
}

SerialBackend &CurrentSerialBackend()
{
    return g_backend != nullptr ? *g_backend : PosixSerialBackend();
}

void SetDeviceStopCheck(bool (*stop)())
{
    g_stop_check = stop;
}

bool DeviceStopRequested()
{
    return g_stop_check != nullptr && g_stop_check();
}

void SetDeviceEndCheck(bool (*ended)())
{
    g_end_check = ended;
}

bool DeviceEndRequested()
{
    return g_end_check != nullptr && g_end_check();
}

void DelayMs(int ms)
{
    SerialBackend &b = CurrentSerialBackend();
    while (ms > 0 && !DeviceStopRequested()) {
        int slice = ms < kDelaySliceMs ? ms : kDelaySliceMs;
        b.Delay(slice);
        ms -= slice;
    }
}

long NowMs()
{
    return CurrentSerialBackend().NowMs();
}

int IniRs232()
{
    SerialBackend &b = CurrentSerialBackend();
    SerialBackend::OpenError why = SerialBackend::kOtherError;
    g_lost = false;
    hSerial = MODEMDEVICE != nullptr ? b.Open(MODEMDEVICE, &why) : nullptr;
    if (hSerial == nullptr) {
        // Missing ports are the normal lot of a search over many names and
        // stay silent; the others say why the port is not tried.
        switch (why) {
        case SerialBackend::kBusy:
            LogMessage(LogLevel::Error, "Port %s is in use by another program\n", MODEMDEVICE);
            break;
        case SerialBackend::kOwnTerminal:
            LogPrintf("Port %s is the terminal osci runs in: skipped\n", MODEMDEVICE);
            break;
        case SerialBackend::kPermissionDenied: {
            // A file that no group may open is not a port for a user to
            // join; only a group's device gets the advice.
            std::string group = b.PermissionGroup(MODEMDEVICE);
            if (!group.empty())
                LogMessage(LogLevel::Error,
                           "Permission denied on %s: add your user to the group %s and log in "
                           "again\n",
                           MODEMDEVICE, group.c_str());
            break;
        }
        default:
            break;
        }
        return -1;
    }
    if (!b.GetParams(hSerial, &dcbSerialParams)) {
        LogPrintf("Error get Status!! %s\n", MODEMDEVICE);
        DropPort(b);
        return -1;
    }
    // Only these four fields change; flow control and the rest stay as the
    // port reported them.
    dcbSerialParams.BaudRate = static_cast<uint32_t>(MiBAUDIOS);
    dcbSerialParams.ByteSize = 8;
    dcbSerialParams.Parity = 0;
    dcbSerialParams.StopBits = 0;
    if (!b.SetParams(hSerial, dcbSerialParams)) {
        DropPort(b);
        LogPrintf("Error get Status2!!\n");
        return -1;
    }
    time_out = kTimeouts;
    if (!b.SetTimeouts(hSerial, time_out))
        LogPrintf("Error SetCommTimeouts \n");
    LogPrintf("YES-- %s \n", MODEMDEVICE);
    return 0;
}

int CloseRs232()
{
    if (hSerial != nullptr)
        DropPort(CurrentSerialBackend());
    return 0;
}

uint32_t SerialRate()
{
    return hSerial != nullptr ? dcbSerialParams.BaudRate : 0;
}

bool SetSerialRate(uint32_t baud)
{
    if (hSerial == nullptr || g_lost)
        return false;
    if (!CurrentSerialBackend().SetRate(hSerial, baud))
        return false;
    dcbSerialParams.BaudRate = baud;
    return true;
}

int WriteSerie(void *port, const char *buf, int n)
{
    unsigned long written = 0;
    SerialBackend &b = CurrentSerialBackend();
    // A device that has gone fails every call; its loss is reported once,
    // by whoever handles it, not by each call.
    if (port != nullptr && port == hSerial && g_lost)
        return 1;
    bool ok = port != nullptr && b.Write(port, buf, n, &written);
    // A write cut short by its timeout is not a failure and is not repeated.
    if (!ok && !FailedForGood(b, port))
        LogPrintf("Error mandado Bytes %lu   \n", written);
    return 1;
}

int ReadSerie(void *port, char *buf, int n)
{
    unsigned long got = 0;
    SerialBackend &b = CurrentSerialBackend();
    if (port != nullptr && port == hSerial && g_lost)
        return -1;
    bool ok = port != nullptr && b.Read(port, buf, n, &got);
    if (!ok) {
        if (!FailedForGood(b, port))
            LogPrintf("Error leyendo Bytes %lu \n", got);
        return -1;
    }
    // 1 is a success flag, not a count: callers read one byte at a time.
    return got == 0 ? -2 : 1;
}

int ReadWaiting(unsigned char *buf, int max)
{
    unsigned long got = 0;
    SerialBackend &b = CurrentSerialBackend();
    if (hSerial == nullptr || g_lost)
        return -1;
    if (!b.ReadWaiting(hSerial, reinterpret_cast<char *>(buf), max, &got)) {
        if (!FailedForGood(b, hSerial))
            LogPrintf("Error leyendo Bytes %lu \n", got);
        return -1;
    }
    return static_cast<int>(got);
}

void PrintSerial(const char *text)
{
    // A program asked to end (a signal) sends nothing more: a command now
    // would start a reply that nobody waits for.
    if (DeviceEndRequested())
        return;
    int n = 0;
    while (text[n] != '\0')
        ++n;
    WriteSerie(hSerial, text, n);
}

bool WaitForInput(int timeout_ms)
{
    SerialBackend &b = CurrentSerialBackend();
    if (hSerial == nullptr || g_lost) {
        if (timeout_ms > 0)
            b.Delay(timeout_ms);
        return false;
    }
    return b.WaitInput(hSerial, timeout_ms);
}

void PurgeSerial()
{
    if (hSerial != nullptr && !g_lost)
        CurrentSerialBackend().Discard(hSerial);
}

bool PortLost()
{
    return hSerial != nullptr && g_lost;
}

bool PortExists(const char *name)
{
    return name != nullptr && name[0] != '\0' && CurrentSerialBackend().Exists(name);
}
