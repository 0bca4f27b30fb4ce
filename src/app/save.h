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
// The texts come from FrameCsv() (csv.h) and WritePng() (window_png.h);
// CreateSaveFiles() is public for the tests: it finds the first free pair
// of names and creates both files.
#ifndef OSCI_SAVE_H
#define OSCI_SAVE_H

#include <string>

void SetSaveDir(const std::string &dir);
void SaveFrame();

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
