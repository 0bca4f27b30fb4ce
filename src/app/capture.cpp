// capture.cpp - osci-capture's run: the device found and read as osci does,
// what it hands out written to the output.
#include "capture.h"

#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "acquisition.h"
#include "actions.h"
#include "capture_options.h"
#include "capture_output.h"
#include "csv.h"
#include "device_listener.h"
#include "device_state.h"
#include "discovery.h"
#include "line_speed.h"
#include "link.h"
#include "log.h"
#include "pacing.h"
#include "pass_wait.h"
#include "pending_reply.h"
#include "port.h"
#include "process.h"
#include "protocol.h"
#include "sigrok.h"
#include "trigger.h"

namespace {

// Standard output is the CSV's alone: the device's lines go to standard
// error, among the program's own.
void DeviceLineToStderr(const char *text)
{
    fputs(text, stderr);
}

// One line of the program's own on standard error.
void Say(const char *fmt, ...)
{
    fputs("osci-capture: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
}


// Collects what the device hands out during one pass; the loop takes it
// after MiTimer() and LinkStep(), outside the device's own steps.
class CaptureListener : public DeviceListener {
public:
    bool taking = false;
    bool lost = false;
    std::vector<Frame> frames;
    std::vector<std::pair<int64_t, int>> readings; // when, count

    void OnFrame(const Frame &frame) override
    {
        if (taking)
            frames.push_back(frame);
    }
    void OnReading(int count) override
    {
        if (taking)
            readings.emplace_back(MonotonicUs(), count);
    }
    void OnDeviceEvent(Event e, const char *) override
    {
        if (e == kLost)
            lost = true;
    }
};

const char *SignalName(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    }
    return "a signal";
}

std::string Where(const CaptureOutput &out)
{
    return out.name() == "-" ? std::string("standard output") : out.name();
}

// What a capture that took nothing leaves: no file (an older one of that
// name stays as it was), and nothing on standard output.
std::string NotWritten(const CaptureOutput &out)
{
    return out.name() == "-" ? std::string("nothing written to standard output")
                             : out.name() + " not written";
}

// "1 frame", "3 frames", "1 whole reading".
std::string Counted(long n, const std::string &noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The capture proper, from the device found to the last pass. Returns the
// exit status; `out` is committed or abandoned by the caller's rules below.
class Capture {
public:
    Capture(const CaptureOptions &o, CaptureOutput &out) : o_(o), out_(out) {}

    int Run()
    {
        SendTimebase(o_.timebase_index);
        header_.port = MODEMDEVICE != nullptr ? MODEMDEVICE : "";
        header_.timebase = SampleRateLabel(proto::kSampleRates[o_.timebase_index]);
        header_.reference_count = ReferenceCount();
        header_.mode = ModeName(CaptureDeviceMode(o_.mode));
        header_.start_time = Iso8601Local(time(nullptr));

        // The mode is set before the first pass, so no automatic request
        // has gone out and a trigger request needs no pause before it.
        const int mode = CaptureDeviceMode(o_.mode);
        // The mode first, so that the trigger goes out with its wait; the
        // channels before the trigger, whose P counts a channel's samples;
        // a single mode's request then follows them.
        SelectMode(mode);
        if (!SetChannelsAsked())
            return 2;
        SetTrigger();
        if (mode >= 2)
            Rearm();
        listener_.taking = true;

        const int64_t start = MonotonicUs();
        // The parser keeps --seconds within kCaptureMaxSeconds, far below
        // what microseconds in 64 bits can hold.
        const int64_t end = o_.seconds > 0 ? start + static_cast<int64_t>(o_.seconds * 1e6) : -1;
        int64_t deadline = start + kPassPeriodUs;
        int status = 0;
        for (;;) {
            WaitForPass(deadline);
            MiTimer();
            LinkStep();
            bool rearm = false;
            if (!TakeWhatCame(&rearm)) {
                status = 1;
                break;
            }
            ShowProgress(start);
            if (end < 0 && taken_ >= o_.count)
                break;
            if (end >= 0 && MonotonicUs() >= end)
                break;
            if (QuitRequested()) {
                status = 128 + QuitSignal();
                break;
            }
            if (listener_.lost) {
                status = 1;
                break;
            }
            if (rearm)
                Rearm();
            deadline = NextPassDeadline(deadline, MonotonicUs(), kPassPeriodUs);
        }
        listener_.taking = false;
        if (progress_shown_)
            fputc('\n', stderr);
        if (status == 1 && !listener_.lost)
            return 1; // a write failed: said by TakeWhatCame
        return Finish(status);
    }

    CaptureListener &listener() { return listener_; }

private:
    // --channels 2 and --trigger-source, before the first request; false,
    // said in one line and no file written, when the device cannot take
    // them (the capture would not be what was asked).
    bool SetChannelsAsked()
    {
        header_.channels = o_.channels;
        if (o_.channels != 2)
            return true;
        const std::string port = MODEMDEVICE != nullptr ? MODEMDEVICE : "";
        if (!CurrentDevice().two_channels || !SetChannels(2)) {
            out_.Abandon();
            Say("the device on %s offers one channel: --channels 2 needs one that samples A2 "
                "too; %s",
                port.c_str(), NotWritten(out_).c_str());
            return false;
        }
        if (o_.trigger_source != 0 && !SetTriggerSource(o_.trigger_source)) {
            out_.Abandon();
            Say("the device on %s has no settable trigger: --trigger-source A2 cannot be "
                "sent; %s",
                port.c_str(), NotWritten(out_).c_str());
            return false;
        }
        return true;
    }

    // The trigger options go out, with the mode in force, before the first
    // request; a device without a settable trigger gets nothing of them.
    void SetTrigger()
    {
        if (!o_.TriggerGiven())
            return;
        if (!CurrentTrigger().settable) {
            Say("the device has no settable trigger: the trigger options are not sent, the "
                "capture goes on with its own");
            return;
        }
        int level = proto::kTriggerLevelPowerOn;
        if (o_.trigger_level_v >= 0) {
            const long c = lround(o_.trigger_level_v * header_.reference_count / 3.3);
            level = static_cast<int>(c < 0 ? 0 : c > proto::kTriggerLevelMax ? proto::kTriggerLevelMax : c);
        }
        // With two channels the option counts the channel's samples; the
        // device library takes a time position of a frame of A0 alone.
        int index = o_.trigger_index >= 0 ? o_.trigger_index : proto::kTriggerIndexPowerOn;
        if (o_.channels == 2)
            index *= 2;
        ::SetTrigger(level, index, o_.trigger_wait_ms);
    }

    // Writes the frames or readings of this pass, no more than asked for;
    // false when a write failed. *rearm: a trigger mode wants another frame.
    bool TakeWhatCame(bool *rearm)
    {
        std::string error;
        const bool more_wanted_before = o_.seconds > 0 || taken_ < o_.count;
        for (Frame &f : listener_.frames) {
            if (o_.seconds <= 0 && taken_ >= o_.count)
                break;
            // The device library hands out only frames of the layout their
            // request went out under, which is the one asked for since
            // before the first request: one file, one layout.
            if (f.channels != o_.channels)
                continue;
            if (o_.sigrok) {
                sr_frame_ = f;
            } else {
                const std::string rows =
                    f.channels == 2
                        ? TwoChannelRows(taken_, f.samples, f.ChannelLength(), f.rate_sps,
                                         header_.reference_count)
                        : FrameRows(taken_, f.samples, Frame::kSamples, f.rate_sps,
                                    header_.reference_count);
                if (!WriteHeader(f.rate_sps, &f, &error) || !out_.Write(rows, &error)) {
                    Say("cannot write %s", error.c_str());
                    return false;
                }
            }
            ++taken_;
        }
        if (!listener_.frames.empty() && more_wanted_before &&
            (o_.seconds > 0 || taken_ < o_.count))
            *rearm = CurrentDevice().mode >= 2;
        listener_.frames.clear();
        for (const auto &r : listener_.readings) {
            if (o_.seconds <= 0 && taken_ >= o_.count)
                break;
            if (first_reading_us_ < 0)
                first_reading_us_ = r.first;
            if (!WriteHeader(TimebaseInForce().rate_sps, nullptr, &error) ||
                !out_.Write(ReadingRow((r.first - first_reading_us_) / 1e6, r.second,
                                       header_.reference_count),
                            &error)) {
                Say("cannot write %s", error.c_str());
                return false;
            }
            ++taken_;
        }
        listener_.readings.clear();
        return true;
    }

    // The comment lines go out with the first row, so that they carry the
    // rate and the trigger the first frame names.
    bool WriteHeader(int rate_sps, const Frame *frame, std::string *error)
    {
        if (header_written_)
            return true;
        header_written_ = true;
        header_.sample_rate_sps = rate_sps;
        if (frame != nullptr && frame->has_trigger) {
            header_.has_trigger = true;
            header_.trigger_level_count = frame->trigger_level;
            header_.trigger_index = frame->trigger_index;
            header_.triggered = frame->triggered;
            header_.trigger_source = frame->trigger_source;
        }
        return out_.Write(CaptureHeaderText(header_, o_.mode == CaptureMode::kVolt), error);
    }

    const char *Noun() const { return o_.mode == CaptureMode::kVolt ? "reading" : "frame"; }

    void ShowProgress(int64_t start)
    {
        if (!isatty(2) || taken_ == shown_)
            return;
        shown_ = taken_;
        if (o_.seconds > 0)
            fprintf(stderr, "%s, %.0f s of %g\r", Counted(taken_, Noun()).c_str(),
                    (MonotonicUs() - start) / 1e6, o_.seconds);
        else
            fprintf(stderr, "%ld of %s\r", taken_, Counted(o_.count, Noun()).c_str());
        progress_shown_ = true;
    }

    // The file gets what is whole, whatever ended the capture. A capture
    // that took nothing writes nothing, so that a file of that name from an
    // earlier run is not replaced by an empty one, and ends with 1 unless a
    // signal ended it.
    int Finish(int status)
    {
        std::string error;
        if (taken_ == 0) {
            out_.Abandon();
            const std::string none = NotWritten(out_);
            if (listener_.lost)
                Say("the device was lost before any %s came: %s", Noun(), none.c_str());
            else if (status > 128)
                Say("stopped by %s before any %s came: %s", SignalName(status - 128), Noun(),
                    none.c_str());
            else
                Say("no %s came in %g s: %s", Noun(), o_.seconds, none.c_str());
            return status > 128 ? status : 1;
        }
        if (o_.sigrok) {
            const std::vector<uint8_t> counts(sr_frame_.samples, sr_frame_.samples + Frame::kSamples);
            if (!WriteSigrokSession(out_.fd(), counts, sr_frame_.channels, header_.reference_count,
                                    sr_frame_.rate_sps, &error)) {
                Say("cannot write %s: %s", out_.name().c_str(), error.c_str());
                return 1;
            }
        }
        if (!out_.Commit(&error)) {
            Say("cannot write %s", error.c_str());
            return 1;
        }
        const std::string where = Where(out_);
        const std::string whole = Counted(taken_, std::string("whole ") + Noun());
        if (listener_.lost)
            Say("the device was lost: %s kept in %s", whole.c_str(), where.c_str());
        else if (status > 128)
            Say("stopped by %s: %s kept in %s", SignalName(status - 128), whole.c_str(),
                where.c_str());
        else
            Say("%s written to %s", Counted(taken_, Noun()).c_str(), where.c_str());
        return status;
    }

    const CaptureOptions &o_;
    CaptureOutput &out_;
    CaptureListener listener_;
    CaptureHeader header_;
    bool header_written_ = false;
    long taken_ = 0;
    long shown_ = 0;
    bool progress_shown_ = false;
    int64_t first_reading_us_ = -1;
    Frame sr_frame_;
};

} // namespace

int CaptureMain(int argc, char *argv[])
{
    FillStandardDescriptors();
    CaptureOptions o = ParseCaptureOptions(argc, argv);
    if (!o.error.empty()) {
        fprintf(stderr, "osci-capture: %s (see osci-capture --help)\n", o.error.c_str());
        return 2;
    }
    if (o.help) {
        fputs(CaptureUsageText(), stdout);
        return 0;
    }
    if (o.version) {
        printf("%s\n", CaptureVersionLine().c_str());
        return 0;
    }

    SetLogSink(DeviceLineToStderr);
    CatchQuitSignals();

    CaptureOutput out;
    std::string error;
    if (!out.Open(o.output, STDOUT_FILENO, &error)) {
        Say("cannot write into %s", error.c_str());
        return 1;
    }

    SetDeviceStopCheck(QuitRequested);
    SetDeviceEndCheck(QuitRequested);
    SetCommandLinePorts(o.ports);
    Capture capture(o, out);
    SetDeviceListener(&capture.listener());
    ConnectDevice();
    int status;
    if (QuitRequested()) {
        // Nothing was taken yet: no file.
        status = 128 + QuitSignal();
        out.Abandon();
        const std::string when = !portok                         ? "during the search"
                                 : o.mode == CaptureMode::kVolt ? "before any reading came"
                                                                : "before any frame came";
        Say("stopped by %s %s: %s", SignalName(QuitSignal()), when.c_str(),
            NotWritten(out).c_str());
    } else if (!portok) {
        status = 1; // ConnectDevice said "No Osci -1", as osci does
        out.Abandon();
    } else {
        status = capture.Run();
    }
    // Every end passes here, as in osci: a board left at a fast rate would
    // not answer the next run, which starts at 115200; then the port gets
    // its settings back and loses its exclusive flag, so that the next run
    // (osci's or this) finds the device.
    LeaveFastRate();
    CloseRs232();
    SetDeviceListener(nullptr);
    return status;
}
