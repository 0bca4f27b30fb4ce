// SPDX-License-Identifier: GPL-3.0-or-later
/* uart.c - USART0, 8N1, received by interrupt into a ring; its rates, and
 * Timer2 as the clock of a new rate's window. */
#include "uart.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>
#include <util/delay_basic.h>

/* Every rate with U2X0, where a bit is (UBRR0 + 1) * 8 cycles:
 *   115200   UBRR0 16   16 MHz / 136 = 117,647 baud, 2.1 % above: well
 *                       inside what both ends of an 8N1 line take (without
 *                       U2X0 the nearest divisor misses by 3.5 %)
 *   250000   UBRR0 7    exact
 *   500000   UBRR0 3    exact
 *   1000000  UBRR0 1    exact
 *   2000000  UBRR0 0    exact, a bit of 8 cycles */
#define UBRR_U2X(baud) ((F_CPU + 4UL * (baud)) / (8UL * (baud)) - 1)
_Static_assert(UBRR_U2X(115200UL) == 16, "115200 baud is UBRR0 16");
_Static_assert(UBRR_U2X(250000UL) == 7, "250000 baud is UBRR0 7");
_Static_assert(UBRR_U2X(500000UL) == 3, "500000 baud is UBRR0 3");
_Static_assert(UBRR_U2X(1000000UL) == 1, "1000000 baud is UBRR0 1");
_Static_assert(UBRR_U2X(2000000UL) == 0, "2000000 baud is UBRR0 0");

struct baud {
    uint32_t baud;
    uint8_t ubrr;
};
static const struct baud kBauds[] PROGMEM = {
    {UART_BASE_BAUD, UBRR_U2X(UART_BASE_BAUD)},
    {250000UL, UBRR_U2X(250000UL)},
    {500000UL, UBRR_U2X(500000UL)},
    {1000000UL, UBRR_U2X(1000000UL)},
    {2000000UL, UBRR_U2X(2000000UL)},
};

/* Timer2 in CTC mode, clock / 1024, TOP 124: a tick every 125 * 1024
 * cycles, 8 ms, so the window is a whole number of ticks. */
#define TICK_MS 8
#define TICK_TOP (F_CPU / 1024 * TICK_MS / 1000 - 1)
_Static_assert(TICK_TOP == 124, "an 8 ms tick is 125 counts of clock / 1024");
#define CONFIRM_TICKS (UART_CONFIRM_MS / TICK_MS)

/* The ring holds 16-bit entries: the byte, and UART_GAP when bytes were
 * lost just before it (the ring was full, a byte came in with a framing
 * error, or the receiver overran), so that the reader can drop the line the
 * loss broke instead of taking the rest for a command. When the last byte
 * lost is known to be a line feed (a byte turned away by a full ring is
 * still read, so its value is known), the broken line ended within the loss
 * and the byte after it begins a whole line: UART_FRESH says so, and the
 * reader keeps that line. 128 entries hold more than any burst of commands
 * the host sends while a frame is busy. At 115200 a line takes at most
 * UART_LINE_MAX + 2 of them however long it is, and at a faster rate so
 * does a line of printable bytes. */
#define RING 128
static volatile uint16_t ring[RING];
static volatile uint8_t head;   /* written by the interrupt only */
static volatile uint8_t tail;   /* written by the reader only */
static volatile uint8_t lost;   /* bytes lost since the last one stored */
static volatile uint8_t lost_lf; /* and the last of them was a line feed */
/* Bytes of the line coming in, carriage returns aside, counted up to
 * UART_LINE_MAX + 1; cleared by a line feed, stored or lost, and by
 * uart_discard, where the reader starts its line too. A byte of unknown
 * value (a framing error, an overrun) leaves it: the reader drops the line
 * up to the next line feed then, as one. So whenever the count is past
 * UART_LINE_MAX, the reader's line in hand is too long or lost bytes. */
static uint8_t line_len;       /* the interrupt's, and uart_discard's with it off */
static uint8_t fast;            /* the rate is not 115200 */

volatile uint8_t uart_event;
volatile uint8_t uart_line_feed;

static uint32_t baud = UART_BASE_BAUD;
static uint8_t sending;         /* a byte was put since the last switch:
                                 * 1, or 2 by uart_put_last */
static volatile uint8_t ticks_left; /* of the window; 0 when none is open */
static volatile uint8_t expired;

/* A byte received with the status UCSR0A gave before it was read. */
static inline __attribute__((always_inline)) void receive(uint8_t status, uint8_t b)
{
    if (status & _BV(FE0)) {
        lost = 1;               /* a corrupt byte is as good as none, */
        lost_lf = 0;            /* and might have been the line feed */
        uart_event = 1;
        return;
    }
    if (status & _BV(DOR0)) {
        lost = 1;               /* a byte of unknown value */
        lost_lf = 0;
    }
    /* What the reader would make nothing of is not stored. While a frame
     * waits, the ring is only looked at: a line that filled it would keep
     * out the line feed that ends it and every command after it. */
    if (b == '\r')
        return;                 /* ignored wherever it stands */
    if (b == '\n') {
        uart_line_feed = 1;     /* what ends a stream, an empty line too */
        if (line_len == 0 && !lost)
            return;             /* an empty line is no line */
        line_len = 0;
    } else if (line_len <= UART_LINE_MAX) {
        ++line_len;
    } else if (!fast || (!lost && b >= 0x20 && b <= 0x7e)) {
        /* The line is too long already, and is dropped whatever follows;
         * at a fast rate a loss or a stray byte falls back at once. */
        return;
    }
    uint8_t next = (head + 1) & (RING - 1);
    if (next == tail) {
        lost = 1;
        lost_lf = b == '\n';
        uart_event = 1;
        return;
    }
    uint16_t v = b;
    if (lost)
        v |= lost_lf ? UART_GAP | UART_FRESH : UART_GAP;
    ring[head] = v;
    /* What may end a capture's wait: a line feed, or what a host at
     * another rate sends. */
    if (b < 0x20 || b > 0x7e || lost)
        uart_event = 1;
    lost = 0;
    lost_lf = 0;
    head = next;
}

ISR(USART_RX_vect)
{
    uint8_t status = UCSR0A;
    uint8_t b = UDR0;
    receive(status, b);
}

void uart_received(uint8_t status, uint8_t b)
{
    receive(status, b);
}

void uart_received_lost(uint8_t last)
{
    lost = 1;
    lost_lf = last == '\n';
    uart_event = 1;
}

static void window_stop(void)
{
    TCCR2B = 0;
    TIMSK2 = 0;
    ticks_left = 0;
}

ISR(TIMER2_COMPA_vect)
{
    if (ticks_left != 0 && --ticks_left == 0) {
        expired = 1;
        /* Stopped, so that nothing but the line wakes the chip again. */
        TCCR2B = 0;
        TIMSK2 = 0;
    }
}

static void window_start(void)
{
    TCCR2B = 0;
    TCCR2A = _BV(WGM21);        /* CTC, TOP = OCR2A */
    TCNT2 = 0;
    OCR2A = TICK_TOP;
    TIFR2 = _BV(OCF2A) | _BV(OCF2B) | _BV(TOV2);
    ticks_left = CONFIRM_TICKS;
    TIMSK2 = _BV(OCIE2A);
    TCCR2B = _BV(CS22) | _BV(CS21) | _BV(CS20);   /* clock / 1024 */
}

void uart_init(void)
{
    /* A bootloader may have left the USART on; it is set up again as it
     * runs, not switched off first (an emulated USART then never shows an
     * empty transmit buffer again). U2X0 before the divisor: a rate taken
     * from UBRR0 is then final. */
    UCSR0A = _BV(U2X0);
    UBRR0H = 0;
    UBRR0L = UBRR_U2X(UART_BASE_BAUD);
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);   /* 8 data bits, no parity, 1 stop */
    UCSR0B = _BV(RXCIE0) | _BV(RXEN0) | _BV(TXEN0);
}

void uart_receive_interrupt(uint8_t on)
{
    if (!on) {
        UCSR0B &= (uint8_t)~_BV(RXCIE0);
        return;
    }
    while (UART_RECEIVED())
        UART_TAKE();
    UCSR0B |= _BV(RXCIE0);
}

static int8_t baud_index(uint32_t b)
{
    for (uint8_t i = 0; i < sizeof kBauds / sizeof kBauds[0]; ++i)
        if (pgm_read_dword(&kBauds[i].baud) == b)
            return (int8_t)i;
    return -1;
}

uint8_t uart_baud_known(uint32_t b) { return baud_index(b) >= 0; }

uint8_t uart_set_baud(uint32_t b)
{
    int8_t i = baud_index(b);
    if (i < 0)
        return 0;
    /* The last byte put must have left whole at the old rate. After
     * uart_put_last, TXC0 says so: it is set once the shift register is
     * empty with nothing behind it. Otherwise, once the data register is
     * empty, the last byte is in the shift register and leaves within a
     * byte time, 10 bits of (UBRR0 + 1) * 8 cycles: 4-cycle loops of
     * (UBRR0 + 1) * 20. */
    if (sending == 2) {
        while (!(UCSR0A & _BV(TXC0)))
            ;
    } else if (sending) {
        while (!(UCSR0A & _BV(UDRE0)))
            ;
        _delay_loop_2((uint16_t)(UBRR0L + 1) * 20);
    }
    sending = 0;
    UBRR0L = pgm_read_byte(&kBauds[i].ubrr);
    baud = b;
    cli();
    fast = i != 0;              /* kBauds[0] is 115200 */
    expired = 0;
    if (b == UART_BASE_BAUD)
        window_stop();
    else
        window_start();
    sei();
    return 1;
}

uint32_t uart_baud(void) { return baud; }

void uart_confirm(void)
{
    cli();
    window_stop();
    sei();
}

uint8_t uart_unconfirmed(void) { return expired; }

int16_t uart_read(void)
{
    uint8_t t = tail;
    if (t == head)
        return UART_NONE;
    int16_t v = (int16_t)ring[t];
    tail = (t + 1) & (RING - 1);
    return v;
}

int16_t uart_peek(uint8_t i)
{
    uint8_t t = tail;
    uint8_t n = (head - t) & (RING - 1);
    if (i >= n)
        return UART_NONE;
    return (int16_t)ring[(t + i) & (RING - 1)];
}

void uart_discard(void)
{
    cli();
    tail = head;
    lost = 0;
    lost_lf = 0;
    line_len = 0;
    sei();
}

void uart_wait(void)
{
    set_sleep_mode(SLEEP_MODE_IDLE);
    cli();
    if (tail == head && !expired) {
        sleep_enable();
        /* The instruction after sei runs before any interrupt, so a byte
         * that arrived after the test above still wakes the sleep. */
        sei();
        sleep_cpu();
        sleep_disable();
    }
    sei();
}

void uart_put(uint8_t b)
{
    while (!(UCSR0A & _BV(UDRE0)))
        ;
    UDR0 = b;
    sending = 1;
}

void uart_put_last(uint8_t b)
{
    uart_put(b);
    /* TXC0 cleared (by writing 1; U2X0 kept, the error flags written 0)
     * after the byte is in: it can then only be set again once this byte
     * has left, and a flag left from an earlier byte is gone. Not done for
     * every byte: the write costs an emulator's UART a recomputation. */
    UCSR0A = _BV(TXC0) | _BV(U2X0);
    sending = 2;
}

void uart_put_P(const char *p, uint8_t n)
{
    while (n--)
        uart_put(pgm_read_byte(p++));
}

void uart_fill(uint8_t b, uint8_t n)
{
    while (n--)
        uart_put(b);
}
