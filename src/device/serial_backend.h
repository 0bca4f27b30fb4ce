// SPDX-License-Identifier: GPL-3.0-or-later
// serial_backend.h - what the port layer (port.h) asks of a platform, and
// the settings it hands over: the port's parameters and timeouts. Callers
// use port.h; a platform implements SerialBackend (port_posix.cpp), a test
// installs a fake of its own with SetSerialBackend().
#ifndef OSCI_SERIAL_BACKEND_H
#define OSCI_SERIAL_BACKEND_H

#include <cstdint>
#include <string>

// Port parameters and timeouts keep the field names the protocol's timing is
// described with; the back end translates them to the platform's own form.
struct PortParams {
    uint32_t BaudRate;
    uint8_t ByteSize;
    uint8_t Parity;   // 0: none
    uint8_t StopBits; // 0: one stop bit
};
struct PortTimeouts {
    uint32_t ReadIntervalTimeout;
    uint32_t ReadTotalTimeoutMultiplier;
    uint32_t ReadTotalTimeoutConstant;
    uint32_t WriteTotalTimeoutMultiplier;
    uint32_t WriteTotalTimeoutConstant;
};
// What a platform must give the port layer. Handles are opaque; null means
// "no port". Each call returns success or failure; the port layer prints
// the diagnostics.
class SerialBackend {
public:
    // kBusy: another program holds the port; kOwnTerminal: the port is the
    // terminal this program runs in, left alone.
    enum OpenError { kOpenOk, kNoSuchPort, kBusy, kPermissionDenied, kOtherError, kOwnTerminal };
    virtual ~SerialBackend() {}
    // Opens `name` exclusively for reading and writing; null on failure.
    // Close() puts back the settings the port had before this open.
    virtual void *Open(const char *name, OpenError *why) = 0;
    // After an open refused with kPermissionDenied: the group whose members
    // may open `name`; empty when no group may (the file gives its group no
    // read and write rights) or the platform cannot tell.
    virtual std::string PermissionGroup(const char *name)
    {
        (void)name;
        return std::string();
    }
    // Reads the port's current settings into `params`.
    virtual bool GetParams(void *h, PortParams *params) = 0;
    // Applies `params` (speed, 8N1, raw: every byte value passes unchanged).
    virtual bool SetParams(void *h, const PortParams &params) = 0;
    virtual bool SetTimeouts(void *h, const PortTimeouts &t) = 0;
    // Changes the rate of the open port h, after the bytes already written
    // have left at the old one; the other settings stay. False when the
    // port refuses the rate or cannot come within 2 % of it.
    virtual bool SetRate(void *h, uint32_t baud)
    {
        (void)h;
        (void)baud;
        return false;
    }
    // Writes up to n bytes within the write timeout; *written gets the count.
    virtual bool Write(void *h, const char *buf, int n, unsigned long *written) = 0;
    // Reads up to n bytes within the read timeouts; *got gets the count
    // (0 when the timeout ran out). False when the port failed or went away.
    virtual bool Read(void *h, char *buf, int n, unsigned long *got) = 0;
    // Reads up to n bytes that have arrived, without waiting for more; the
    // default reads within the timeouts, as Read() does.
    virtual bool ReadWaiting(void *h, char *buf, int n, unsigned long *got)
    {
        return Read(h, buf, n, got);
    }
    virtual void Close(void *h) = 0;
    // Whether the last failed Read or Write on h failed because the device
    // went away (a hang-up, the device removed), as opposed to any other
    // error. A read that merely times out is no failure at all.
    virtual bool Gone(void *h) { (void)h; return false; }
    // Waits up to timeout_ms for a byte to read on h; true when one is
    // ready or the port has failed. The default only waits.
    virtual bool WaitInput(void *h, int timeout_ms)
    {
        (void)h;
        if (timeout_ms > 0)
            Delay(timeout_ms);
        return false;
    }
    // Throws away every received byte not yet read, in the driver and in
    // any buffer of the back end's own.
    virtual void Discard(void *h) { (void)h; }
    // Whether `name` names an existing device file (symbolic links followed).
    virtual bool Exists(const char *name) { (void)name; return true; }
    virtual void Delay(int ms) = 0;
    // Milliseconds on a monotonic clock: the clock that Delay() advances, so
    // that time limits above the port layer hold on a fake clock too.
    virtual long NowMs() = 0;
    // This platform's candidate port names, at most 12, in probing order.
    virtual int DefaultNames(const char **names, int max) = 0;
};

#endif
