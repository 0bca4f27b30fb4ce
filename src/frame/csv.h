// csv.h - a frame or a voltmeter reading as the text of a CSV file.
//
// FrameCsv() makes the whole file: comment lines with what the samples were
// taken with and the frame's measurements, then one row per sample. It
// writes nothing; the caller puts the text where it belongs.
#ifndef OSCI_CSV_H
#define OSCI_CSV_H

#include <cstdint>
#include <string>
#include <vector>

// What the CSV holds. A voltmeter reading is one sample at index 0.
struct FrameRecord {
    std::string port;     // "none" when no device is connected
    std::string timebase; // the panel's label, e.g. "66.000 m/s"
    int sample_rate_sps = 0;
    int reference_count = 0;
    std::string mode; // automatic, trigger-up, trigger-down, voltmeter
    std::vector<uint8_t> counts;
    // A frame from a device with a settable trigger: its level (a count on
    // reference_count's scale), the crossing's index and whether it
    // triggered. Other frames and readings have no trigger lines.
    bool has_trigger = false;
    int trigger_level_count = 0;
    int trigger_index = 0;
    bool triggered = false;
};

// Comment lines "# key: value" (port, timebase, sample_rate_sps,
// reference_count, mode; with has_trigger trigger_level_count,
// trigger_level_v, trigger_index, triggered (yes/no); frequency_hz, period_ms, vpp_v, vmin_v, vmax_v,
// mean_v, rms_v; "nan" for what cannot be measured), then
// "index,time_us,count,volts" and one row per sample.
std::string FrameCsv(const FrameRecord &r);

// The pieces other CSV writers share with it: "# key: value\n" appended to
// *out, and a text from outside (a port name) with its control bytes turned
// into '?', so that it cannot break its line.
void AppendCsvComment(std::string *out, const char *key, const std::string &value);
std::string CsvOneLine(const std::string &s);

// The label a sample rate goes by on the panel and in the files: thousands
// of samples per second with three decimals, "66.000 m/s" for 66000.
std::string SampleRateLabel(int samples_per_second);

#endif
