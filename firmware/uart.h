// SPDX-License-Identifier: GPL-3.0-or-later
/* uart.h - USART0, 8N1: the firmware's serial line, at 115200 baud from
 * reset and at the faster rates the host may ask for.
 *
 * Bytes received go by the receive-complete interrupt into a small ring
 * buffer, so that commands the host sends while a frame is captured or sent
 * are kept; bytes to send go out by polling the data register. Call
 * uart_init() once with interrupts off, then sei(). uart_read() never
 * blocks; uart_wait() sleeps (idle mode) until a byte has arrived or the
 * time a new rate has to prove itself has run out.
 *
 * The ring keeps only what a reader of lines can use, so that no line, of
 * whatever length, fills it: carriage returns are not stored, nor the line
 * feed of an empty line, nor the bytes of a line past its first
 * UART_LINE_MAX + 1 (enough to tell it is longer than any command) up to
 * its line feed, except, at a rate other than 115200, a byte that no
 * command holds or that follows a loss (what tells of a host at another
 * rate). A reader that ignores carriage returns and empty lines and drops
 * every line longer than UART_LINE_MAX whole therefore gets the same
 * commands as from the whole stream.
 *
 * uart_set_baud() waits until every byte put so far has left the shift
 * register (exactly after uart_put_last(), within a byte time otherwise),
 * then changes the rate; a rate other than 115200 starts a window
 * of UART_CONFIRM_MS (Timer2) which uart_confirm() closes, and after which
 * uart_unconfirmed() is true until the next uart_set_baud(). */
#ifndef OSCI_FW_UART_H
#define OSCI_FW_UART_H

#include <avr/io.h>
#include <stdint.h>

/* uart_read() results besides a byte value 0..255. */
#define UART_NONE (-1)          /* nothing received */
#define UART_GAP  0x100         /* or'ed to a byte: bytes were lost before it */
#define UART_FRESH 0x200        /* with UART_GAP: the last byte lost was a line
                                 * feed, so this byte begins a whole line */

/* The longest line the reader takes for a command ("TRIG=255,799,60000,2"). */
#define UART_LINE_MAX 20

#define UART_BASE_BAUD  115200UL
#define UART_CONFIRM_MS 1000

/* Set by the receive interrupt when a line feed comes in, or a byte that no
 * command holds, or bytes were lost; cleared by whoever looks. */
extern volatile uint8_t uart_event;
/* Set by the receive interrupt at every line feed, an empty line's too
 * (which is not stored and sets no uart_event); cleared by whoever looks. */
extern volatile uint8_t uart_line_feed;

/* A loop that must not be interrupted turns the receive interrupt off
 * (uart_receive_interrupt(0)) and, where it has the time, runs the
 * interrupt's handler itself whenever UART_RECEIVED(): UART_TAKE() calls
 * it, and it saves what it uses, as an interrupt's does. Turned on again,
 * what came meanwhile is taken first. Only while no other interrupt is
 * enabled: the handler's return sets the I flag. */
#define UART_RECEIVED() (UCSR0A & _BV(RXC0))
#define UART_VECTOR_NAME(v) #v
#define UART_CALL(v) "call " UART_VECTOR_NAME(v)
#define UART_TAKE() __asm__ __volatile__(UART_CALL(USART_RX_vect) ::: "memory")
void uart_receive_interrupt(uint8_t on);
/* A loop with no time for the handler reads UCSR0A and then UDR0 itself,
 * keeps both, and hands them over later, in the order received and while
 * the receive interrupt is still off: the ring then holds what the
 * interrupt would have stored. */
void uart_received(uint8_t status, uint8_t b);
/* And where it kept no more: bytes were lost after those handed over, the
 * last of them `last`, as when the ring is full. */
void uart_received_lost(uint8_t last);

void uart_init(void);
int16_t uart_read(void);
/* What uart_read() would give after i others, without taking it;
 * UART_NONE past the last byte received. */
int16_t uart_peek(uint8_t i);
/* Drops every byte received and not yet read. */
void uart_discard(void);
void uart_wait(void);
void uart_put(uint8_t b);
/* The last byte before a switch of rate, whose end uart_set_baud then
 * waits for exactly. */
void uart_put_last(uint8_t b);
/* n bytes from program memory */
void uart_put_P(const char *p, uint8_t n);
/* n copies of one byte */
void uart_fill(uint8_t b, uint8_t n);

/* Switches to 115200, 250000, 500000, 1000000 or 2000000 baud once the transmitter
 * is idle; returns 0 and changes nothing for any other rate. */
uint8_t uart_set_baud(uint32_t baud);
uint32_t uart_baud(void);
/* Only the rates uart_set_baud takes; no side effect. */
uint8_t uart_baud_known(uint32_t baud);
void uart_confirm(void);
uint8_t uart_unconfirmed(void);

#endif
