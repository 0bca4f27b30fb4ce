/* uart.h - USART0 at 115200 baud, 8N1: the firmware's serial line.
 *
 * Bytes received go by the receive-complete interrupt into a small ring
 * buffer, so that commands the host sends while a frame is captured or sent
 * are kept; bytes to send go out by polling the data register. Call
 * uart_init() once with interrupts off, then sei(). uart_read() never
 * blocks; uart_wait() sleeps (idle mode) until a byte has arrived. */
#ifndef OSCI_FW_UART_H
#define OSCI_FW_UART_H

#include <stdint.h>

/* uart_read() results besides a byte value 0..255. */
#define UART_NONE (-1)          /* nothing received */
#define UART_GAP  0x100         /* or'ed to a byte: bytes were lost before it */
#define UART_FRESH 0x200        /* with UART_GAP: the last byte lost was a line
                                 * feed, so this byte begins a whole line */

void uart_init(void);
int16_t uart_read(void);
void uart_wait(void);
void uart_put(uint8_t b);
/* n bytes from program memory */
void uart_put_P(const char *p, uint8_t n);
/* n copies of one byte */
void uart_fill(uint8_t b, uint8_t n);

#endif
