// save.cpp - the key s: the frame on screen as CSV and the window as PNG.
#include "save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "csv.h"
#include "device_state.h"
#include "globals.h"
#include "objetos.h"
#include "port.h"
#include "protocol.h"
#include "scope.h"
#include "window_png.h"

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

} // namespace

void SetSaveDir(const std::string &dir)
{
    g_dir = dir;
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
