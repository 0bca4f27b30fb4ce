// SPDX-License-Identifier: GPL-3.0-or-later
// line_model.h - one direction of a serial line between two UARTs that may
// run at different rates, and may flip bits.
//
// Pass() takes a byte whose start bit leaves the sender at `cycle` (of the
// chip's 16 MHz clock, the one time base) and returns what the receiver
// gets: the byte, or garbage when the rates are more than kTolerance apart
// (0x00 from a slower sender; 0xFF from a faster one, and nothing for its
// bytes that start while the receiver is still in the frame it took for
// the one before), or -1 for nothing. With an error probability P each byte
// that arrives has one of its eight bits flipped with probability P, drawn
// from a generator seeded once, so a run is repeatable.
#ifndef OSCI_AVR_LINE_MODEL_H
#define OSCI_AVR_LINE_MODEL_H

#include <cstdint>
#include <random>

namespace osci_avr {

// Two ends of an 8N1 line agree while their rates are within 3 %: the
// receiver samples each bit mid-way, and by the stop bit 9.5 bit times in
// a 5 % mismatch would put it off the bit.
constexpr double kTolerance = 0.03;

// Whether bytes between UARTs at these rates arrive whole; a rate of 0 (the
// UART off, a speed that is not a rate) agrees with nothing.
bool RatesAgree(double a_baud, double b_baud);

class LineDirection {
public:
    LineDirection(uint64_t seed, double error_probability);
    int Pass(uint8_t byte, uint64_t cycle, double sender_baud, double receiver_baud);
    // Bytes given a flipped bit so far.
    uint64_t flipped() const { return flipped_; }

private:
    std::mt19937_64 rng_;
    double p_;
    uint64_t receiver_busy_until_ = 0;
    uint64_t flipped_ = 0;
};

// One byte of 8N1, 10 bit times, in chip cycles at `baud`.
double ByteCycles(double baud);

} // namespace osci_avr

#endif
