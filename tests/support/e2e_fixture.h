// SPDX-License-Identifier: GPL-3.0-or-later
// e2e_fixture.h - what the tests of the real program share besides the
// window and the device: a scratch directory for the files the program
// saves, a saved CSV read back (of one channel or of two), and a wait on
// osci-avr's --log.
//
// A test's fixture takes dir = TempDir() in SetUp (empty when none could be
// made) and RemoveAll(dir) in TearDown (both of text_files.h). ReadCsv()
// reads a frame saved with the key s; AvrLogs() waits for a line of a Child
// running osci-avr.
#ifndef OSCI_TEST_E2E_FIXTURE_H
#define OSCI_TEST_E2E_FIXTURE_H

#include <map>
#include <string>
#include <vector>

#include "measure.h"
#include "text_files.h"

class Child;

// The saved CSV's "# key: value" lines into *info and its counts into
// *counts; false when the file is unreadable or a row is not
// "index,time_us,count,volts".
bool ReadCsv(const std::string &file, std::map<std::string, std::string> *info,
             std::vector<int> *counts);

// The same of a frame of two channels, whose rows are
// "index,time_us,count_a0,volts_a0,count_a2,volts_a2": A0's counts into
// *a0 and A2's into *a2.
bool ReadCsvChannels(const std::string &file, std::map<std::string, std::string> *info,
                     std::vector<int> *a0, std::vector<int> *a2);

// The scale the saved file's volts are on: our firmware's finer one where
// its lines name it (reference_fine_count, count_offset), else the
// reference count `ref`.
VoltScale CsvScale(const std::map<std::string, std::string> &info, int ref);

// Waits until osci-avr's log shows `text` at or after `from`; its place, or
// npos after timeout_ms.
size_t AvrLogs(Child &avr, const std::string &text, size_t from, int timeout_ms);

#endif
