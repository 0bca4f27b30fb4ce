// SPDX-License-Identifier: GPL-3.0-or-later
// save.h - keeping the frame on screen: its samples and measurements as CSV,
// the window as PNG, the samples as a sigrok session.
//
// SaveFrame() is the key s: it is handed what it saves (SaveRequest: the
// frame or reading with the description its CSV adds, the picture, the
// spectrum text) and reads nothing else; ShownForSave() (save_shown.h)
// makes the request for what the screen shows. It writes
// osci-YYYYMMDD-HHMMSS.csv, .png and
// .sr (local time) into the save directory, never over an existing file (a
// second save in the same second gets "-2", "-3", ... before the extension),
// and prints one line, "Saved <csv>, <png> and <sr>" or what went wrong; a
// failure leaves none of the three behind and the program goes on. The file
// names are made here only; the directory is the one SetSaveDir() was given
// (the working directory when empty). The .sr holds the same samples as the
// CSV (sigrok.h), its volts on the same reference. A frame of two channels
// gives both files both channels, A0 and A2 (csv.h, sigrok.h). In the
// spectrum view (key f) a fourth file goes beside them, <stem>-spectrum.csv,
// the spectrum of the frame shown (frequencies.h's SpectrumCsv()), made,
// named in the line and removed on failure as the others are. With
// averaging on, the frame saved is the mean shown.
//
// The texts come from FrameCsv() (csv.h), WritePng() (window_png.h) and
// WriteSigrokSession() (sigrok.h); CreateSaveFiles() is public for the
// tests: it finds the first free set of names and creates the three files.
#ifndef OSCI_SAVE_H
#define OSCI_SAVE_H

#include <string>

#include "csv.h"

struct SDL_Surface;

// What the key s saves. `record` is the CSV's whole content: the frame (a
// reading is a frame of one sample) with its port, rate, channels and
// trigger, and what the caller adds (timebase label, reference, mode name,
// extra comment lines). The .sr holds the same frame; `picture` is the
// window to write as PNG; `spectrum`, when not empty, the fourth file's
// text. With `shown` false there is nothing to save: one line says so,
// naming a reading or a frame as `reading` says.
struct SaveRequest {
    bool shown = false;
    bool reading = false;
    FrameRecord record;
    SDL_Surface *picture = nullptr;
    std::string spectrum;
};

void SetSaveDir(const std::string &dir);
void SaveFrame(const SaveRequest &request);

// Creates <dir>/<stem>.csv, .png and .sr with O_EXCL, stem being `base` or
// `base-2`, `base-3`, ... for the first set of three that is free (of four
// with <stem>-spectrum.csv when `spectrum`). On success the descriptors are
// open for writing; on failure *error says why and nothing was left behind.
struct SaveFiles {
    std::string csv, png, sr, spectrum;
    int csv_fd = -1, png_fd = -1, sr_fd = -1, spectrum_fd = -1;
};
bool CreateSaveFiles(const std::string &dir, const std::string &base, SaveFiles *files,
                     std::string *error, bool spectrum = false);

#endif
