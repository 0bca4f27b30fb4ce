// SPDX-License-Identifier: GPL-3.0-or-later
// screen_state.h - the screen's one reset: the trace settings and a fresh
// scope model (model.h: the frame and reading last shown, the view, the
// cursors, the measurement line, the panel's trigger texts, the averaging,
// the message line), as at start. The widgets and the video
// surface are left as they are.
// Tests and a run that starts afresh call it, with the device library's
// ResetDeviceState().
#ifndef OSCI_SCREEN_STATE_H
#define OSCI_SCREEN_STATE_H

void ResetScreenState();

#endif
