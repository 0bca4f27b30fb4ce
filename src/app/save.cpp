// save.cpp - the key s: the frame on screen as CSV and the window as PNG.
#include "save.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "main.h"
#include "measure.h"
#include "objetos.h"
#include "protocol.h"

namespace {

std::string g_dir; // empty: the working directory

// A second save in the same second takes the next free suffix; this many
// saves in one second means something else is filling the directory.
const int kMaxStems = 1000;

const char *const kModeNames[4] = {"voltmeter", "automatic", "trigger-up", "trigger-down"};

std::string InDir(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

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

bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// libpng reports errors through a long jump back into WritePngRows; the
// default handler would also print to standard error.
void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Only plain locals here: the long jump skips no destructor.
bool WritePngRows(FILE *out, int w, int h, png_bytep *rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

Uint32 RawPixel(const SDL_Surface *s, int x, int y)
{
    const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
    case 1: return p[0];
    case 2: {
        Uint16 v;
        memcpy(&v, p, 2);
        return v;
    }
    case 3: return p[0] | (p[1] << 8) | (p[2] << 16);
    default: {
        Uint32 v;
        memcpy(&v, p, 4);
        return v;
    }
    }
}

} // namespace

void SetSaveDir(const std::string &dir)
{
    g_dir = dir;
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

bool WritePng(FILE *out, SDL_Surface *s)
{
    if (out == nullptr || s == nullptr || s->w <= 0 || s->h <= 0)
        return false;
    const int w = s->w, h = s->h;
    std::vector<png_byte> rgb(static_cast<size_t>(w) * h * 3);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)
        return false;
    for (int y = 0; y < h; ++y) {
        png_bytep row = &rgb[static_cast<size_t>(y) * w * 3];
        rows[static_cast<size_t>(y)] = row;
        for (int x = 0; x < w; ++x)
            SDL_GetRGB(RawPixel(s, x, y), s->format, &row[3 * x], &row[3 * x + 1], &row[3 * x + 2]);
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    if (!WritePngRows(out, w, h, rows.data()))
        return false;
    return fflush(out) == 0 && !ferror(out);
}

bool CreateSaveFiles(const std::string &dir, const std::string &base, SaveFiles *files,
                     std::string *error)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    for (int k = 1; k <= kMaxStems; ++k) {
        std::string stem = k == 1 ? base : base + "-" + std::to_string(k);
        std::string csv = InDir(dir, stem + ".csv"), png = InDir(dir, stem + ".png");
        int cfd = open(csv.c_str(), flags, 0644);
        if (cfd < 0) {
            if (errno == EEXIST)
                continue;
            *error = csv + ": " + strerror(errno);
            return false;
        }
        int pfd = open(png.c_str(), flags, 0644);
        if (pfd < 0) {
            int e = errno;
            close(cfd);
            unlink(csv.c_str()); // the empty file just made, nothing else
            if (e == EEXIST)
                continue;
            *error = png + ": " + strerror(e);
            return false;
        }
        files->csv = csv;
        files->png = png;
        files->csv_fd = cfd;
        files->png_fd = pfd;
        return true;
    }
    *error = InDir(dir, base) + ": " + std::to_string(kMaxStems) + " saves in one second";
    return false;
}

void SaveFrame()
{
    const bool reading = MODO == 0;
    if (reading ? LastVoltCount < 0 : !LastFrameValid) {
        puts(reading ? "Nothing to save: no voltmeter reading shown yet"
                     : "Nothing to save: no frame received yet");
        return;
    }
    FrameRecord r;
    int tb = reading ? (Sdivisor != nullptr ? Sdivisor->GetValue() : 3) : LastFrameTimebase;
    if (tb < 0 || tb > 5)
        tb = 3;
    r.port = portok && MODEMDEVICE != nullptr ? MODEMDEVICE : "none";
    char label[32];
    snprintf(label, sizeof label, "%.3f m/s", proto::kSampleRates[tb] / 1000.0);
    r.timebase = label;
    r.sample_rate_sps = proto::kSampleRates[tb];
    r.reference_count = ScopeReference();
    r.mode = MODO >= 0 && MODO <= 3 ? kModeNames[MODO] : "unknown";
    if (reading)
        r.counts.push_back(static_cast<uint8_t>(LastVoltCount & 0xFF));
    else
        r.counts.assign(LastFrameCounts, LastFrameCounts + proto::kSamples);

    char base[64];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(base, sizeof base, "osci-%Y%m%d-%H%M%S", &local);

    SaveFiles f;
    std::string error;
    if (!CreateSaveFiles(g_dir, base, &f, &error)) {
        printf("Could not save the frame: %s\n", error.c_str());
        return;
    }
    int csv_errno = 0, png_errno = 0;
    bool csv_ok = WriteAll(f.csv_fd, FrameCsv(r));
    if (!csv_ok)
        csv_errno = errno;
    if (close(f.csv_fd) != 0 && csv_ok) {
        csv_ok = false;
        csv_errno = errno;
    }
    bool png_ok = false;
    FILE *png = csv_ok ? fdopen(f.png_fd, "wb") : nullptr;
    if (png != nullptr) {
        errno = 0;
        png_ok = WritePng(png, screen);
        if (!png_ok)
            png_errno = errno;
        if (fclose(png) != 0 && png_ok) {
            png_ok = false;
            png_errno = errno;
        }
    } else {
        if (csv_ok)
            png_errno = errno;
        close(f.png_fd);
    }
    if (csv_ok && png_ok) {
        printf("Saved %s and %s\n", f.csv.c_str(), f.png.c_str());
        return;
    }
    // A half-written pair is worth nothing; only the two files made here go.
    unlink(f.csv.c_str());
    unlink(f.png.c_str());
    const std::string &failed = csv_ok ? f.png : f.csv;
    int e = csv_ok ? png_errno : csv_errno;
    printf("Could not save the frame: %s: %s\n", failed.c_str(),
           e != 0 ? strerror(e) : "write failed");
}
