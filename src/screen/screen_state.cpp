// SPDX-License-Identifier: GPL-3.0-or-later
// screen_state.cpp - the screen's state put back as at start.
#include "screen_state.h"

#include <cstring>

#include "globals.h"
#include "messages.h"
#include "model.h"

void ResetScreenState()
{
    ZOOM = 1;
    MODOLINE = 0;
    DESPLAZAMIENTO = 0;
    memset(DatosPan, 0, sizeof DatosPan);
    ScreenModel() = ScopeModel();
    // The log's lines stop reaching the window with the message line gone.
    ShowLogMessagesInWindow(false);
}
