// SPDX-License-Identifier: GPL-3.0-or-later
// avr_chip.cpp - the emulated board on simavr.
#include "avr_chip.h"

#include <avr_adc.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <sim_io.h>
#include <sim_irq.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace osci_avr {

namespace {

Chip *g_chip = nullptr;

// ADCSRA, in data space: its low three bits are the prescaler select.
constexpr uint16_t kAdcsra = 0x7a;
// ELF header: e_machine at byte 18, little-endian; 83 is the AVR.
constexpr int kElfMachineOffset = 18;
constexpr int kElfMachineAvr = 83;

// simavr's own logger prints on standard output, where only the device path
// belongs. Its errors go to standard error; its warnings (such as a timer
// register written in a mode that simavr does not model, harmless on the
// chip) and traces nowhere.
void Logger(avr_t *, const int level, const char *format, va_list ap)
{
    if (level > LOG_ERROR)
        return;
    fputs("osci-avr: simavr: ", stderr);
    vfprintf(stderr, format, ap);
}

// The core's own sleep callback waits in real time; the host paces the
// emulation itself, so a sleeping chip just lets its clock jump ahead.
void NoSleep(avr_t *, avr_cycle_count_t) {}

bool IsAvrElf(const std::string &path, std::string *error)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    unsigned char h[20] = {};
    size_t n = fread(h, 1, sizeof h, f);
    fclose(f);
    if (n < sizeof h || memcmp(h, "\x7f" "ELF", 4) != 0) {
        *error = path + " is not an ELF file";
        return false;
    }
    if (h[kElfMachineOffset] != kElfMachineAvr || h[kElfMachineOffset + 1] != 0) {
        *error = path + " is not built for the AVR";
        return false;
    }
    return true;
}

} // namespace

int ChipReading(double volts)
{
    if (!(volts > 0))
        return 0;  // NaN too
    double r = std::floor(volts * 1024.0 / (kSupplyMillivolts / 1000.0));
    return r > 1023 ? 1023 : static_cast<int>(r);
}

uint32_t MillivoltsFor(int reading)
{
    // simavr gives floor(mv * 1023 / ref); the smallest mv that reaches
    // `reading` stays below the next one, since ref / 1023 < 5 mV.
    uint64_t num = static_cast<uint64_t>(reading) * kSupplyMillivolts;
    return static_cast<uint32_t>((num + 1022) / 1023);
}

double SecondInput::Level(double t) const
{
    return on ? signal.Level(t + phase_deg / 360.0 / signal.freq_hz) : 0.0;
}

Chip::Chip(const osci_sim::Signal &signal, const SecondInput &second, double reference_v)
    : signal_(signal), second_(second), reference_mv_(MillivoltsFor(ChipReading(reference_v)))
{
}

Chip::~Chip()
{
    if (avr_ != nullptr) {
        avr_terminate(avr_);
        free(avr_);
    }
    if (g_chip == this)
        g_chip = nullptr;
}

bool Chip::Load(const std::string &elf_path, std::string *error)
{
    avr_global_logger_set(Logger);
    if (!IsAvrElf(elf_path, error))
        return false;
    // Large, and its flash and symbols stay with the chip: kept for the run.
    static elf_firmware_t fw;
    memset(&fw, 0, sizeof fw);
    if (elf_read_firmware(elf_path.c_str(), &fw) != 0 || fw.flashsize == 0) {
        *error = "cannot read the program in " + elf_path;
        return false;
    }
    avr_ = avr_make_mcu_by_name("atmega328p");
    if (avr_ == nullptr) {
        *error = "this simavr has no ATmega328P";
        return false;
    }
    avr_init(avr_);
    // An image without simavr's own section says nothing of its clock or
    // supply; the board's are 16 MHz and 5 V.
    fw.frequency = kClockHz;
    fw.vcc = fw.avcc = fw.aref = kSupplyMillivolts;
    avr_load_firmware(avr_, &fw);
    avr_->frequency = kClockHz;
    avr_->vcc = avr_->avcc = avr_->aref = kSupplyMillivolts;
    avr_->gdb_port = 0;  // a crash would otherwise wait for a debugger
    avr_->log = LOG_ERROR;
    avr_->sleep = NoSleep;
    g_chip = this;
    core_reset_ = avr_->reset;
    avr_->reset = OnReset;

    // The UART would sleep in real time when the firmware polls its receive
    // flag, and copy its output to the console.
    uint32_t flags = 0;
    avr_ioctl(avr_, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~(AVR_UART_FLAG_POLL_SLEEP | AVR_UART_FLAG_STDIO);
    avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    avr_adc_t *adc = nullptr;
    for (avr_io_t *io = avr_->io_port; io != nullptr; io = io->next) {
        if (io->kind != nullptr && strcmp(io->kind, "uart") == 0 &&
            reinterpret_cast<avr_uart_t *>(io)->name == '0')
            uart_ = reinterpret_cast<avr_uart_t *>(io);
        if (io->kind != nullptr && strcmp(io->kind, "adc") == 0)
            adc = reinterpret_cast<avr_adc_t *>(io);
    }
    // The converter's end of conversion raises its interrupt's flag, ADIF,
    // whether or not ADIE lets the interrupt run: that is the count.
    if (adc != nullptr)
        avr_irq_register_notify(adc->adc.irq + AVR_INT_IRQ_PENDING, OnConversionDone, this);

    uart_in_ = avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            OnOutput, this);
    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON),
                            OnXon, this);
    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF),
                            OnXoff, this);
    adc0_ = avr_io_getirq(avr_, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_ADC0);
    adc1_ = avr_io_getirq(avr_, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_ADC1);
    adc2_ = avr_io_getirq(avr_, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_ADC2);
    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_OUT_TRIGGER),
                            OnConversion, this);
    if (uart_in_ == nullptr || adc0_ == nullptr || adc1_ == nullptr || adc2_ == nullptr ||
        uart_ == nullptr || adc == nullptr) {
        *error = "this simavr's ATmega328P lacks its UART or converter";
        return false;
    }
    avr_raise_irq(adc1_, reference_mv_);
    avr_raise_irq(adc2_, MillivoltsFor(ChipReading(second_.Level(0))));
    return true;
}

uint64_t Chip::cycle() const { return avr_->cycle; }
uint32_t Chip::pc() const { return avr_->pc; }

void Chip::OnReset(avr_t *avr)
{
    if (g_chip != nullptr) {
        if (!g_chip->own_reset_)
            g_chip->reset_seen_ = true;
        if (g_chip->core_reset_ != nullptr)
            g_chip->core_reset_(avr);
    }
}

// simavr 1.6 counts a parity bit in every frame (11 bit times for 8N1); the
// chip sends start, data, optional parity and stop bits, each (UBRR + 1) * 8
// cycles with U2X0 set, twice that without.
void Chip::FixByteTime()
{
    const uint32_t ubrr = this->ubrr();
    static const int kDataBits[] = {5, 6, 7, 8, 8, 8, 8, 9};
    int data = kDataBits[avr_regbit_get(avr_, uart_->ucsz) | (avr_regbit_get(avr_, uart_->ucsz2) << 2)];
    int stops = 1 + avr_regbit_get(avr_, uart_->usbs);
    // UPM01:0 are bits 5:4 of UCSR0C; not 0 means a parity bit.
    int parity = (avr_->data[uart_->r_ucsrc] & 0x30) ? 1 : 0;
    uint64_t bit = (ubrr + 1) * 8ull * (avr_regbit_get(avr_, uart_->u2x) ? 1 : 2);
    uart_->cycles_per_byte = bit * (1 + data + parity + stops);
}

void Chip::SetLineErrors(double p, uint64_t seed)
{
    // Two generators from one seed, so that the flips one way do not depend
    // on how many bytes went the other.
    to_chip_ = LineDirection(seed * 2 + 1, p);
    to_host_ = LineDirection(seed * 2 + 2, p);
}

void Chip::SetNoise(double rms_v, uint64_t seed)
{
    noise_v_ = rms_v > 0 ? rms_v : 0;
    // Its own stream, apart from the line's flips drawn from the same seed.
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), 0x6e6f6973u};
    noise_rng_.seed(seq);
    noise_ = std::normal_distribution<double>(0.0, 1.0);
}

double Chip::Noise()
{
    return noise_v_ > 0 ? noise_v_ * noise_(noise_rng_) : 0.0;
}

uint64_t Chip::flipped() const { return to_chip_.flipped() + to_host_.flipped(); }

uint32_t Chip::ubrr() const
{
    return avr_regbit_get(avr_, uart_->ubrrl) | (avr_regbit_get(avr_, uart_->ubrrh) << 8);
}

bool Chip::u2x() const { return avr_regbit_get(avr_, uart_->u2x) != 0; }

double Chip::baud() const
{
    if (!avr_regbit_get(avr_, uart_->rxen) && !avr_regbit_get(avr_, uart_->txen))
        return 0;
    return static_cast<double>(kClockHz) / ((ubrr() + 1) * 8.0 * (u2x() ? 1 : 2));
}

double Chip::ChipByteCycles() const
{
    return (ubrr() + 1) * 8.0 * (u2x() ? 1 : 2) * 10;
}

void Chip::Reset()
{
    avr_cycle_timer_cancel(avr_, FeedNext, this);
    feeding_ = false;
    xoff_ = false;
    in_.clear();
    in_pos_ = 0;
    out_.clear();
    own_reset_ = true;
    avr_reset(avr_);
    own_reset_ = false;
}

Chip::Status Chip::RunUntil(uint64_t until)
{
    avr_t *avr = avr_;
    FixByteTime();
    while (avr->cycle < until) {
        const uint64_t before = avr->cycle;
        const bool asleep = avr->state == cpu_Sleeping;
        int state = avr_run(avr);
        if (asleep)
            sleep_cycles_ += avr->cycle - before;
        if (state == cpu_Crashed)
            return kCrashed;
        if (state == cpu_Done)
            return kStopped;
        // A vector without a handler, like a return into nowhere, lands
        // at address 0: the firmware starts over without any reset.
        if (reset_seen_ || avr->pc == 0)
            return kReset;
    }
    return kRunning;
}

void Chip::Send(const char *data, size_t n)
{
    if (in_pos_ > 4096 && in_pos_ * 2 > in_.size()) {
        in_.erase(0, in_pos_);
        in_pos_ = 0;
    }
    in_.append(data, n);
    StartFeeding();
}

void Chip::StartFeeding()
{
    if (feeding_ || in_pos_ >= in_.size())
        return;
    // An idle line may start a byte at once.
    const double now = static_cast<double>(avr_->cycle);
    if (in_due_ < now)
        in_due_ = now;
    feeding_ = true;
    avr_cycle_timer_register(avr_, static_cast<avr_cycle_count_t>(in_due_ - now) + 1, FeedNext, this);
}

// One host byte starts on the wire. While both ends agree it takes the
// chip's byte time (and the firmware's receiver keeps up with it); while
// they do not, the host's, and what the chip gets is the line's garbage.
uint64_t Chip::FeedNext(avr_t *avr, uint64_t when, void *param)
{
    Chip *c = static_cast<Chip *>(param);
    if (c->in_pos_ >= c->in_.size()) {
        c->feeding_ = false;
        return 0;
    }
    c->FixByteTime();
    const double chip = c->baud();
    const bool agree = RatesAgree(c->host_baud_, chip);
    // While the receive FIFO is full the byte waits for its next slot.
    if (!c->xoff_) {
        const unsigned char b = static_cast<unsigned char>(c->in_[c->in_pos_++]);
        const int got = c->to_chip_.Pass(b, when, c->host_baud_, chip);
        if (got >= 0)
            avr_raise_irq(c->uart_in_, static_cast<uint32_t>(got));
    }
    c->in_due_ += agree || !(c->host_baud_ > 0) ? c->ChipByteCycles() : ByteCycles(c->host_baud_);
    (void)avr;
    return static_cast<uint64_t>(c->in_due_);
}

std::string Chip::TakeOutput()
{
    std::string s;
    s.swap(out_);
    return s;
}

// The chip wrote UDR0: the byte starts on the wire now, at the chip's rate.
void Chip::OnOutput(avr_irq_t *, uint32_t value, void *param)
{
    Chip *c = static_cast<Chip *>(param);
    c->FixByteTime();
    const int got = c->to_host_.Pass(static_cast<uint8_t>(value & 0xff), c->avr_->cycle, c->baud(), c->host_baud_);
    if (got >= 0)
        c->out_ += static_cast<char>(got);
}

void Chip::OnXon(avr_irq_t *, uint32_t, void *param) { static_cast<Chip *>(param)->xoff_ = false; }

void Chip::OnXoff(avr_irq_t *, uint32_t, void *param) { static_cast<Chip *>(param)->xoff_ = true; }

// A conversion starts: simavr takes the input when the firmware reads the
// result, so set it now to the signal at the moment the chip samples, 1.5
// converter clocks after the start. simavr reads ADMUX then too, so every
// input is set, whichever the conversion takes: the firmware switches
// ADMUX only after it has read the result of the one before.
void Chip::OnConversion(avr_irq_t *, uint32_t, void *param)
{
    Chip *c = static_cast<Chip *>(param);
    avr_t *avr = c->avr_;
    const int adps = avr->data[kAdcsra] & 7;
    const int prescaler = adps == 0 ? 2 : 1 << adps;
    const double t = (static_cast<double>(avr->cycle) + 1.5 * prescaler) / kClockHz;
    const double a0 = c->signal_.Level(t) + c->Noise();
    const double a2 = c->second_.on ? c->second_.Level(t) + c->Noise() : 0.0;
    avr_raise_irq(c->adc0_, MillivoltsFor(ChipReading(a0)));
    avr_raise_irq(c->adc1_, c->reference_mv_);
    avr_raise_irq(c->adc2_, MillivoltsFor(ChipReading(a2)));
}

void Chip::OnConversionDone(avr_irq_t *, uint32_t value, void *param)
{
    if (value != 0)
        ++static_cast<Chip *>(param)->conversions_;
}

} // namespace osci_avr
