// SPDX-License-Identifier: GPL-3.0-or-later
// device.h - the one object that holds the device's state: the mode asked
// of it, the countdowns of the acquisition, the receive buffer, the port in
// use, and each module's own bookkeeping as a member.
//
// A front end owns one Device and makes it current with UseDevice() before
// it calls anything else of the library (osci in its start-up, osci-capture
// in its run, a test through its fixture); the library's modules act on
// TheDevice(). A fresh Device is the state at power-on: ResetDeviceState()
// (actions.h) assigns one, keeping the port that is open. The program runs
// on one thread; nothing here is guarded.
//
// This header is the library's own: front ends read the device through
// actions.h, and only the code that owns the object (the programs'
// start-up, the tests) includes it.
#ifndef OSCI_DEVICE_H
#define OSCI_DEVICE_H

#include <cstdint>
#include <deque>
#include <vector>

#include "device_values.h"
#include "mode.h"
#include "protocol.h"
#include "request_setting.h"
#include "serial_backend.h"
#include "stream_blocks.h"

// The frame counts a front end reads (device_listener.h).
#include "device_listener.h"

// ---- Each module's bookkeeping ---------------------------------------------

// acquisition.cpp: the pass's requests and the frame to hand over.
struct AcquisitionState {
    // A "VOL=" went out and nothing else has restarted the receive index since:
    // position 15, once received, is that request's reading.
    bool voltmeter_asked = false;
    // The newest whole frame of the pipelined cycle, drawn at the next pass.
    unsigned char newest[proto::kFrameLen] = {};
    bool newest_ready = false;
    unsigned newest_generation = 0;
    Timebase newest_tb = {proto::kStartDivisor, proto::kSampleRates[3]};
    TriggerSetting newest_trigger;
    int newest_channels = 1;
    long last_progress = 0;

    // A device whose answers are told apart: the reading of the last "VOL="
    // answered, not shown yet; whether a single mode still wants its frame.
    int reading = 0;
    bool reading_new = false;
    bool single_wants = false;
    std::vector<Answer> answers; // made whole by one byte
};

// answers.cpp: the requests due and the answer being built.
struct AnswersState {
    std::deque<Request> due;
    // Binput holds a whole answer that the caller may still read: the next
    // byte starts afresh.
    bool whole = false;
    // Bytes received since the front request's answer was last looked for
    // afresh (answered, or spoilt): whether a pause ends a spoilt answer.
    long fresh = 0;
    long last_byte_ms = 0;
};

// channels.cpp: the mode chosen and the one the device holds.
struct ChannelsState {
    int chosen = proto::kChannelsOne;
    int held = proto::kChannelsOne; // the device's power-on mode
};

// frame_check.cpp: the counts and the numbering.
struct FrameCheckState {
    FrameCounts counts;
    bool have_next = false; // whether next is known
    uint16_t next = 0;      // the number the next frame should carry
    long window_start = -1;
    long window_frames = 0;
};

// line_speed.cpp: the line's rate.
struct LineSpeedState {
    // The offered rates that the port took when it opened, fastest first.
    std::vector<uint32_t> picks;
    // Landing place of the reads here: the acquisition's Binput2 is left alone.
    char byte = 0;
};

// link.cpp: one candidate path of the late plug-in and the return.
struct LinkCandidate {
    bool existed = false; // at the previous look
    bool due = false;     // appeared since: to be tried
    long retry_at = 0;    // not tried before this time
    // Why its last opening was refused; kBusy and kPermissionDenied are
    // asked again at every look.
    SerialBackend::OpenError refusal = SerialBackend::kOpenOk;
};

// link.cpp: loss, return and the line's silence.
struct LinkState {
    LinkCandidate candidates[16]; // one per entry of myport
    int lost = -1;               // myport index of the port whose device went away
    long next_look = 0;
    long unanswered_since = -1;  // first periodic request that no byte followed

    // When a byte came (or the line was taken up), and whether the line is
    // being proved (a long wait, or a cancel's notice awaited).
    long last_activity = 0;
    bool proving = false;
    long last_byte = -1;
};

// offers.cpp: what the device offered, and the basic conversation.
struct OffersState {
    DeviceOffers offers;
    bool basic = false;
};

// pending_reply.cpp: what is owed, the pipelining, the generations and each
// request's setting.
struct PendingState {
    int expected = 0;      // length of the reply that ContadorI counts, 0: none
    int owed = 0;          // bytes of superseded replies still to be dropped
    long owed_since = 0;   // when the dropping began or last dropped a byte
    bool pipelined = false; // automatic mode's frames asked for two at a time
    unsigned generation = 0;

    // The device starts at DIV16, and start-up sends that again.
    Timebase in_force = {proto::kStartDivisor, proto::kSampleRates[3]};
    Timebase requested = in_force; // in force when the current request went out
    TriggerSetting requested_trigger; // sent when the current request went out
    int requested_channels = proto::kChannelsOne; // held when it went out
};

// stream.cpp: the gapless stream.
struct StreamState {
    bool running = false;
    StreamInfo info;
    StreamBlocks blocks;
    long last_byte_ms = 0;
    uint8_t buf[4096] = {}; // one read's landing place
};

// trigger.cpp: the trigger the user set and the one the device holds.
struct TriggerState {
    int level = proto::kTriggerLevelPowerOn;
    int index = proto::kTriggerIndexPowerOn;
    bool point_set = false;
    bool normal = false;
    int wait_ms = -1; // below 0: the mode's
    int source = proto::kTriggerSourceA0;
    TriggerSetting sent = {proto::kTriggerLevelPowerOn, proto::kTriggerIndexPowerOn,
                           proto::kTriggerWaitPowerOnMs, proto::kTriggerSourceA0};
    // A frame request went out to a device that offered "trig" and its frame
    // has not all come; whether a command now cancels it.
    bool outstanding = false;
    bool cancelled = false;
    // When a command cancelled a capture of a device that answers each
    // request (below 0: none owed since): its notice, or the frame whose
    // crossing had come, is the proof that the line still hears.
    long notice_owed_since = -1;
    // A dragged point not sent yet, and when the last TRIG= went out.
    bool drag_unsent = false;
    long last_send_ms = -1000000;
};

// ---- The device --------------------------------------------------------------

struct Device {
    // Settings and modes.
    int32_t MODO = 1;      // 0 voltmeter, 1 automatic, 2 trigger up, 3 trigger down
    int32_t xtiempo2 = 10; // voltmeter period in main-loop passes, 7..20
    char VARI[100] = {};   // shared scratch text

    // Acquisition.
    int32_t tiempo1 = 25;  // countdown to the next voltmeter request
    int32_t tiempo2 = 50;  // countdown to the next draining of the port
    int32_t tiempo3 = 100; // countdown to the next automatic trigger request
    int32_t ContadorI = 0; // write index into Binput
    unsigned char Binput[1032] = {}; // receive buffer
    unsigned char Binput2[4] = {};   // landing place of each one-byte read
    int32_t V33 = 0;       // reference count: the reading for 3.3 V
    bool portok = false;   // a device is connected

    // The port.
    int32_t MiBAUDIOS = 9600;        // baud rate for the next opening
    void *hSerial = nullptr;         // the open port; null while none is open
    PortParams dcbSerialParams = {}; // filled by IniRs232
    PortTimeouts time_out = {};      // filled by IniRs232
    const char *MODEMDEVICE = nullptr; // name of the port probed or in use
    // Candidate port names in probing order; entries 12..15 stay null.
    const char *myport[16] = {};

    // The finer reference of a device that offered "ref10" (discovery.h).
    double fine_reference = 0;
    // Whether ReferenceCount() said that it scales by the nominal count.
    bool nominal_reference_said = false;

    AcquisitionState acquisition;
    AnswersState answers;
    ChannelsState channels;
    FrameCheckState frame_check;
    LineSpeedState line_speed;
    LinkState link;
    OffersState offers;
    PendingState pending;
    StreamState stream;
    TriggerState trigger;

    // MODO by name (it keeps the wire's number).
    Mode mode() const { return static_cast<Mode>(MODO); }
};

// Makes `device` the one the library acts on, until the next call; the
// caller keeps it alive while the library runs.
void UseDevice(Device &device);
// The device made current; before any UseDevice(), one the library keeps,
// so that a call made too early finds the state at power-on.
Device &TheDevice();

// Makes `device` current for the scope's length, and the one current
// before it again at its end: a program's run inside a test's process.
class DeviceInUse {
public:
    explicit DeviceInUse(Device &device);
    ~DeviceInUse();
    DeviceInUse(const DeviceInUse &) = delete;
    DeviceInUse &operator=(const DeviceInUse &) = delete;

private:
    Device *previous_;
};

#endif
