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

#include "measure.h"

// What the CSV holds. A voltmeter reading is one sample at index 0.
struct FrameRecord {
    std::string port;     // "none" when no device is connected
    std::string timebase; // the panel's label, e.g. "66.000 m/s"
    int sample_rate_sps = 0; // the conversions' rate, as the frame's tail says
    int reference_count = 0;
    // The scale volts are computed on, when it is not reference_count's
    // own (our firmware's finer reference, see measure.h); not valid: the
    // count's.
    VoltScale volt_scale;
    std::string mode; // automatic, trigger-up, trigger-down, voltmeter
    // 1: every count is A0's. 2: A0 and A2 alternately as the frame holds
    // them (frame.h), A0's count k at 2k, A2's at 2k + 1.
    int channels = 1;
    std::vector<uint8_t> counts;
    // A frame from a device with a settable trigger: its level (a count on
    // reference_count's scale), the crossing's index and whether it
    // triggered. Other frames and readings have no trigger lines.
    bool has_trigger = false;
    int trigger_level_count = 0;
    int trigger_index = 0; // in the source channel's samples
    bool triggered = false;
    int trigger_source = 0; // 0 (A0) or 2 (A2), named with two channels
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
// With two channels: after the mode "channels: 2", channel_rate_sps (each
// channel's, half the conversions') and a2_delay_us (A2's sample k is taken
// one conversion after A0's); with has_trigger also trigger_source (A0 or
// A2); the figures of each channel with the suffixes _a0 and _a2, then
// phase_a2_deg and signal_delay_a2_us (MeasureDelay's, the fundamentals'
// phase and delay, "nan" when they cannot be made); then
// "index,time_us,count_a0,volts_a0,count_a2,volts_a2", one row per sample
// pair k = 0..399, time_us A0's at the channel's rate.
std::string FrameCsv(const FrameRecord &r);

// Each channel's rate, "33000" or "33006.5", and A2's delay behind A0, one
// conversion, "15.152" µs: the texts the CSV writers give them.
std::string ChannelRateText(int sample_rate_sps, int channels);
std::string A2DelayText(int sample_rate_sps);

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
// The scale of a record: its volt_scale when valid, else its count's.
VoltScale RecordScale(const FrameRecord &r);

// The label a sample rate goes by on the panel and in the files: thousands
// of samples per second with three decimals, "66.000 m/s" for 66000.
std::string SampleRateLabel(int samples_per_second);

#endif
