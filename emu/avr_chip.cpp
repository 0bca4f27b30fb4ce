// SPDX-License-Identifier: GPL-3.0-or-later
// avr_chip.cpp - the emulated board on simavr.
#include "avr_chip.h"

#include <avr_adc.h>
#include <avr_timer.h>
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

// The converter's registers in data space, and their bits.
constexpr uint16_t kAdcl = 0x78;
constexpr uint16_t kAdch = 0x79;
constexpr uint16_t kAdcsra = 0x7a;  // its low three bits select the prescaler
constexpr uint16_t kAdcsrb = 0x7b;
constexpr uint16_t kAdmux = 0x7c;
constexpr uint8_t kAden = 1 << 7, kAdsc = 1 << 6, kAdate = 1 << 5, kAdif = 1 << 4;
constexpr uint8_t kAdlar = 1 << 5;
// ADTS2..0 for Timer1's compare match B.
constexpr uint8_t kAdtsCompareB = 5;
// The internal 1.1 V and 0 V inputs.
constexpr int kBandgapInput = 14, kGroundInput = 15;

int Prescaler(const avr_t *avr)
{
    const int adps = avr->data[kAdcsra] & 7;
    return adps == 0 ? 2 : 1 << adps;
}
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
    : signal_(signal), second_(second), reference_mv_(MillivoltsFor(ChipReading(reference_v))),
      reference_reading_(ChipReading(reference_v))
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
    adc_ = adc;
    for (avr_io_t *io = avr_->io_port; io != nullptr; io = io->next)
        if (io->kind != nullptr && strcmp(io->kind, "timer") == 0 &&
            reinterpret_cast<avr_timer_t *>(io)->name == '1')
            timer1_ = reinterpret_cast<avr_timer_t *>(io);
    if (timer1_ != nullptr)
        avr_irq_register_notify(timer1_->comp[AVR_TIMER_COMPB].interrupt.irq + AVR_INT_IRQ_PENDING, OnCompareB,
                                this);
    avr_irq_register_notify(avr_iomem_getirq(avr_, kAdcsra, nullptr, AVR_IOMEM_IRQ_ALL), OnAdcsraWrite, this);
    // The result registers are read from the reading latched at the end
    // of a conversion, not from the inputs as they are at the read.
    for (uint16_t a : {kAdcl, kAdch}) {
        avr_->io[AVR_DATA_TO_IO(a)].r.c = a == kAdcl ? OnReadAdcl : OnReadAdch;
        avr_->io[AVR_DATA_TO_IO(a)].r.param = this;
    }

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
        uart_ == nullptr || adc == nullptr || timer1_ == nullptr) {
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
        g_chip->adc_on_ = false;
        g_chip->adcl_read_ = false;
        g_chip->result_ = 0;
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

int Chip::ReadingAt(int input, uint64_t cycle)
{
    const double t = static_cast<double>(cycle) / kClockHz;
    // Both signals draw their noise at every conversion, whichever is
    // taken, so that a run's draws do not depend on the channel order.
    const double a0 = signal_.Level(t) + Noise();
    const double a2 = second_.on ? second_.Level(t) + Noise() : 0.0;
    switch (input) {
    case 0: return ChipReading(a0);
    case 1: return reference_reading_;
    case 2: return ChipReading(a2);
    case kBandgapInput: return ChipReading(1.1);
    case kGroundInput: return 0;
    default: return 0;
    }
}

// A conversion starts: simavr has just set ADSC (the firmware's write, or
// ours for the auto trigger). The input is the one ADMUX names now, and it
// is taken at the moment the chip's sample-and-hold closes.
void Chip::OnConversion(avr_irq_t *, uint32_t, void *param)
{
    Chip *c = static_cast<Chip *>(param);
    avr_t *avr = c->avr_;
    const uint64_t p = static_cast<uint64_t>(Prescaler(avr));
    uint64_t sample;
    if (c->auto_start_) {
        sample = c->trigger_cycle_ + 2 * p + 3;
    } else {
        // ADEN written together with ADSC: the write below has not been
        // seen yet, and the prescaler starts now.
        if (!c->adc_on_) {
            c->adc_on_ = true;
            c->adc_origin_ = avr->cycle;
        }
        const uint64_t since = avr->cycle - c->adc_origin_;
        const uint64_t start = c->adc_origin_ + (since + p - 1) / p * p;
        sample = start + (c->adc_->first ? 27 * p / 2 : 3 * p / 2);
    }
    const int input = avr->data[kAdmux] & 0x0f;
    c->converting_ = c->ReadingAt(input, sample);
    if (c->keep_samples_)
        c->samples_.push_back({sample, input});
}

void Chip::OnConversionDone(avr_irq_t *, uint32_t value, void *param)
{
    Chip *c = static_cast<Chip *>(param);
    if (value == 0)
        return;
    ++c->conversions_;
    // A read of ADCL locks the register until ADCH is read: the
    // conversion's result is lost.
    if (!c->adcl_read_)
        c->result_ = c->converting_;
}

void Chip::OnAdcsraWrite(avr_irq_t *, uint32_t value, void *param)
{
    Chip *c = static_cast<Chip *>(param);
    const bool on = (value & kAden) != 0;
    if (on && !c->adc_on_)
        c->adc_origin_ = c->avr_->cycle;
    c->adc_on_ = on;
}

// OCF1B rises (its pending line goes from 0 to 1; it falls when the flag is
// cleared): the auto trigger's edge, if the converter is set to take it.
void Chip::OnCompareB(avr_irq_t *irq, uint32_t value, void *param)
{
    Chip *c = static_cast<Chip *>(param);
    avr_t *avr = c->avr_;
    if (value == 0 || irq->value != 0)
        return;
    const uint8_t a = avr->data[kAdcsra];
    if (!(a & kAden) || !(a & kAdate) || (avr->data[kAdcsrb] & 7) != kAdtsCompareB || (a & kAdsc))
        return;
    // The match's own cycle: simavr runs the timer's event after the
    // instruction in which it fell due. A match at TOP comes after the
    // timer has begun its next period.
    const avr_timer_t *t = c->timer1_;
    uint64_t due = t->tov_base + t->comp[AVR_TIMER_COMPB].comp_cycles;
    if (due > avr->cycle && due >= t->tov_cycles)
        due -= t->tov_cycles;
    c->trigger_cycle_ = due <= avr->cycle ? due : avr->cycle;
    c->adc_origin_ = c->trigger_cycle_;
    c->auto_start_ = true;
    // ADIF written as 0 leaves it as it is.
    avr->io[AVR_DATA_TO_IO(kAdcsra)].w.c(avr, kAdcsra, static_cast<uint8_t>((a | kAdsc) & ~kAdif),
                                          avr->io[AVR_DATA_TO_IO(kAdcsra)].w.param);
    c->auto_start_ = false;
}

uint8_t Chip::OnReadAdcl(avr_t *avr, uint16_t, void *param)
{
    Chip *c = static_cast<Chip *>(param);
    c->adcl_read_ = true;
    const int r = c->result_;
    return static_cast<uint8_t>((avr->data[kAdmux] & kAdlar) ? (r & 3) << 6 : r & 0xff);
}

uint8_t Chip::OnReadAdch(avr_t *avr, uint16_t, void *param)
{
    Chip *c = static_cast<Chip *>(param);
    c->adcl_read_ = false;
    const int r = c->result_;
    return static_cast<uint8_t>((avr->data[kAdmux] & kAdlar) ? r >> 2 : r >> 8);
}

} // namespace osci_avr
