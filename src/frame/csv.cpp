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

// "A0", "A2": an input as the files name it; lower case in a key's suffix.
std::string InputName(int input)
{
    return "A" + std::to_string(input);
}

std::string Suffix(const Frame &f, int c)
{
    return "_a" + std::to_string(f.ChannelInput(c));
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
    Line(out, "port", r.frame.port.empty() ? "none" : OneLine(r.frame.port));
    Line(out, "timebase", OneLine(r.timebase));
    Line(out, "sample_rate_sps", std::to_string(r.frame.rate_sps));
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
    const Frame &f = r.frame;
    if (!f.has_trigger)
        return;
    Line(out, "trigger_level_count", std::to_string(f.trigger_level));
    Line(out, "trigger_level_v", CsvNumber(ThresholdVolts(f.trigger_level, RecordScale(r)), "%.4f"));
    Line(out, "trigger_index", std::to_string(f.trigger_index));
    Line(out, "triggered", f.triggered ? "yes" : "no");
    if (name_source)
        Line(out, "trigger_source", InputName(f.trigger_source));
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

// A frame of several channels: each measured at its own rate, the delay
// of each after the first, a row per sample of each.
std::string ChannelsCsv(const FrameRecord &r)
{
    const Frame &f = r.frame;
    const int channels = f.ChannelCount();
    int n = f.ChannelLength(0);
    for (int c = 1; c < channels; ++c)
        n = f.ChannelLength(c) < n ? f.ChannelLength(c) : n;
    const double rate = f.ChannelRate(0);
    std::string out;
    Source(&out, r);
    Line(&out, "channels", std::to_string(channels));
    Line(&out, "channel_rate_sps", ChannelRateText(f.rate_sps, f.channel[0].step));
    for (int c = 1; c < channels; ++c) {
        const double lag = f.channel[c].lag - f.channel[0].lag;
        Line(&out, (Suffix(f, c).substr(1) + "_delay_us").c_str(),
             CsvNumber(f.rate_sps > 0 ? lag * 1e6 / f.rate_sps : NAN, "%.3f"));
    }
    Trigger(&out, r, /*name_source=*/true);
    const VoltScale scale = RecordScale(r);
    for (int c = 0; c < channels; ++c)
        Figures(&out, Measure(f.ChannelSamples(c), n, scale, f.ChannelRate(c)), Suffix(f, c));
    for (int c = 1; c < channels; ++c) {
        const ChannelDelay d = MeasureDelay(f.ChannelSamples(0), f.ChannelSamples(c), n, rate,
                                            f.ChannelLagSamples(c));
        Line(&out, ("phase" + Suffix(f, c) + "_deg").c_str(), CsvNumber(d.phase_deg, "%.3f"));
        Line(&out, ("signal_delay" + Suffix(f, c) + "_us").c_str(),
             CsvNumber(d.delay_s * 1e6, "%.3f"));
    }
    Extra(&out, r);
    out += "index,time_us";
    for (int c = 0; c < channels; ++c)
        out += ",count" + Suffix(f, c) + ",volts" + Suffix(f, c);
    out += "\n";
    for (int k = 0; k < n; ++k) {
        const double t = rate > 0 ? k * 1e6 / rate : 0.0;
        char cell[64];
        snprintf(cell, sizeof cell, "%d,%.3f", k, t);
        out += cell;
        AppendSampleCells(&out, f, k, scale);
        out += '\n';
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

void AppendSampleCells(std::string *out, const Frame &f, int k, const VoltScale &scale)
{
    char cell[16];
    for (int c = 0; c < f.ChannelCount(); ++c) {
        const int count = f.ChannelSample(c, k);
        snprintf(cell, sizeof cell, ",%d,", count);
        *out += cell;
        *out += CsvVolts(count, scale);
    }
}

std::string CsvVolts(int count, const VoltScale &scale)
{
    return CsvNumber(CountToVolts(count, scale), "%.4f");
}

VoltScale RecordScale(const FrameRecord &r)
{
    return r.volt_scale.Valid() ? r.volt_scale : VoltScale(r.reference_count);
}

std::string ChannelRateText(int sample_rate_sps, int step)
{
    if (step < 1)
        step = 1;
    if (sample_rate_sps % step == 0)
        return std::to_string(sample_rate_sps / step);
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", static_cast<double>(sample_rate_sps) / step);
    return buf;
}

std::string FrameCsv(const FrameRecord &r)
{
    const Frame &f = r.frame;
    if (!f.Valid())
        return "";
    // One channel goes unnamed: its keys and columns have no suffix.
    if (f.ChannelCount() > 1)
        return ChannelsCsv(r);
    const int n = f.ChannelLength(0);
    const uint8_t *counts = f.ChannelSamples(0);
    const double rate = f.ChannelRate(0);
    const VoltScale scale = RecordScale(r);
    Measurements m = Measure(counts, n, scale, rate);
    std::string out;
    Source(&out, r);
    Trigger(&out, r, /*name_source=*/false);
    Figures(&out, m, "");
    Extra(&out, r);
    out += "index,time_us,count,volts\n";
    for (int i = 0; i < n; ++i) {
        double t = rate > 0 ? i * 1e6 / rate : 0.0;
        char row[96];
        snprintf(row, sizeof row, "%d,%.3f,%d,%s\n", i, t, counts[i],
                 CsvVolts(counts[i], scale).c_str());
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
