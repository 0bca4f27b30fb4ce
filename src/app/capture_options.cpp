// capture_options.cpp - osci-capture's command-line parser and its texts.
#include "capture_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "option_value.h"
#include "protocol.h"

#ifndef OSCI_VERSION
#define OSCI_VERSION "unknown"
#endif

namespace {

// The input's full scale: counts 0..255 span 0..5 V.
constexpr double kTriggerMaxVolts = 5.0;

const char kUsage[] =
    "usage: osci-capture [--port PATH]... [--timebase RATE] [--mode auto|up|down|volt]\n"
    "                    [--trigger-level VOLTS] [--trigger-index N] [--trigger-wait MS]\n"
    "                    [--frames N | --seconds S] --output FILE\n"
    "       osci-capture --help | --version\n"
    "Takes frames or voltmeter readings from a serial-port oscilloscope, without\n"
    "a window, and writes them to FILE.\n"
    "\n"
    "Options:\n"
    "  --port PATH      look for the device on PATH; repeat it to try several\n"
    "                   ports in the order given. Replaces the built-in list and\n"
    "                   OSCI_PORTS; at most 12 are tried\n"
    "  --timebase RATE  samples per second of a frame: 8880, 17900, 35500,\n"
    "                   66000 (default), 124000 or 212000\n"
    "  --mode MODE      auto (default): frames as osci's automatic mode takes\n"
    "                   them; up, down: frames triggered on the rising or the\n"
    "                   falling edge; volt: voltmeter readings at osci's\n"
    "                   default pace (one per 11 passes of 15 ms)\n"
    "  --frames N       take N frames (readings in volt mode); default 1\n"
    "  --seconds S      take what comes for S seconds instead (a decimal\n"
    "                   number, at most 1000000000), then end with what is\n"
    "                   whole\n"
    "  --trigger-level VOLTS  the trigger's level, 0 to 5 V (scaled by the\n"
    "                   device's measured 3.3 V reference); default the\n"
    "                   count 128, about 2.5 V\n"
    "  --trigger-index N  the crossing's index in the frame, 0 to 799: the\n"
    "                   samples kept before it; default 0\n"
    "  --trigger-wait MS  how long a request waits for its crossing before an\n"
    "                   untriggered frame comes, 0 to 60000 ms; 0 waits for\n"
    "                   ever. Default 0 in up and down modes, 250 in auto\n"
    "  --output FILE    FILE.csv: comment lines, then one row per sample\n"
    "                   (frame,index,time_us,count,volts) or per reading\n"
    "                   (time_s,count,volts); - writes that to standard output;\n"
    "                   FILE.sr: one frame as a sigrok session\n"
    "  -h, --help       show this text and end\n"
    "  --version        show the version and end\n"
    "\n"
    "The search's and the reference test's lines go to standard error, as\n"
    "osci prints them; so does a count of what was taken when standard error\n"
    "is a terminal. FILE appears only when it is whole. The trigger options\n"
    "go to a device that offers a settable trigger; with any other, one line\n"
    "says so and the capture goes on with the device's own.\n"
    "\n"
    "Environment:\n"
    "  OSCI_PORTS  colon-separated device paths to search instead of the\n"
    "              built-in list (/dev/ttyUSB0..3, /dev/ttyACM0..3,\n"
    "              /dev/ttyS0..3)\n"
    "\n"
    "Exit status: 0 all taken; 1 the output cannot be written, no device was\n"
    "found, the device was lost (the whole frames taken are kept), or nothing\n"
    "came (no file is written); 2 a wrong option or combination; 130, 143\n"
    "ended by SIGINT, SIGTERM (the whole frames taken are kept).\n";



bool EndsWith(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

std::string RateList()
{
    std::string list;
    for (int r : proto::kSampleRates)
        list += (list.empty() ? "" : " ") + std::to_string(r);
    return list;
}

// The whole text as a positive integer; false for anything else.
bool PositiveCount(const std::string &text, long *n)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 1)
        return false;
    *n = v;
    return true;
}

// A plain decimal number, digits with at most one point ("16", "2.5",
// ".5"): strtod alone would also take "0x10" as 16, "1e13", "inf" and a
// leading sign or space.
bool DecimalNumber(const std::string &text, double *v)
{
    bool digit = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!digit)
        return false;
    // Digits enough to pass DBL_MAX give HUGE_VAL, which every range
    // below refuses.
    *v = strtod(text.c_str(), nullptr);
    return true;
}

bool PositiveSeconds(const std::string &text, double *s)
{
    double v = 0;
    if (!DecimalNumber(text, &v) || v <= 0 || v > kCaptureMaxSeconds)
        return false;
    *s = v;
    return true;
}

// The whole text as an integer in lo..hi; false for anything else.
bool IntegerIn(const std::string &text, long lo, long hi, long *n)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *n = v;
    return true;
}

bool VoltsIn(const std::string &text, double lo, double hi, double *v)
{
    double d = 0;
    if (!DecimalNumber(text, &d) || d < lo || d > hi)
        return false;
    *v = d;
    return true;
}

} // namespace

CaptureOptions ParseCaptureOptions(int argc, const char *const *argv)
{
    CaptureOptions o;
    bool frames_given = false, seconds_given = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg == nullptr)
            break;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            o.help = true;
            return o;
        }
        if (strcmp(arg, "--version") == 0) {
            o.version = true;
            return o;
        }
        std::string v;
        if (OptionIs(arg, "--port")) {
            if (!TakeOptionValue("--port", argc, argv, &i, &v, &o.error, "a device path"))
                return o;
            o.ports.push_back(v);
        } else if (OptionIs(arg, "--timebase")) {
            if (!TakeOptionValue("--timebase", argc, argv, &i, &v, &o.error, "a rate"))
                return o;
            o.timebase_index = -1;
            for (int k = 0; k < 6; ++k)
                if (v == std::to_string(proto::kSampleRates[k]))
                    o.timebase_index = k;
            if (o.timebase_index < 0) {
                o.error = "timebase '" + v + "' is not one of " + RateList() +
                          " (samples per second)";
                return o;
            }
        } else if (OptionIs(arg, "--mode")) {
            if (!TakeOptionValue("--mode", argc, argv, &i, &v, &o.error, "auto, up, down or volt"))
                return o;
            if (v == "auto")
                o.mode = CaptureMode::kAuto;
            else if (v == "up")
                o.mode = CaptureMode::kUp;
            else if (v == "down")
                o.mode = CaptureMode::kDown;
            else if (v == "volt")
                o.mode = CaptureMode::kVolt;
            else {
                o.error = "mode '" + v + "' is not one of auto, up, down, volt";
                return o;
            }
        } else if (OptionIs(arg, "--frames")) {
            if (!TakeOptionValue("--frames", argc, argv, &i, &v, &o.error, "a count"))
                return o;
            if (!PositiveCount(v, &o.count)) {
                o.error = "--frames needs a whole number of at least 1, not '" + v + "'";
                return o;
            }
            frames_given = true;
        } else if (OptionIs(arg, "--seconds")) {
            if (!TakeOptionValue("--seconds", argc, argv, &i, &v, &o.error, "a duration"))
                return o;
            if (!PositiveSeconds(v, &o.seconds)) {
                o.error = "--seconds needs a decimal number of seconds above 0 and at most " +
                          std::to_string(static_cast<long>(kCaptureMaxSeconds)) + ", not '" + v +
                          "'";
                return o;
            }
            seconds_given = true;
        } else if (OptionIs(arg, "--trigger-level")) {
            if (!TakeOptionValue("--trigger-level", argc, argv, &i, &v, &o.error, "a level in volts"))
                return o;
            if (!VoltsIn(v, 0, kTriggerMaxVolts, &o.trigger_level_v)) {
                o.error = "--trigger-level needs volts from 0 to 5, not '" + v + "'";
                return o;
            }
        } else if (OptionIs(arg, "--trigger-index")) {
            if (!TakeOptionValue("--trigger-index", argc, argv, &i, &v, &o.error, "an index"))
                return o;
            long n = 0;
            if (!IntegerIn(v, 0, proto::kTriggerIndexMax, &n)) {
                o.error = "--trigger-index needs a whole number from 0 to " +
                          std::to_string(proto::kTriggerIndexMax) + ", not '" + v + "'";
                return o;
            }
            o.trigger_index = static_cast<int>(n);
        } else if (OptionIs(arg, "--trigger-wait")) {
            if (!TakeOptionValue("--trigger-wait", argc, argv, &i, &v, &o.error, "milliseconds"))
                return o;
            long n = 0;
            if (!IntegerIn(v, 0, proto::kTriggerWaitMaxMs, &n)) {
                o.error = "--trigger-wait needs milliseconds from 0 to " +
                          std::to_string(proto::kTriggerWaitMaxMs) + " (0 waits for ever), not '" +
                          v + "'";
                return o;
            }
            o.trigger_wait_ms = static_cast<int>(n);
        } else if (OptionIs(arg, "--output")) {
            if (!TakeOptionValue("--output", argc, argv, &i, &v, &o.error, "a file name"))
                return o;
            o.output = v;
        } else if (arg[0] == '-') {
            o.error = std::string("unknown option '") + arg + "'";
            return o;
        } else {
            o.error = std::string("unexpected argument '") + arg + "'";
            return o;
        }
    }
    if (frames_given && seconds_given) {
        o.error = "--frames and --seconds exclude each other";
        return o;
    }
    if (o.output.empty()) {
        o.error = "--output FILE is required (FILE.csv, FILE.sr, or - for standard output)";
        return o;
    }
    if (o.mode == CaptureMode::kVolt && o.TriggerGiven()) {
        o.error = "the trigger options need frames: volt mode takes readings";
        return o;
    }
    o.sigrok = EndsWith(o.output, ".sr");
    if (o.output != "-" && !o.sigrok && !EndsWith(o.output, ".csv")) {
        o.error = "output '" + o.output + "' must end in .csv or .sr, or be - for standard output";
        return o;
    }
    if (o.sigrok && (o.mode == CaptureMode::kVolt || o.count > 1 || seconds_given)) {
        o.error = "a .sr file holds one frame: " +
                  std::string(o.mode == CaptureMode::kVolt ? "volt mode's readings"
                              : seconds_given           ? "--seconds"
                                                        : "--frames " + std::to_string(o.count)) +
                  " cannot go into '" + o.output + "'; write a .csv";
        return o;
    }
    return o;
}

const char *CaptureUsageText()
{
    return kUsage;
}

std::string CaptureVersionLine()
{
    return std::string("osci-capture ") + OSCI_VERSION;
}

const char *CaptureModeName(CaptureMode m)
{
    switch (m) {
    case CaptureMode::kAuto: return "automatic";
    case CaptureMode::kUp: return "trigger-up";
    case CaptureMode::kDown: return "trigger-down";
    case CaptureMode::kVolt: return "voltmeter";
    }
    return "unknown";
}
