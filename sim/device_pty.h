// SPDX-License-Identifier: GPL-3.0-or-later
// device_pty.h - the device side of an emulated serial line: a pseudo-terminal
// whose slave path the host opens as its serial port, shared by osci-sim and
// osci-avr.
//
// OpenDevicePty() makes the master non-blocking and raw (nothing the device
// sends is translated or echoed back as input), and keeps the slave open for
// the whole run (`hold`), so that the line outlives the host closing and
// reopening the port. MakeLink() adds a symbolic link to the slave path.
// Both print their failure on standard error after "PROGRAM: ".
// StartDevicePty() is what a device program does first: the pseudo-terminal,
// its link, the signals that end the run (StopRequested()), and the device
// path as the first line of standard output.
#ifndef OSCI_SIM_DEVICE_PTY_H
#define OSCI_SIM_DEVICE_PTY_H

#include <functional>
#include <string>

namespace osci_sim {

struct DevicePty {
    int master = -1;
    int hold = -1;     // the slave, never read or written; FIONREAD on it
                       // tells how many bytes the host has not taken yet
    std::string path;  // the slave's device path
};

bool OpenDevicePty(const char *program, DevicePty *pty);
void CloseDevicePty(DevicePty *pty);

// Makes `link` point at `target`; only an old symbolic link is replaced.
bool MakeLink(const char *program, const std::string &link, const std::string &target);

// Opens the pseudo-terminal and, unless `link` is empty, its link; routes
// SIGTERM and SIGINT to StopRequested() and ignores SIGPIPE; then prints the
// device path as the first line of standard output, which is line-buffered
// from then on. False, with the failure printed, when a step fails.
// `before_path`, when given, runs just before the path is printed: what must
// be ready before a host can know the path (osci-avr's watch for opens).
bool StartDevicePty(const char *program, const std::string &link, DevicePty *pty,
                    const std::function<void(const DevicePty &)> &before_path = {});
bool StopRequested();

} // namespace osci_sim

#endif
