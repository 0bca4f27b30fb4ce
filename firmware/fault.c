// SPDX-License-Identifier: GPL-3.0-or-later
/* fault.c - two broken images for osci-avr's own tests, never flashed: the
 * emulator must report a chip that resets or crashes and end with an error.
 *
 * FAULT_RESET: the receive interrupt is enabled without a handler, so the
 * first byte from the host sends the chip through the default vector to
 * address 0, as on the real chip. FAULT_CRASH: a jump into erased flash,
 * whose words (0xFFFF) are no instruction. */
#include <avr/interrupt.h>
#include <avr/io.h>

int main(void)
{
#if defined(FAULT_RESET)
    UCSR0A = _BV(U2X0);
    UBRR0H = 0;
    UBRR0L = 16;
    UCSR0B = _BV(RXCIE0) | _BV(RXEN0);
    sei();
    for (;;)
        ;
#elif defined(FAULT_CRASH)
    __asm__ volatile("jmp 0x7f00");
#else
#error "FAULT_RESET or FAULT_CRASH"
#endif
    return 0;
}
