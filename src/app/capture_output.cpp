// SPDX-License-Identifier: GPL-3.0-or-later
// capture_output.cpp - the capture's CSV text and its file.
#include "capture_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "csv.h"

namespace {

std::string Reason(const std::string &name, int e)
{
    return name + ": " + strerror(e);
}

// The file a name stands for: a symbolic link is followed to what it
// points at (through a chain of them), so that the rename at the end
// replaces the target and leaves the link in place, as an editor saving
// through a link does. A name that is no link, or a link whose target does
// not exist yet, is returned as the path to write.
bool FollowLinks(const std::string &name, std::string *path, std::string *error)
{
    std::string p = name;
    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *path = p;
            return true;
        }
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = readlink(p.c_str(), target.data(), target.size() - 1);
        if (n < 0) {
            *error = Reason(name, errno);
            return false;
        }
        const std::string t(target.data(), static_cast<size_t>(n));
        const size_t slash = p.rfind('/');
        // A relative target is relative to the link's own folder.
        p = (!t.empty() && t[0] == '/') || slash == std::string::npos ? t : p.substr(0, slash + 1) + t;
    }
    *error = Reason(name, ELOOP);
    return false;
}

} // namespace

namespace {

// Appends v in decimal at p; returns one past its last digit.
char *Decimal(char *p, uint64_t v)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

} // namespace

std::string CaptureHeaderText(const CaptureHeader &h, bool readings)
{
    const Frame &f = h.frame;
    std::string out;
    AppendCsvComment(&out, "port", CsvOneLine(h.port));
    AppendCsvComment(&out, "timebase", CsvOneLine(h.timebase));
    AppendCsvComment(&out, "sample_rate_sps", std::to_string(f.rate_sps));
    AppendCsvComment(&out, "reference_count", std::to_string(h.reference_count));
    if (h.volt_scale.Valid() &&
        (h.volt_scale.offset != 0 || h.volt_scale.reference != h.reference_count)) {
        AppendCsvComment(&out, "reference_fine_count", CsvNumber(h.volt_scale.reference, "%.4f"));
        AppendCsvComment(&out, "count_offset", CsvNumber(h.volt_scale.offset, "%.2f"));
    }
    AppendCsvComment(&out, "mode", CsvOneLine(h.mode));
    // One channel goes unnamed, as in the key s CSV; a reading is A0's.
    const int channels = readings || !f.Valid() ? 1 : f.ChannelCount();
    const auto suffix = [&f](int c) { return "_a" + std::to_string(f.ChannelInput(c)); };
    if (channels > 1) {
        AppendCsvComment(&out, "channels", std::to_string(channels));
        AppendCsvComment(&out, "channel_rate_sps", ChannelRateText(f.rate_sps, f.channel[0].step));
        for (int c = 1; c < channels; ++c) {
            const double lag = f.channel[c].lag - f.channel[0].lag;
            AppendCsvComment(&out, (suffix(c).substr(1) + "_delay_us").c_str(),
                             CsvNumber(f.rate_sps > 0 ? lag * 1e6 / f.rate_sps : NAN, "%.3f"));
        }
    }
    if (f.has_trigger && !readings) {
        AppendCsvComment(&out, "trigger_level_count", std::to_string(f.trigger_level));
        const VoltScale scale = h.volt_scale.Valid() ? h.volt_scale : VoltScale(h.reference_count);
        AppendCsvComment(&out, "trigger_level_v",
                         CsvNumber(ThresholdVolts(f.trigger_level, scale), "%.4f"));
        AppendCsvComment(&out, "trigger_index", std::to_string(f.trigger_index));
        AppendCsvComment(&out, "triggered", f.triggered ? "yes" : "no");
        if (channels > 1)
            AppendCsvComment(&out, "trigger_source", "A" + std::to_string(f.trigger_source));
    }
    AppendCsvComment(&out, "start_time", CsvOneLine(h.start_time));
    if (readings) {
        out += "time_s,count,volts\n";
    } else if (channels == 1) {
        out += "frame,index,time_us,count,volts\n";
    } else {
        out += "frame,index,time_us";
        for (int c = 0; c < channels; ++c)
            out += ",count" + suffix(c) + ",volts" + suffix(c);
        out += "\n";
    }
    return out;
}

std::string FrameRows(long frame, const Frame &f, const VoltScale &scale)
{
    std::string out;
    if (!f.Valid())
        return out;
    const int channels = f.ChannelCount();
    int n = f.ChannelLength(0);
    for (int c = 1; c < channels; ++c)
        n = f.ChannelLength(c) < n ? f.ChannelLength(c) : n;
    const double rate = f.ChannelRate(0);
    out.reserve(static_cast<size_t>(n) * (12 + 16 * channels));
    char cell[64];
    for (int k = 0; k < n; ++k) {
        const double t = rate > 0 ? k * 1e6 / rate : 0.0;
        snprintf(cell, sizeof cell, "%ld,%d,%.3f", frame, k, t);
        out += cell;
        AppendSampleCells(&out, f, k, scale);
        out += '\n';
    }
    return out;
}

std::string ReadingRow(double time_s, int count, const VoltScale &scale)
{
    char row[64];
    snprintf(row, sizeof row, "%.3f,%d,%s\n", time_s, count, CsvVolts(count, scale).c_str());
    return row;
}

std::string StreamHeaderText(const CaptureHeader &h)
{
    std::string out = CaptureHeaderText(h, false);
    // The frames' columns without the frame: one run of rows.
    const size_t columns = out.rfind("frame,");
    out.erase(columns, 6);
    return out;
}

StreamRows::StreamRows(int rate_sps, int channels, const VoltScale &scale)
    : channels_(WireChannels(channels))
{
    for (int c = 0; c < 256; ++c) {
        const std::string v = CsvVolts(c, scale);
        volts_len_[c] = v.size() < sizeof volts_[c] ? v.size() : sizeof volts_[c];
        memcpy(volts_[c], v.data(), volts_len_[c]);
    }
    // index * 1e9 * channels / rate nanoseconds; a rate of 0 gives time 0.
    rate_ = rate_sps > 0 ? static_cast<uint64_t>(rate_sps) : 1;
    ns_per_row_num_ = rate_sps > 0 ? 1000000000ULL * channels_ : 0;
}

void StreamRows::Append(uint64_t first, const uint8_t *counts, size_t rows, std::string *out) const
{
    char row[128];
    for (size_t r = 0; r < rows; ++r) {
        const uint64_t index = first + r;
        char *p = Decimal(row, index);
        *p++ = ',';
        // The time in thousandths of a microsecond, rounded to the
        // nearest, in whole numbers: exact however long the stream.
        const unsigned __int128 twice = static_cast<unsigned __int128>(index) * ns_per_row_num_ * 2;
        const uint64_t ns = static_cast<uint64_t>((twice + rate_) / (2 * static_cast<unsigned __int128>(rate_)));
        p = Decimal(p, ns / 1000);
        const unsigned frac = static_cast<unsigned>(ns % 1000);
        *p++ = '.';
        *p++ = static_cast<char>('0' + frac / 100);
        *p++ = static_cast<char>('0' + frac / 10 % 10);
        *p++ = static_cast<char>('0' + frac % 10);
        for (int c = 0; c < channels_; ++c) {
            const uint8_t count = counts[r * channels_ + c];
            *p++ = ',';
            p = Decimal(p, count);
            *p++ = ',';
            memcpy(p, volts_[count], volts_len_[count]);
            p += volts_len_[count];
        }
        *p++ = '\n';
        out->append(row, static_cast<size_t>(p - row));
    }
}

std::string StreamLossText(uint64_t first_index, uint64_t last_index, uint64_t first_block,
                           uint64_t blocks, const char *reason)
{
    std::string s = "# lost: samples " + std::to_string(first_index) + ".." +
                    std::to_string(last_index) + " (";
    if (blocks == 1)
        s += "block " + std::to_string(first_block);
    else
        s += "blocks " + std::to_string(first_block) + ".." + std::to_string(first_block + blocks - 1);
    return s + ", " + reason + ")";
}

std::string Iso8601Local(time_t t)
{
    struct tm local;
    localtime_r(&t, &local);
    char buf[40];
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &local);
    // %z gives +0100; the extended form wants +01:00.
    std::string s(buf);
    if (s.size() >= 5 && (s[s.size() - 5] == '+' || s[s.size() - 5] == '-'))
        s.insert(s.size() - 2, ":");
    return s;
}

bool CaptureOutput::Open(const std::string &name, int stdout_fd, std::string *error)
{
    name_ = name;
    if (name == "-") {
        fd_ = stdout_fd;
        return true;
    }
    std::string path;
    if (!FollowLinks(name, &path, error))
        return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = Reason(name, EISDIR);
        return false;
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Hidden, and named after the file it becomes, so that a reader of the
    // folder knows whose it is; beside the file, so that the rename stays
    // within one file system.
    std::string tmpl = (slash == std::string::npos ? "" : dir) + "." + base + ".XXXXXX";
    std::vector<char> temp(tmpl.begin(), tmpl.end());
    temp.push_back('\0');
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        // The folder is what is wrong; name it as given (or as the link
        // leads to it).
        *error = Reason(dir, e);
        return false;
    }
    // mkostemp makes the file 0600; the result gets what any new file gets.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    fd_ = fd;
    temp_ = temp.data();
    path_ = path;
    return true;
}

bool CaptureOutput::Write(const std::string &text, std::string *error)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            *error = Reason(name_ == "-" ? "standard output" : name_, e);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CaptureOutput::Commit(std::string *error)
{
    if (temp_.empty())
        return true;
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        *error = Reason(name_, errno);
        Abandon();
        return false;
    }
    if (rename(temp_.c_str(), path_.c_str()) != 0) {
        *error = Reason(name_, errno);
        Abandon();
        return false;
    }
    temp_.clear();
    return true;
}

void CaptureOutput::Abandon()
{
    if (temp_.empty())
        return;
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    unlink(temp_.c_str());
    temp_.clear();
}
