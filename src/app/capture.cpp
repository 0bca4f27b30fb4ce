// SPDX-License-Identifier: GPL-3.0-or-later
// capture.cpp - osci-capture's run: the device found and read as osci does,
// what it hands out written to the output.
#include "capture.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acquisition.h"
#include "actions.h"
#include "capture_options.h"
#include "capture_output.h"
#include "csv.h"
#include "device_listener.h"
#include "device.h"
#include "discovery.h"
#include "line_speed.h"
#include "link.h"
#include "log.h"
#include "option_reader.h"
#include "pacing.h"
#include "pass_wait.h"
#include "pending_reply.h"
#include "port.h"
#include "process.h"
#include "protocol.h"
#include "sigrok.h"
#include "sigrok_chunks.h"
#include "stream.h"
#include "stream_blocks.h"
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

// A gapless stream into the output: the rows of each good block as it
// comes, a comment line (and the same on standard error) where a block was
// bad or lost, the stream's first `rows_wanted_` rows of each channel and
// no more. The .sr's chunks go to disk as they fill.
class StreamCapture : public DeviceListener {
public:
    StreamCapture(const CaptureOptions &o, CaptureOutput &out, CaptureHeader header)
        : o_(o), out_(out), header_(std::move(header))
    {
    }

    int Run()
    {
        header_.mode = "stream";
        SetWireChannels(&header_.frame, o_.channels);
        const std::string port = header_.port;
        if (o_.channels == 2 && (!CurrentDevice().two_channels || !SetChannels(2))) {
            out_.Abandon();
            Say("the device on %s offers one channel: --channels 2 needs one that samples A2 "
                "too; %s",
                port.c_str(), NotWritten(out_).c_str());
            return 2;
        }
        const StreamStart started = StartStream();
        if (started != StreamStart::kStarted) {
            out_.Abandon();
            if (QuitRequested()) {
                Say("stopped by %s before the stream started: %s", SignalName(QuitSignal()),
                    NotWritten(out_).c_str());
                return 128 + QuitSignal();
            }
            Say("no stream: %s", NotWritten(out_).c_str());
            return started == StreamStart::kRefused ? 2 : 1;
        }
        const StreamInfo info = CurrentStream();
        header_.frame.rate_sps = info.rate_sps;
        SetWireChannels(&header_.frame, info.channels);
        channels_ = info.channels;
        rows_per_block_ = OSCI_STREAM_SAMPLES / channels_;
        const double channel_rate = static_cast<double>(info.rate_sps) / channels_;
        rows_wanted_ = o_.samples > 0 ? static_cast<uint64_t>(o_.samples)
                                      : static_cast<uint64_t>(llround(o_.seconds * channel_rate));
        if (rows_wanted_ == 0)
            rows_wanted_ = 1;
        rows_.reset(new StreamRows(info.rate_sps, channels_, header_.volt_scale));
        std::string error;
        if (o_.sigrok) {
            const std::string &path = out_.path();
            const size_t slash = path.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
            const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
            if (!chunks_.Open(folder, base, channels_, header_.volt_scale, &error)) {
                Say("cannot write %s", error.c_str());
                failed_ = true;
            }
        } else {
            text_ = StreamHeaderText(header_);
        }
        taking_ = true;
        last_block_ms_ = NowMs();

        int status = 0;
        int64_t deadline = MonotonicUs() + kPassPeriodUs;
        bool ended_by_itself = false;
        while (!failed_ && next_row_ < rows_wanted_) {
            WaitForPass(deadline);
            MiTimer();
            LinkStep();
            if (StreamStep() < 0) {
                ended_by_itself = true;
                // The stream's step has said which: a stall is a second
                // without a byte, an end the host did not ask for comes
                // with the bytes.
                stalled_ = NowMs() - last_block_ms_ >= kStreamSilenceMs;
            }
            Flush();
            ShowProgress();
            if (QuitRequested()) {
                status = 128 + QuitSignal();
                break;
            }
            if (lost_ || ended_by_itself || !StreamRunning())
                break;
            deadline = NextPassDeadline(deadline, MonotonicUs(), kPassPeriodUs);
        }
        if (StreamRunning())
            StopStream();
        Flush();
        taking_ = false;
        if (progress_shown_)
            fputc('\n', stderr);
        if (failed_)
            return 1;
        if (status == 0 && (lost_ || ended_by_itself || next_row_ < rows_wanted_))
            status = 1;
        short_ = ended_by_itself || next_row_ < rows_wanted_;
        return Finish(status);
    }

    void OnStreamBlock(uint64_t number, const uint8_t *samples) override
    {
        last_block_ms_ = NowMs();
        if (!taking_ || failed_)
            return;
        const uint64_t first = number * rows_per_block_;
        if (first >= rows_wanted_)
            return;
        // Every missing block was reported before; a gap all the same keeps
        // the time axis true.
        if (first > next_row_)
            Missing(first - next_row_);
        const uint64_t rows = std::min<uint64_t>(rows_per_block_, rows_wanted_ - first);
        ++good_;
        written_ += rows;
        next_row_ = first + rows;
        if (o_.sigrok) {
            std::string error;
            if (!chunks_.Add(samples, rows, &error)) {
                Say("cannot write %s", error.c_str());
                failed_ = true;
            }
        } else {
            rows_->Append(first, samples, rows, &text_);
        }
    }

    void OnStreamLoss(const StreamLoss &loss) override
    {
        last_block_ms_ = NowMs();
        if (!taking_ || failed_)
            return;
        const uint64_t first = loss.first_block * rows_per_block_;
        if (first >= rows_wanted_)
            return;
        const uint64_t end = std::min<uint64_t>((loss.first_block + loss.blocks) * rows_per_block_,
                                                rows_wanted_);
        // Only the blocks that fall within the rows asked for count.
        const uint64_t blocks = (end - first + rows_per_block_ - 1) / rows_per_block_;
        if (loss.kind == StreamLoss::kLost)
            lost_blocks_ += blocks;
        else
            bad_blocks_ += blocks;
        const std::string line =
            StreamLossText(first, end - 1, loss.first_block, blocks, StreamLossReason(loss.kind));
        if (progress_shown_)
            fputc('\n', stderr);
        fprintf(stderr, "osci-capture: %s\n", line.c_str() + 2);
        if (o_.sigrok) {
            if (first > next_row_)
                Missing(first - next_row_);
            Missing(end - first);
        } else {
            text_ += line;
            text_ += '\n';
        }
        next_row_ = end;
    }

    void OnDeviceEvent(Event e, const char *) override
    {
        if (e == kLost)
            lost_ = true;
    }

private:
    // NaN in the .sr where samples are missing; the CSV's rows are absent.
    void Missing(uint64_t rows)
    {
        std::string error;
        if (o_.sigrok && !failed_ && !chunks_.AddMissing(rows, &error)) {
            Say("cannot write %s", error.c_str());
            failed_ = true;
        }
    }

    void Flush()
    {
        if (text_.empty() || failed_)
            return;
        std::string error;
        if (!out_.Write(text_, &error)) {
            Say("cannot write %s", error.c_str());
            failed_ = true;
        }
        text_.clear();
    }

    void ShowProgress()
    {
        if (!isatty(2) || next_row_ == shown_)
            return;
        shown_ = next_row_;
        fprintf(stderr, "%llu of %llu samples\r", static_cast<unsigned long long>(next_row_),
                static_cast<unsigned long long>(rows_wanted_));
        progress_shown_ = true;
    }

    std::string Figures() const
    {
        return Counted(static_cast<long>(good_), "block") + " good, " + std::to_string(bad_blocks_) +
               " bad, " + std::to_string(lost_blocks_) + " lost";
    }

    // How the stream ended, for the file's "# ended:" line and the last
    // line: whole, or what cut it short.
    std::string Ending(int status) const
    {
        if (lost_)
            return "device lost";
        if (status > 128)
            return std::string("stopped by ") + SignalName(status - 128);
        if (stalled_)
            return "stalled, no byte for " + std::to_string(kStreamSilenceMs) + " ms";
        if (short_)
            return "ended by the device unasked";
        return "complete";
    }

    int Finish(int status)
    {
        std::string error;
        const std::string where = Where(out_);
        if (good_ == 0 && bad_blocks_ == 0 && lost_blocks_ == 0) {
            out_.Abandon();
            chunks_.Discard();
            const std::string none = NotWritten(out_);
            if (lost_)
                Say("the device was lost before any block came: %s", none.c_str());
            else if (status > 128)
                Say("stopped by %s before any block came: %s", SignalName(status - 128), none.c_str());
            else
                Say("no block came: %s", none.c_str());
            return status > 128 ? status : 1;
        }
        if (status == 0 && bad_blocks_ + lost_blocks_ > 0)
            status = 1;
        if (o_.sigrok) {
            const long rate = channels_ == 2 ? (header_.frame.rate_sps + 1L) / 2
                                             : header_.frame.rate_sps;
            if (!chunks_.Finish(out_.temp_path(), rate, &error)) {
                Say("cannot write %s: %s", out_.name().c_str(), error.c_str());
                return 1;
            }
        } else {
            // The blocks within the rows asked for, then every block the
            // device sent up to its end notice, as the decoder numbered them.
            const StreamBlockCounts &all = StreamCounts();
            text_ = "# blocks: " + std::to_string(good_) + " good, " + std::to_string(bad_blocks_) +
                    " bad, " + std::to_string(lost_blocks_) + " lost\n# samples_written: " +
                    std::to_string(written_) + "\n# blocks_streamed: " +
                    std::to_string(all.good + all.bad + all.lost) + "\n# ended: " + Ending(status) +
                    "\n";
            Flush();
            if (failed_)
                return 1;
        }
        if (!out_.Commit(&error)) {
            Say("cannot write %s", error.c_str());
            return 1;
        }
        // A stream cut short says how many of the samples asked for it kept.
        const std::string kept = std::to_string(written_) + " of " + std::to_string(rows_wanted_) +
                                 " samples";
        if (lost_)
            Say("the device was lost: %s kept in %s (%s)", kept.c_str(), where.c_str(),
                Figures().c_str());
        else if (status > 128)
            Say("stopped by %s: %s kept in %s (%s)", SignalName(status - 128), kept.c_str(),
                where.c_str(), Figures().c_str());
        else if (stalled_)
            Say("the stream stalled (no byte for %ld ms): %s kept in %s (%s)", kStreamSilenceMs,
                kept.c_str(), where.c_str(), Figures().c_str());
        else if (short_)
            Say("the device ended the stream unasked: %s kept in %s (%s)", kept.c_str(),
                where.c_str(), Figures().c_str());
        else
            Say("%s written to %s (%s)", Counted(static_cast<long>(written_), "sample").c_str(),
                where.c_str(), Figures().c_str());
        return status;
    }

    const CaptureOptions &o_;
    CaptureOutput &out_;
    CaptureHeader header_;
    std::unique_ptr<StreamRows> rows_;
    SigrokChunks chunks_;
    std::string text_;
    int channels_ = 1;
    uint64_t rows_per_block_ = OSCI_STREAM_SAMPLES;
    uint64_t rows_wanted_ = 0;
    uint64_t next_row_ = 0; // the rows before it are written or missing
    uint64_t written_ = 0;
    uint64_t good_ = 0, bad_blocks_ = 0, lost_blocks_ = 0;
    uint64_t shown_ = 0;
    bool taking_ = false;
    bool lost_ = false;
    bool failed_ = false;
    bool progress_shown_ = false;
    bool stalled_ = false; // no byte for kStreamSilenceMs
    bool short_ = false;   // ended before the rows asked for, by the device or the line
    long last_block_ms_ = 0;
};

// The capture proper, from the device found to the last pass. Returns the
// exit status; `out` is committed or abandoned by the caller's rules below.
class Capture {
public:
    Capture(const CaptureOptions &o, CaptureOutput &out) : o_(o), out_(out) {}

    int Run()
    {
        SendTimebase(o_.timebase_index);
        header_.port = CurrentDevice().port != nullptr ? CurrentDevice().port : "";
        header_.timebase = SampleRateLabel(proto::kSampleRates[o_.timebase_index]);
        header_.reference_count = ReferenceCount();
        header_.volt_scale = ReferenceScale();
        header_.mode = ModeName(CaptureDeviceMode(o_.mode));
        header_.start_time = Iso8601Local(time(nullptr));
        if (o_.mode == CaptureMode::kStream) {
            StreamCapture stream(o_, out_, header_);
            SetDeviceListener(&stream);
            const int status = stream.Run();
            SetDeviceListener(&listener_);
            return status;
        }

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
        if (IsSingleShot(mode))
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
        SetWireChannels(&header_.frame, o_.channels);
        if (o_.channels != 2)
            return true;
        const std::string port = CurrentDevice().port != nullptr ? CurrentDevice().port : "";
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
            const long c = VoltsToCount(o_.trigger_level_v, header_.volt_scale);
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
            if (f.ChannelCount() != o_.channels)
                continue;
            if (o_.sigrok) {
                sr_frame_ = f;
            } else {
                const std::string rows = FrameRows(taken_, f, header_.volt_scale);
                if (!WriteHeader(f.rate_sps, &f, &error) || !out_.Write(rows, &error)) {
                    Say("cannot write %s", error.c_str());
                    return false;
                }
            }
            ++taken_;
        }
        if (!listener_.frames.empty() && more_wanted_before &&
            (o_.seconds > 0 || taken_ < o_.count))
            *rearm = IsSingleShot(CurrentDevice().mode);
        listener_.frames.clear();
        for (const auto &r : listener_.readings) {
            if (o_.seconds <= 0 && taken_ >= o_.count)
                break;
            if (first_reading_us_ < 0)
                first_reading_us_ = r.first;
            if (!WriteHeader(TimebaseInForce().rate_sps, nullptr, &error) ||
                !out_.Write(ReadingRow((r.first - first_reading_us_) / 1e6, r.second,
                                       header_.volt_scale),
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
        if (frame != nullptr)
            header_.frame = *frame;
        header_.frame.rate_sps = rate_sps;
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
        if (!o_.sigrok) {
            // The file says how the capture ended: a reader of a file of
            // fewer frames than asked sees why.
            const std::string ended =
                listener_.lost ? "device lost"
                : status > 128 ? std::string("stopped by ") + SignalName(status - 128)
                               : "complete";
            if (!out_.Write("# ended: " + ended + "\n", &error)) {
                Say("cannot write %s", error.c_str());
                return 1;
            }
        }
        if (o_.sigrok) {
            if (!WriteSigrokFrame(out_.fd(), sr_frame_, header_.volt_scale, &error)) {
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
    // The device this run talks to.
    Device device;
    DeviceInUse device_in_use(device);
    CaptureOptions o = ParseCaptureOptions(argc, argv);
    if (!o.error.empty()) {
        fputs(cli::Refusal("osci-capture", o.error, CaptureUsageText()).c_str(), stderr);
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
    SetLineRateCeiling(o.max_baud);
    Capture capture(o, out);
    SetDeviceListener(&capture.listener());
    ConnectDevice();
    int status;
    if (QuitRequested()) {
        // Nothing was taken yet: no file.
        status = 128 + QuitSignal();
        out.Abandon();
        const std::string when = !CurrentDevice().connected                           ? "during the search"
                                 : o.mode == CaptureMode::kVolt   ? "before any reading came"
                                 : o.mode == CaptureMode::kStream ? "before the stream started"
                                                                  : "before any frame came";
        Say("stopped by %s %s: %s", SignalName(QuitSignal()), when.c_str(),
            NotWritten(out).c_str());
    } else if (!CurrentDevice().connected) {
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
