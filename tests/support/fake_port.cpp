// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_port.h"

#include <cstring>

#include "acquisition.h"
#include "link.h"
#include "protocol.h"

// The code under test reaches this object through the global back end, so it must be constructed
// before any port is opened.
FakePort::FakePort() { SetSerialBackend(this); }

FakePort::~FakePort() { SetSerialBackend(nullptr); }

FakePort::Device &FakePort::Add(const std::string &name)
{
    // A name added before gives the same device with its state kept. Map entries do not move, so
    // the reference stays valid while other devices are added.
    return devices_[name];
}

void FakePort::Feed(Device &d, const std::string &bytes, long delay_ms)
{
    // Bytes are appended, not sorted by time. One fed with a delay of 2 ms behind one with 10 ms
    // becomes readable only after that one.
    for (unsigned char c : bytes)
        d.incoming.emplace_back(now_ms_ + delay_ms, c);
}

void FakePort::Feed(Device &d, const std::vector<unsigned char> &bytes, long delay_ms)
{
    for (unsigned char c : bytes)
        d.incoming.emplace_back(now_ms_ + delay_ms, c);
}

FakePort::Device *FakePort::open_device() { return open_; }

void *FakePort::Open(const char *name, OpenError *why)
{
    auto it = devices_.find(name);
    // The first reason that applies is reported: missing, then busy, then permission. Another
    // device being open also counts as busy, as one port is open at a time.
    if (it == devices_.end() || !it->second.exists) {
        *why = kNoSuchPort;
        return nullptr;
    }
    Device &d = it->second;
    if (d.busy || open_ != nullptr) {
        *why = kBusy;
        return nullptr;
    }
    if (d.permission_denied) {
        *why = kPermissionDenied;
        return nullptr;
    }
    *why = kOpenOk;
    // Counted only on success. Bytes queued earlier stay in the device and can be read after
    // opening.
    ++d.opens;
    open_ = &d;
    names_opened.push_back(name);
    return &d;
}

bool FakePort::GetParams(void *, PortParams *p)
{
    memset(p, 0, sizeof *p);
    p->BaudRate = 9600;
    return true;
}

bool FakePort::SetParams(void *h, const PortParams &p)
{
    static_cast<Device *>(h)->opened_baud = p.BaudRate;
    static_cast<Device *>(h)->baud = p.BaudRate;
    return true;
}

bool FakePort::SetRate(void *h, uint32_t baud)
{
    Device *d = static_cast<Device *>(h);
    if (d == nullptr || d != open_)
        return false;
    // A refused rate leaves baud as it was and is not recorded in rate_changes.
    for (unsigned long r : d->refused_rates)
        if (r == baud)
            return false;
    d->baud = baud;
    d->rate_changes.emplace_back(now_ms_, baud);
    return true;
}

bool FakePort::SetTimeouts(void *, const PortTimeouts &) { return true; }

bool FakePort::Write(void *h, const char *buf, int n, unsigned long *written)
{
    Device *d = static_cast<Device *>(h);
    *written = 0;
    // A failed write records nothing and reports zero bytes.
    if (d == nullptr || d != open_ || d->hung_up || d->failing)
        return false;
    std::string s(buf, buf + n);
    d->written += s;
    d->writes.emplace_back(now_ms_, s);
    *written = n;
    for (char c : s) {
        if (c == '\n') {
            // Copied and cleared before the call, so the responder starts with an empty partial
            // line. A command split over two writes is joined here, and a carriage return before
            // the line feed stays in the line.
            std::string line = d->partial_line;
            d->partial_line.clear();
            // Runs inside the write, so an answer may already be queued when Write() returns.
            if (d->on_line)
                d->on_line(*this, *d, line);
        } else {
            d->partial_line += c;
        }
    }
    return true;
}

bool FakePort::Read(void *h, char *buf, int n, unsigned long *got)
{
    Device *d = static_cast<Device *>(h);
    *got = 0;
    if (d == nullptr || d != open_ || d->hung_up || d->failing)
        return false;
    int k = 0;
    // Stops at the first byte not yet due, so a read can return fewer than n bytes.
    while (k < n && !d->incoming.empty() && d->incoming.front().first <= now_ms_) {
        buf[k++] = static_cast<char>(d->incoming.front().second);
        d->incoming.pop_front();
    }
    if (k == 0) {
        // The read timeout of an idle port, which a byte arriving within it
        // ends early.
        if (!d->incoming.empty() && d->incoming.front().first <= now_ms_ + 3) {
            // At 100 ms, a byte due at 102 moves the clock to 102 and is returned alone. One due
            // at 104 is not reached: the clock goes to 103 and the read succeeds with zero bytes.
            // The clock is set directly, without on_delay, so a FakeFirmware does not step here.
            now_ms_ = d->incoming.front().first;
            buf[k++] = static_cast<char>(d->incoming.front().second);
            d->incoming.pop_front();
        } else {
            now_ms_ += 3;
        }
    }
    *got = k;
    return true;
}

void FakePort::Close(void *h)
{
    // Only the open device is released. Its queue and counters remain for the test to inspect.
    if (h == open_)
        open_ = nullptr;
}

bool FakePort::Gone(void *h)
{
    Device *d = static_cast<Device *>(h);
    // A device that is merely failing is not gone, which lets a test tell the two apart.
    return d != nullptr && d->hung_up;
}

void FakePort::Discard(void *h)
{
    Device *d = static_cast<Device *>(h);
    if (d == nullptr)
        return;
    // Bytes scheduled for later survive, as they have not arrived yet.
    while (!d->incoming.empty() && d->incoming.front().first <= now_ms_)
        d->incoming.pop_front();
}

bool FakePort::WaitInput(void *h, int timeout_ms)
{
    Device *d = static_cast<Device *>(h);
    if (d == nullptr || d != open_)
        return false;
    // Reported as ready so that the caller goes on to read and meets the failure there instead of
    // waiting.
    if (d->hung_up || d->failing)
        return true;
    if (!d->incoming.empty() && d->incoming.front().first <= now_ms_ + timeout_ms) {
        // Waits through Delay(), so on_delay runs, unlike in Read().
        if (d->incoming.front().first > now_ms_)
            Delay(static_cast<int>(d->incoming.front().first - now_ms_));
        return true;
    }
    // Bytes that on_delay queues during this wait are left for the next call, as the result is
    // false either way.
    if (timeout_ms > 0)
        Delay(timeout_ms);
    return false;
}

bool FakePort::Exists(const char *name)
{
    // Looks up with find, since indexing would create the device and make it exist.
    auto it = devices_.find(name);
    return it != devices_.end() && it->second.exists;
}

int FakePort::DefaultNames(const char **names, int max)
{
    static const char *kNames[] = {"fake0", "fake1", "fake2"};
    int n = 0;
    for (; n < 3 && n < max; ++n)
        names[n] = kNames[n];
    return n;
}

std::vector<unsigned char> MakeFrame(const std::function<unsigned char(int)> &sample,
                                     bool end_mark)
{
    // Positions not set below stay zero.
    std::vector<unsigned char> f(proto::kFrameLen, 0);
    for (int i = 0; i < proto::kSamples; ++i)
        f[proto::kSampleFirst + i] = sample(i);
    if (end_mark)
        memcpy(&f[proto::kEndMarkPos], proto::kEndMark, proto::kEndMarkLen);
    return f;
}

std::vector<unsigned char> MakeOurFrame(const std::function<unsigned char(int)> &sample,
                                        uint16_t seq, int divisor, int index, bool triggered)
{
    std::vector<unsigned char> f = MakeFrame(sample, true);
    f[0] = 'F';
    f[1] = 'R';
    f[OSCI_HDR_EDGE_POS] = OSCI_HDR_EDGE_UP;
    f[OSCI_HDR_SEQ_POS] = seq & 0xFF;
    f[OSCI_HDR_SEQ_POS + 1] = seq >> 8;
    f[OSCI_HDR_TRIG_POS] = index & 0xFF;
    f[OSCI_HDR_TRIG_POS + 1] = index >> 8;
    f[OSCI_HDR_BLANK_POS] = ' ';
    f[OSCI_TAIL_TRIGGERED_POS] = triggered ? 'T' : 'N';
    f[OSCI_TAIL_DIVISOR_POS] = static_cast<unsigned char>(divisor);
    // A divisor not in the table leaves the rate at 0. The rate is stored low byte first: 76,800
    // would be 0x00, 0x2C, 0x01.
    int rate = 0;
    for (int i = 0; i < 6; ++i)
        if (proto::kDivisors[i] == divisor)
            rate = proto::kSampleRates[i];
    f[OSCI_TAIL_RATE_POS] = rate & 0xFF;
    f[OSCI_TAIL_RATE_POS + 1] = (rate >> 8) & 0xFF;
    f[OSCI_TAIL_RATE_POS + 2] = (rate >> 16) & 0xFF;
    f[proto::kTailEndPos] = '\r';
    f[proto::kTailEndPos + 1] = '\n';
    // Made last because it covers the samples and the tail. A test that changes either afterwards
    // must make it again.
    const uint16_t crc = osci_crc16(&f[OSCI_CRC_FIRST], OSCI_CRC_LEN);
    f[OSCI_HDR_CRC_POS] = crc & 0xFF;
    f[OSCI_HDR_CRC_POS + 1] = crc >> 8;
    return f;
}

std::string MakeReferenceReply(int r0, int r1, int r2, int r3)
{
    // The filler keeps the reply at full length, so only positions 10..13 carry readings.
    std::string s(proto::kRefReplyLen, 'x');
    s[10] = static_cast<char>(r0);
    s[11] = static_cast<char>(r1);
    s[12] = static_cast<char>(r2);
    s[13] = static_cast<char>(r3);
    return s;
}

void MainLoopPass(FakePort &port, bool link)
{
    const long deadline = port.now() + 15;
    // Input handled early does not end the pass: the loop waits again for what is left of the 15
    // ms, until the acquisition wants no more.
    while (AcquisitionWantsInput() && port.now() < deadline)
        if (WaitForInput(static_cast<int>(deadline - port.now())))
            AcquisitionInput();
    // The clock may already have passed the deadline, and a negative delay would turn it back.
    if (port.now() < deadline)
        port.Delay(static_cast<int>(deadline - port.now()));
    MiTimer();
    if (link)
        LinkStep();
}
