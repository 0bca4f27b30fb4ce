// SPDX-License-Identifier: GPL-3.0-or-later
// csv.h - a frame or a voltmeter reading as the text of a CSV file.
//
// FrameCsv() makes the whole file: comment lines with what the samples were
// taken with and the frame's measurements, then one row per sample. It
// writes nothing; the caller puts the text where it belongs.
#ifndef OSCI_CSV_H
#define OSCI_CSV_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame.h"
#include "measure.h"

// What the CSV holds: the frame, whose own fields give the samples, the
// channels, their times, the rate, the trigger and the port (an empty port
// is written "none"), and what the caller adds. A voltmeter reading is a
// frame of one channel of one sample.
struct FrameRecord {
    Frame frame;
    std::string timebase; // the panel's label, e.g. "66.000 m/s"
    int reference_count = 0;
    // The scale volts are computed on, when it is not reference_count's
    // own (our firmware's finer reference, see measure.h); not valid: the
    // count's.
    VoltScale volt_scale;
    std::string mode; // automatic, trigger-up, trigger-down, voltmeter
    // More "# key: value" lines, after all the others (the cursors').
    std::vector<std::pair<std::string, std::string>> extra_comments;
};

// Comment lines "# key: value" (port, timebase, sample_rate_sps,
// reference_count, with a valid volt_scale reference_fine_count and
// count_offset, mode; with has_trigger trigger_level_count,
// trigger_level_v, trigger_index, triggered (yes/no); frequency_hz, period_ms, vpp_v, vmin_v, vmax_v,
// mean_v, rms_v, period_us, duty_cycle_percent, rise_time_us,
// fall_time_us; "nan" for what cannot be measured; then extra_comments),
// then "index,time_us,count,volts" and one row per sample.
//
// With more than one channel, each named by its input (A0 and A2 in a
// frame of two): after the mode "channels: 2", channel_rate_sps (each
// channel's, the conversions' over the channels) and a2_delay_us (A2's
// sample k is taken one conversion after A0's); with has_trigger also
// trigger_source (A0 or A2); the figures of each channel with the suffixes
// _a0 and _a2, then phase_a2_deg and signal_delay_a2_us (MeasureDelay's,
// the fundamentals' phase and delay, "nan" when they cannot be made); then
// "index,time_us,count_a0,volts_a0,count_a2,volts_a2", one row per sample
// k = 0..399 of each channel, time_us the first channel's.
std::string FrameCsv(const FrameRecord &r);

// Each channel's rate, the conversions' over `step` (the channels
// converted in turn), "33000" or "33006.5": the text the CSV writers give
// it.
std::string ChannelRateText(int sample_rate_sps, int step);

// The pieces other CSV writers share with it: "# key: value\n" appended to
// *out, and a text from outside (a port name) with its control bytes turned
// into '?', so that it cannot break its line.
void AppendCsvComment(std::string *out, const char *key, const std::string &value);
std::string CsvOneLine(const std::string &s);

// A figure as the CSV files write it: printf's `fmt` (one conversion of a
// double), or "nan" for what could not be measured; and a count in volts
// on the scale (an int: the reference count's), with four decimals.
std::string CsvNumber(double v, const char *fmt);
std::string CsvVolts(int count, const VoltScale &scale);
// Sample k of every channel of f, each as ",count,volts", after a row's
// first cells: the CSV of the key s and osci-capture's rows alike.
void AppendSampleCells(std::string *out, const Frame &f, int k, const VoltScale &scale);
// The scale of a record: its volt_scale when valid, else its count's.
VoltScale RecordScale(const FrameRecord &r);

// The label a sample rate goes by on the panel and in the files: thousands
// of samples per second with three decimals, "66.000 m/s" for 66000.
std::string SampleRateLabel(int samples_per_second);

#endif
