// SPDX-License-Identifier: GPL-3.0-or-later
/* capture.c - timer-triggered conversions, the trigger with its ring of
 * the samples before the crossing, the stream without end, and the rate
 * table.
 *
 * Timer1 runs in CTC mode at the CPU clock over a period of two samples
 * (TOP, OCR1A, at its end), and its compare match B starts each conversion
 * through the ADC's auto trigger: OCR1B is the middle of the period and the
 * end in turn, moved on by the capture loop after each match. So every
 * sample-and-hold closes a fixed time after its match (2 ADC clocks and a
 * few cycles: the trigger resets the ADC's prescaler), whatever the loop
 * was doing; a start written to ADSC would begin at the next edge of the
 * free-running ADC clock and move with the loop's cycles by up to a whole
 * ADC clock. The loop only has to see each match before the next one: it
 * clears OCF1B, whose rising edge is the trigger, reads the conversion of
 * the match before (its result stays until the running one ends), and
 * moves OCR1B on. Frames of two channels take the same conversions from A0
 * and A2 in turn, ADMUX switched between them. */
#include "capture.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <string.h>
#include <util/delay_basic.h>

#include "uart.h"

/* Two samples per timer period, rounded to whole cycles: with two sample
 * intervals per period the mean rate comes within 0.05 % of each label,
 * where one whole period per sample misses 212,000 by 0.6 % (75 cycles) or
 * 0.7 % (76). At DIV4 the intervals alternate 75 and 76 cycles. */
#define PERIOD2(rate)  ((2UL * F_CPU + (rate) / 2) / (rate))
#define MEAN(rate)     ((2UL * F_CPU + PERIOD2(rate) / 2) / PERIOD2(rate))

struct rate {
    uint8_t divisor;     /* the ADC clock divisor n, as in "DIVn" */
    uint8_t adps;        /* ADPS2..0 for n */
    uint16_t top;        /* OCR1A: the period of two samples, less one */
    uint16_t middle;     /* OCR1B: the first sample's interval */
    uint8_t hold;        /* 3-cycle loops before ADMUX may be written */
    uint32_t mean;       /* samples per second */
};

/* Each rate's label, the ADC clock divisor n and its auto-triggered
 * conversion of 13.5 ADC clocks from the match against the shorter sample
 * interval:
 *   8,880/s   n 128  1728 of 1801 cycles
 *   17,900/s  n 64    864 of  893
 *   35,500/s  n 32    432 of  450
 *   66,000/s  n 16    216 of  242
 *   124,000/s n 8     108 of  129
 *   212,000/s n 4      54 of   75 */
/* The write of ADMUX after a match needs an ADC clock to have passed:
 * the pass has taken ten cycles or more by then, all that DIV8 and DIV4
 * need; at the slower clocks a wait of n cycles or so adds the rest. */
#define HOLD(n) ((n) >= 16 ? (n) / 3 : 0)
#define RATE(n, adps, r) {n, adps, PERIOD2(r) - 1, PERIOD2(r) / 2, HOLD(n), MEAN(r)}
static const struct rate kRates[] PROGMEM = {
    RATE(128, 7, 8880UL),
    RATE(64, 6, 17900UL),
    RATE(32, 5, 35500UL),
    RATE(16, 4, 66000UL),
    RATE(8, 3, 124000UL),
    RATE(4, 2, 212000UL),
};

static struct rate current;

static uint8_t channels = OSCI_CHANNELS_ONE;
static uint8_t trig_level = OSCI_TRIG_START_LEVEL;
static uint16_t trig_index = OSCI_TRIG_START_INDEX;
static uint16_t trig_wait_ms = OSCI_TRIG_START_WAIT_MS;
static uint8_t trig_source = OSCI_TRIG_START_SOURCE;

/* AVCC as the reference, the result left-adjusted so that ADCH holds the
 * top eight bits. */
#define ADMUX_BASE (_BV(REFS0) | _BV(ADLAR))
#define ADPS_SLOWEST 7

/* Starts one conversion with ADC clock divisor bits adps. ADIF is written
 * as 0, which leaves it alone: nothing here uses it. */
#define ADC_GO(adps) ((uint8_t)(_BV(ADEN) | _BV(ADSC) | (adps)))
/* Conversions started by Timer1's compare match B (ADTS 5). */
#define ADC_AUTO(adps) ((uint8_t)(_BV(ADEN) | _BV(ADATE) | (adps)))
#define ADTS_COMPARE_B (_BV(ADTS2) | _BV(ADTS0))

static inline __attribute__((always_inline)) void adc_wait(void)
{
    while (ADCSRA & _BV(ADSC))
        ;
}

void capture_init(void)
{
    capture_set_divisor(16);
    DIDR0 = _BV(ADC0D) | _BV(ADC1D) | _BV(ADC2D);   /* analog pins: no digital input */
    ADMUX = ADMUX_BASE | CAPTURE_SIGNAL;
    /* The first conversion after enabling takes 25 ADC clocks; do it now
     * so that every later one takes 13. */
    ADCSRA = ADC_GO(ADPS_SLOWEST);
    adc_wait();
}

uint8_t capture_set_divisor(uint16_t n)
{
    for (uint8_t i = 0; i < sizeof kRates / sizeof kRates[0]; ++i)
        if (pgm_read_byte(&kRates[i].divisor) == n) {
            memcpy_P(&current, &kRates[i], sizeof current);
            return 1;
        }
    return 0;
}

uint8_t capture_divisor(void) { return current.divisor; }

uint32_t capture_rate(void) { return current.mean; }

void capture_set_channels(uint8_t n) { channels = n; }

uint8_t capture_channels(void) { return channels; }

void capture_set_trigger(uint8_t level, uint16_t index, uint16_t wait_ms, uint8_t source)
{
    trig_level = level;
    trig_index = index;
    trig_wait_ms = wait_ms;
    trig_source = source;
}

uint16_t capture_index(void)
{
    if (channels == OSCI_CHANNELS_TWO && trig_index > OSCI_CHANNEL_SAMPLES_TWO - 1)
        return OSCI_CHANNEL_SAMPLES_TWO - 1;
    return trig_index;
}

/* The wait in samples at the current rate, W * rate / 1000 in 32 bits:
 * rate / 8 is below 2^15, so W * rate / 8 stays below 2^31. */
static uint32_t wait_samples(void)
{
    return ((uint32_t)trig_wait_ms * ((current.mean + 4) / 8) + 62) / 125;
}

uint8_t capture_read(uint8_t channel)
{
    ADMUX = ADMUX_BASE | channel;
    /* A first conversion after a change of channel lets the sample-and-hold
     * settle on the new pin; its result is dropped. */
    ADCSRA = ADC_GO(ADPS_SLOWEST);
    adc_wait();
    ADCSRA = ADC_GO(ADPS_SLOWEST);
    adc_wait();
    return ADCH;
}

/* Starts the timer with the converter set to take its compare match B:
 * the first conversion starts at the period's middle. */
static void timer_start(void)
{
    TCCR1B = 0;
    TCCR1A = 0;
    TCNT1 = 0;
    OCR1A = current.top;
    OCR1B = current.middle;
    TIFR1 = _BV(OCF1A) | _BV(OCF1B) | _BV(TOV1) | _BV(ICF1);
    ADCSRB = ADTS_COMPARE_B;
    ADCSRA = ADC_AUTO(current.adps);
    TCCR1B = _BV(WGM12) | _BV(CS10);   /* CTC, TOP = OCR1A, clock / 1 */
}

static void timer_stop(void)
{
    /* Stopped between frames, so that nothing but the line wakes the
     * sleeping chip (and an emulator may skip the idle time). The
     * conversion in hand goes on; none starts after it. */
    TCCR1B = 0;
    ADCSRA = _BV(ADEN) | current.adps;
}

/* Waits for the match at count `at` (OCR1B), clears its flag by writing 1,
 * so that the next match's rising edge starts the next conversion, and
 * moves OCR1B on to the other of the period's two counts (at ^ swap): the
 * counter is past `at` and a whole interval from the other. */
#define NEXT_TICK(at)                                                   \
    asm volatile("1: sbis %[tifr], %[ocf]\n\t"                          \
                 "rjmp 1b\n\t"                                           \
                 "out %[tifr], %[clear]\n\t"                             \
                 "eor %A[at], %A[swap]\n\t"                              \
                 "eor %B[at], %B[swap]\n\t"                              \
                 "sts %[ocrh], %B[at]\n\t"                               \
                 "sts %[ocrl], %A[at]"                                    \
                 : [at] "+r"(at)                                          \
                 : [swap] "r"(swap), [clear] "r"((uint8_t)_BV(OCF1B)),    \
                   [tifr] "I"(_SFR_IO_ADDR(TIFR1)), [ocf] "I"(OCF1B),     \
                   [ocrh] "n"(_SFR_MEM_ADDR(OCR1BH)),                     \
                   [ocrl] "n"(_SFR_MEM_ADDR(OCR1BL))                      \
                 : "memory")

/* The input of the conversion after the running one may be written from
 * one ADC clock after the match that started it (the running one keeps the
 * input it latched); used once its match was seen, with hold from the rate
 * in a register. */
#define MUX_WAIT()                     \
    do {                               \
        if (hold != 0)                 \
            _delay_loop_1(hold);       \
    } while (0)

/* The cycles before a flag in which a streamed frame's loop neither puts a
 * byte nor lets an interrupt in: the receive interrupt's longest path with
 * its entry and return, and a put's 17. Outside them the line gets the
 * next byte owed whenever its data register is free; inside, interrupts
 * are off until the loop has seen the flag, so that neither makes it late
 * for the flag and its read of the result (a byte that comes meanwhile
 * waits in the USART's buffer, and its interrupt runs right after). */
#define QUIET 112

/* NEXT_TICK for a streamed frame: `at` is the timer count of the flag
 * awaited, moved on with it. The bytes go from `out` on, which moves from
 * the header to the ring's frame first (at `wrap`) and round the ring's
 * end. */
#define NEXT_TICK_SENDING(at)                                          \
    do {                                                               \
        for (;;) {                                                     \
            if (TIFR1 & _BV(OCF1B)) {                                  \
                cli();                                                 \
                break;                                                 \
            }                                                          \
            if ((uint16_t)((at) - TCNT1) < QUIET) {                    \
                cli();                                                 \
                while (!(TIFR1 & _BV(OCF1B)))                          \
                    ;                                                  \
                break;                                                 \
            }                                                          \
            if (owed != 0 && (UCSR0A & _BV(UDRE0))) {                  \
                UDR0 = *out;                                           \
                --owed;                                                \
                if (++out == lim) {                                    \
                    out = wrap;                                        \
                    lim = end;                                         \
                    wrap = ring;                                       \
                }                                                      \
            }                                                          \
        }                                                              \
        TIFR1 = _BV(OCF1B);                                            \
        (at) ^= swap;                                                  \
        OCR1B = (at);                                                  \
    } while (0)

/* Readings after a look at the receive ring that are not taken as the
 * samples before a crossing: the look may outlast a flag, which is then
 * still set at the next match, and that match starts no conversion; the
 * first reading after the look is from before that gap, the second after
 * it, and the third is sure to follow on time. In frames of
 * two channels they count the source's readings, every other conversion,
 * which leaves more than enough out. */
#define RESYNC 3

/* ADMUX's bits that take the input from A0 to A2 and back. */
#define MUX_SWITCH (CAPTURE_SIGNAL ^ CAPTURE_SECOND)

/* One loop for every kind of frame, inlined with two and live constant so
 * that each is compiled on its own: a frame of A0 alone costs no cycle for
 * the other's switching, and a frame sent after its capture none for the
 * streamed one's sending.
 *
 * A streamed frame (live) sends while it samples: from the crossing on,
 * the loop that waits for each timer flag puts the next byte owed whenever
 * the line's data register is free, the header (hdr) first, then the
 * frame's readings in their order from the ring; the samples before the
 * crossing are owed at once, and the line, faster than the sampling from
 * DIV16 down at 1,000,000 and 2,000,000 baud, catches up with the
 * readings as they come. What it has not taken when the last is
 * read is sent before the capture returns. Near each flag (QUIET) neither
 * a byte is put nor an interrupt let in, so that the loop is on time for
 * each flag. At DIV8 and DIV4 the loop has no cycles to spare for that
 * (capture_frame): the frame is captured whole and sent right after, in
 * the streamed layout. The ring positions that the
 * loop after the crossing overwrites are behind the frame's first, which
 * the sending never reaches before they are the frame's. Timer, ADC and
 * trigger work as in a frame sent after: the rate is the same. The
 * stream without end (stream_loop, below) has a loop of its own, with a
 * FIFO between the readings and the line.
 *
 * Of two channels, ADMUX changes between A0 and A2 once per conversion:
 * the input a conversion samples is the one ADMUX names at its trigger,
 * and a write from one ADC clock after that trigger (MUX_WAIT) names the
 * input of the conversion after it, so at each flag the result read is of
 * the input that mux names once switched. Conversion j (from 0) is A0's for even j and A2's for odd j, and
 * goes to ring[j % 800]: a ring position's parity is its channel, a pair
 * starts at an even one. The timer paces conversions as in frames of one
 * channel, so the rate stays the label's and A2's sample k comes one
 * conversion after A0's. The trigger and its wait look at the source's
 * readings only, and count them: fill and left in source readings, the
 * frame's first at the pair index back from the crossing's pair. */
static inline __attribute__((always_inline)) uint8_t
capture_loop(uint8_t *ring, uint8_t rising, uint8_t (*cancel)(void), uint16_t *first,
             uint16_t *crc, const uint8_t *hdr, const uint8_t two, const uint8_t live)
{
    if (cancel())
        return CAPTURE_CANCELLED;
    uint16_t c = *crc;
    const uint16_t middle = current.middle;
    /* What takes OCR1B from one of the period's counts to the other. */
    const uint16_t swap = current.top ^ middle;
    const uint8_t hold = current.hold;
    /* A falling crossing of L is a rising one of the inverted reading, at
     * 255 - L; s[P-1] > L >= s[P] is then v[P-1] < 255 - L <= v[P]. */
    const uint8_t flip = rising ? 0 : 0xff;
    const uint8_t level = rising ? trig_level : 255 - trig_level;
    /* 0 where there is no room below the level to arm in: v < 0 never
     * holds. */
    const uint8_t arm = level >= CAPTURE_HYSTERESIS ? level - CAPTURE_HYSTERESIS : 0;
    const uint16_t index = capture_index();
    const uint8_t forever = trig_wait_ms == OSCI_TRIG_WAIT_FOREVER;
    /* A2 as the source: its reading is the second of its pair. */
    const uint8_t odd = two && trig_source == OSCI_TRIG_SOURCE_A2;
    /* The input of the conversion after the running one, which is that of
     * the reading just taken: the reading is the source's when mux, once
     * switched, names the source. */
    uint8_t mux = ADMUX_BASE | CAPTURE_SIGNAL;
    const uint8_t watch = ADMUX_BASE | (odd ? CAPTURE_SECOND : CAPTURE_SIGNAL);
    /* The reading that ends the wait needs index readings before it, as a
     * crossing does. */
    uint32_t left = wait_samples();
    if (two)
        left = (left + 1) / 2;
    if (left <= index)
        left = (uint32_t)index + 1;
    uint8_t *const end = ring + OSCI_SAMPLES;
    uint8_t *w = ring;
    uint16_t fill = index;      /* readings still owed before a crossing */
    uint16_t at = middle;       /* the count of the next match */
    uint8_t armed = 0;
    uint8_t result = CAPTURE_TRIGGERED;
    uint8_t s;

    ADMUX = mux;
    uart_event = 0;
    timer_start();
    NEXT_TICK(at);
    if (two) {
        MUX_WAIT();
        mux ^= MUX_SWITCH;
        ADMUX = mux;
    }
    /* The wait: every reading goes into the ring at the frame's rate, so
     * that the index readings before the crossing are the frame's first,
     * on time with the rest. Armed means the reading before is below the
     * level, which makes s[P-1] < L of any crossing taken. */
    for (;;) {
        NEXT_TICK(at);
        s = ADCH;
        if (two) {
            MUX_WAIT();
            mux ^= MUX_SWITCH;
            ADMUX = mux;
        }
        *w = s;
        if (!two || mux == watch) {
            uint8_t v = s ^ flip;
            if (v >= level) {
                if (armed && fill == 0)
                    break;
                armed = 0;
            } else if (v < arm) {
                armed = 1;
            }
            if (--left == 0 && !forever) {
                if (fill == 0) {
                    result = CAPTURE_UNTRIGGERED;
                    break;
                }
                left = 1;
            }
            if (fill)
                --fill;
        }
        if (uart_event) {
            /* A line feed or a stray byte came: a look at what waits,
             * which costs many sample times. */
            uart_event = 0;
            if (cancel()) {
                timer_stop();
                adc_wait();
                return CAPTURE_CANCELLED;
            }
            fill = index + RESYNC;
        }
        if (++w == end)
            w = ring;
    }
    /* The crossing is at w; the frame's first is the readings before it
     * back (index of them, or of two channels the index pairs before the
     * crossing's and A0's reading of its own pair, if A2 crossed); the rest
     * go on round the ring up to the one before it. The CRC follows in the
     * order of sending from the first, one byte a reading, in the time the
     * next conversion takes anyway: a step of 22 cycles after the start, so
     * the loop is back at its wait some 55 cycles after the flag, of the
     * shortest interval of 75. The before + 1 bytes it is behind at the end
     * are done after. */
    const uint16_t before = two ? 2 * index + odd : index;
    const uint16_t crossing = (uint16_t)(w - ring);
    const uint16_t start = crossing >= before ? crossing - before : crossing + OSCI_SAMPLES - before;
    *first = start;
    const uint8_t *r = ring + start;
    /* Fresh pointers, which the compiler keeps in registers; the readings
     * go on up to the one before the frame's first, with no count to keep
     * beside them. */
    uint8_t *const stop = ring + start;
    uint8_t *q = w + 1;
    if (q == end)
        q = ring;
    /* A streamed frame: the header, then the frame's readings so far (the
     * crossing's and those before it), are owed to the line at once; each
     * reading taken adds one. */
    const uint8_t *out = hdr;
    const uint8_t *lim = hdr + OSCI_SAMPLE_FIRST;
    const uint8_t *wrap = ring + start;
    uint16_t owed = live ? OSCI_SAMPLE_FIRST + before + 1 : 0;
    while (q != stop) {
        if (live)
            NEXT_TICK_SENDING(at);
        else
            NEXT_TICK(at);
        s = ADCH;
        if (two) {
            MUX_WAIT();
            mux ^= MUX_SWITCH;
            ADMUX = mux;
        }
        if (live)
            sei();
        *q = s;
        if (live)
            ++owed;
        if (++q == end)
            q = ring;
        c = osci_crc16_update(c, *r++);
        if (r == end)
            r = ring;
    }
    timer_stop();
    for (uint16_t n = before + 1; n != 0; --n) {
        c = osci_crc16_update(c, *r);
        if (++r == end)
            r = ring;
        if (live && owed != 0 && (UCSR0A & _BV(UDRE0))) {
            UDR0 = *out;
            --owed;
            if (++out == lim) {
                out = wrap;
                lim = end;
                wrap = ring;
            }
        }
    }
    /* What the line has not taken yet follows at once. */
    while (live && owed != 0) {
        while (!(UCSR0A & _BV(UDRE0)))
            ;
        UDR0 = *out;
        --owed;
        if (++out == lim) {
            out = wrap;
            lim = end;
            wrap = ring;
        }
    }
    adc_wait();                 /* the last one started, not needed */
    *crc = c;
    return result;
}

/* The divisors whose interval leaves the loop no time for the line: at DIV4
 * (75 cycles) the loop after the crossing takes 60 with the CRC, at DIV8
 * (129) a streamed frame's takes some 100, and a byte put or an interrupt
 * in between would make the next conversion late; the QUIET cycles before
 * each flag need DIV16's 242. */
#define NO_ROOM_DIVISOR 8

/* ---- The frames at DIV8 and DIV4 ------------------------------------
 *
 * At these divisors a pass has 129 or 75 cycles, and the C loop's pass
 * comes near 75 or beyond it with some compilers' layout of the wait's
 * state. So the wait and the readings after the crossing run in assembly,
 * whose cycles are the same whatever compiles the rest; the CRC is taken
 * after the capture. The frame is the same as capture_loop's, and so are
 * the trigger's rules (see there).
 *
 * A pass, from the poll's sight of the flag to its next poll (cycles, the
 * poll's skip of 2 included; the shortest interval is 75 at DIV4):
 *   one channel, wait     48 at most, 58 in the pass where the wait runs
 *                         out with readings still owed
 *   two channels, wait    41 at most for A0's reading as the source's,
 *                         51 for A2's, 26 for the other's
 *   after the crossing    22 one channel, 16 and 24 two
 *   the crossing's pass with the first after it: 55 at most; where the
 *                         wait has run out, 69.
 * ADMUX is written 14 cycles after the flag is seen, more than DIV8's ADC
 * clock of 8 after the trigger; the poll sees the flag within 2.
 *
 * The pieces below are joined into one asm statement per kind of frame.
 * Registers: X the ring's next place, at the OCR1B count, s a scratch
 * (and the way out: 0 untriggered, 1 triggered, 3 a look at uart_event
 * due), armed non-zero when armed, fill the source's readings still owed
 * before a crossing, left the source's readings before the wait runs out,
 * less one (its borrow is the end); after the crossing left's upper half
 * holds the frame's first place, where the readings stop. */

/* Read by the rare paths of the assembly, from memory: registers are all
 * taken. */
static volatile uint8_t fast_forever __attribute__((used));    /* W = 0 */
static volatile uint16_t fast_before __attribute__((used));    /* readings before the crossing, + 1 */
static volatile uint16_t fast_wrap __attribute__((used));      /* OSCI_SAMPLES - fast_before */

/* Waits for the flag, clears it (SBI clears OCF1B alone), moves OCR1B on,
 * reads the conversion before and stores it: 14 cycles with the poll's skip. */
#define FAST_TICK                                  \
    "9: sbis %[tifr], %[ocf]\n\t"                  \
    "rjmp 9b\n\t"                                  \
    "sbi %[tifr], %[ocf]\n\t"                      \
    "eor %A[at], %A[swap]\n\t"                     \
    "eor %B[at], %B[swap]\n\t"                     \
    "sts %[ocrh], %B[at]\n\t"                      \
    "sts %[ocrl], %A[at]\n\t"                      \
    "lds %[s], %[adch]\n\t"                        \
    "st X+, %[s]\n\t"

#define FAST_WRAP                                  \
    "cp r26, %A[end]\n\t"                          \
    "cpc r27, %B[end]\n\t"                         \
    "brne 1f\n\t"                                  \
    "movw r26, %A[ring]\n"                         \
    "1:\n\t"

/* The trigger's rules on the reading in s (already stored), jumping to
 * `entry` with s = 1 at a crossing or 0 where the wait ran out: 25 cycles
 * at most on the way on, 11 to a crossing, 25 to the wait's end. */
#define FAST_TRIGGER(entry)                        \
    "eor %[s], %[flip]\n\t"                        \
    "cp %[s], %[level]\n\t"                        \
    "brlo 2f\n\t"                                  \
    "tst %[armed]\n\t"                             \
    "breq 3f\n\t"                                  \
    "cp %A[fill], __zero_reg__\n\t"                \
    "cpc %B[fill], __zero_reg__\n\t"               \
    "brne 3f\n\t"                                  \
    "ldi %[s], 1\n\t"                              \
    "rjmp " entry "\n"                             \
    "3: clr %[armed]\n\t"                          \
    "rjmp 4f\n"                                    \
    "2: cp %[s], %[arm]\n\t"                       \
    "brsh 4f\n\t"                                  \
    /* non-zero: arm > s */                        \
    "mov %[armed], %[arm]\n"                       \
    "4: sec\n\t"                                   \
    "sbc %A[left], __zero_reg__\n\t"               \
    "sbc %B[left], __zero_reg__\n\t"               \
    "sbc %C[left], __zero_reg__\n\t"               \
    "sbc %D[left], __zero_reg__\n\t"               \
    "brcc 6f\n\t"                                  \
    "lds %[s], fast_forever\n\t"                   \
    "tst %[s]\n\t"                                 \
    "brne 6f\n\t"                                  \
    "cp %A[fill], __zero_reg__\n\t"                \
    "cpc %B[fill], __zero_reg__\n\t"               \
    "brne 5f\n\t"                                  \
    "ldi %[s], 0\n\t"                              \
    "rjmp " entry "\n"                             \
    /* not yet: the wait ends at the first reading with fill 0 */ \
    "5: clr %A[left]\n\t"                          \
    "clr %B[left]\n\t"                             \
    "movw %C[left], %A[left]\n"                    \
    "6: sec\n\t"                                   \
    "sbc %A[fill], __zero_reg__\n\t"               \
    "sbc %B[fill], __zero_reg__\n\t"               \
    "brcc 7f\n\t"                                  \
    "clr %A[fill]\n\t"                             \
    "clr %B[fill]\n"                               \
    "7:\n\t"

/* At the crossing: the result kept in armed, the place where the readings
 * stop (the frame's first, fast_before back from X, round the ring) in
 * left's upper half, and X round the ring's end; 26 cycles at most, and
 * done at once when the frame is all before the crossing. */
#define FAST_STOP                                  \
    "mov %[armed], %[s]\n\t"                       \
    "lds %A[left], fast_before\n\t"                \
    "lds %B[left], fast_before+1\n\t"              \
    "movw %C[left], r26\n\t"                       \
    "sub %C[left], %A[left]\n\t"                   \
    "sbc %D[left], %B[left]\n\t"                   \
    "brcs 2f\n\t"                                  \
    "cp %C[left], %A[ring]\n\t"                    \
    "cpc %D[left], %B[ring]\n\t"                   \
    "brsh 1f\n"                                     \
    /* below the ring, or below address 0 */        \
    "2: lds %A[left], fast_wrap\n\t"               \
    "lds %B[left], fast_wrap+1\n\t"                \
    "movw %C[left], r26\n\t"                       \
    "add %C[left], %A[left]\n\t"                   \
    "adc %D[left], %B[left]\n"                     \
    "1:\n\t"                                       \
    FAST_WRAP                                      \
    "cp r26, %C[left]\n\t"                         \
    "cpc r27, %D[left]\n\t"                        \
    "breq 19f\n\t"

#define FAST_AT_STOP(loop)                         \
    "cp r26, %C[left]\n\t"                         \
    "cpc r27, %D[left]\n\t"                        \
    "brne " loop "\n\t"

#define FAST_LOOK                                  \
    "lds %[s], uart_event\n\t"                     \
    "tst %[s]\n\t"

#define FAST_END                                   \
    "19: mov %[s], %[armed]\n"                     \
    "18:\n\t"

#define FAST_OPERANDS                                                     \
    : [w] "+x"(w), [at] "+r"(at), [armed] "+r"(armed), [fill] "+r"(fill), \
      [left] "+r"(left), [s] "=&d"(s)                                     \
    : [swap] "r"(swap), [flip] "r"(flip), [level] "r"(level),             \
      [arm] "r"(arm), [ring] "r"(ring), [end] "r"(end),                   \
      [tifr] "I"(_SFR_IO_ADDR(TIFR1)), [ocf] "I"(OCF1B),                  \
      [ocrh] "n"(_SFR_MEM_ADDR(OCR1BH)), [ocrl] "n"(_SFR_MEM_ADDR(OCR1BL)), \
      [adch] "n"(_SFR_MEM_ADDR(ADCH))

static __attribute__((noinline)) uint8_t
capture_fast(uint8_t *ring, uint8_t rising, uint8_t (*cancel)(void), uint16_t *first, uint16_t *crc)
{
    if (cancel())
        return CAPTURE_CANCELLED;
    const uint8_t two = channels == OSCI_CHANNELS_TWO;
    const uint16_t middle = current.middle;
    const uint16_t swap = current.top ^ middle;
    const uint8_t flip = rising ? 0 : 0xff;
    const uint8_t level = rising ? trig_level : 255 - trig_level;
    const uint8_t arm = level >= CAPTURE_HYSTERESIS ? level - CAPTURE_HYSTERESIS : 0;
    const uint16_t index = capture_index();
    const uint8_t odd = two && trig_source == OSCI_TRIG_SOURCE_A2;
    const uint8_t mux0 = ADMUX_BASE | CAPTURE_SIGNAL;
    const uint8_t mux2 = ADMUX_BASE | CAPTURE_SECOND;
    uint32_t left = wait_samples();
    if (two)
        left = (left + 1) / 2;
    if (left <= index)
        left = (uint32_t)index + 1;
    --left;
    fast_forever = trig_wait_ms == OSCI_TRIG_WAIT_FOREVER;
    fast_before = (two ? 2 * index + odd : index) + 1;
    fast_wrap = OSCI_SAMPLES - fast_before;
    uint8_t *const end = ring + OSCI_SAMPLES;
    uint8_t *w = ring;
    uint16_t fill = index;
    uint16_t at = middle;
    uint8_t armed = 0;
    uint8_t s;

    ADMUX = mux0;
    uart_event = 0;
    timer_start();
    /* Conversion 0 starts at the first match; the next one's input is
     * written an ADC clock after it. */
    asm volatile("9: sbis %[tifr], %[ocf]\n\t"
                 "rjmp 9b\n\t"
                 "sbi %[tifr], %[ocf]\n\t"
                 "eor %A[at], %A[swap]\n\t"
                 "eor %B[at], %B[swap]\n\t"
                 "sts %[ocrh], %B[at]\n\t"
                 "sts %[ocrl], %A[at]\n\t"
                 "lds __tmp_reg__, %[adch]\n\t"
                 "cpse %[two], __zero_reg__\n\t"
                 "sts %[admux], %[mux2]"
                 : [at] "+r"(at)
                 : [swap] "r"(swap), [two] "r"(two), [mux2] "r"(mux2),
                   [tifr] "I"(_SFR_IO_ADDR(TIFR1)), [ocf] "I"(OCF1B),
                   [ocrh] "n"(_SFR_MEM_ADDR(OCR1BH)), [ocrl] "n"(_SFR_MEM_ADDR(OCR1BL)),
                   [adch] "n"(_SFR_MEM_ADDR(ADCH)), [admux] "n"(_SFR_MEM_ADDR(ADMUX)));
    for (;;) {
        if (!two) {
            asm volatile("10:\n\t" FAST_TICK FAST_WRAP FAST_TRIGGER("20f") FAST_LOOK
                         "breq 10b\n\t"
                         "ldi %[s], 3\n\t"
                         "rjmp 18f\n"
                         "20:\n\t" FAST_STOP
                         "21:\n\t" FAST_TICK FAST_WRAP FAST_AT_STOP("21b") FAST_END
                         FAST_OPERANDS : "memory");
        } else if (!odd) {
            /* A0 at each even place, A2 at each odd one; ADMUX names the
             * input of the reading just taken, for the conversion after
             * the running one. */
            asm volatile("10:\n\t" FAST_TICK "sts %[admux], %[mux0]\n\t" FAST_TRIGGER("20f")
                         "11:\n\t" FAST_TICK "sts %[admux], %[mux2]\n\t" FAST_WRAP FAST_LOOK
                         /* out of a branch's reach */
                         "brne 17f\n\t"
                         "rjmp 10b\n"
                         "17: ldi %[s], 3\n\t"
                         "rjmp 18f\n"
                         "20:\n\t" FAST_STOP "rjmp 23f\n"
                         "22:\n\t" FAST_TICK "sts %[admux], %[mux0]\n\t"
                         "23:\n\t" FAST_TICK "sts %[admux], %[mux2]\n\t" FAST_WRAP FAST_AT_STOP("22b")
                         FAST_END
                         FAST_OPERANDS, [mux0] "r"(mux0), [mux2] "r"(mux2), [admux] "n"(_SFR_MEM_ADDR(ADMUX))
                         : "memory");
        } else {
            asm volatile("10:\n\t" FAST_TICK "sts %[admux], %[mux0]\n\t"
                         "11:\n\t" FAST_TICK "sts %[admux], %[mux2]\n\t" FAST_TRIGGER("20f") FAST_WRAP FAST_LOOK
                         /* out of a branch's reach */
                         "brne 17f\n\t"
                         "rjmp 10b\n"
                         "17: ldi %[s], 3\n\t"
                         "rjmp 18f\n"
                         "20:\n\t" FAST_STOP
                         "22:\n\t" FAST_TICK "sts %[admux], %[mux0]\n\t"
                         "23:\n\t" FAST_TICK "sts %[admux], %[mux2]\n\t" FAST_WRAP FAST_AT_STOP("22b")
                         FAST_END
                         FAST_OPERANDS, [mux0] "r"(mux0), [mux2] "r"(mux2), [admux] "n"(_SFR_MEM_ADDR(ADMUX))
                         : "memory");
        }
        if (s != 3)
            break;
        /* A line feed or a stray byte came: a look at what waits, which
         * costs many sample times (RESYNC, as in capture_loop). */
        uart_event = 0;
        if (cancel()) {
            timer_stop();
            adc_wait();
            return CAPTURE_CANCELLED;
        }
        fill = index + RESYNC;
    }
    timer_stop();
    /* The readings stopped at the frame's first. */
    const uint16_t start = (uint16_t)(w - ring);
    *first = start;
    uint16_t c = *crc;
    const uint8_t *r = ring + start;
    for (uint16_t n = OSCI_SAMPLES; n != 0; --n) {
        c = osci_crc16_update(c, *r);
        if (++r == end)
            r = ring;
    }
    adc_wait();                 /* the last one started, not needed */
    *crc = c;
    return s ? CAPTURE_TRIGGERED : CAPTURE_UNTRIGGERED;
}

uint8_t capture_frame(uint8_t *ring, uint8_t rising, uint8_t (*cancel)(void),
                      uint16_t *first, uint16_t *crc, const uint8_t *hdr)
{
    if (current.divisor <= NO_ROOM_DIVISOR) {
        const uint8_t got = capture_fast(ring, rising, cancel, first, crc);
        if (got == CAPTURE_CANCELLED || !hdr)
            return got;
        /* Captured whole in 6.5 ms or 3.8 ms, then sent at once in the
         * streamed layout: as soon as a frame sent after its capture. */
        for (uint8_t i = 0; i < OSCI_SAMPLE_FIRST; ++i)
            uart_put(hdr[i]);
        const uint8_t *p = ring + *first;
        const uint8_t *const end = ring + OSCI_SAMPLES;
        for (uint16_t i = 0; i < OSCI_SAMPLES; ++i) {
            uart_put(*p);
            if (++p == end)
                p = ring;
        }
        return got;
    }
    if (channels == OSCI_CHANNELS_TWO)
        return hdr ? capture_loop(ring, rising, cancel, first, crc, hdr, 1, 1)
                   : capture_loop(ring, rising, cancel, first, crc, hdr, 1, 0);
    return hdr ? capture_loop(ring, rising, cancel, first, crc, hdr, 0, 1)
               : capture_loop(ring, rising, cancel, first, crc, hdr, 0, 0);
}

/* ---- The stream ------------------------------------------------------- */

/* The stream's loop keeps the receive interrupt off (no other is on then):
 * the handler's longest path takes 134 cycles, more than a pass at DIV8
 * has to spare, and at 2,000,000 baud a host's bytes come 80 cycles apart,
 * faster than one a sample. So the loop takes each byte itself wherever it
 * looks at RXC0 (in the wait, right up to the flag, and once after each
 * start), stores it with its status behind the FIFO and looks only for
 * what ends the stream: the first line feed, and at a faster rate anything
 * that takes the line back to 115200 (a byte no command holds, a framing
 * error, an overrun). Once the stream's last byte is put, the bytes kept
 * go to the handler in order, as the interrupt would have taken them, so
 * the command that ended the stream is carried out after the notice. The
 * conversions start by the timer whatever the loop does: the loop has to
 * see each flag before the next one (and to read the result before the
 * next conversion ends, 13.5 ADC clocks after its flag), so a pass that
 * runs long is made up by the next ones. */
#define STREAM_RX_FIRST 256     /* behind the FIFO, in the frame buffer */
#define STREAM_RX_ROOM 255      /* bytes, and one for the last one lost */
_Static_assert(STREAM_RX_FIRST + STREAM_RX_ROOM + 1 <= OSCI_SAMPLES, "the bytes received fit in the frame buffer");
#define RX_ERRORS (_BV(FE0) | _BV(DOR0))
/* The bytes are kept as they came, but for an escape: 0 followed by 0 is a
 * byte 0, and 0 followed by a status (never 0: RXC0 is set) is a byte
 * received with a framing error or after an overrun, which follows. */
#define RX_ESCAPE 0
/* The bytes kept, in memory rather than a register: the loop needs every
 * register for its own work, and a byte received is rare. Over is set when
 * bytes came beyond the room; the last of them is in the room's last
 * place. */
static uint8_t stream_rx_n;
static uint8_t stream_rx_over;

#define RX_KEEP(fifo, v)                                            \
    do {                                                            \
        const uint8_t n_ = stream_rx_n;                             \
        (fifo)[STREAM_RX_FIRST + n_] = (v);                         \
        if (n_ != STREAM_RX_ROOM)                                   \
            stream_rx_n = n_ + 1;                                   \
        else                                                        \
            stream_rx_over = 1;                                     \
    } while (0)

/* What ends the stream has come (looked at once a block); and 0xff at a
 * faster rate, where more than a line feed ends it, 0 at 115200. In
 * memory too, set only by the rare bytes that end the stream. */
static uint8_t stream_stop;
static uint8_t stream_any;

/* A byte received, taken from the USART and kept behind the FIFO; what
 * ends the stream sets stream_stop. The
 * common path, a printable byte, costs the two reads, the error test, the
 * store and the printable test. */
#define STREAM_TAKE(fifo)                                           \
    do {                                                            \
        const uint8_t st_ = UCSR0A;                                 \
        const uint8_t b_ = UDR0;                                    \
        if (st_ & RX_ERRORS) {                                      \
            RX_KEEP(fifo, RX_ESCAPE);                               \
            RX_KEEP(fifo, st_);                                     \
            RX_KEEP(fifo, b_);                                      \
            stream_stop |= stream_any;                              \
            if (!(st_ & _BV(FE0)) && b_ == OSCI_LINE_FEED)          \
                stream_stop = 1;                                    \
        } else {                                                    \
            RX_KEEP(fifo, b_);                                      \
            if ((uint8_t)(b_ - 0x20) > 0x7e - 0x20) {               \
                if (b_ == OSCI_LINE_FEED)                           \
                    stream_stop = 1;                                \
                else if (b_ != '\r')                                \
                    stream_stop |= stream_any;                      \
                if (b_ == RX_ESCAPE)                                \
                    RX_KEEP(fifo, RX_ESCAPE);                       \
            }                                                       \
        }                                                           \
    } while (0)

/* A byte taken and kept once the stream is over, where time is no
 * matter: one copy of the take, not one in each loop. */
static __attribute__((noinline)) void stream_keep(uint8_t *fifo)
{
    STREAM_TAKE(fifo);
}

/* The bytes kept behind the FIFO, to the handler in order, and those
 * that come meanwhile behind them. */
static void stream_hand_over(uint8_t *fifo)
{
    const uint8_t *const rx = fifo + STREAM_RX_FIRST;
    uint8_t i = 0;
    while (i != stream_rx_n) {
        uint8_t status = _BV(RXC0);
        uint8_t b = rx[i++];
        if (b == RX_ESCAPE) {
            if (i == stream_rx_n)
                break;          /* cut short by the room's end */
            b = rx[i++];
            if (b != RX_ESCAPE) {
                status = b;
                if (i == stream_rx_n)
                    break;
                b = rx[i++];
            }
        }
        uart_received(status, b);
        if (UART_RECEIVED())
            stream_keep(fifo);
    }
    if (stream_rx_over)
        uart_received_lost(rx[STREAM_RX_ROOM]);
}

/* The FIFO between the samples and the line: 256 bytes indexed by a byte,
 * which wraps by itself. At the rates a line carries, the line takes more
 * than a block's bytes in a block's time, so the FIFO holds little more
 * than the 7 bytes a block's end adds at once. */
#define FIFO_PUT(fifo, w, b)     \
    do {                         \
        (fifo)[(w)] = (b);       \
        ++(w);                   \
    } while (0)

/* One loop for one channel and one for two, inlined with two constant as
 * capture_loop is. Each pass waits for the next timer flag, putting bytes
 * from the FIFO meanwhile, reads the conversion started at the flag before,
 * switches ADMUX for the other input of two, starts the next conversion
 * and takes a byte received, if any, then writes the reading to the FIFO and
 * takes its CRC step, in the time the conversion takes anyway. A block's
 * end writes its CRC and the next block's header; the CRC of the next
 * sequence number, which starts the next block's, is taken in two steps in
 * the block before, so that no pass does more than one step beside its
 * reading's. The stream's end is looked at once a pass, and honoured at the
 * end of the block in hand: the samples a host gets are always whole
 * blocks. The conversion started at the last flag is waited for, not read:
 * a stream makes one conversion more than the samples it sends. */
static inline __attribute__((always_inline)) void
stream_loop(uint8_t *fifo, uint8_t fast, uint8_t stop, const uint8_t two)
{
    const uint16_t middle = current.middle;
    const uint16_t swap = current.top ^ middle;
    const uint8_t hold = current.hold;
    /* At a faster rate, what takes the line back to 115200 ends it too. */
    const uint8_t any = fast ? 0xff : 0;
    uint8_t mux = ADMUX_BASE | CAPTURE_SIGNAL;
    uint8_t w = 0;              /* the FIFO's next byte to write */
    uint8_t r = 0;              /* and to send */
    uint16_t seq = 0;
    uint8_t left = OSCI_STREAM_SAMPLES;   /* samples still owed to the block */
    uint16_t crc = osci_crc16_update(osci_crc16_update(OSCI_CRC_INIT, 0), 0);
    uint16_t next = OSCI_CRC_INIT;
    uint16_t at = middle;       /* the count of the next match */
    uint8_t s;

    stream_rx_n = 0;
    stream_rx_over = 0;
    FIFO_PUT(fifo, w, OSCI_STREAM_MAGIC[0]);
    FIFO_PUT(fifo, w, OSCI_STREAM_MAGIC[1]);
    FIFO_PUT(fifo, w, 0);
    FIFO_PUT(fifo, w, 0);
    ADMUX = mux;
    uart_receive_interrupt(0);
    /* What the interrupt took since the caller's look. */
    stream_any = any;
    stream_stop = stop | uart_line_feed | (uart_event & any);
    timer_start();
    NEXT_TICK(at);
    if (two) {
        MUX_WAIT();
        mux ^= MUX_SWITCH;
        ADMUX = mux;
    }
    for (;;) {
        for (;;) {
            if (TIFR1 & _BV(OCF1B))
                break;
            /* Right up to the flag: a put that delays the loop's look at
             * it by a few cycles delays no conversion, which the timer
             * starts, and at DIV8 the line needs every chance at its
             * data register. */
            if (r != w && (UCSR0A & _BV(UDRE0))) {
                UDR0 = fifo[r];
                ++r;
            }
            if (UART_RECEIVED())
                STREAM_TAKE(fifo);
        }
        TIFR1 = _BV(OCF1B);
        at ^= swap;
        OCR1B = at;
        s = ADCH;
        if (two) {
            MUX_WAIT();
            mux ^= MUX_SWITCH;
            ADMUX = mux;
        }
        if (UART_RECEIVED())
            STREAM_TAKE(fifo);
        /* A put here too: the wait's own puts begin only after this
         * pass's work, too late in the interval for a second byte at the
         * slower lines. */
        if (r != w && (UCSR0A & _BV(UDRE0))) {
            UDR0 = fifo[r];
            ++r;
        }
        FIFO_PUT(fifo, w, s);
        crc = osci_crc16_update(crc, s);
        /* And one more after the CRC step: at DIV8 the line needs a byte
         * and a twentieth a pass of 129 cycles, and a put only at the
         * start and in the wait finds the data register busy often enough
         * to fall behind. */
        if (r != w && (UCSR0A & _BV(UDRE0))) {
            UDR0 = fifo[r];
            ++r;
        }
        if (--left == 0) {
            FIFO_PUT(fifo, w, (uint8_t)crc);
            FIFO_PUT(fifo, w, (uint8_t)(crc >> 8));
            if (stream_stop)
                break;
            ++seq;
            FIFO_PUT(fifo, w, OSCI_STREAM_MAGIC[0]);
            FIFO_PUT(fifo, w, OSCI_STREAM_MAGIC[1]);
            FIFO_PUT(fifo, w, (uint8_t)seq);
            FIFO_PUT(fifo, w, (uint8_t)(seq >> 8));
            crc = next;
            left = OSCI_STREAM_SAMPLES;
        } else if (left == OSCI_STREAM_SAMPLES / 2) {
            next = osci_crc16_update(OSCI_CRC_INIT, (uint8_t)(seq + 1));
        } else if (left == OSCI_STREAM_SAMPLES / 4) {
            next = osci_crc16_update(next, (uint8_t)((seq + 1) >> 8));
        }
    }
    timer_stop();
    while (r != w) {
        if (UART_RECEIVED())
            stream_keep(fifo);
        if (UCSR0A & _BV(UDRE0)) {
            UDR0 = fifo[r];
            ++r;
        }
    }
    /* The interrupt then takes what is left. */
    stream_hand_over(fifo);
    uart_receive_interrupt(1);
    adc_wait();                 /* the last one started, not needed */
}

/* Optimised for speed where the rest is for size: the loop's registers
 * hold the FIFO, its two ends and the CRC, which -Os leaves on the stack. */
__attribute__((optimize("O2"))) void capture_stream(uint8_t *fifo, uint8_t fast, uint8_t stop)
{
    if (channels == OSCI_CHANNELS_TWO)
        stream_loop(fifo, fast, stop, 1);
    else
        stream_loop(fifo, fast, stop, 0);
}
