// save.h - keeping the frame on screen: its samples and measurements as CSV,
// the window as PNG.
//
// SaveFrame() is the key s: it writes osci-YYYYMMDD-HHMMSS.csv and .png
// (local time) into the save directory, never over an existing file (a
// second save in the same second gets "-2", "-3", ... before the extension),
// and prints one line, "Saved <csv> and <png>" or what went wrong; a failure
// leaves no half-written file behind and the program goes on. The file names
// are made here only; the directory is the one SetSaveDir() was given (the
// working directory when empty).
//
// The parts are public for the tests: FrameCsv() makes the file's text,
// WritePng() writes a surface to an open stream, CreateSaveFiles() finds
// the first free pair of names and creates both files.
#ifndef OSCI_SAVE_H
#define OSCI_SAVE_H

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

void SetSaveDir(const std::string &dir);
void SaveFrame();

// What the CSV holds. A voltmeter reading is one sample at index 0.
struct FrameRecord {
    std::string port;     // "none" when no device is connected
    std::string timebase; // the panel's label, e.g. "66.000 m/s"
    int sample_rate_sps = 0;
    int reference_count = 0;
    std::string mode; // automatic, trigger-up, trigger-down, voltmeter
    std::vector<uint8_t> counts;
};

// Comment lines "# key: value" (port, timebase, sample_rate_sps,
// reference_count, mode, frequency_hz, period_ms, vpp_v, vmin_v, vmax_v,
// mean_v, rms_v; "nan" for what cannot be measured), then
// "index,time_us,count,volts" and one row per sample.
std::string FrameCsv(const FrameRecord &r);

// Writes `s` as an 8-bit RGB PNG; false when the stream fails.
bool WritePng(FILE *out, SDL_Surface *s);

// Creates <dir>/<stem>.csv and <dir>/<stem>.png with O_EXCL, stem being
// `base` or `base-2`, `base-3`, ... for the first pair that is free. On
// success the two descriptors are open for writing; on failure *error says
// why and nothing was left behind.
struct SaveFiles {
    std::string csv, png;
    int csv_fd = -1, png_fd = -1;
};
bool CreateSaveFiles(const std::string &dir, const std::string &base, SaveFiles *files,
                     std::string *error);

#endif
