// SPDX-License-Identifier: GPL-3.0-or-later
// log.h - where the device library's diagnostic lines go.
//
// Every text the device code prints ("Search serial", "Test Port ...",
// "Line at 1000000 baud", a port's error line) goes through LogPrintf(),
// and from there to the sink the front end installed with SetLogSink():
// osci writes it on standard output, osci-capture on standard error, a
// second front end wherever it likes. With no sink installed (the tests,
// which read what the device code says from standard output) the text goes
// to stdout, as printf would have written it.
//
// The sink gets each call's text exactly as printf would have formatted it,
// and only that: some lines are printed in pieces ("Test 3V3", later "Test
// 3v3=168\n"), so a sink must not add a line feed or a prefix of its own if
// the bytes are to stay the same. The text never holds a NUL. A sink is
// called on the thread that prints, never from a signal handler.
#ifndef OSCI_LOG_H
#define OSCI_LOG_H

using LogSink = void (*)(const char *text);

// Installs `sink` for every later LogPrintf; null puts back the default
// (stdout).
void SetLogSink(LogSink sink);

// Formats as printf does and hands the text to the sink.
void LogPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A line said to the user (a port refused, a save, a refusal, a loss), as
// against the conversation's own trace that LogPrintf prints. Its text goes
// to the sink exactly as LogPrintf would send it, so the terminal's bytes
// stay the same; in addition the listener, if one is installed (the window,
// which shows it on its message line), gets each whole line of it, without
// its line feed, with its level. A text that ends without a line feed is
// still handed over as a line.
enum class LogLevel { Info, Warning, Error };
using LogMessageListener = void (*)(LogLevel level, const char *line);

// Installs `listener` for every later LogMessage; null removes it.
void SetLogMessageListener(LogMessageListener listener);

void LogMessage(LogLevel level, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

#endif
