// SPDX-License-Identifier: GPL-3.0-or-later
// port.cpp - the serial port layer: the six operations and their
// diagnostics, over whichever SerialBackend is installed. Nothing in here
// knows the platform; port_posix.cpp (or another back end) does the work.
#include "port.h"
#include "device.h"

#include <string>

#include "log.h"


namespace {

SerialBackend *g_backend = nullptr;
bool (*g_stop_check)() = nullptr;
bool (*g_end_check)() = nullptr;
// The open port's device went away; see PortLost().
bool g_lost = false;
// Why the last IniRs232() could not open its port, and the refusal that the
// next one keeps to itself (SilenceRefusal()).
SerialBackend::OpenError g_last_refusal = SerialBackend::kOpenOk;
SerialBackend::OpenError g_silenced = SerialBackend::kOpenOk;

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
    b.Close(TheDevice().hSerial);
    TheDevice().hSerial = nullptr;
    g_lost = false;
}

// After a failed call on `port`: true when the failure was the device going
// away, which is then remembered for PortLost().
bool FailedForGood(SerialBackend &b, void *port)
{
    if (port == nullptr || !b.Gone(port))
        return false;
    if (port == TheDevice().hSerial)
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
    if (old != next && TheDevice().hSerial != nullptr)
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
    const SerialBackend::OpenError silenced = g_silenced;
    g_silenced = SerialBackend::kOpenOk;
    g_lost = false;
    TheDevice().hSerial = TheDevice().MODEMDEVICE != nullptr ? b.Open(TheDevice().MODEMDEVICE, &why) : nullptr;
    if (TheDevice().hSerial == nullptr) {
        g_last_refusal = why;
        // A retry that meets the refusal it met before says nothing again.
        if (why == silenced)
            return -1;
        // Missing ports are the normal lot of a search over many names and
        // stay silent here (the search says so of a name the user gave);
        // the others say why the port is not tried.
        switch (why) {
        case SerialBackend::kBusy:
            LogMessage(LogLevel::Warning, "Port %s is in use by another program\n", TheDevice().MODEMDEVICE);
            break;
        case SerialBackend::kOwnTerminal:
            LogPrintf("Port %s is the terminal osci runs in: skipped\n", TheDevice().MODEMDEVICE);
            break;
        case SerialBackend::kPermissionDenied: {
            // A file that no group may open is not a port for a user to
            // join; only a group's device gets the advice.
            std::string group = b.PermissionGroup(TheDevice().MODEMDEVICE);
            if (!group.empty())
                LogMessage(LogLevel::Error,
                           "Permission denied on %s: add your user to the group %s and log in "
                           "again\n",
                           TheDevice().MODEMDEVICE, group.c_str());
            else
                LogMessage(LogLevel::Error, "Permission denied on %s\n", TheDevice().MODEMDEVICE);
            break;
        }
        default:
            break;
        }
        return -1;
    }
    g_last_refusal = SerialBackend::kOpenOk;
    if (!b.GetParams(TheDevice().hSerial, &TheDevice().dcbSerialParams)) {
        LogPrintf("Error get Status!! %s\n", TheDevice().MODEMDEVICE);
        DropPort(b);
        return -1;
    }
    // Only these four fields change; flow control and the rest stay as the
    // port reported them.
    TheDevice().dcbSerialParams.BaudRate = static_cast<uint32_t>(TheDevice().MiBAUDIOS);
    TheDevice().dcbSerialParams.ByteSize = 8;
    TheDevice().dcbSerialParams.Parity = 0;
    TheDevice().dcbSerialParams.StopBits = 0;
    if (!b.SetParams(TheDevice().hSerial, TheDevice().dcbSerialParams)) {
        DropPort(b);
        LogPrintf("Error get Status2!!\n");
        return -1;
    }
    TheDevice().time_out = kTimeouts;
    if (!b.SetTimeouts(TheDevice().hSerial, TheDevice().time_out))
        LogPrintf("Error SetCommTimeouts \n");
    LogPrintf("YES-- %s \n", TheDevice().MODEMDEVICE);
    return 0;
}

SerialBackend::OpenError LastOpenRefusal()
{
    return g_last_refusal;
}

void SilenceRefusal(SerialBackend::OpenError why)
{
    g_silenced = why;
}

int CloseRs232()
{
    if (TheDevice().hSerial != nullptr)
        DropPort(CurrentSerialBackend());
    return 0;
}

uint32_t SerialRate()
{
    return TheDevice().hSerial != nullptr ? TheDevice().dcbSerialParams.BaudRate : 0;
}

bool SetSerialRate(uint32_t baud)
{
    if (TheDevice().hSerial == nullptr || g_lost)
        return false;
    if (!CurrentSerialBackend().SetRate(TheDevice().hSerial, baud))
        return false;
    TheDevice().dcbSerialParams.BaudRate = baud;
    return true;
}

int WriteSerie(void *port, const char *buf, int n)
{
    unsigned long written = 0;
    SerialBackend &b = CurrentSerialBackend();
    // A device that has gone fails every call; its loss is reported once,
    // by whoever handles it, not by each call.
    if (port != nullptr && port == TheDevice().hSerial && g_lost)
        return 1;
    bool ok = port != nullptr && b.Write(port, buf, n, &written);
    // A write cut short by its timeout is not a failure and is not repeated.
    if (!ok && !FailedForGood(b, port))
        LogPrintf("Error mandado Bytes %lu   \n", written);
    return 1;
}

int ReadSerie(void *port, char *buf, int n)
{
    Device &d = TheDevice();
    unsigned long got = 0;
    SerialBackend &b = CurrentSerialBackend();
    if (port != nullptr && port == d.hSerial && g_lost)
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
    if (TheDevice().hSerial == nullptr || g_lost)
        return -1;
    if (!b.ReadWaiting(TheDevice().hSerial, reinterpret_cast<char *>(buf), max, &got)) {
        if (!FailedForGood(b, TheDevice().hSerial))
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
    WriteSerie(TheDevice().hSerial, text, n);
}

bool WaitForInput(int timeout_ms)
{
    Device &d = TheDevice();
    SerialBackend &b = CurrentSerialBackend();
    if (d.hSerial == nullptr || g_lost) {
        if (timeout_ms > 0)
            b.Delay(timeout_ms);
        return false;
    }
    return b.WaitInput(d.hSerial, timeout_ms);
}

void PurgeSerial()
{
    if (TheDevice().hSerial != nullptr && !g_lost)
        CurrentSerialBackend().Discard(TheDevice().hSerial);
}

bool PortLost()
{
    return TheDevice().hSerial != nullptr && g_lost;
}

bool PortExists(const char *name)
{
    return name != nullptr && name[0] != '\0' && CurrentSerialBackend().Exists(name);
}
