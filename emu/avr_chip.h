// SPDX-License-Identifier: GPL-3.0-or-later
// avr_chip.h - an ATmega328P at 16 MHz on the simavr library, wired as the
// oscilloscope board: a signal on ADC0, a fixed level on ADC1, a second
// signal on ADC2, and USART0 bridged to byte queues that the caller moves
// to and from its line.
//
// Load() the ELF image, then call RunUntil() with ever later cycle counts;
// between the calls, Send() what the host wrote and TakeOutput() what the
// chip sent, and tell SetHostBaud() the rate the host's end of the line is
// set to. The line between them is modelled (line_model.h): bytes take ten
// bit times each, at the chip's rate (its UBRR0 and U2X0) while both ends
// agree, and arrive as garbage when they do not; SetLineErrors() flips bits
// besides, and SetNoise() adds Gaussian noise to the inputs. The chip's
// clock (cycle()) is the one time base: each conversion sees the signal at
// the emulated moment its sample-and-hold closes, so the readings do not
// depend on how fast the host runs the emulation.
//
// The converter's timing is the chip's, where simavr has none of its own: a
// conversion started by writing ADSC begins at the next edge of the ADC
// clock, whose prescaler runs from the moment ADEN was set, and samples 1.5
// ADC clocks later (13.5 for the first after ADEN); with ADATE set and
// Timer1's compare match B as the source (ADTS 5), the rising edge of OCF1B
// starts one if none runs, resets the prescaler and samples 2 ADC clocks
// and 3 cycles after the match. The input is latched at the start, and the
// result appears in ADCH:ADCL when the conversion ends (ADIF), so a reading
// holds until the next conversion's end whatever ADMUX says by then.
// sample_log(), when on, keeps each conversion's sampling moment.
//
// One Chip per process (simavr's reset hook carries no context).
#ifndef OSCI_AVR_CHIP_H
#define OSCI_AVR_CHIP_H

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "line_model.h"
#include "waveform.h"

struct avr_t;
struct avr_irq_t;
struct avr_uart_t;
struct avr_adc_t;
struct avr_timer_t;

namespace osci_avr {

constexpr uint32_t kClockHz = 16000000;
// AVCC, the converter's reference, and the board's supply.
constexpr uint32_t kSupplyMillivolts = 5000;

// What A2 carries: 0 V unless `on`, else `signal` put ahead by phase_deg
// degrees of its own period (90: a sine there is A0's cosine when both
// run at one frequency), each wave's phase 0 being at time 0.
struct SecondInput {
    bool on = false;
    osci_sim::Signal signal;
    double phase_deg = 0;
    double Level(double t) const;
};

// The ten-bit reading of the real converter for `volts` on a 5 V reference:
// floor(V * 1024 / 5), clamped to 0..1023.
int ChipReading(double volts);
// The millivolts to hand simavr so that its converter, which scales by
// 1023 / reference, gives `reading`.
uint32_t MillivoltsFor(int reading);

class Chip {
public:
    enum Status {
        kRunning,
        kCrashed,   // simavr stopped the core: a bad instruction or address
        kStopped,   // the firmware ended: asleep with interrupts off
        kReset,     // a reset or a jump to the reset vector after the start
    };

    Chip(const osci_sim::Signal &signal, const SecondInput &second, double reference_v);
    ~Chip();
    Chip(const Chip &) = delete;
    Chip &operator=(const Chip &) = delete;

    // Reads the ELF image and makes the chip; false with *error otherwise.
    bool Load(const std::string &elf_path, std::string *error);
    // Each byte in either direction gets one bit flipped with probability p;
    // the same seed gives the same flips. Off (0) until set.
    void SetLineErrors(double p, uint64_t seed);
    // Gaussian noise of rms_v volts RMS on A0's signal and, while A2 carries
    // one, on A2's: each conversion draws anew for each input, from a
    // generator of its own seeded with `seed`, so a run is repeatable. A1,
    // the board's 3.3 V pin, stays clean. Off (0) until set.
    void SetNoise(double rms_v, uint64_t seed);
    // The rate the host's end is set to; 0 for none that is a rate.
    void SetHostBaud(double baud) { host_baud_ = baud; }
    // The rate of the chip's USART0 from its registers, (UBRR0 + 1) * 8
    // cycles a bit with U2X0, twice that without; 0 while it is off.
    double baud() const;
    uint32_t ubrr() const;
    bool u2x() const;
    // Bytes given a flipped bit so far, host to chip and chip to host.
    uint64_t flipped() const;
    // The board's reset pin, as the port's DTR line works it when the host
    // opens the port: the chip starts over from address 0, its registers
    // reset, the line's bytes in flight lost. Not a fault: RunUntil() does
    // not report it.
    void Reset();

    // Runs until the chip's clock reaches `cycle` (or a little past it: an
    // instruction or a sleep step is not divided), or until it fails.
    Status RunUntil(uint64_t cycle);
    uint64_t cycle() const;
    uint32_t pc() const;
    // Cycles spent asleep so far.
    uint64_t sleep_cycles() const { return sleep_cycles_; }
    // Conversions the converter has completed since Load(), over resets
    // too: counted where the emulated converter raises its flag (ADIF),
    // whatever the firmware does with the result.
    uint64_t conversions() const { return conversions_; }
    // Each conversion's moment of sampling, in cycles, and its input, from
    // the call on (off until then): for tests of the firmware's timing.
    struct Sampled {
        uint64_t cycle;
        int input;
    };
    void KeepSampleLog(bool on) { keep_samples_ = on; samples_.clear(); }
    const std::vector<Sampled> &sample_log() const { return samples_; }

    // Host to chip: queued, delivered at the line's pace while the UART's
    // receive FIFO has room. Bytes sent while the receiver is off are lost,
    // as on the real line.
    void Send(const char *data, size_t n);
    size_t pending_input() const { return in_.size() - in_pos_; }
    // Chip to host: every byte the firmware wrote to UDR0 since last time.
    std::string TakeOutput();

private:
    static void OnOutput(avr_irq_t *irq, uint32_t value, void *param);
    static void OnXon(avr_irq_t *irq, uint32_t value, void *param);
    static void OnXoff(avr_irq_t *irq, uint32_t value, void *param);
    static void OnConversion(avr_irq_t *irq, uint32_t value, void *param);
    static void OnConversionDone(avr_irq_t *irq, uint32_t value, void *param);
    static void OnAdcsraWrite(avr_irq_t *irq, uint32_t value, void *param);
    static void OnCompareB(avr_irq_t *irq, uint32_t value, void *param);
    static uint8_t OnReadAdcl(avr_t *avr, uint16_t addr, void *param);
    static uint8_t OnReadAdch(avr_t *avr, uint16_t addr, void *param);
    // The ten-bit reading of ADC input `input` at `cycle`.
    int ReadingAt(int input, uint64_t cycle);
    static uint64_t FeedNext(avr_t *avr, uint64_t when, void *param);
    static void OnReset(avr_t *avr);
    void StartFeeding();
    void FixByteTime();
    // The chip's byte time on the wire, in cycles: 10 bits at its rate.
    double ChipByteCycles() const;

    osci_sim::Signal signal_;
    SecondInput second_;
    uint32_t reference_mv_;
    int reference_reading_;
    avr_t *avr_ = nullptr;
    avr_uart_t *uart_ = nullptr;
    avr_irq_t *uart_in_ = nullptr;
    avr_irq_t *adc0_ = nullptr;
    avr_irq_t *adc1_ = nullptr;
    avr_irq_t *adc2_ = nullptr;
    avr_adc_t *adc_ = nullptr;
    avr_timer_t *timer1_ = nullptr;
    // The converter: ADEN as last written, the cycle from which its
    // prescaler counts, a start by the auto trigger in hand (at
    // trigger_cycle_), the conversion's reading until it ends, the one in
    // ADCH:ADCL, and ADCL read (the register locked until ADCH is).
    bool adc_on_ = false;
    uint64_t adc_origin_ = 0;
    bool auto_start_ = false;
    uint64_t trigger_cycle_ = 0;
    int converting_ = 0;
    int result_ = 0;
    bool adcl_read_ = false;
    bool keep_samples_ = false;
    std::vector<Sampled> samples_;
    void (*core_reset_)(avr_t *) = nullptr;

    std::string in_;
    size_t in_pos_ = 0;
    bool feeding_ = false;
    bool xoff_ = false;
    double in_due_ = 0;  // cycle at which the next host byte may start
    std::string out_;
    bool reset_seen_ = false;
    bool own_reset_ = false;
    double host_baud_ = 115200;
    LineDirection to_chip_{1, 0};
    LineDirection to_host_{2, 0};
    uint64_t sleep_cycles_ = 0;
    uint64_t conversions_ = 0;
    double noise_v_ = 0;
    std::mt19937_64 noise_rng_;
    std::normal_distribution<double> noise_;
    double Noise();
};

} // namespace osci_avr

#endif
