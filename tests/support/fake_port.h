// SPDX-License-Identifier: GPL-3.0-or-later
// fake_port.h - a scripted serial back end with a virtual clock.
//
// Install a FakePort to run the discovery, reference test and acquisition
// cycle without real ports or real waits: DelayMs() advances the clock, an
// empty one-byte read costs the 3 ms a real port's timeout would, and bytes
// become readable at the virtual time they were scheduled for (a read waits
// up to those 3 ms for a byte that is due within them, as a real one does, so
// a slow stream costs time). Each named device can be missing, busy, silent,
// or answer each complete line written to it through a responder.
#ifndef OSCI_TEST_FAKE_PORT_H
#define OSCI_TEST_FAKE_PORT_H

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "port.h"

class FakePort : public SerialBackend {
public:
    struct Device {
        bool exists = true;
        bool busy = false;
        bool permission_denied = false;
        std::string group = "dialout"; // who may open it; empty: no group may
        bool hung_up = false;         // reads and writes fail: the device has gone
        bool failing = false;         // reads and writes fail for another reason
        int opens = 0;
        std::string written;          // everything written, in order
        std::vector<std::pair<long, std::string>> writes; // (time, bytes) per call
        std::deque<std::pair<long, unsigned char>> incoming; // (ready at, byte)
        // Called for each complete line (without its line feed) written.
        std::function<void(FakePort &, Device &, const std::string &line)> on_line;
        std::string partial_line;
        unsigned long opened_baud = 0;
        unsigned long baud = 0;       // the host's rate on it now
        std::vector<std::pair<long, unsigned long>> rate_changes; // (time, baud) by SetRate
        std::vector<unsigned long> refused_rates; // SetRate fails for these
    };

    FakePort();   // installs itself as the serial back end
    ~FakePort() override; // restores the platform's back end

    Device &Add(const std::string &name);
    Device &Dev(const std::string &name) { return devices_[name]; }
    // Queues bytes that become readable `delay_ms` from now.
    void Feed(Device &d, const std::string &bytes, long delay_ms = 0);
    void Feed(Device &d, const std::vector<unsigned char> &bytes, long delay_ms = 0);
    long now() const { return now_ms_; }
    // The device open now (null when none).
    Device *open_device();
    std::vector<std::string> names_opened; // in order, successful opens only

    void *Open(const char *name, OpenError *why) override;
    bool GetParams(void *h, PortParams *p) override;
    bool SetParams(void *h, const PortParams &p) override;
    bool SetTimeouts(void *h, const PortTimeouts &t) override;
    bool SetRate(void *h, uint32_t baud) override;
    bool Write(void *h, const char *buf, int n, unsigned long *written) override;
    bool Read(void *h, char *buf, int n, unsigned long *got) override;
    void Close(void *h) override;
    bool Gone(void *h) override;
    void Discard(void *h) override; // drops the bytes readable now
    // Advances the clock to the next byte due within the timeout, or by
    // the whole timeout when none is; a failing device is ready at once.
    bool WaitInput(void *h, int timeout_ms) override;
    bool Exists(const char *name) override;
    std::string PermissionGroup(const char *name) override { return devices_[name].group; }
    void Delay(int ms) override
    {
        now_ms_ += ms;
        if (on_delay)
            on_delay(*this);
    }
    // Called after each Delay, with the clock advanced: lets a test make
    // something happen at a virtual time while the code under test waits.
    std::function<void(FakePort &)> on_delay;
    long NowMs() override { return now_ms_; }
    int DefaultNames(const char **names, int max) override;

private:
    std::map<std::string, Device> devices_;
    long now_ms_ = 0;
    Device *open_ = nullptr;
};

// One pass of osci's main loop on the fake clock, as app/main.cpp runs it:
// waiting on the port while the acquisition wants the bytes as they come,
// asleep otherwise, for 15 ms; then MiTimer() and, with `link`, LinkStep().
void MainLoopPass(FakePort &port, bool link);

// A 820-byte frame whose samples are sample(i), with or without "FIN".
std::vector<unsigned char> MakeFrame(const std::function<unsigned char(int)> &sample,
                                     bool end_mark = true);
// A frame as our firmware sends it: header "FR", edge 'U', number `seq`,
// trigger index `index`, samples sample(i), tail "FIN", 'T' (triggered) or
// 'N', the divisor and its rate, "\r\n", and the CRC over 10..817.
std::vector<unsigned char> MakeOurFrame(const std::function<unsigned char(int)> &sample,
                                        uint16_t seq = 0, int divisor = 16, int index = 0,
                                        bool triggered = true);
// A 30-byte reference reply with the four readings at positions 10..13.
std::string MakeReferenceReply(int r0, int r1, int r2, int r3);

#endif
