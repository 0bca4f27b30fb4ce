// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_acquisition.cpp - libFuzzer target for the acquisition step MiTimer():
// arbitrary byte streams from the device, arriving at arbitrary times, mixed
// with resets of the receive index, mode changes and trigger requests.
//
// Run: scripts/fuzz.sh, or by hand from the fuzz build folder:
//   SDL_VIDEODRIVER=dummy ./fuzz/fuzz_acquisition -max_total_time=30 CORPUS_DIR
//
// The input is a little script. Header, one byte each: V33 (0 included), MODO
// (% 4; bit 7 set: the device is our firmware, whose answers are told apart
// by their first bytes, and frames get its header and CRC; bit 6 with it:
// the firmware offers two channels, ch=2; bit 5 with it: it offers frames
// sent while sampled, live, and sends them so, "FL" and the CRC at
// 818..819), ZOOM (1 + % 10), DESPLAZAMIENTO
// (% 101), MODOLINE (% 3), xtiempo2 (7 + % 14), then the three countdowns
// tiempo1 (% 26), tiempo2 (% 51) and tiempo3 (% 101). Then operations until
// the input ends, op = byte % 8:
//   0 raw bytes     n = b0 | (b1 % 4) << 8, delay ms = b2, then n bytes
//   1 frame         flags, delay ms, pattern length 1 + b % 16, pattern: an
//                   820-byte frame whose samples repeat the pattern; flags
//                   bit 0: "FIN" at 810..812 (our firmware's frames have
//                   it; with ch=2, bit 0 makes it a frame of two channels,
//                   't' at 813, trigger index (flags >> 2) * 8); bit 1:
//                   cut (flags >> 2) bytes off its end, else append
//                   (flags >> 2) * 16 more bytes
//   2 passes        1 + b % 64 main-loop passes: DelayMs(15), MiTimer()
//   3 reset         ContadorI = 0, as a request does
//   4 mode          MODO = b % 4, as the radio buttons do (no command);
//                   with ch=2 also SetChannels(1 + bit 2) and
//                   SetTriggerSource(bit 3 ? A2 : A0), as the window's
//                   A2 control and key t do
//   5 trigger       the panel's trigger request: up or down by b % 2
//   6 view          ZOOM, DESPLAZAMIENTO, MODOLINE from three bytes, then
//                   Representar(1), as the zoom and offset boxes do
//   7 line fault    reads and writes start or stop failing
// The script ends with 24 more passes (two receptions), so that what was fed
// is taken in.
//
// After every pass: ContadorI within 0..1029, Binput's last two positions
// never written, every drawn height within the scale of the reference.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition.h"
#include "actions.h"
#include "device.h"
#include "offers.h"
#include "fake_port.h"
#include "fuzz_support.h"
#include "globals.h"
#include "port.h"
#include "protocol.h"
#include "scope.h"

namespace {

// The highest position of Binput the acquisition writes; 1030 and 1031 stay.
const int kLastPosition = 1029;

std::string MakeFrameBytes(uint8_t flags, const std::string &pattern, bool ours, bool two,
                           bool live)
{
    std::string f(proto::kFrameLen, '\0');
    for (int k = 0; k < proto::kSampleFirst; ++k)
        f[k] = '#';
    for (int k = 0; k < proto::kSamples; ++k)
        f[proto::kSampleFirst + k] = pattern[k % pattern.size()];
    if (ours) {
        // Our firmware's frame, whole and checked; a cut one fails.
        std::vector<unsigned char> v = MakeOurFrame(
            [&pattern](int k) { return static_cast<unsigned char>(pattern[k % pattern.size()]); });
        if (two && (flags & 1)) {
            const int index = (flags >> 2) * 8;
            v[OSCI_HDR_TRIG_POS] = index & 0xFF;
            v[OSCI_HDR_TRIG_POS + 1] = index >> 8;
            v[OSCI_TAIL_TRIGGERED_POS] = OSCI_TAIL_TRIGGERED_TWO;
            const uint16_t crc = osci_crc16(&v[OSCI_CRC_FIRST], OSCI_CRC_LEN);
            v[OSCI_HDR_CRC_POS] = crc & 0xFF;
            v[OSCI_HDR_CRC_POS + 1] = crc >> 8;
        }
        if (live) {
            // The streamed layout: the same CRC, after the tail.
            v[0] = OSCI_HDR_MAGIC_LIVE[0];
            v[1] = OSCI_HDR_MAGIC_LIVE[1];
            v[OSCI_TAIL_CRC_POS] = v[OSCI_HDR_CRC_POS];
            v[OSCI_TAIL_CRC_POS + 1] = v[OSCI_HDR_CRC_POS + 1];
            for (int k = OSCI_HDR_CRC_POS; k < OSCI_SAMPLE_FIRST; ++k)
                v[k] = ' ';
        }
        f.assign(v.begin(), v.end());
    } else if (flags & 1) {
        f.replace(proto::kEndMarkPos, proto::kEndMarkLen, proto::kEndMark);
    }
    size_t extra = flags >> 2;
    if (flags & 2) {
        f.resize(f.size() - extra); // a frame that never completes
    } else {
        for (size_t k = 0; k < extra * 16; ++k)
            f += pattern[k % pattern.size()]; // a flood after the frame
    }
    return f;
}

void CheckState()
{
    if (TheDevice().ContadorI < 0 || TheDevice().ContadorI > kLastPosition)
        FuzzFail("ContadorI = %d, outside 0..%d", static_cast<int>(TheDevice().ContadorI), kLastPosition);
    if (TheDevice().Binput[1030] != 0 || TheDevice().Binput[1031] != 0)
        FuzzFail("Binput written past position %d", kLastPosition);
    // Heights are drawn from the unsigned sample: 0..255 on the reference's
    // scale (the nominal 168 stands in for a reference of 0). Looked at only
    // when a frame has changed them: the loop's comparisons are traced.
    static int32_t seen[proto::kSamples];
    if (memcmp(seen, DatosPan, sizeof seen) == 0)
        return;
    memcpy(seen, DatosPan, sizeof seen);
    int ref = TheDevice().V33 >= 1 ? TheDevice().V33 : proto::kNominalReference;
    int highest = 255 * 1683 / (ref * 10);
    for (int i = 0; i < proto::kSamples; ++i)
        if (DatosPan[i] < 0 || DatosPan[i] > highest)
            FuzzFail("DatosPan[%d] = %d, outside 0..%d (V33 %d)", i, static_cast<int>(DatosPan[i]),
                     highest, static_cast<int>(TheDevice().V33));
}

void Passes(int n)
{
    for (int k = 0; k < n; ++k) {
        DelayMs(15);
        MiTimer();
        CheckState();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSetUpOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ResetProgramState();
    ByteReader in(data, size);
    TheDevice().V33 = in.Byte();
    const uint8_t mode = in.Byte();
    TheDevice().MODO = mode % 4;
    const bool ours = (mode & 0x80) != 0;
    const bool two = ours && (mode & 0x40) != 0;
    const bool live = ours && (mode & 0x20) != 0;
    if (ours)
        SetDeviceOffers(ParseOffers(std::string("OK osci/2 baud=1000000 trig crc") +
                                    (two ? " ch=2" : "") + (live ? " live" : "")));
    ZOOM = 1 + in.Byte() % 10;
    DESPLAZAMIENTO = in.Byte() % 101;
    MODOLINE = in.Byte() % 3;
    TheDevice().xtiempo2 = 7 + in.Byte() % 14;
    TheDevice().tiempo1 = in.Byte() % 26;
    TheDevice().tiempo2 = in.Byte() % 51;
    TheDevice().tiempo3 = in.Byte() % 101;

    FakePort fake;
    FakePort::Device &dev = fake.Add("fake0");
    TheDevice().MODEMDEVICE = "fake0";
    if (IniRs232() != 0)
        FuzzFail("the fake port did not open");
    TheDevice().portok = true;

    while (!in.empty()) {
        switch (in.Byte() % 8) {
        case 0: {
            size_t n = in.Byte();
            n |= static_cast<size_t>(in.Byte() % 4) << 8;
            long delay = in.Byte();
            fake.Feed(dev, in.Take(n), delay);
            break;
        }
        case 1: {
            uint8_t flags = in.Byte();
            long delay = in.Byte();
            std::string pattern = in.Take(1 + in.Byte() % 16);
            if (pattern.empty())
                pattern = "\x80";
            fake.Feed(dev, MakeFrameBytes(flags, pattern, ours, two, live), delay);
            break;
        }
        case 2:
            Passes(1 + in.Byte() % 64);
            break;
        case 3:
            TheDevice().ContadorI = 0;
            break;
        case 4: {
            const uint8_t b = in.Byte();
            TheDevice().MODO = b % 4;
            if (two) {
                SetChannels(1 + (b >> 2 & 1));
                SetTriggerSource(b & 8 ? 2 : 0);
            }
            break;
        }
        case 5: {
            // As the trigger choices and buttons of the panel do it.
            int mode = 2 + in.Byte() % 2;
            if (ours) {
                ArmTrigger(mode);
                break;
            }
            if (TheDevice().MODO == 1)
                DelayMs(300);
            TheDevice().MODO = mode;
            TheDevice().ContadorI = 0;
            PrintSerial(mode == 2 ? proto::kTriggerUp : proto::kTriggerDown);
            break;
        }
        case 6:
            ZOOM = 1 + in.Byte() % 10;
            DESPLAZAMIENTO = in.Byte() % 101;
            MODOLINE = in.Byte() % 3;
            Representar(1);
            CheckState();
            break;
        case 7:
            dev.hung_up = !dev.hung_up;
            break;
        }
    }
    dev.hung_up = false;
    Passes(24);

    CloseRs232();
    TheDevice().portok = false;
    return 0;
}
