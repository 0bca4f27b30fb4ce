// SPDX-License-Identifier: GPL-3.0-or-later
// screen_state.cpp - the screen's state put back as at start.
#include "screen_state.h"

#include <cstring>

#include "averaging.h"
#include "cursors.h"
#include "globals.h"
#include "key_help.h"
#include "messages.h"
#include "panel.h"
#include "readout.h"
#include "scope.h"
#include "frequency_view.h"

void ResetScreenState()
{
    ZOOM = 1;
    MODOLINE = 0;
    DESPLAZAMIENTO = 0;
    memset(DatosPan, 0, sizeof DatosPan);
    ForgetShownFrame();
    ResetReadout();
    SetReadoutFrameCounts(nullptr);
    ForgetTriggerScreenState();
    ResetSpectrumView();
    ResetAveraging();
    ResetCursors();
    SetKeyHelpShown(false);
    ForgetMessage();
}
