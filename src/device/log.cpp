// SPDX-License-Identifier: GPL-3.0-or-later
// log.cpp - the device library's one way to print.
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void ToStdout(const char *text)
{
    fputs(text, stdout);
}

LogSink g_sink = ToStdout;
LogMessageListener g_listener = nullptr;

// Formats into a string of whatever length the text needs.
std::string Format(const char *fmt, va_list ap)
{
    char small[256];
    va_list again;
    va_copy(again, ap);
    const int n = vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(again);
        return std::string();
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<size_t>(n));
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), fmt, again);
    va_end(again);
    return std::string(big.data(), static_cast<size_t>(n));
}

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

void SetLogMessageListener(LogMessageListener listener)
{
    g_listener = listener;
}

void LogMessage(LogLevel level, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = Format(fmt, ap);
    va_end(ap);
    g_sink(text.c_str());
    if (g_listener == nullptr)
        return;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            g_listener(level, line.c_str());
        from = end + 1;
    }
}
