// SPDX-License-Identifier: GPL-3.0-or-later
// save.cpp - the key s: the frame on screen as CSV and as a sigrok session,
// the window as PNG.
#include "save.h"

#include "averaging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "actions.h"
#include "averaging.h"
#include "csv.h"
#include "globals.h"
#include "log.h"
#include "messages.h"
#include "objetos.h"
#include "pending_reply.h"
#include "port.h"
#include "process.h"
#include "protocol.h"
#include "scope.h"
#include "screen_keys.h"
#include "sigrok.h"
#include "analysis_keys.h"
#include "trigger.h"
#include "window_png.h"

namespace {

std::string g_dir; // empty: the working directory

// A second save in the same second takes the next free suffix; this many
// saves in one second means something else is filling the directory.
const int kMaxStems = 1000;

std::string InDir(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}


// The folder of the save as a whole path, for the window's line, where the
// working directory osci was started in is not to be seen.
std::string FullDir()
{
    const std::string dir = g_dir.empty() ? "." : g_dir;
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved) != nullptr)
        return resolved;
    if (!dir.empty() && dir[0] == '/')
        return dir;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return dir;
    return g_dir.empty() ? std::string(cwd) : InDir(cwd, g_dir);
}

// A text that starts with a path in the save's folder, with the folder
// left out (the window's line names it once, in front).
std::string InFolder(const std::string &text)
{
    const std::string prefix = InDir(g_dir, "");
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

void TellNotSaved(const std::string &why)
{
    ShowMessage(LogLevel::Error,
                ("Could not save the frame in " + FullDir() + ": " + InFolder(why)).c_str());
}

} // namespace

void SetSaveDir(const std::string &dir)
{
    g_dir = dir;
}

bool CreateSaveFiles(const std::string &dir, const std::string &base, SaveFiles *files,
                     std::string *error, bool spectrum)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    const char *const ext[4] = {".csv", ".png", ".sr", "-spectrum.csv"};
    const int wanted = spectrum ? 4 : 3;
    for (int k = 1; k <= kMaxStems; ++k) {
        std::string stem = k == 1 ? base : base + "-" + std::to_string(k);
        std::string path[4];
        int fd[4] = {-1, -1, -1, -1};
        int made = 0, e = 0;
        for (; made < wanted; ++made) {
            path[made] = InDir(dir, stem + ext[made]);
            fd[made] = open(path[made].c_str(), flags, 0644);
            if (fd[made] < 0) {
                e = errno;
                break;
            }
        }
        if (made == wanted) {
            files->csv = path[0];
            files->png = path[1];
            files->sr = path[2];
            files->spectrum = path[3];
            files->csv_fd = fd[0];
            files->png_fd = fd[1];
            files->sr_fd = fd[2];
            files->spectrum_fd = fd[3];
            return true;
        }
        // Only the empty files just made go; a name someone else holds
        // moves the whole set on to the next stem.
        for (int m = 0; m < made; ++m) {
            close(fd[m]);
            unlink(path[m].c_str());
        }
        if (e == EEXIST)
            continue;
        *error = path[made] + ": " + strerror(e);
        return false;
    }
    *error = InDir(dir, base) + ": " + std::to_string(kMaxStems) + " saves in one second";
    return false;
}

void SaveFrame()
{
    const bool reading = CurrentDevice().mode == kModeVoltmeter;
    if (reading ? LastVoltCount < 0 : !LastFrameValid) {
        LogMessage(LogLevel::Warning, "%s\n",
                   reading ? "Nothing to save: no voltmeter reading shown yet"
                           : "Nothing to save: no frame received yet");
        return;
    }
    FrameRecord r;
    // A frame keeps the timebase it was taken at; a reading has the one in
    // force.
    const Timebase in_force = TimebaseInForce();
    const int divisor = reading ? in_force.divisor : LastFrame.divisor;
    int tb = TimebaseIndexOf(divisor);
    if (tb < 0)
        tb = 3;
    // A frame names the port it came from, connected or not since; a
    // reading is shown while its device is there.
    if (!reading && !LastFrame.port.empty())
        r.port = LastFrame.port;
    else
        r.port = CurrentDevice().port != nullptr ? CurrentDevice().port : "none";
    r.timebase = SampleRateLabel(proto::kSampleRates[tb]);
    r.sample_rate_sps = reading ? in_force.rate_sps : LastFrame.rate_sps;
    r.reference_count = ReferenceCount();
    r.volt_scale = ReferenceScale();
    r.mode = ModeName(CurrentDevice().mode);
    if (reading)
        r.counts.push_back(static_cast<uint8_t>(LastVoltCount & 0xFF));
    else
        r.counts.assign(LastFrame.samples, LastFrame.samples + Frame::kSamples);
    // The frame's own layout: two channels stay interleaved as it holds them.
    if (!reading)
        r.channels = LastFrame.channels == 2 ? 2 : 1;
    if (!reading && LastFrame.has_trigger) {
        r.has_trigger = true;
        r.trigger_level_count = LastFrame.trigger_level;
        r.trigger_index = LastFrame.trigger_index;
        r.triggered = LastFrame.triggered;
        r.trigger_source = LastFrame.trigger_source;
    }
    r.extra_comments = CursorCommentsForSave(!reading);
    // A mean of frames says so, so that no one takes it for one frame.
    if (!reading && AveragedFrames() > 0) {
        r.extra_comments.emplace_back("averaging_depth", std::to_string(AveragingDepth()));
        r.extra_comments.emplace_back("averaged_frames", std::to_string(AveragedFrames()));
    }

    char base[64];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(base, sizeof base, "osci-%Y%m%d-%H%M%S", &local);

    // In the spectrum view, the spectrum of the frame shown beside.
    const std::string spectrum = reading ? "" : SpectrumCsvOfShownFrame();
    SaveFiles f;
    std::string error;
    if (!CreateSaveFiles(g_dir, base, &f, &error, !spectrum.empty())) {
        TellNotSaved(error);
        printf("Could not save the frame: %s\n", error.c_str());
        return;
    }
    // The window's line says where the save goes before the PNG is made of
    // the window, so that the picture saved is the one on screen. A failure
    // below replaces it before the window shows it.
    {
        std::string stem = InFolder(f.csv);
        stem.erase(stem.size() - 4);
        SetMessage(LogLevel::Info, "Saved " + stem + ".csv, .png" +
                                       (f.spectrum_fd >= 0 ? ", .sr and -spectrum.csv" : " and .sr") +
                                       " in " + FullDir());
    }
    // Each file is written whole or the save stops at it; the first failure
    // is the one reported. The three descriptors are closed in any case.
    const std::string *failed = nullptr;
    std::string reason;
    auto fail = [&](const std::string &path, const std::string &why) {
        if (failed == nullptr) {
            failed = &path;
            reason = why;
        }
    };
    auto errno_text = [](int e) { return std::string(e != 0 ? strerror(e) : "write failed"); };

    errno = 0;
    if (!WriteAll(f.csv_fd, FrameCsv(r)))
        fail(f.csv, errno_text(errno));
    if (close(f.csv_fd) != 0)
        fail(f.csv, errno_text(errno));

    FILE *png = failed == nullptr ? fdopen(f.png_fd, "wb") : nullptr;
    if (png != nullptr) {
        errno = 0;
        if (!WritePng(png, screen))
            fail(f.png, errno_text(errno));
        if (fclose(png) != 0)
            fail(f.png, errno_text(errno));
    } else {
        if (failed == nullptr)
            fail(f.png, errno_text(errno));
        close(f.png_fd);
    }

    if (failed == nullptr &&
        !WriteSigrokSession(f.sr_fd, r.counts, r.channels, RecordScale(r), r.sample_rate_sps,
                            &error))
        fail(f.sr, error);
    if (close(f.sr_fd) != 0)
        fail(f.sr, errno_text(errno));

    if (f.spectrum_fd >= 0) {
        errno = 0;
        if (failed == nullptr && !WriteAll(f.spectrum_fd, spectrum))
            fail(f.spectrum, errno_text(errno));
        if (close(f.spectrum_fd) != 0)
            fail(f.spectrum, errno_text(errno));
    }

    if (failed == nullptr) {
        ShowMessageField();
        if (f.spectrum_fd >= 0)
            printf("Saved %s, %s, %s and %s\n", f.csv.c_str(), f.png.c_str(), f.sr.c_str(),
                   f.spectrum.c_str());
        else
            printf("Saved %s, %s and %s\n", f.csv.c_str(), f.png.c_str(), f.sr.c_str());
        return;
    }
    // A part of a save is worth nothing; only the files made here go.
    unlink(f.csv.c_str());
    unlink(f.png.c_str());
    unlink(f.sr.c_str());
    if (f.spectrum_fd >= 0)
        unlink(f.spectrum.c_str());
    TellNotSaved(*failed + ": " + reason);
    printf("Could not save the frame: %s: %s\n", failed->c_str(), reason.c_str());
}
