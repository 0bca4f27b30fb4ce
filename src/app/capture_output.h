// SPDX-License-Identifier: GPL-3.0-or-later
// capture_output.h - what osci-capture writes, and how the file comes to
// exist only when whole.
//
// The CSV's text: CaptureHeaderText() for the comment lines and the column
// line, then FrameRows() per whole frame or ReadingRow() per reading. Pure
// functions, like FrameCsv() of the key s, whose comment keys they share.
//
// CaptureOutput holds the place the text goes. Open() takes the output's
// name: "-" writes to a descriptor given (standard output's);
// any other name is written under a temporary name in the same folder, made
// at once, so that a folder that is missing or not writable is known before
// anything else happens. Commit() renames the temporary file to its name;
// Abandon() (and the destructor) removes it. A name that is a symbolic link
// stands for what it points at: the temporary file goes beside the target
// and is renamed onto it, and the link stays.
#ifndef OSCI_CAPTURE_OUTPUT_H
#define OSCI_CAPTURE_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "frame.h"
#include "measure.h"

struct CaptureHeader {
    std::string port;     // the device's: a capture is of one port
    std::string timebase; // the panel's label, e.g. "66.000 m/s"
    int reference_count = 0;
    // Our firmware's finer scale (measure.h), when valid and not the
    // count's own: volts are on it, and two lines more name it.
    VoltScale volt_scale;
    std::string mode;       // automatic, trigger-up, trigger-down, voltmeter
    std::string start_time; // ISO 8601, local time with its offset
    // What the samples are, as a frame says it: a frame capture's first
    // frame, with its rate (sample_rate_sps), its channels and, from a
    // device with a settable trigger, its trigger; a stream's rate and
    // channels (SetWireChannels()); readings' rate.
    Frame frame;
};

// "# key: value" lines (with the frame's has_trigger, the key s CSV's four
// trigger lines after the mode), then "frame,index,time_us,count,volts"
// (frames) or "time_s,count,volts" (readings). With more than one channel,
// as the key s CSV of such a frame: channels, channel_rate_sps and
// a2_delay_us after the mode, trigger_source after the trigger's lines,
// and the columns "frame,index,time_us,count_a0,volts_a0,count_a2,volts_a2".
std::string CaptureHeaderText(const CaptureHeader &h, bool readings);
// The rows of frame number `frame`: one per sample k of each channel (the
// shortest's length), time_us the first channel's from the frame's first
// conversion, each channel's count and volts on the scale (measure.h).
std::string FrameRows(long frame, const Frame &f, const VoltScale &scale);
std::string ReadingRow(double time_s, int count, const VoltScale &scale);

// A stream's CSV (--mode stream): the comment lines as for frames, mode
// "stream", sample_rate_sps the stream's R, then
// "index,time_us,count,volts" or, with two channels,
// "index,time_us,count_a0,volts_a0,count_a2,volts_a2".
std::string StreamHeaderText(const CaptureHeader &h);

// A stream's rows, made without printf per value: a stream brings up to
// 124000 samples a second for as long as it runs. The row of index i has
// time_us i / the channel's rate (rate_sps / channels), three decimals,
// and each count's volts on the reference, as CsvVolts() writes them.
class StreamRows {
public:
    StreamRows(int rate_sps, int channels, const VoltScale &scale);
    // `rows` rows from index `first`; `counts` one count a channel a row,
    // A0's first.
    void Append(uint64_t first, const uint8_t *counts, size_t rows, std::string *out) const;

private:
    char volts_[256][12];
    size_t volts_len_[256];
    uint64_t ns_per_row_num_; // over rate_
    uint64_t rate_;
    int channels_;
};

// "# lost: samples 640..767 (block 5, bad CRC)", or "(blocks 5..7,
// missing)" for a run; no line feed.
std::string StreamLossText(uint64_t first_index, uint64_t last_index, uint64_t first_block,
                           uint64_t blocks, const char *reason);
// "2026-12-22T19:58:01+01:00".
std::string Iso8601Local(time_t t);

class CaptureOutput {
public:
    CaptureOutput() = default;
    ~CaptureOutput() { Abandon(); }
    CaptureOutput(const CaptureOutput &) = delete;
    CaptureOutput &operator=(const CaptureOutput &) = delete;

    // False with *error ("<name>: <reason>") when the place cannot be had.
    bool Open(const std::string &name, int stdout_fd, std::string *error);
    // The whole text, or false with *error.
    bool Write(const std::string &text, std::string *error);
    // The descriptor written to, for writers of their own (the .sr).
    int fd() const { return fd_; }
    // Closes the file and gives it its name; standard output is left open.
    bool Commit(std::string *error);
    // Removes what was written under the temporary name.
    void Abandon();
    const std::string &name() const { return name_; }
    // The file written to until Commit() (empty for standard output), and
    // the one it then becomes, its links followed.
    const std::string &temp_path() const { return temp_; }
    const std::string &path() const { return path_; }

private:
    std::string name_;
    std::string path_; // what the rename replaces: the name, its links followed
    std::string temp_; // empty for standard output
    int fd_ = -1;
};

#endif
