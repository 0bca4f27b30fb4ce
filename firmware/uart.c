/* uart.c - USART0 at 115200 baud, 8N1, received by interrupt into a ring. */
#include "uart.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>

/* 16 MHz / (8 * (16 + 1)) = 117,647 baud with U2X0: 2.1 % above 115200,
 * well inside what both ends of an 8N1 line take; without U2X0 the nearest
 * divisor misses by 3.5 %. */
#define UBRR_115200 16

/* The ring holds 16-bit entries: the byte, and UART_GAP when bytes were
 * lost just before it (the ring was full, a byte came in with a framing
 * error, or the receiver overran), so that the reader can drop the line the
 * loss broke instead of taking the rest for a command. When the last byte
 * lost is known to be a line feed (a byte turned away by a full ring is
 * still read, so its value is known), the broken line ended within the loss
 * and the byte after it begins a whole line: UART_FRESH says so, and the
 * reader keeps that line. 128 entries hold more than any burst of commands
 * the host sends while a frame is busy. */
#define RING 128
static volatile uint16_t ring[RING];
static volatile uint8_t head;   /* written by the interrupt only */
static volatile uint8_t tail;   /* written by the reader only */
static volatile uint8_t lost;   /* bytes lost since the last one stored */
static volatile uint8_t lost_lf; /* and the last of them was a line feed */

ISR(USART_RX_vect)
{
    uint8_t status = UCSR0A;
    uint8_t b = UDR0;
    if (status & _BV(FE0)) {
        lost = 1;               /* a corrupt byte is as good as none, */
        lost_lf = 0;            /* and might have been the line feed */
        return;
    }
    if (status & _BV(DOR0)) {
        lost = 1;               /* a byte of unknown value */
        lost_lf = 0;
    }
    uint8_t next = (head + 1) & (RING - 1);
    if (next == tail) {
        /* Carriage returns are ignored wherever they stand: losing one
         * loses nothing, and it does not hide a line feed before it. */
        if (b != '\r') {
            lost = 1;
            lost_lf = b == '\n';
        }
        return;
    }
    uint16_t v = b;
    if (lost)
        v |= lost_lf ? UART_GAP | UART_FRESH : UART_GAP;
    ring[head] = v;
    lost = 0;
    lost_lf = 0;
    head = next;
}

void uart_init(void)
{
    /* A bootloader may have left the USART on; it is set up again as it
     * runs, not switched off first (an emulated USART then never shows an
     * empty transmit buffer again). U2X0 before the divisor: a rate taken
     * from UBRR0 is then final. */
    UCSR0A = _BV(U2X0);
    UBRR0H = 0;
    UBRR0L = UBRR_115200;
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);   /* 8 data bits, no parity, 1 stop */
    UCSR0B = _BV(RXCIE0) | _BV(RXEN0) | _BV(TXEN0);
}

int16_t uart_read(void)
{
    uint8_t t = tail;
    if (t == head)
        return UART_NONE;
    int16_t v = (int16_t)ring[t];
    tail = (t + 1) & (RING - 1);
    return v;
}

void uart_wait(void)
{
    set_sleep_mode(SLEEP_MODE_IDLE);
    cli();
    if (tail == head) {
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
