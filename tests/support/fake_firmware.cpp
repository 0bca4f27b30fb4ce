// fake_firmware.cpp - our firmware's conversation on the fake port.
#include "fake_firmware.h"

#include <algorithm>
#include <cstdio>

#include "protocol.h"

namespace {

bool IsFrameRequest(const std::string &l)
{
    return l == OSCI_CMD_TRIGGER_UP || l == OSCI_CMD_TRIGGER_DOWN;
}

} // namespace

void FakeFirmware::Install()
{
    dev_.on_line = [this](FakePort &, FakePort::Device &, const std::string &l) { Line(l); };
    port_.on_delay = [this](FakePort &) { Step(); };
}

void FakeFirmware::Line(const std::string &line)
{
    heard.push_back(line);
    waiting_.push_back(line);
    Step();
}

bool FakeFirmware::Cancels(const std::string &line) const
{
    return line.compare(0, 5, OSCI_CMD_TRIG) == 0 || (trig_heard_ && !IsFrameRequest(line));
}

void FakeFirmware::Send(const std::vector<unsigned char> &bytes)
{
    long t = std::max(line_free_us_, port_.now() * 1000L);
    for (unsigned char b : bytes) {
        port_.Feed(dev_, std::vector<unsigned char>{b}, t / 1000 - port_.now());
        t += us_per_byte;
    }
    line_free_us_ = t;
}

void FakeFirmware::SendFrame(bool rising, bool triggered)
{
    std::vector<unsigned char> f =
        MakeOurFrame([this](int) { return static_cast<unsigned char>(level); }, seq_++, 16, index,
                     triggered);
    f[OSCI_HDR_EDGE_POS] = rising ? OSCI_HDR_EDGE_UP : OSCI_HDR_EDGE_DOWN;
    if (spoil > 0) {
        --spoil;
        f[400] ^= 0x10;
    }
    ++frames_sent;
    Send(f);
}

void FakeFirmware::Step()
{
    const long now = port_.now();
    while (!waiting_.empty()) {
        const std::string head = waiting_.front();
        if (IsFrameRequest(head)) {
            if (!head_waits_) {
                head_waits_ = true;
                head_since_ = std::max(now, (line_free_us_ + 999) / 1000);
            }
            const bool cancelled =
                std::any_of(waiting_.begin() + 1, waiting_.end(),
                            [this](const std::string &l) { return Cancels(l); });
            if (cancelled) {
                head_waits_ = false;
                waiting_.pop_front();
                ++notices_sent;
                const std::string notice = proto::kCancelNotice;
                Send(std::vector<unsigned char>(notice.begin(), notice.end()));
                continue;
            }
            const bool crosses = cross_after_ms >= 0 && (wait_ms == 0 || cross_after_ms < wait_ms);
            if (!crosses && wait_ms == 0)
                return; // waits for ever
            const long fires = head_since_ + (crosses ? cross_after_ms : wait_ms) + sampling_ms;
            if (now < fires)
                return;
            head_waits_ = false;
            waiting_.pop_front();
            SendFrame(head == OSCI_CMD_TRIGGER_UP, crosses);
            continue;
        }
        waiting_.pop_front();
        if (head == OSCI_CMD_VOLTMETER) {
            std::string r = OSCI_VOLT_HEADER;
            r.resize(proto::kVoltPos, ' ');
            r += static_cast<char>(reading);
            Send(std::vector<unsigned char>(r.begin(), r.end()));
        } else if (head.compare(0, 5, OSCI_CMD_TRIG) == 0) {
            int l, p, w;
            if (sscanf(head.c_str() + 5, "%d,%d,%d", &l, &p, &w) == 3) {
                level = l;
                index = p;
                wait_ms = w;
            }
            trig_heard_ = true;
        }
    }
}
