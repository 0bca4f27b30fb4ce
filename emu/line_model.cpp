// SPDX-License-Identifier: GPL-3.0-or-later
// line_model.cpp - what a serial line between mismatched or noisy UARTs
// delivers.
#include "line_model.h"

#include <cmath>

#include "avr_chip.h"

namespace osci_avr {

bool RatesAgree(double a, double b)
{
    if (!(a > 0) || !(b > 0))
        return false;
    return std::fabs(a - b) <= kTolerance * std::fmin(a, b);
}

double ByteCycles(double baud)
{
    return 10.0 * kClockHz / baud;
}

LineDirection::LineDirection(uint64_t seed, double p) : rng_(seed), p_(p) {}

int LineDirection::Pass(uint8_t byte, uint64_t cycle, double sender, double receiver)
{
    if (!(sender > 0) || !(receiver > 0))
        return -1;
    int got = byte;
    if (!RatesAgree(sender, receiver)) {
        if (sender < receiver) {
            // The start bit outlasts the receiver's whole frame: all bits
            // and the stop bit read low.
            got = 0x00;
        } else {
            // The sender's byte is over before the receiver's first data
            // bit, which reads the idle line: high. Bytes that start while
            // the receiver is still in that frame are part of it.
            if (cycle < receiver_busy_until_)
                return -1;
            receiver_busy_until_ = cycle + static_cast<uint64_t>(ByteCycles(receiver));
            got = 0xFF;
        }
    }
    if (p_ > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p_) {
        got ^= 1 << std::uniform_int_distribution<int>(0, 7)(rng_);
        ++flipped_;
    }
    return got;
}

} // namespace osci_avr
