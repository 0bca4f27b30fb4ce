// SPDX-License-Identifier: GPL-3.0-or-later
// analysis_keys.h - the keys f and a, and what the key s takes of them:
// the spectrum view (frequency_view.h) and the averaging (averaging.h) put
// to work on the scope (scope.h).
//
// ToggleSpectrumView() is the key f: the view on, leaving the XY view, or
// off, and the area drawn again. The XY view and this one exclude each
// other: the model holds one view chosen (model.h). CycleAveraging() is the key a: off, 4, 16,
// 64, off, each starting the average again from the last frame received
// (shown as it came once off), and says the depth in one line.
// SpectrumCsvOfShownFrame() is the text of <name>-spectrum.csv.
#ifndef OSCI_ANALYSIS_KEYS_H
#define OSCI_ANALYSIS_KEYS_H

#include <string>

void ToggleSpectrumView();
void CycleAveraging();
// What the view in force saves of its own: empty but in the spectrum
// view with a frame shown.
std::string SpectrumCsvOfShownFrame();

#endif
