// SPDX-License-Identifier: GPL-3.0-or-later
// messages.h - the message line: what osci last said to its user, shown in
// the window as well as on the terminal.
//
// The line is a field of its own in the panel's free strip below the
// widgets (kMessageX1..kMessageX2, kMessageY1..kMessageY2), never over the
// scope area. Nothing is drawn there until the first message, so the
// panel's picture stays as it always was until one comes; each message then
// replaces the one before and stays until the next. A warning and an error
// stand out by their mark and colours. Texts longer than the field are
// clipped to it.
//
// ShowLogMessagesInWindow(true) is called once the fonts and the widgets
// exist: from then on every line given to LogMessage() (log.h) reaches
// ShowMessage(), and the panel's Repaint() draws the line again. Before it,
// and after ShowLogMessagesInWindow(false) (before SDL ends), nothing here
// draws. A caller whose window text differs from its terminal line (a save
// names its whole folder) calls ShowMessage() or SetMessage() itself.
#ifndef OSCI_MESSAGES_H
#define OSCI_MESSAGES_H

#include <string>

#include "log.h"

// The field: its outline on these columns and rows, the text inside.
constexpr int kMessageX1 = 16, kMessageY1 = 548, kMessageX2 = 784, kMessageY2 = 572;

// Installs (or removes) the log's listener and lets the line draw.
void ShowLogMessagesInWindow(bool on);

// Keeps `line` (one line, no line feed) as the message, draws it and puts
// its field on the window at once. It has the log listener's signature.
void ShowMessage(LogLevel level, const char *line);
// The same, drawn into the screen's surface only: the window gets it with
// the next flip or ShowMessageField().
void SetMessage(LogLevel level, const std::string &line);
void ShowMessageField();

// Draws the message kept, if any, into the surface (the panel's redraw, a
// new video surface); no flip.
void DrawMessageLine();

// What the line holds; empty before the first message.
const std::string &MessageText();
LogLevel MessageLevel();
// No message, and the window not wired (a new run, tests).
void ForgetMessage();

#endif
