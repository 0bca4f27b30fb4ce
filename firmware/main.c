/* main.c - the oscilloscope device on an ATmega328P at 16 MHz: command
 * lines from the host, and the replies.
 *
 * Commands are lines ended by a line feed; carriage returns are ignored
 * wherever they stand. A line that is not one of the commands below, that
 * is longer than any of them, or that lost bytes on the way in, is dropped
 * whole and answered with nothing; the lines after it, whole, are carried
 * out. Between commands the chip sleeps.
 *
 *   "OSCI="    -> "OK\r\n"
 *   "TEST="    -> 30 bytes:
 *                   0..9    "REFERENCE "
 *                  10..13   four readings of A1 (the board's 3.3 V)
 *                  14..27   blanks
 *                  28..29   "\r\n"
 *   "VOL="     -> 16 bytes:
 *                   0..14   "VOLTMETER" and blanks
 *                  15       a reading of A0
 *   "GETUP=", "GETDOWN=" -> 820 bytes:
 *                   0..9    "FRAME UP  " or "FRAME DOWN"
 *                  10..809  800 samples of A0 at the timebase's rate,
 *                           starting at a rising (GETUP=) or falling
 *                           (GETDOWN=) crossing of mid-scale, 2.5 V
 *                  810..812 "FIN"
 *                  813      'T' when the frame starts at the crossing, 'N'
 *                           when none came within 250 ms and the frame was
 *                           taken untriggered
 *                  814      the ADC clock divisor of the frame (128 ... 4)
 *                  815..817 its mean sampling rate, samples per second,
 *                           24 bits, least significant byte first
 *                  818..819 "\r\n"
 *   "DIVn"     -> nothing; n = 128, 64, 32, 16, 8 or 4 sets the sampling
 *                 rate of frames to 8,880, 17,900, 35,500, 66,000, 124,000
 *                 or 212,000 per second (power-on: DIV16); other n do
 *                 nothing.
 *
 * A frame is captured whole before its first byte is sent (800 samples at
 * 212,000/s take 3.8 ms, the 820 bytes 71 ms of line); commands that come
 * meanwhile wait in the receive ring and are answered in turn.
 *
 * Readings are 8 bits on AVCC (5 V): count = V * 256 / 5, 3.3 V giving 168. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/wdt.h>
#include <stdint.h>
#include <string.h>

#include "capture.h"
#include "protocol_wire.h"
#include "uart.h"

/* Fill and tail of the replies, beside the positions the host reads. */
#define REF_HEADER    "REFERENCE "
#define VOLT_HEADER   "VOLTMETER"
#define FRAME_UP      "FRAME UP  "
#define FRAME_DOWN    "FRAME DOWN"
#define HEADER_LEN    10
#define CRLF          "\r\n"
#define FILL          ' '
/* The frame's bytes after the end mark, 813..819, as reply_frame sends them. */
#define FRAME_TAIL_LEN (OSCI_FRAME_LEN - OSCI_END_MARK_POS - OSCI_END_MARK_LEN)
_Static_assert(FRAME_TAIL_LEN == 7, "the frame's tail is 7 bytes");

/* The longest command, "GETDOWN=", has 8 bytes; a line that grows past the
 * buffer is no command. */
#define LINE_MAX 12

static uint8_t samples[OSCI_SAMPLES];

/* The reset cause's flags are cleared and the watchdog is stopped before
 * anything else: a bootloader that leaves by a watchdog reset could leave
 * it running. */
static void early_init(void) __attribute__((naked, used, section(".init3")));
static void early_init(void)
{
    MCUSR = 0;
    wdt_disable();
}

static uint8_t is(const char *line, uint8_t len, const char *cmd_P)
{
    return len == strlen_P(cmd_P) && memcmp_P(line, cmd_P, len) == 0;
}

static void reply_ident(void)
{
    static const char kOk[] PROGMEM = OSCI_IDENT_OK CRLF;
    uart_put_P(kOk, sizeof kOk - 1);
}

static void reply_reference(void)
{
    static const char kHeader[] PROGMEM = REF_HEADER;
    uint8_t r[OSCI_REF_COUNT];
    for (uint8_t i = 0; i < OSCI_REF_COUNT; ++i)
        r[i] = capture_read(CAPTURE_REFERENCE);
    uart_put_P(kHeader, OSCI_REF_FIRST);
    for (uint8_t i = 0; i < OSCI_REF_COUNT; ++i)
        uart_put(r[i]);
    uart_fill(FILL, OSCI_REF_REPLY_LEN - OSCI_REF_FIRST - OSCI_REF_COUNT - 2);
    uart_put('\r');
    uart_put('\n');
}

static void reply_voltmeter(void)
{
    static const char kHeader[] PROGMEM = VOLT_HEADER;
    uint8_t v = capture_read(CAPTURE_SIGNAL);
    uart_put_P(kHeader, sizeof kHeader - 1);
    uart_fill(FILL, OSCI_VOLT_POS - (sizeof kHeader - 1));
    uart_put(v);
}

static void reply_frame(uint8_t rising)
{
    static const char kUp[] PROGMEM = FRAME_UP;
    static const char kDown[] PROGMEM = FRAME_DOWN;
    static const char kEnd[] PROGMEM = OSCI_END_MARK;
    uint8_t triggered = capture_frame(samples, OSCI_SAMPLES, rising);
    uint32_t rate = capture_rate();

    uart_put_P(rising ? kUp : kDown, OSCI_SAMPLE_FIRST);
    for (uint16_t i = 0; i < OSCI_SAMPLES; ++i)
        uart_put(samples[i]);
    uart_put_P(kEnd, OSCI_END_MARK_LEN);
    uart_put(triggered ? 'T' : 'N');                    /* 813 */
    uart_put(capture_divisor());                        /* 814 */
    uart_put((uint8_t)rate);                            /* 815..817 */
    uart_put((uint8_t)(rate >> 8));
    uart_put((uint8_t)(rate >> 16));
    uart_put('\r');                                     /* 818..819 */
    uart_put('\n');
}

/* "DIV" and a divisor in plain decimal; anything else is ignored. */
static void timebase(const char *digits, uint8_t len)
{
    uint16_t n = 0;
    if (len == 0 || len > 3 || digits[0] == '0')
        return;
    for (uint8_t i = 0; i < len; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return;
        n = n * 10 + (uint8_t)(digits[i] - '0');
    }
    capture_set_divisor(n);
}

static void command(const char *line, uint8_t len)
{
    static const char kIdent[] PROGMEM = OSCI_CMD_IDENT;
    static const char kReference[] PROGMEM = OSCI_CMD_REFERENCE;
    static const char kVoltmeter[] PROGMEM = OSCI_CMD_VOLTMETER;
    static const char kUp[] PROGMEM = OSCI_CMD_TRIGGER_UP;
    static const char kDown[] PROGMEM = OSCI_CMD_TRIGGER_DOWN;
    static const char kTimebase[] PROGMEM = OSCI_CMD_TIMEBASE;
    const uint8_t tb = sizeof kTimebase - 1;

    if (is(line, len, kIdent))
        reply_ident();
    else if (is(line, len, kReference))
        reply_reference();
    else if (is(line, len, kVoltmeter))
        reply_voltmeter();
    else if (is(line, len, kUp))
        reply_frame(1);
    else if (is(line, len, kDown))
        reply_frame(0);
    else if (len > tb && memcmp_P(line, kTimebase, tb) == 0)
        timebase(line + tb, len - tb);
}

int main(void)
{
    static char line[LINE_MAX];
    uint8_t len = 0;
    uint8_t broken = 0;         /* the line is overlong or lost bytes */

    uart_init();
    capture_init();
    sei();
    for (;;) {
        int16_t c = uart_read();
        if (c == UART_NONE) {
            uart_wait();
            continue;
        }
        if (c & UART_FRESH) {
            /* The line in hand lost its end, line feed and all; this byte
             * starts the next line, which lost nothing. */
            len = 0;
            broken = 0;
        } else if (c & UART_GAP) {
            broken = 1;
        }
        uint8_t b = (uint8_t)c;
        if (b == '\r')
            continue;
        if (b == OSCI_LINE_FEED) {
            if (!broken)
                command(line, len);
            len = 0;
            broken = 0;
        } else if (len < LINE_MAX) {
            line[len++] = (char)b;
        } else {
            broken = 1;
        }
    }
}
