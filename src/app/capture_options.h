// SPDX-License-Identifier: GPL-3.0-or-later
// capture_options.h - the command line of osci-capture.
//
// ParseCaptureOptions() is a pure parser, like osci's: it prints nothing and
// touches neither the device nor the output, so that every mistake (an
// unknown option, a bad RATE, a .sr asked for more than one frame) ends
// before anything is opened. The first --help, --version or mistake ends
// the parsing; a result without `error` is complete and consistent.
#ifndef OSCI_CAPTURE_OPTIONS_H
#define OSCI_CAPTURE_OPTIONS_H

#include <string>
#include <vector>

// kStream: a gapless stream of samples (a device that offers one), not
// frames.
enum class CaptureMode { kAuto, kUp, kDown, kVolt, kStream };

// The longest --seconds taken: about 31 years, far inside what the run's
// clock (microseconds in 64 bits) can count to.
constexpr double kCaptureMaxSeconds = 1e9;

struct CaptureOptions {
    bool help = false;
    bool version = false;
    std::vector<std::string> ports; // --port, in the order given
    int timebase_index = 3;         // into the divisor table; 3 is 66000 samples/s
    CaptureMode mode = CaptureMode::kAuto;
    long count = 1;                 // --frames N: frames, or readings in volt mode
    double seconds = 0;             // --seconds S, up to kCaptureMaxSeconds; 0: not given
    // --samples N (stream mode): the stream's first N samples of each
    // channel; 0: not given. With --seconds instead, round(S x the
    // channel's rate) of them.
    long samples = 0;
    std::string output;             // "-" is standard output
    bool sigrok = false;            // output ends in ".sr"
    // The trigger, on a device that offers one; each is unset (below 0)
    // unless given. Volts become a count with the measured reference.
    double trigger_level_v = -1;    // --trigger-level VOLTS, 0..5
    int trigger_index = -1;         // --trigger-index N, 0..799
    int trigger_wait_ms = -1;       // --trigger-wait MS, 0..60000; 0 waits for ever
    // --channels 1|2: frames of A0 alone, or of A0 and A2 (a device that
    // offers ch=2). With 2, --trigger-index counts each channel's samples,
    // 0..399.
    int channels = 1;
    int trigger_source = 0;         // --trigger-source A0|A2: 0 or 2; A2 needs 2 channels
    long max_baud = 0;              // --max-baud RATE: the fastest line rate asked for; 0: any
    bool TriggerGiven() const
    {
        return trigger_level_v >= 0 || trigger_index >= 0 || trigger_wait_ms >= 0;
    }
    std::string error;              // not empty: the arguments were wrong
};

CaptureOptions ParseCaptureOptions(int argc, const char *const *argv);

// The usage text (ends with a line feed) and "osci-capture <version>".
const char *CaptureUsageText();
std::string CaptureVersionLine();

// The device's mode (actions.h: kModeVoltmeter ...) that each mode runs in;
// ModeName() of it is what the CSV's "mode" line says, as the key s does.
// A stream runs beside automatic mode, whose requests wait while it does;
// its CSV says "stream".
int CaptureDeviceMode(CaptureMode m);

#endif
