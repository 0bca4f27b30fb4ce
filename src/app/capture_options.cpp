// SPDX-License-Identifier: GPL-3.0-or-later
// capture_options.cpp - osci-capture's command-line parser and its texts.
#include "capture_options.h"

#include <climits>
#include <cstring>

#include "actions.h"
#include "option_reader.h"
#include "protocol.h"

#ifndef OSCI_VERSION
// Used only when the build passes no OSCI_VERSION; --version then prints "osci-capture unknown".
#define OSCI_VERSION "unknown"
#endif

namespace {

// The input's full scale: counts 0..255 span 0..5 V.
constexpr double kTriggerMaxVolts = 5.0;

// The numbers in this text (the rates, 12 ports, 0 to 799, 60000 ms) are typed by hand, while the
// error messages below take the rates and the index and wait limits from the proto constants. A
// change to one of those constants has to be repeated here. The pieces join into one string, so
// each needs its own \n.
const char kUsage[] =
    "usage: osci-capture [--port PATH]... [--timebase RATE] [--mode auto|up|down|volt]\n"
    "                    [--trigger-level VOLTS] [--trigger-index N] [--trigger-wait MS]\n"
    "                    [--channels 1|2] [--trigger-source A0|A2]\n"
    "                    [--frames N | --seconds S] --output FILE\n"
    "       osci-capture [--port PATH]... [--timebase RATE] [--max-baud B]\n"
    "                    --mode stream [--channels 1|2] (--seconds S | --samples N)\n"
    "                    --output FILE\n"
    "       osci-capture --help | --version\n"
    "Takes frames, voltmeter readings or a gapless stream of samples from a\n"
    "serial-port oscilloscope, without a window, and writes them to FILE.\n"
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
    "                   default pace (one per 11 passes of 15 ms); stream:\n"
    "                   every sample without a gap, in checked blocks (a\n"
    "                   device that offers it, osci's own firmware, at a\n"
    "                   timebase its line's rate carries; a refusal names\n"
    "                   those)\n"
    "  --frames N       take N frames (readings in volt mode); default 1\n"
    "  --seconds S      take what comes for S seconds instead (a decimal\n"
    "                   number, at most 1000000000), then end with what is\n"
    "                   whole; in stream mode, S seconds of samples\n"
    "  --samples N      stream mode: the first N samples of each channel\n"
    "  --max-baud B     ask the device for no line rate above B baud (at\n"
    "                   least 115200; default the fastest both ends take)\n"
    "  --trigger-level VOLTS  the trigger's level, 0 to 5 V (scaled by the\n"
    "                   device's measured 3.3 V reference); default the\n"
    "                   count 128, about 2.5 V\n"
    "  --trigger-index N  the crossing's index in the frame, 0 to 799: the\n"
    "                   samples kept before it (with --channels 2, the\n"
    "                   channel's samples, 0 to 399); default 0\n"
    "  --trigger-wait MS  how long a request waits for its crossing before an\n"
    "                   untriggered frame comes, 0 to 60000 ms; 0 waits for\n"
    "                   ever. Default 0 in up and down modes, 250 in auto\n"
    "  --channels N     1 (default): frames of A0 alone; 2: frames of A0 and\n"
    "                   of A2, the second input (0 to 5 V, as A0), sampled in\n"
    "                   turn, 400 samples each at half the timebase's rate;\n"
    "                   needs a device that offers it (osci's own firmware);\n"
    "                   a stream of two channels likewise\n"
    "  --trigger-source IN  A0 (default) or A2, the input the trigger watches;\n"
    "                   A2 needs --channels 2\n"
    "  --output FILE    FILE.csv: comment lines, then one row per sample\n"
    "                   (frame,index,time_us,count,volts; with two channels\n"
    "                   frame,index,time_us,count_a0,volts_a0,count_a2,volts_a2)\n"
    "                   or per reading (time_s,count,volts); - writes that to\n"
    "                   standard output; FILE.sr: one frame as a sigrok\n"
    "                   session (A0, and A2 with two channels). A stream's\n"
    "                   CSV has index,time_us,count,volts (two channels:\n"
    "                   index,time_us,count_a0,volts_a0,count_a2,volts_a2),\n"
    "                   a comment line where a block was bad or lost and its\n"
    "                   rows are missing, and a summary at the end; its .sr\n"
    "                   holds the whole stream, NaN where samples are missing\n"
    "  -h, --help       show this text and end\n"
    "  --version        show the version and end\n"
    "\n"
    "The search's and the reference test's lines go to standard error, as\n"
    "osci prints them; so does a count of what was taken when standard error\n"
    "is a terminal, and a line for each block of a stream that was bad or\n"
    "lost. FILE appears only when it is whole. The trigger options go to a\n"
    "device that offers a settable trigger; with any other, one line says so\n"
    "and the capture goes on with the device's own.\n"
    "\n"
    "Environment:\n"
    "  OSCI_PORTS  colon-separated device paths to search instead of the\n"
    "              built-in list (/dev/ttyUSB0..3, /dev/ttyACM0..3,\n"
    "              /dev/ttyS0..3)\n"
    "\n"
    "Exit status: 0 all taken; 1 the output cannot be written, no device was\n"
    "found, the device was lost (the whole frames taken are kept), nothing\n"
    "came (no file is written), or a stream missed a block (the file is\n"
    "written, whole); 2 a wrong option or combination, --channels 2 with a\n"
    "device of one channel, or a stream the device or its line cannot carry\n"
    "(no file is written); 130, 143 ended by SIGINT, SIGTERM (the whole frames\n"
    "or blocks taken are kept).\n";

// The comparison is case-sensitive, so "run.CSV" does not end in ".csv".
bool EndsWith(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    // Strictly longer, so a bare ".sr" does not count as a name with that ending. Testing the size
    // first also keeps s.size() - n from wrapping below zero for a short s.
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

// "8880, 17900, ... or 212000": the rates --timebase takes.
std::string RateList()
{
    std::string list;
    // Counted from the table itself, so the message follows when a rate is added or removed.
    const int n = static_cast<int>(sizeof proto::kSampleRates / sizeof proto::kSampleRates[0]);
    // The separator goes before each entry: nothing before the first, " or " before the last, ", "
    // before the others. Three rates a, b and c come out as "a, b or c", and a table of one would
    // give just "a", as k == 0 is tested first.
    for (int k = 0; k < n; ++k)
        list += (k == 0 ? "" : k == n - 1 ? " or " : ", ") + std::to_string(proto::kSampleRates[k]);
    return list;
}

} // namespace

// Works in two stages: ReadOptions applies the table to argv, checking each value by itself, then
// the tests below judge the combination. The first test that fails sets o.error and returns, so
// their order decides which message is seen. On an error the other fields may already hold values,
// so a caller has to look at error before using them.
CaptureOptions ParseCaptureOptions(int argc, const char *const *argv)
{
    CaptureOptions o;
    // Needed because the stored values cannot always tell: count is 1 both by default and after
    // "--frames 1".
    bool frames_given = false, seconds_given = false, samples_given = false;
    // The texts the messages name; the ranges are the protocol's.
    const std::string rates = "one of " + RateList() + " samples per second";
    // The cast drops the decimals that to_string would print for a double: the message says
    // 1000000000, not 1000000000.000000.
    const std::string seconds = "a decimal number of seconds above 0 and at most " +
                                std::to_string(static_cast<long>(kCaptureMaxSeconds));
    const std::string index =
        "a whole number from 0 to " + std::to_string(proto::kTriggerIndexMax);
    const std::string wait = "milliseconds from 0 to " +
                             std::to_string(proto::kTriggerWaitMaxMs) + " (0 waits for ever)";
    // The entries take the built texts as c_str() pointers, which is why rates, seconds, index and
    // wait are named locals declared before the table: they outlive it. The setters write straight
    // into o and the three flags.
    const std::vector<cli::Option> table = {
        {"--help", "-h", nullptr, cli::EndWith(&o.help)},
        {"--version", nullptr, nullptr, cli::EndWith(&o.version)},
        {"--port", nullptr, "a device path", cli::AddText(&o.ports)},
        {"--timebase", nullptr, rates.c_str(),
         [&o](const std::string &v) {
             // The bound is a literal, unlike the counted one in RateList, so the two must be kept
             // in step when the table's length changes. Values are compared as text: "66000"
             // matches, "66000.0" or "066000" does not.
             for (int k = 0; k < 6; ++k)
                 if (v == std::to_string(proto::kSampleRates[k])) {
                     // Stores the position, not the rate: "8880" gives 0 and "124000" gives 4.
                     o.timebase_index = k;
                     return cli::Verdict::kTaken;
                 }
             return cli::Verdict::kBad;
         }},
        {"--mode", nullptr, "auto, up, down, volt or stream",
         [&o](const std::string &v) {
             const struct { const char *name; CaptureMode mode; } modes[] = {
                 {"auto", CaptureMode::kAuto}, {"up", CaptureMode::kUp},
                 {"down", CaptureMode::kDown}, {"volt", CaptureMode::kVolt},
                 {"stream", CaptureMode::kStream}};
             for (const auto &m : modes)
                 if (v == m.name) {
                     o.mode = m.mode;
                     return cli::Verdict::kTaken;
                 }
             return cli::Verdict::kBad;
         }},
        {"--frames", nullptr, "a whole number of at least 1",
         [&](const std::string &v) {
             // Raised before the value is checked, which does no harm: a refused value sets
             // o.error, and the flags are read only after that has been tested.
             frames_given = true;
             // SetWhole returns a setter, called here at once, so the value gets the same range
             // check as in the entries that hand their setter to the table directly.
             return cli::SetWhole(1, LONG_MAX, &o.count)(v);
         }},
        {"--seconds", nullptr, seconds.c_str(),
         [&](const std::string &v) {
             double s = 0;
             // The range starts at 0, so 0 itself needs its own refusal: in o.seconds it stands
             // for "not given". Parsing into a local leaves o.seconds untouched by a bad value.
             if (!cli::DecimalIn(v, 0, kCaptureMaxSeconds, &s) || s <= 0)
                 return cli::Verdict::kBad;
             o.seconds = s;
             seconds_given = true;
             return cli::Verdict::kTaken;
         }},
        {"--max-baud", nullptr, "a rate of at least 115200 baud",
         cli::SetWhole(OSCI_BAUD_BASE, LONG_MAX, &o.max_baud)},
        {"--samples", nullptr, "a whole number of at least 1",
         [&](const std::string &v) {
             samples_given = true;
             return cli::SetWhole(1, LONG_MAX, &o.samples)(v);
         }},
        {"--trigger-level", nullptr, "volts from 0 to 5",
         cli::SetDecimal(0, kTriggerMaxVolts, &o.trigger_level_v)},
        {"--trigger-index", nullptr, index.c_str(),
         cli::SetWhole(0, proto::kTriggerIndexMax, &o.trigger_index)},
        {"--trigger-wait", nullptr, wait.c_str(),
         cli::SetWhole(0, proto::kTriggerWaitMaxMs, &o.trigger_wait_ms)},
        {"--channels", nullptr, "1 or 2", cli::SetWhole(1, 2, &o.channels)},
        {"--trigger-source", nullptr, "A0 or A2",
         [&o](const std::string &v) {
             if (v != "A0" && v != "A2")
                 return cli::Verdict::kBad;
             // A0 is also the default, so writing "--trigger-source A0" leaves no trace and passes
             // the later tests that refuse a trigger in volt and stream modes.
             o.trigger_source = v == "A2" ? proto::kTriggerSourceA2 : proto::kTriggerSourceA0;
             return cli::Verdict::kTaken;
         }},
        {"--output", nullptr, "a file name", cli::SetText(&o.output)},
    };
    o.error = cli::ReadOptions(argc, argv, table);
    // Must come before the combination tests: "osci-capture --help" has no --output and would
    // otherwise be refused for that.
    if (!o.error.empty() || o.help || o.version)
        return o;
    // Applies in every mode, so a stream given both options gets this message and not the one
    // about --frames below.
    if (frames_given && seconds_given) {
        o.error = "--frames and --seconds exclude each other";
        return o;
    }
    if (o.output.empty()) {
        o.error = "--output FILE is required (FILE.csv, FILE.sr, or - for standard output)";
        return o;
    }
    const bool stream = o.mode == CaptureMode::kStream;
    if (samples_given && !stream) {
        o.error = "--samples needs --mode stream: frames are counted with --frames";
        return o;
    }
    // Tests the flag, not count, as count is 1 in a stream that was never given --frames.
    if (stream && frames_given) {
        o.error = "--frames needs frames: a stream takes --seconds S or --samples N";
        return o;
    }
    if (stream && seconds_given && samples_given) {
        o.error = "--samples and --seconds exclude each other";
        return o;
    }
    // With the test before it, this leaves a stream exactly one of the two lengths.
    if (stream && !seconds_given && !samples_given) {
        o.error = "--mode stream needs --seconds S or --samples N";
        return o;
    }
    // TriggerGiven() looks for values of 0 or more against defaults of -1, so "--trigger-wait 0"
    // and "--trigger-level 0" count as given. The source has no unset value and is tested apart.
    if (stream && (o.TriggerGiven() || o.trigger_source != 0)) {
        o.error = "the trigger options need frames: a stream takes every sample";
        return o;
    }
    if (o.mode == CaptureMode::kVolt && (o.TriggerGiven() || o.trigger_source != 0)) {
        o.error = "the trigger options need frames: volt mode takes readings";
        return o;
    }
    if (o.mode == CaptureMode::kVolt && o.channels == 2) {
        o.error = "--channels 2 needs frames: volt mode takes readings";
        return o;
    }
    // Streams and volt mode with A2 have already returned with their own messages, so only frame
    // modes get this far with it.
    if (o.trigger_source == proto::kTriggerSourceA2 && o.channels != 2) {
        o.error = "--trigger-source A2 needs --channels 2: frames of A0 alone are triggered on A0";
        return o;
    }
    // The table can only check against the wider limit, as --channels may follow --trigger-index
    // on the command line. An index of 500 passes there and is refused here with two channels; an
    // index not given is -1 and passes.
    if (o.channels == 2 && o.trigger_index > proto::kTriggerIndexMaxTwo) {
        o.error = "--trigger-index counts each channel's samples with --channels 2: it needs a "
                  "whole number from 0 to " + std::to_string(proto::kTriggerIndexMaxTwo) +
                  ", not '" + std::to_string(o.trigger_index) + "'";
        return o;
    }
    o.sigrok = EndsWith(o.output, ".sr");
    // ".csv" alone, or a folder's "/.csv": the suffix is right, the name
    // before it is missing.
    const std::string base = o.output.substr(o.output.rfind('/') + 1);
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so base is then the whole name.
    // "out/.csv" gets past EndsWith, being longer than its suffix, and is caught here.
    if (base == ".csv" || base == ".sr") {
        o.error = "output '" + o.output + "' has no name before its " + base;
        return o;
    }
    // "-" has neither ending and needs its own exemption.
    if (o.output != "-" && !o.sigrok && !EndsWith(o.output, ".csv")) {
        o.error = "output '" + o.output + "' must end in .csv or .sr, or be - for standard output";
        return o;
    }
    // Streams are exempt because their .sr holds the whole run. "--frames 1" passes, being the
    // default count.
    if (o.sigrok && !stream && (o.mode == CaptureMode::kVolt || o.count > 1 || seconds_given)) {
        // Names one cause, volt mode first, then --seconds, then the frame count: "--frames 5
        // --output a.sr" reads "a .sr file holds one frame: --frames 5 cannot go into 'a.sr';
        // write a .csv".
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
    // A static array: the pointer stays valid for the whole run and is not to be freed.
    return kUsage;
}

std::string CaptureVersionLine()
{
    return std::string("osci-capture ") + OSCI_VERSION;
}

int CaptureDeviceMode(CaptureMode m)
{
    // There is no default label, so a compiler that checks enum switches can point out a mode
    // added to CaptureMode but not here.
    switch (m) {
    case CaptureMode::kAuto: return kModeAutomatic;
    case CaptureMode::kUp: return kModeTriggerUp;
    case CaptureMode::kDown: return kModeTriggerDown;
    case CaptureMode::kVolt: return kModeVoltmeter;
    case CaptureMode::kStream: return kModeAutomatic;
    }
    // Reached only by a value that is none of the enumerators; it keeps the function from ending
    // without a result.
    return kModeAutomatic;
}
