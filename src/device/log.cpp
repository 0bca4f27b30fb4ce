// SPDX-License-Identifier: GPL-3.0-or-later
// log.cpp - the device library's one way to print.
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

void ToStdout(const char *text)
{
    fputs(text, stdout);
}

LogSink g_sink = ToStdout;

} // namespace

void SetLogSink(LogSink sink)
{
    g_sink = sink != nullptr ? sink : ToStdout;
}

void LogPrintf(const char *fmt, ...)
{
    // Every line of the device code fits here; a longer one (a port name
    // of any length) is formatted again into a buffer of its size.
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        g_sink(small);
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), fmt, again);
    va_end(again);
    g_sink(big.data());
}
