// SPDX-License-Identifier: GPL-3.0-or-later
// csv.cpp - a frame or a reading as CSV text.
#include "csv.h"

#include <cmath>
#include <cstdio>

#include "measure.h"

namespace {

// Port names come from the user; a line feed in one would break the
// comment line it is written on.
std::string OneLine(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

void Line(std::string *out, const char *key, const std::string &value)
{
    *out += "# ";
    *out += key;
    *out += ": ";
    *out += value;
    *out += "\n";
}

// What the samples were taken with, the lines every frame opens with.
void Source(std::string *out, const FrameRecord &r)
{
    Line(out, "port", OneLine(r.port));
    Line(out, "timebase", OneLine(r.timebase));
    Line(out, "sample_rate_sps", std::to_string(r.sample_rate_sps));
    Line(out, "reference_count", std::to_string(r.reference_count));
    if (r.volt_scale.Valid() &&
        (r.volt_scale.offset != 0 || r.volt_scale.reference != r.reference_count)) {
        Line(out, "reference_fine_count", CsvNumber(r.volt_scale.reference, "%.4f"));
        Line(out, "count_offset", CsvNumber(r.volt_scale.offset, "%.2f"));
    }
    Line(out, "mode", OneLine(r.mode));
}

// The trigger's lines of a frame that has them; its source is named only
// where there are two to choose from.
void Trigger(std::string *out, const FrameRecord &r, bool name_source)
{
    if (!r.has_trigger)
        return;
    Line(out, "trigger_level_count", std::to_string(r.trigger_level_count));
    Line(out, "trigger_level_v", CsvNumber(ThresholdVolts(r.trigger_level_count, RecordScale(r)), "%.4f"));
    Line(out, "trigger_index", std::to_string(r.trigger_index));
    Line(out, "triggered", r.triggered ? "yes" : "no");
    if (name_source)
        Line(out, "trigger_source", r.trigger_source == 2 ? "A2" : "A0");
}

// The figures of one channel under keys ending in `suffix`.
void Figures(std::string *out, const Measurements &m, const std::string &suffix)
{
    const auto key = [&suffix](const char *k) { return std::string(k) + suffix; };
    Line(out, key("frequency_hz").c_str(), CsvNumber(m.frequency_hz, "%.3f"));
    Line(out, key("period_ms").c_str(), CsvNumber(m.period_ms, "%.6f"));
    Line(out, key("vpp_v").c_str(), CsvNumber(m.vpp_v, "%.4f"));
    Line(out, key("vmin_v").c_str(), CsvNumber(m.vmin_v, "%.4f"));
    Line(out, key("vmax_v").c_str(), CsvNumber(m.vmax_v, "%.4f"));
    Line(out, key("mean_v").c_str(), CsvNumber(m.mean_v, "%.4f"));
    Line(out, key("rms_v").c_str(), CsvNumber(m.rms_v, "%.4f"));
    Line(out, key("period_us").c_str(), CsvNumber(m.period_ms * 1000, "%.3f"));
    Line(out, key("duty_cycle_percent").c_str(), CsvNumber(m.duty_cycle_percent, "%.3f"));
    Line(out, key("rise_time_us").c_str(), CsvNumber(m.rise_time_s * 1e6, "%.3f"));
    Line(out, key("fall_time_us").c_str(), CsvNumber(m.fall_time_s * 1e6, "%.3f"));
}

// The record's own lines after all the others; their texts made one line.
void Extra(std::string *out, const FrameRecord &r)
{
    for (const auto &kv : r.extra_comments)
        Line(out, OneLine(kv.first).c_str(), OneLine(kv.second));
}

// A frame of A0 and A2: each channel's counts copied out and measured at
// the channel's rate, a row per pair of samples.
std::string TwoChannelCsv(const FrameRecord &r)
{
    const int n = static_cast<int>(r.counts.size()) / 2;
    std::vector<uint8_t> a0(static_cast<size_t>(n)), a2(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        a0[k] = r.counts[2 * k];
        a2[k] = r.counts[2 * k + 1];
    }
    const double rate = r.sample_rate_sps / 2.0;
    std::string out;
    Source(&out, r);
    Line(&out, "channels", "2");
    Line(&out, "channel_rate_sps", ChannelRateText(r.sample_rate_sps, 2));
    Line(&out, "a2_delay_us", A2DelayText(r.sample_rate_sps));
    Trigger(&out, r, /*name_source=*/true);
    const VoltScale scale = RecordScale(r);
    Figures(&out, Measure(a0.data(), n, scale, rate), "_a0");
    Figures(&out, Measure(a2.data(), n, scale, rate), "_a2");
    // A2's sample k is taken one conversion, half a channel's sample, after
    // A0's.
    const ChannelDelay d = MeasureDelay(a0.data(), a2.data(), n, rate, 0.5);
    Line(&out, "phase_a2_deg", CsvNumber(d.phase_deg, "%.3f"));
    Line(&out, "signal_delay_a2_us", CsvNumber(d.delay_s * 1e6, "%.3f"));
    Extra(&out, r);
    out += "index,time_us,count_a0,volts_a0,count_a2,volts_a2\n";
    for (int k = 0; k < n; ++k) {
        const double t = rate > 0 ? k * 1e6 / rate : 0.0;
        char row[128];
        snprintf(row, sizeof row, "%d,%.3f,%d,%s,%d,%s\n", k, t, a0[k],
                 CsvVolts(a0[k], scale).c_str(), a2[k], CsvVolts(a2[k], scale).c_str());
        out += row;
    }
    return out;
}

} // namespace

void AppendCsvComment(std::string *out, const char *key, const std::string &value)
{
    Line(out, key, value);
}

std::string CsvOneLine(const std::string &s)
{
    return OneLine(s);
}

std::string CsvNumber(double v, const char *fmt)
{
    if (std::isnan(v))
        return "nan";
    char buf[64];
    snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string CsvVolts(int count, const VoltScale &scale)
{
    return CsvNumber(CountToVolts(count, scale), "%.4f");
}

VoltScale RecordScale(const FrameRecord &r)
{
    return r.volt_scale.Valid() ? r.volt_scale : VoltScale(r.reference_count);
}

std::string ChannelRateText(int sample_rate_sps, int channels)
{
    if (channels < 1)
        channels = 1;
    if (sample_rate_sps % channels == 0)
        return std::to_string(sample_rate_sps / channels);
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", static_cast<double>(sample_rate_sps) / channels);
    return buf;
}

std::string A2DelayText(int sample_rate_sps)
{
    return CsvNumber(sample_rate_sps > 0 ? 1e6 / sample_rate_sps : NAN, "%.3f");
}

std::string FrameCsv(const FrameRecord &r)
{
    if (r.channels == 2)
        return TwoChannelCsv(r);
    const int n = static_cast<int>(r.counts.size());
    const VoltScale scale = RecordScale(r);
    Measurements m = Measure(r.counts.data(), n, scale, r.sample_rate_sps);
    std::string out;
    Source(&out, r);
    Trigger(&out, r, /*name_source=*/false);
    Figures(&out, m, "");
    Extra(&out, r);
    out += "index,time_us,count,volts\n";
    for (int i = 0; i < n; ++i) {
        double t = r.sample_rate_sps > 0 ? i * 1e6 / r.sample_rate_sps : 0.0;
        char row[96];
        snprintf(row, sizeof row, "%d,%.3f,%d,%s\n", i, t, r.counts[i],
                 CsvVolts(r.counts[i], scale).c_str());
        out += row;
    }
    return out;
}

std::string SampleRateLabel(int samples_per_second)
{
    char label[32];
    snprintf(label, sizeof label, "%.3f m/s", samples_per_second / 1000.0);
    return label;
}
