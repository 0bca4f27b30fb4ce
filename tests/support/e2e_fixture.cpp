// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2e_fixture.h"

#include <cstdio>
#include <fstream>

#include "child.h"

namespace {

// The "# key: value" lines at the top into *info; the first line after them.
std::string Comments(std::istream &csv, std::map<std::string, std::string> *info)
{
    std::string line;
    // The line that ends the loop is already consumed: callers compare it with their column header
    // and go on reading at the first row. A file that cannot be opened gives an empty line, which
    // matches no header.
    while (std::getline(csv, line) && line.compare(0, 2, "# ") == 0) {
        // The first ": " splits the line, so "# rate: 5" stores "5" under "rate", and a value may
        // contain ": " itself.
        size_t colon = line.find(": ");
        if (colon != std::string::npos)
            (*info)[line.substr(2, colon - 2)] = line.substr(colon + 2);
    }
    return line;
}

} // namespace

bool ReadCsv(const std::string &file, std::map<std::string, std::string> *info,
             std::vector<int> *counts)
{
    std::ifstream csv(file);
    std::string line = Comments(csv, info);
    if (line != "index,time_us,count,volts")
        return false;
    while (std::getline(csv, line)) {
        int index, count;
        double t, volts;
        // Rows are appended to what the vector already holds, and a malformed row leaves the
        // earlier ones in it.
        if (sscanf(line.c_str(), "%d,%lf,%d,%lf", &index, &t, &count, &volts) != 4)
            return false;
        counts->push_back(count);
    }
    return true;
}

bool ReadCsvChannels(const std::string &file, std::map<std::string, std::string> *info,
                     std::vector<int> *a0, std::vector<int> *a2)
{
    std::ifstream csv(file);
    std::string line = Comments(csv, info);
    if (line != "index,time_us,count_a0,volts_a0,count_a2,volts_a2")
        return false;
    while (std::getline(csv, line)) {
        int index, c0, c2;
        double t, v0, v2;
        if (sscanf(line.c_str(), "%d,%lf,%d,%lf,%d,%lf", &index, &t, &c0, &v0, &c2, &v2) != 6)
            return false;
        a0->push_back(c0);
        a2->push_back(c2);
    }
    return true;
}

size_t AvrLogs(Child &avr, const std::string &text, size_t from, int timeout_ms)
{
    // The text is looked for before the time is checked, so a timeout of 0 still looks once; 100
    // gives three looks around two drains. On timeout the result is npos.
    for (int waited = 0;; waited += 50) {
        size_t at = avr.output().find(text, from);
        if (at != std::string::npos || waited >= timeout_ms)
            return at;
        avr.Drain(50);
    }
}

VoltScale CsvScale(const std::map<std::string, std::string> &info, int ref)
{
    const auto fine = info.find("reference_fine_count"), offset = info.find("count_offset");
    // The finer scale needs both values; with either missing, the whole count in ref is used.
    if (fine == info.end() || offset == info.end())
        return VoltScale(ref);
    return VoltScale(std::stod(fine->second), std::stod(offset->second));
}
