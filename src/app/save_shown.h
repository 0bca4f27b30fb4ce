// SPDX-License-Identifier: GPL-3.0-or-later
// save_shown.h - what the key s saves: the frame or reading the screen
// shows, described as the screen and the device see it now.
//
// The key s calls SaveFrame(ShownForSave()) (save.h): this is the one place
// that reads the program's state for a save (the mode, the frame shown, the
// port, the reference, the cursors, the averaging, the spectrum view and
// the window), so that SaveFrame() writes only what it is handed.
#ifndef OSCI_SAVE_SHOWN_H
#define OSCI_SAVE_SHOWN_H

#include "save.h"

SaveRequest ShownForSave();

#endif
