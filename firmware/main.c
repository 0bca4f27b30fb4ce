// SPDX-License-Identifier: GPL-3.0-or-later
/* main.c - the oscilloscope device on an ATmega328P at 16 MHz: command
 * lines from the host, and the replies.
 *
 * Commands are lines ended by a line feed; carriage returns are ignored
 * wherever they stand. A line that is not one of the commands below, that
 * is longer than any of them (however long), or that lost bytes on the way
 * in, is dropped whole and answered with nothing; the lines after it,
 * whole, are carried out, and heard while a frame waits. Between commands
 * the chip sleeps.
 *
 *   "OSCI="    -> "OK osci/2 baud=250000,500000,1000000,2000000 trig crc ch=2 live stream
 *                  ref10\r\n" (one line)
 *   "TEST="    -> 30 bytes:
 *                   0..9    "REFERENCE "
 *                  10..13   four readings of A1 (the board's 3.3 V)
 *                  14..15   the sum of 64 ten-bit readings of A1, LSB first
 *                  16..17   CRC-16 of bytes 10..15, LSB first
 *                  18..27   blanks
 *                  28..29   "\r\n"
 *   "VOL="     -> 16 bytes:
 *                   0..14   "VOLTMETER" and blanks
 *                  15       a reading of A0
 *   "GETUP=", "GETDOWN=" -> 820 bytes:
 *                   0..1    "FR"
 *                   2       'U' (GETUP=) or 'D' (GETDOWN=)
 *                   3..4    the frame's sequence number, LSB first: 0 for
 *                           the first after reset, +1 a frame, wrapping
 *                   5..6    the trigger index P, LSB first
 *                   7..8    CRC-16 of bytes 10..817, LSB first
 *                   9       ' '
 *                  10..809  800 samples of A0 at the timebase's rate,
 *                           sample P (at 10 + P) being a rising (GETUP=)
 *                           or falling (GETDOWN=) crossing of the level,
 *                           the P before it taken while the frame waited;
 *                           after CHAN=2, A0's sample k at 10 + 2k and
 *                           A2's, one conversion later, at 11 + 2k, the
 *                           source's sample P (at most 399) the crossing
 *                  810..812 "FIN"
 *                  813      'T' when sample P is the crossing, 'N' when
 *                           none came within the wait and the frame was
 *                           taken untriggered (sample P at its end); 't'
 *                           and 'n' for a frame of two channels
 *                  814      the ADC clock divisor of the frame (128 ... 4)
 *                  815..817 its mean sampling rate, samples per second,
 *                           24 bits, least significant byte first
 *                  818..819 "\r\n"
 *                 or, after LIVE=1, the streamed frame: "FL" at 0..1,
 *                 blanks at 7..9, the CRC at 818..819, the rest as
 *                 above, sent while it is sampled;
 *                 or, for a request cancelled (below), "CANCEL\r\n".
 *   "DIVn"     -> nothing; n = 128, 64, 32, 16, 8 or 4 sets the sampling
 *                 rate of frames to 8,880, 17,900, 35,500, 66,000, 124,000
 *                 or 212,000 per second (power-on: DIV16); other n do
 *                 nothing.
 *   "TRIG=L,P,W[,S]" -> nothing; the trigger's level L (0..255), index P
 *                 (0..799), wait W (0..60000 ms, 0 for ever) and source S
 *                 (0 for A0, 2 for A2; A0 without the field), watched in
 *                 frames of two channels; power-on 128,0,250,0. Out of
 *                 range or a leading zero: nothing changes; a field missing
 *                 or not digits: no command.
 *   "CHAN=N"   -> nothing; N = 1: frames of A0 alone (power-on), N = 2:
 *                 frames of A0 and A2 in turn. Another digit: nothing
 *                 changes; anything else: no command.
 *   "LIVE=N"   -> nothing; N = 0: frames captured, then sent (power-on),
 *                 N = 1: frames streamed while sampled. Another digit:
 *                 nothing changes; anything else: no command.
 *   "STREAM="  -> where the line carries the timebase (OSCI_STREAM_CARRIES):
 *                 "STREAM ON D R C\r\n" (the divisor, the mean rate as at
 *                 815..817 and the channels, in decimal), then blocks of
 *                 134 bytes without end, each "SB", its sequence number
 *                 (LSB first, from 0), 128 samples (of two channels A0
 *                 and A2 in turn) and the CRC-16 of 2..131, sampled
 *                 without a gap; at the first line feed that comes (at a
 *                 faster rate, at anything that takes the line back to
 *                 115200 too) the block in hand is finished and sent,
 *                 then "STREAM END\r\n", and the line is carried out.
 *                 Otherwise "STREAM REFUSED D B\r\n" (the divisor and
 *                 the line's rate) and nothing is sampled. Anything after
 *                 the "=" is no command.
 *   "BAUD=R"   -> for R = 115200, 250000, 500000, 1000000 or 2000000: "BAUD=R\r\n"
 *                 at the rate in use, then the line runs at R; other R get
 *                 nothing and change nothing.
 *
 * At a rate other than 115200 the line must prove itself: a command has to
 * come within 1000 ms of the switch, and any byte that no command has
 * (outside 0x20..0x7E, line feed and carriage return, or lost), like any
 * line that is not a command, is what a host at another rate produces: the
 * line goes back to 115200 at once, without a reply, and the line in hand
 * and what waits in the receive ring are dropped. An empty line is no line
 * and changes nothing.
 *
 * A frame is captured whole before its first byte is sent (800 samples at
 * 212,000/s take 3.8 ms; the 820 bytes take 71 ms of line at 115200 baud,
 * 8.2 ms at 1,000,000), its CRC worked out while the samples come in, or
 * after LIVE=1 sent from its crossing on while the rest are sampled;
 * commands that come meanwhile wait in the receive ring and are answered in
 * turn. While a frame waits for its crossing, a TRIG= in the ring cancels
 * it unsent, and so every frame request before it; once a TRIG= has come
 * since reset, so does any other command but GETUP= and GETDOWN=. Each
 * request so cancelled is answered by "CANCEL\r\n" in its frame's place,
 * and takes no sequence number: every frame request gets one answer, in
 * turn. A frame whose crossing has come, or whose wait ran out, is sent
 * whole. At a faster rate, what takes the line back to 115200 cancels the
 * waiting requests too, without a word: the host is at another rate.
 *
 * Readings are 8 bits on AVCC (5 V): count = V * 256 / 5, 3.3 V giving 168. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/wdt.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "capture.h"
#include "protocol_wire.h"
#include "uart.h"

/* Fill and tail of the replies, beside the positions the host reads. */
#define REF_HEADER    OSCI_REF_HEADER
#define VOLT_HEADER   OSCI_VOLT_HEADER
#define CRLF          "\r\n"
#define FILL          ' '
/* The frame's bytes from the end mark to the rate, 810..817, which the CRC
 * covers after the samples. */
#define FRAME_TAIL_LEN (OSCI_CRC_END - OSCI_END_MARK_POS)
_Static_assert(FRAME_TAIL_LEN == 8, "the frame's tail up to the rate is 8 bytes");
_Static_assert(OSCI_CRC_FIRST == OSCI_SAMPLE_FIRST, "the CRC starts at the samples");
_Static_assert(OSCI_HDR_BLANK_POS + 1 == OSCI_SAMPLE_FIRST, "the header is 10 bytes");
_Static_assert(OSCI_REF_FINE_READINGS * 1023L <= 0xFFFF, "the ten-bit sum fits its two bytes");
_Static_assert(OSCI_REF_FINE_POS == OSCI_REF_FIRST + OSCI_REF_COUNT, "the sum follows the readings");

/* The longest command, "TRIG=255,799,60000,2", has 20 bytes; a line that
 * grows past the buffer is no command. The receive ring keeps no more of
 * a line than tells that. */
#define LINE_MAX UART_LINE_MAX
_Static_assert(LINE_MAX == sizeof "TRIG=255,799,60000,2" - 1, "the longest command fits the line");
/* The most digits a rate or a divisor is read with. */
#define NUMBER_MAX 7

/* The frame, and the ring of the samples before its crossing while it
 * waits: the chip's 2 KB hold one of them. */
static uint8_t samples[OSCI_SAMPLES];
/* Frames sent since reset, the next one's number. */
static uint16_t sequence;
/* LIVE=: frames streamed while they are sampled; off from reset. */
static uint8_t live;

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

/* The line starts with prefix_P and the rest, 1 to NUMBER_MAX decimal
 * digits, reads as *n. */
static uint8_t number_after(const char *line, uint8_t len, const char *prefix_P, uint32_t *n)
{
    const uint8_t k = strlen_P(prefix_P);
    if (len <= k || len - k > NUMBER_MAX || memcmp_P(line, prefix_P, k) != 0)
        return 0;
    uint32_t v = 0;
    for (uint8_t i = k; i < len; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        v = v * 10 + (uint8_t)(line[i] - '0');
    }
    *n = v;
    return 1;
}

static void reply_ident(void)
{
    static const char kOk[] PROGMEM = OSCI_IDENT_LINE CRLF;
    uart_put_P(kOk, sizeof kOk - 1);
}

static void reply_reference(void)
{
    static const char kHeader[] PROGMEM = REF_HEADER;
    /* The 8-bit readings are the first four ten-bit ones' top bits, what
     * ADCH alone gives: a basic host reads them as it always did. The sum
     * of all 64 carries the two bits below and what the pin's noise
     * dithers in between. */
    uint8_t r[OSCI_REF_FINE_END];
    uint16_t sum = 0;
    for (uint8_t i = 0; i < OSCI_REF_FINE_READINGS; ++i) {
        const uint8_t top = capture_read(CAPTURE_REFERENCE);
        /* The conversion's low bits stand in ADCL's top two (the result is
         * left adjusted); ADCL read first, then ADCH, which frees the data
         * register for the next conversion. */
        const uint8_t low = ADCL;
        (void)ADCH;
        sum += (uint16_t)((uint16_t)top << 2 | low >> 6);
        if (i < OSCI_REF_COUNT)
            r[OSCI_REF_FIRST + i] = top;
    }
    r[OSCI_REF_FINE_POS] = (uint8_t)sum;
    r[OSCI_REF_FINE_POS + 1] = (uint8_t)(sum >> 8);
    const uint16_t crc = osci_crc16(r + OSCI_REF_FIRST, OSCI_REF_FINE_CRC_POS - OSCI_REF_FIRST);
    r[OSCI_REF_FINE_CRC_POS] = (uint8_t)crc;
    r[OSCI_REF_FINE_CRC_POS + 1] = (uint8_t)(crc >> 8);
    uart_put_P(kHeader, OSCI_REF_FIRST);
    for (uint8_t i = OSCI_REF_FIRST; i < OSCI_REF_FINE_END; ++i)
        uart_put(r[i]);
    uart_fill(FILL, OSCI_REF_REPLY_LEN - OSCI_REF_FINE_END - 2);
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

static void put16(uint16_t v)
{
    uart_put((uint8_t)v);
    uart_put((uint8_t)(v >> 8));
}

/* "DIVn": n in plain decimal, no leading zero; other n are ignored. */
static void timebase(const char *digits, uint32_t n)
{
    if (digits[0] != '0' && n <= 0xffff)
        capture_set_divisor((uint16_t)n);
}

/* "TRIG=L,P,W[,S]": three or four fields of 1 to OSCI_TRIG_FIELD_DIGITS
 * digits after the prefix, read into v[] (v[3] the source, A0 when it is
 * absent); *canonical cleared where one has a leading zero. 0 when the
 * line has any other form. */
#define TRIG_FIELDS 4
static uint8_t trig_fields(const char *line, uint8_t len, const char *prefix_P,
                           uint32_t v[TRIG_FIELDS], uint8_t *canonical)
{
    const uint8_t k = strlen_P(prefix_P);
    if (len <= k || memcmp_P(line, prefix_P, k) != 0)
        return 0;
    uint8_t f = 0;
    uint8_t digits = 0;
    v[0] = 0;
    v[3] = OSCI_TRIG_SOURCE_A0;
    *canonical = 1;
    for (uint8_t i = k; i < len; ++i) {
        const char ch = line[i];
        if (ch == ',') {
            if (digits == 0 || f == TRIG_FIELDS - 1)
                return 0;
            v[++f] = 0;
            digits = 0;
        } else if (ch >= '0' && ch <= '9') {
            if (++digits > OSCI_TRIG_FIELD_DIGITS)
                return 0;
            if (digits == 2 && v[f] == 0)
                *canonical = 0;
            v[f] = v[f] * 10 + (uint8_t)(ch - '0');
        } else {
            return 0;
        }
    }
    return f >= 2 && digits != 0;
}

/* Changes all four or nothing. */
static void trigger(const uint32_t v[TRIG_FIELDS], uint8_t canonical)
{
    if (canonical && v[0] <= OSCI_TRIG_LEVEL_MAX && v[1] <= OSCI_TRIG_INDEX_MAX &&
        v[2] <= OSCI_TRIG_WAIT_MAX_MS && (v[3] == OSCI_TRIG_SOURCE_A0 || v[3] == OSCI_TRIG_SOURCE_A2))
        capture_set_trigger((uint8_t)v[0], (uint16_t)v[1], (uint16_t)v[2], (uint8_t)v[3]);
}

/* "CHAN=N" (and "LIVE=N"): one digit; *n is it. */
static uint8_t chan_digit(const char *line, uint8_t len, const char *prefix_P, uint8_t *n)
{
    const uint8_t k = strlen_P(prefix_P);
    if (len != k + 1 || memcmp_P(line, prefix_P, k) != 0 || line[k] < '0' || line[k] > '9')
        return 0;
    *n = (uint8_t)(line[k] - '0');
    return 1;
}

/* 1 or 2 channels from the next frame on; another digit changes nothing. */
static void channel_count(uint8_t n)
{
    if (n == OSCI_CHANNELS_ONE || n == OSCI_CHANNELS_TWO)
        capture_set_channels(n);
}

/* "LIVE=N": N is one digit, as CHAN='s; 0 and 1 set, another changes
 * nothing. */
static void live_mode(uint8_t n)
{
    if (n == OSCI_LIVE_OFF || n == OSCI_LIVE_ON)
        live = n;
}

/* "BAUD=R": answered at the old rate, which then changes once the answer
 * has left. */
static void line_rate(const char *line, uint8_t len, uint32_t r)
{
    if (!uart_baud_known(r))
        return;
    for (uint8_t i = 0; i < len; ++i)
        uart_put((uint8_t)line[i]);
    uart_put('\r');
    uart_put_last('\n');
    uart_set_baud(r);
}

enum which { NONE, IDENT, REFERENCE, VOLTMETER, UP, DOWN, TIMEBASE, RATE, TRIG, CHAN, LIVE, STREAM };

static const char kTrig[] PROGMEM = OSCI_CMD_TRIG;
static const char kChan[] PROGMEM = OSCI_CMD_CHAN;
static const char kLive[] PROGMEM = OSCI_CMD_LIVE;
static const char kTimebase[] PROGMEM = OSCI_CMD_TIMEBASE;

/* Which command a line is, NONE when it is none; *n the number of DIVn,
 * BAUD=R, CHAN=N and LIVE=N. */
static enum which parse(const char *line, uint8_t len, uint32_t *n)
{
    static const char kIdent[] PROGMEM = OSCI_CMD_IDENT;
    static const char kReference[] PROGMEM = OSCI_CMD_REFERENCE;
    static const char kVoltmeter[] PROGMEM = OSCI_CMD_VOLTMETER;
    static const char kUp[] PROGMEM = OSCI_CMD_TRIGGER_UP;
    static const char kDown[] PROGMEM = OSCI_CMD_TRIGGER_DOWN;
    static const char kBaud[] PROGMEM = OSCI_CMD_BAUD;
    static const char kStream[] PROGMEM = OSCI_CMD_STREAM;
    uint32_t v[TRIG_FIELDS];
    uint8_t canonical;
    uint8_t digit;

    if (is(line, len, kIdent))
        return IDENT;
    if (is(line, len, kReference))
        return REFERENCE;
    if (is(line, len, kVoltmeter))
        return VOLTMETER;
    if (is(line, len, kUp))
        return UP;
    if (is(line, len, kDown))
        return DOWN;
    if (is(line, len, kStream))
        return STREAM;
    if (number_after(line, len, kTimebase, n))
        return TIMEBASE;
    if (number_after(line, len, kBaud, n))
        return RATE;
    if (trig_fields(line, len, kTrig, v, &canonical))
        return TRIG;
    if (chan_digit(line, len, kChan, &digit)) {
        *n = digit;
        return CHAN;
    }
    if (chan_digit(line, len, kLive, &digit)) {
        *n = digit;
        return LIVE;
    }
    return NONE;
}

/* A byte that a command line may hold, at any rate. */
static uint8_t line_byte(uint8_t b)
{
    return (b >= 0x20 && b <= 0x7e) || b == OSCI_LINE_FEED || b == '\r';
}

/* Lines from the receive ring, byte by byte: the main loop's, and a
 * look ahead at what waits there. */
struct reader {
    char line[LINE_MAX];
    uint8_t len;
    uint8_t broken;             /* the line is overlong or lost bytes */
};

#define READ_MORE 0             /* nothing to do yet */
#define READ_LINE 1             /* a line ended: r->line, r->len, r->broken */
#define READ_FALL 2             /* at a faster rate: a host at another rate */

static uint8_t read_entry(struct reader *r, int16_t c, uint8_t fast)
{
    const uint8_t b = (uint8_t)c;
    if (fast && ((c & UART_GAP) || !line_byte(b)))
        return READ_FALL;
    if (c & UART_FRESH) {
        /* The line in hand lost its end, line feed and all; this byte
         * starts the next line, which lost nothing. */
        r->len = 0;
        r->broken = 0;
    } else if (c & UART_GAP) {
        r->broken = 1;
    }
    /* The ring holds no carriage return: they are ignored wherever they
     * stand. */
    if (b == OSCI_LINE_FEED)
        return READ_LINE;
    if (r->len < LINE_MAX)
        r->line[r->len++] = (char)b;
    else
        r->broken = 1;
    return READ_MORE;
}

/* A line that ended: NONE for no command, and *fall when at a faster rate
 * it is a line the host did not mean (an empty one is nothing). */
static enum which line_kind(struct reader *r, uint8_t fast, uint32_t *n, uint8_t *fall)
{
    const enum which w = !r->broken && r->len != 0 ? parse(r->line, r->len, n) : NONE;
    *fall = w == NONE && (r->broken || r->len != 0) && fast;
    return w;
}

/* Whether a frame that waits for its crossing is to be given up: the
 * receive ring holds a TRIG=, or, once a TRIG= has come since reset, a
 * whole command other than a frame request or, at a faster rate, what
 * takes the line back to 115200 (which drops the rest of the ring). A host
 * that never sends TRIG= gets a frame for every request, as from a device
 * without a settable trigger. The ring is only read, from the start of a
 * line (a frame request is a line of its own). With a yes, cancel_quietly
 * says whether it is for the fall back: the host is at another rate then
 * and is sent nothing, where otherwise the request gets the notice. */
static uint8_t trig_heard;
static uint8_t cancel_quietly;

static uint8_t cancel_pending(void)
{
    struct reader r = {.len = 0, .broken = 0};
    const uint8_t fast = uart_baud() != UART_BASE_BAUD;
    cancel_quietly = 1;
    for (uint8_t i = 0;; ++i) {
        const int16_t c = uart_peek(i);
        if (c == UART_NONE)
            return 0;
        const uint8_t got = read_entry(&r, c, fast);
        if (got == READ_FALL)
            return trig_heard;
        if (got == READ_LINE) {
            uint32_t n;
            uint8_t fall;
            const enum which w = line_kind(&r, fast, &n, &fall);
            if (fall)
                return trig_heard;
            if (w == TRIG || (trig_heard && w != NONE && w != UP && w != DOWN)) {
                cancel_quietly = 0;
                return 1;
            }
            r.len = 0;
            r.broken = 0;
        }
    }
}

/* The header is sent first and carries the CRC of everything after it up
 * to the rate: the samples' part comes from the capture, and the tail is
 * known once the capture is done, so the CRC is whole before byte 0. The
 * samples go from the ring's first on, round its end. A streamed frame
 * (LIVE=1) has its header and samples sent by the capture as they come,
 * and the CRC after the tail. A cancelled frame takes no sequence number,
 * and its request is answered by the notice instead, but for the line's
 * fall back. */
static void reply_frame(uint8_t rising)
{
    static const char kMagic[] PROGMEM = OSCI_HDR_MAGIC;
    static const char kCancel[] PROGMEM = OSCI_CANCEL_NOTICE;
    _Static_assert(sizeof kCancel - 1 == OSCI_CANCEL_NOTICE_LEN, "the notice's length");
    uint16_t crc = OSCI_CRC_INIT;
    uint16_t first = 0;
    const uint16_t index = capture_index();
    /* The streamed frame's header, 0..9: all of it is known before the
     * crossing. */
    const uint8_t hdr[OSCI_SAMPLE_FIRST] = {
        OSCI_HDR_MAGIC_LIVE[0], OSCI_HDR_MAGIC_LIVE[1],
        rising ? OSCI_HDR_EDGE_UP : OSCI_HDR_EDGE_DOWN,
        (uint8_t)sequence, (uint8_t)(sequence >> 8),
        (uint8_t)index, (uint8_t)(index >> 8),
        ' ', ' ', ' ',
    };
    const uint8_t got = capture_frame(samples, rising, cancel_pending, &first, &crc, live ? hdr : 0);
    if (got == CAPTURE_CANCELLED) {
        if (!cancel_quietly)
            uart_put_P(kCancel, OSCI_CANCEL_NOTICE_LEN);
        return;
    }
    uint32_t rate = capture_rate();
    const uint8_t tail[FRAME_TAIL_LEN] = {
        OSCI_END_MARK[0], OSCI_END_MARK[1], OSCI_END_MARK[2],   /* 810..812 */
        capture_channels() == OSCI_CHANNELS_TWO                 /* 813 */
            ? (got == CAPTURE_TRIGGERED ? OSCI_TAIL_TRIGGERED_TWO : OSCI_TAIL_UNTRIGGERED_TWO)
            : (got == CAPTURE_TRIGGERED ? OSCI_TAIL_TRIGGERED : OSCI_TAIL_UNTRIGGERED),
        capture_divisor(),                                      /* 814 */
        (uint8_t)rate, (uint8_t)(rate >> 8), (uint8_t)(rate >> 16), /* 815..817 */
    };
    ++sequence;
    if (live) {
        /* Each tail byte's CRC step in the time the one before takes on
         * the line. */
        for (uint8_t i = 0; i < FRAME_TAIL_LEN; ++i) {
            uart_put(tail[i]);
            crc = osci_crc16_update(crc, tail[i]);
        }
        put16(crc);                                             /* 818..819 */
        return;
    }
    for (uint8_t i = 0; i < FRAME_TAIL_LEN; ++i)
        crc = osci_crc16_update(crc, tail[i]);

    uart_put_P(kMagic, OSCI_HDR_MAGIC_LEN);                     /* 0..1 */
    uart_put(rising ? OSCI_HDR_EDGE_UP : OSCI_HDR_EDGE_DOWN);   /* 2 */
    put16((uint16_t)(sequence - 1));                            /* 3..4 */
    put16(index);                                               /* 5..6 */
    put16(crc);                                                 /* 7..8 */
    uart_put(' ');                                              /* 9 */
    const uint8_t *p = samples + first;
    const uint8_t *const end = samples + OSCI_SAMPLES;
    for (uint16_t i = 0; i < OSCI_SAMPLES; ++i) {
        uart_put(*p);
        if (++p == end)
            p = samples;
    }
    for (uint8_t i = 0; i < FRAME_TAIL_LEN; ++i)
        uart_put(tail[i]);
    uart_put('\r');                                             /* 818..819 */
    uart_put('\n');
}

/* A blank and n in decimal. */
static void put_decimal(uint32_t n)
{
    char digits[11];
    ultoa(n, digits, 10);
    uart_put(' ');
    for (const char *p = digits; *p; ++p)
        uart_put((uint8_t)*p);
}

/* Whether the receive ring already holds what ends a stream: a line feed,
 * or at a faster rate a byte no command has or a loss. The flags that the
 * stream watches were cleared before the look, so what comes after it is
 * seen there. */
static uint8_t stream_end_waits(uint8_t fast)
{
    for (uint8_t i = 0;; ++i) {
        const int16_t c = uart_peek(i);
        if (c == UART_NONE)
            return 0;
        if ((uint8_t)c == OSCI_LINE_FEED || (fast && ((c & UART_GAP) || !line_byte((uint8_t)c))))
            return 1;
    }
}

/* "STREAM=": the answer, then the blocks up to the end and its notice;
 * the line that ended it waits in the receive ring for the main loop. */
static void stream(void)
{
    static const char kOn[] PROGMEM = OSCI_STREAM_ON;
    static const char kRefused[] PROGMEM = OSCI_STREAM_REFUSED;
    static const char kEnd[] PROGMEM = OSCI_STREAM_END_NOTICE;
    _Static_assert(sizeof kEnd - 1 == OSCI_STREAM_END_NOTICE_LEN, "the notice's length");
    const uint8_t divisor = capture_divisor();
    const uint32_t rate = capture_rate();
    const uint32_t baud = uart_baud();
    if (!OSCI_STREAM_CARRIES(divisor, rate, baud)) {
        uart_put_P(kRefused, sizeof kRefused - 2);  /* without its blank */
        put_decimal(divisor);
        put_decimal(baud);
        uart_put('\r');
        uart_put('\n');
        return;
    }
    uart_put_P(kOn, sizeof kOn - 2);
    put_decimal(divisor);
    put_decimal(rate);
    put_decimal(capture_channels());
    uart_put('\r');
    uart_put('\n');
    const uint8_t fast = baud != UART_BASE_BAUD;
    cli();
    uart_event = 0;
    uart_line_feed = 0;
    sei();
    capture_stream(samples, fast, stream_end_waits(fast));
    uart_put_P(kEnd, OSCI_STREAM_END_NOTICE_LEN);
}

/* Carries out a line of this kind. A command counts as the host's word
 * that a new rate works, before its reply is sent. */
static void command(const char *line, uint8_t len, enum which which, uint32_t n)
{
    /* Before the reply: a frame takes long enough for the window to run
     * out meanwhile. */
    uart_confirm();
    switch (which) {
    case NONE: break;
    case IDENT: reply_ident(); break;
    case REFERENCE: reply_reference(); break;
    case VOLTMETER: reply_voltmeter(); break;
    case UP: reply_frame(1); break;
    case DOWN: reply_frame(0); break;
    case TIMEBASE: timebase(line + sizeof kTimebase - 1, n); break;
    case RATE: line_rate(line, len, n); break;
    case CHAN: channel_count((uint8_t)n); break;
    case LIVE: live_mode((uint8_t)n); break;
    case STREAM: stream(); break;
    case TRIG: {
        uint32_t v[TRIG_FIELDS];
        uint8_t canonical;
        trig_fields(line, len, kTrig, v, &canonical);
        trigger(v, canonical);
        trig_heard = 1;
        break;
    }
    }
}

/* The line goes back to 115200. What is in the receive ring came at the
 * rate that failed and is dropped; bytes of the host's that were on their
 * way at 115200 are read as they come, and a line that lost its start to
 * the wrong rate is no command. */
static void back_to_base(void)
{
    uart_set_baud(UART_BASE_BAUD);
    uart_discard();
}

int main(void)
{
    static struct reader r;

    uart_init();
    capture_init();
    sei();
    for (;;) {
        if (uart_unconfirmed()) {
            /* No command came at the new rate: back to the one every
             * host starts at. */
            back_to_base();
            r.len = 0;
            r.broken = 0;
        }
        int16_t c = uart_read();
        if (c == UART_NONE) {
            uart_wait();
            continue;
        }
        const uint8_t fast = uart_baud() != UART_BASE_BAUD;
        const uint8_t got = read_entry(&r, c, fast);
        if (got == READ_MORE)
            continue;
        uint8_t fall = got == READ_FALL;
        if (got == READ_LINE) {
            uint32_t n = 0;
            const enum which w = line_kind(&r, fast, &n, &fall);
            if (w != NONE)
                command(r.line, r.len, w, n);
        }
        /* A line the host did not mean, or a byte no line has, at a new
         * rate, is that rate failing: back to 115200, and a fresh line. */
        if (fall)
            back_to_base();
        r.len = 0;
        r.broken = 0;
    }
}
