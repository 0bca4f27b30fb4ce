// SPDX-License-Identifier: GPL-3.0-or-later
// port.h - the serial port layer: the only code that touches the port.
//
// Set the current Device's MODEMDEVICE (and MiBAUDIOS; device.h) and call
// IniRs232() to open and configure
// the port (0 open, -1 failed and nothing open); then PrintSerial() sends a
// text, ReadSerie(hSerial, Binput2, 1) takes one byte (1 got a byte, -2 none
// arrived within the short timeout, -1 the read failed), CloseRs232() closes.
// SetSerialRate() changes the open port's rate (after what was written has
// gone at the old one); SerialRate() is the rate in use.
// DelayMs() is the pause of all protocol timing; it and the device's other
// long waits end early once the stop check that SetDeviceStopCheck() gave
// says so. Failures print their line through the log sink (log.h) and never
// end the program.
//
// The platform work (open, raw 8N1 settings, timed reads and writes) sits
// behind SerialBackend; port_posix.cpp is the Linux one. Tests install a fake
// with SetSerialBackend().
#ifndef OSCI_PORT_H
#define OSCI_PORT_H

#include <cstdint>
#include <string>

#include "serial_backend.h"


// Whether the program has been asked to end: the waits of the search and of
// the reference test stop early when it holds. `stop` is called often (each
// slice of a delay, each poll); null means "never".
void SetDeviceStopCheck(bool (*stop)());
bool DeviceStopRequested();
// Whether an end was asked for from outside (a signal): from then on
// PrintSerial() sends nothing, since a command would start a reply that
// nobody waits for. A window close is not such a request: the clicks queued
// before it are still carried out. Null means "never".
void SetDeviceEndCheck(bool (*ended)());
bool DeviceEndRequested();

void DelayMs(int ms);
long NowMs();   // the back end's monotonic clock, in ms
int IniRs232();
int CloseRs232();
// The open port's rate, 0 when none is open.
uint32_t SerialRate();
// Sets the open port's rate and nothing else; false, with the rate as it
// was, when the port cannot take it. Prints nothing.
bool SetSerialRate(uint32_t baud);
int WriteSerie(void *port, const char *buf, int n);
int ReadSerie(void *port, char *buf, int n);
inline int ReadSerie(void *port, unsigned char *buf, int n) {
    return ReadSerie(port, reinterpret_cast<char *>(buf), n);
}
void PrintSerial(const char *text);
// Takes up to `max` bytes that have arrived on the open port, waiting for
// none: the count (0 when none waits), or -1 when the read failed. The
// large read of a stream, which drains a pass's bytes in a call or two.
int ReadWaiting(unsigned char *buf, int max);
// Waits up to `timeout_ms` (0: not at all) for a byte to read on the open
// port; true as soon as one is there, or the port has failed (the next
// read tells). Without an open port it only waits. Lets a loop sleep on
// the line instead of a clock while a reply is coming.
bool WaitForInput(int timeout_ms);
// Drops what has arrived on the open port and not been read yet, so that
// the reply read after the next request is that request's own.
void PurgeSerial();
// True once a read or write on the open port failed because the device
// went away (hang-up, device removed). Such a failure prints no error line:
// whoever handles the loss reports it. Cleared by the next IniRs232().
bool PortLost();
// Whether a device file of this name exists now; never opens or blocks.
bool PortExists(const char *name);

// The Linux back end (port_posix.cpp).
SerialBackend &PosixSerialBackend();
// Whether an errno from a read or write on a port means that the device has
// gone (EIO, ENXIO, ENODEV) rather than some other failure.
bool PosixErrorMeansGone(int err);
// Why the last IniRs232() could not open its port: kBusy, kPermissionDenied
// and so on; kOpenOk when it opened (whatever failed after the open) or no
// IniRs232() ran yet.
SerialBackend::OpenError LastOpenRefusal();
// The next IniRs232(), and only that one, prints nothing when its port
// refuses it for `why` again: a retry of a port whose refusal was said
// already. A different refusal is said as usual. kOpenOk silences nothing.
void SilenceRefusal(SerialBackend::OpenError why);

// Replaces the back end (tests); null restores the platform's own.
void SetSerialBackend(SerialBackend *backend);
SerialBackend &CurrentSerialBackend();

#endif
