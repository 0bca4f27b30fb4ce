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

std::string Number(double v, const char *fmt)
{
    if (std::isnan(v))
        return "nan";
    char buf[64];
    snprintf(buf, sizeof buf, fmt, v);
    return buf;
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

std::string FrameCsv(const FrameRecord &r)
{
    const int n = static_cast<int>(r.counts.size());
    Measurements m = Measure(r.counts.data(), n, r.reference_count, r.sample_rate_sps);
    std::string out;
    Line(&out, "port", OneLine(r.port));
    Line(&out, "timebase", OneLine(r.timebase));
    Line(&out, "sample_rate_sps", std::to_string(r.sample_rate_sps));
    Line(&out, "reference_count", std::to_string(r.reference_count));
    Line(&out, "mode", OneLine(r.mode));
    if (r.has_trigger) {
        Line(&out, "trigger_level_count", std::to_string(r.trigger_level_count));
        Line(&out, "trigger_level_v",
             Number(CountToVolts(r.trigger_level_count, r.reference_count), "%.4f"));
        Line(&out, "trigger_index", std::to_string(r.trigger_index));
        Line(&out, "triggered", r.triggered ? "yes" : "no");
    }
    Line(&out, "frequency_hz", Number(m.frequency_hz, "%.3f"));
    Line(&out, "period_ms", Number(m.period_ms, "%.6f"));
    Line(&out, "vpp_v", Number(m.vpp_v, "%.4f"));
    Line(&out, "vmin_v", Number(m.vmin_v, "%.4f"));
    Line(&out, "vmax_v", Number(m.vmax_v, "%.4f"));
    Line(&out, "mean_v", Number(m.mean_v, "%.4f"));
    Line(&out, "rms_v", Number(m.rms_v, "%.4f"));
    out += "index,time_us,count,volts\n";
    for (int i = 0; i < n; ++i) {
        double t = r.sample_rate_sps > 0 ? i * 1e6 / r.sample_rate_sps : 0.0;
        char row[96];
        snprintf(row, sizeof row, "%d,%.3f,%d,%s\n", i, t, r.counts[i],
                 Number(CountToVolts(r.counts[i], r.reference_count), "%.4f").c_str());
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
