// SPDX-License-Identifier: GPL-3.0-or-later
/* protocol_wire.h - the protocol's texts and byte positions as plain C
 * macros, the one place that both sides of the line read: the host through
 * protocol.h (which gives each its C++ name; host code includes that one)
 * and the device's firmware, which is C for avr-gcc and includes this file
 * directly. Commands are given without their line feed.
 *
 * Line: 115200 baud, 8N1, until host and device agree on a faster rate
 * (BAUD=, below). Positions count from the first byte of a reply.
 *
 * osci_crc16() is the frames' check, a static inline function that both
 * sides compile (C and C++). */
#ifndef OSCI_PROTOCOL_WIRE_H
#define OSCI_PROTOCOL_WIRE_H

#include <stddef.h>
#include <stdint.h>

/* ---- Commands, host to device: each text, then OSCI_LINE_END ---------- */
#define OSCI_CMD_IDENT        "OSCI="    /* identification; reply "OK..." line */
#define OSCI_CMD_REFERENCE    "TEST="    /* the 3.3 V readings */
#define OSCI_CMD_TRIGGER_UP   "GETUP="   /* one frame, trigger rising */
#define OSCI_CMD_TRIGGER_DOWN "GETDOWN=" /* one frame, trigger falling */
#define OSCI_CMD_VOLTMETER    "VOL="     /* one voltmeter reading */
#define OSCI_CMD_TIMEBASE     "DIV"      /* "DIV<divisor>"; no reply */
#define OSCI_CMD_BAUD         "BAUD="    /* "BAUD=<rate>"; see the line rates */
#define OSCI_CMD_TRIG         "TRIG="    /* "TRIG=L,P,W[,S]" (osci/2); no reply */
#define OSCI_CMD_CHAN         "CHAN="    /* "CHAN=N" (osci/2, ch=2); no reply */
#define OSCI_CMD_LIVE         "LIVE="    /* "LIVE=N" (osci/2, live); no reply */
#define OSCI_CMD_STREAM       "STREAM="  /* a gapless stream (osci/2, stream) */
#define OSCI_LINE_END         "\n"
#define OSCI_LINE_FEED        '\n'

/* Timebase divisors, panel index 0..5, and the one in force at power-on. */
#define OSCI_DIVISORS         128, 64, 32, 16, 8, 4
#define OSCI_START_DIVISOR    16
/* Samples per second at each divisor, same order: the rates that the
 * panel's timebase labels name ("8.880 m/s" is 8880 samples/s). */
#define OSCI_SAMPLE_RATES     8880, 17900, 35500, 66000, 124000, 212000

/* ---- Identification reply: a line whose first two bytes are "OK" ------ */
#define OSCI_IDENT_OK         "OK"
#define OSCI_IDENT_OK_LEN     2
/* Our firmware's line goes on, after a blank, with words separated by
 * blanks, and ends "\r\n":
 *   "OK osci/2 baud=250000,500000,1000000,2000000 trig crc ch=2 live stream
 *    ref10" (one line)
 * "osci/2": it speaks what this header describes beyond the basic
 * conversation; "baud=": the rates that BAUD= takes, comma-separated;
 * "trig": the frame's trigger index (positions 5..6); "crc": each frame
 * carries its CRC (positions 7..8); "ch=2": it can sample A2 beside A0
 * (CHAN=, below); "live": it can send each frame while it samples it, its
 * CRC in the tail (LIVE=, below); "stream": it can sample without end and
 * send the samples in checked blocks (STREAM=, below), at the timebases
 * the line's rate carries; "ref10": its reference reply carries ten-bit
 * readings of the 3.3 V pin beside the four 8-bit ones (positions 14..17,
 * below), and its samples are the top eight bits of ten-bit readings, each
 * the floor of the input in counts. A host sends nothing beyond the basic
 * conversation to a device whose line lacks "osci/2", no LIVE= to one
 * whose line lacks "live" and no STREAM= to one whose line lacks "stream". */
#define OSCI_IDENT_V2         "osci/2"
#define OSCI_IDENT_BAUD       "baud="
#define OSCI_IDENT_TRIG       "trig"
#define OSCI_IDENT_CRC        "crc"
#define OSCI_IDENT_CHANNELS   "ch=2"
#define OSCI_IDENT_LIVE       "live"
#define OSCI_IDENT_STREAM     "stream"
#define OSCI_IDENT_REF10      "ref10"
#define OSCI_IDENT_LINE       OSCI_IDENT_OK " " OSCI_IDENT_V2 " " OSCI_IDENT_BAUD \
                              "250000,500000,1000000,2000000 " OSCI_IDENT_TRIG " " OSCI_IDENT_CRC \
                              " " OSCI_IDENT_CHANNELS " " OSCI_IDENT_LIVE " " OSCI_IDENT_STREAM \
                              " " OSCI_IDENT_REF10

/* ---- Line rates (osci/2) ----------------------------------------------
 * "BAUD=R" with R one of OSCI_BAUD_RATES: the device answers "BAUD=R\r\n"
 * at the rate in use, and switches to R once that line's last bit has
 * left it; the host switches on reading the line and sends OSCI=, whose
 * "OK" line comes at R. "BAUD=115200" is answered the same way and goes
 * back to the basic rate. Any other R gets no reply and changes nothing.
 * 2000000 is UBRR0 0 with U2X0 on a 16 MHz chip, exact; a USB adapter
 * that cannot carry it fails the OSCI= at R, and the host's fallback
 * (back to 115200, then the next rate down) finds a rate that works.
 * The device goes back to 115200 by itself, without a word:
 *  - when no command arrives within OSCI_BAUD_CONFIRM_MS of a switch to a
 *    faster rate;
 *  - at a faster rate, on any byte that is neither printable ASCII
 *    (0x20..0x7E) nor a line feed or carriage return, on a byte lost or
 *    received with a framing error, and on any line that is not a command
 *    (an empty line is no line);
 *  - what it had received and not yet read is then dropped, so that an
 *    "OSCI=\n" the host sends at 115200 next is answered there.
 * At 115200, what a host at a faster rate sends arrives as a few bytes of
 * garbage that begin a line: a host that comes back to 115200 after that
 * sends a line feed ahead of its OSCI= (as the identification's preamble
 * does), which ends that line. */
#define OSCI_BAUD_BASE        115200
#define OSCI_BAUD_RATES       250000, 500000, 1000000, 2000000
#define OSCI_BAUD_FASTEST     2000000
#define OSCI_BAUD_CONFIRM_MS  1000

/* ---- The trigger (osci/2, "trig") -------------------------------------
 * "TRIG=L,P,W": L the level as a count, 0..255; P the trigger index, the
 * number of samples a frame keeps before its crossing, 0..799; W how long
 * a frame request waits for a crossing, in ms, before an untriggered frame
 * is taken, 0..60000, 0 waiting for ever. Each field is plain decimal, 1 to
 * 5 digits; no reply. A device that offers "ch=2" takes a fourth field,
 * "TRIG=L,P,W,S": S the input the trigger watches, 0 (A0) or 2 (A2); a
 * TRIG= of three fields sets S to 0, so it means what it always meant. In
 * a frame of A0 alone the trigger watches A0 whatever S is; in a frame of
 * two channels it watches input S, and P counts that channel's samples
 * (a P above 399 keeps 399). GETUP= then gives a frame with s[P-1] < L <= s[P]
 * (armed once a sample is below L - 4), GETDOWN= one with s[P-1] > L >=
 * s[P] (armed above L + 4), s[i] being sample i (position 10 + i); a level
 * without room for the arming (rising below 4, falling above 251) never
 * fires. The samples before P are taken at the frame's rate, as the rest.
 * Power-on: 128,0,250, where the frame starts at the crossing.
 * Three fields of digits make a command, and so do four to a device that
 * offers "ch=2": a value out of range (an S other than 0 and 2 too) or with
 * a leading zero changes nothing, like "DIV5". Anything else after "TRIG="
 * (a missing or empty field, a sign, a letter, a sixth digit, a fifth
 * field) is no command: dropped, and at a faster line rate a fallback to
 * 115200, like "DIVx".
 * While a frame request waits for its crossing, a TRIG= that arrives
 * cancels it at once, and so, once the device has had a TRIG= since reset,
 * does any command other than GETUP= and GETDOWN= (and, at a faster line
 * rate, anything that takes the line back to 115200): no byte of that
 * frame is sent, and the command is then carried out. A host that never
 * sends TRIG= gets a frame for every request, as from the basic device. Frame requests that
 * came before the command and had not begun their reply are dropped alike
 * (they would wait in turn); a frame whose crossing has come, or whose
 * wait ran out, is sent whole. A line too long for any command is dropped
 * whole however long it is, while a frame waits too, and the command after
 * it is heard.
 * Every frame request that is dropped so is answered, in its frame's place,
 * by the notice OSCI_CANCEL_NOTICE: so with osci/2 each GETUP= and GETDOWN=
 * gets exactly one answer, a frame (beginning OSCI_HDR_MAGIC) or the
 * notice, in the order of the requests, and the host never has to guess
 * which of its requests a byte belongs to. The answers of OSCI=, TEST=,
 * VOL= and BAUD= begin with texts of their own ("OK", "REFERENCE ",
 * "VOLTMETER", "BAUD="), so a host can tell every answer by its first
 * bytes. A fallback of the line to 115200 drops what waited without a
 * word (the host is at another rate then): a host whose fast line falls
 * silent forgets every answer it was owed. */
#define OSCI_CANCEL_NOTICE      "CANCEL\r\n"
#define OSCI_CANCEL_NOTICE_LEN  8
#define OSCI_TRIG_LEVEL_MAX     255
#define OSCI_TRIG_INDEX_MAX     799
#define OSCI_TRIG_WAIT_MAX_MS   60000
#define OSCI_TRIG_START_LEVEL   128
#define OSCI_TRIG_START_INDEX   0
#define OSCI_TRIG_START_WAIT_MS 250
#define OSCI_TRIG_WAIT_FOREVER  0
#define OSCI_TRIG_HYSTERESIS    4
#define OSCI_TRIG_FIELD_DIGITS  5
#define OSCI_TRIG_SOURCE_A0     0
#define OSCI_TRIG_SOURCE_A2     2
#define OSCI_TRIG_START_SOURCE  OSCI_TRIG_SOURCE_A0

/* ---- Two channels (osci/2, "ch=2") ------------------------------------
 * "CHAN=N": N = 1, frames of A0 alone (power-on and every reset); N = 2,
 * frames of A0 and A2 sampled alternately, the ADC switching its input
 * between conversions. No reply; it holds from the next frame request on.
 * N is one digit: another digit (0, 3..9) changes nothing, like "DIV5";
 * anything else after "CHAN=" (empty, two digits, a sign, a letter) is no
 * command: dropped, and at a faster line rate a fallback to 115200. Like
 * every command but GETUP= and GETDOWN=, it cancels a frame that waits for
 * its crossing once the device has had a TRIG=.
 * A frame of two channels keeps its 820 bytes and its layout; positions
 * 10 + 2k hold A0's sample k and 11 + 2k A2's sample k, taken one
 * conversion later (k = 0..399), so each channel is sampled at half the
 * rate at 815..817, which stays the conversions' rate. Its tail's byte 813
 * says so in small letters, 't' or 'n' (see the frame, below), inside the
 * CRC, so that a frame is never read with the wrong layout. Its trigger
 * index (5..6) counts the source channel's samples, 0..399. */
#define OSCI_CHANNELS_ONE       1
#define OSCI_CHANNELS_TWO       2
#define OSCI_CHANNEL_SAMPLES_TWO (OSCI_SAMPLES / 2)

/* ---- Frames sent while they are sampled (osci/2, "live") --------------
 * "LIVE=N": N = 0, each frame captured whole and then sent in the layout
 * below that begins "FR" (power-on and every reset: a host that never
 * sends LIVE= gets those frames byte for byte); N = 1, each frame sent
 * while it is sampled, in the streamed layout that begins "FL" (below).
 * No reply; it holds from the next frame request on, in frames of one and
 * of two channels alike. N is one digit: another digit (2..9) changes
 * nothing, like "DIV5"; anything else after "LIVE=" (empty, two digits, a
 * sign, a letter, a blank) is no command: dropped, and at a faster line
 * rate a fallback to 115200. Like every command but GETUP= and GETDOWN=,
 * it cancels a frame that waits for its crossing once the device has had
 * a TRIG=.
 * A streamed frame's header leaves the device as soon as the crossing has
 * come (or the wait ran out), then the samples from the frame's first (the
 * P taken before the crossing, from the wait's ring) as fast as the line
 * takes them while the rest are taken, then the tail: where the line is
 * faster than the sampling, its last byte leaves some 11 byte times after
 * the last sample is taken; where it is slower, what it has not taken by
 * then follows at once. At DIV8 and DIV4, whose samples leave the device no
 * time for the line in between, the frame is taken whole and then sent at
 * once, in this layout too. The CRC, whole only after the last sample, is
 * in the tail. */
#define OSCI_LIVE_OFF           0
#define OSCI_LIVE_ON            1

/* ---- A gapless stream (osci/2, "stream") ------------------------------
 * "STREAM=" (nothing after the "="; anything after it is no command, with
 * a fallback to 115200 at a faster rate, like "DIVx") starts sampling
 * without end at the timebase (DIVn) and in the channel mode (CHAN=) in
 * force, the conversions paced as a frame's, and sends the samples in
 * blocks. The device never stops sampling to send: block k + 1's first
 * sample is taken one sample interval after block k's last.
 * The line must carry it: a block of OSCI_STREAM_BLOCK_LEN bytes carries
 * OSCI_STREAM_SAMPLES samples, and a timebase streams when its samples'
 * bytes, with the blocks' overhead, take at most OSCI_STREAM_LOAD_PERCENT
 * of the line's bytes a second (10 bits a byte, 8N1), and when its divisor
 * is at least OSCI_STREAM_MIN_DIVISOR, below which the device has no
 * cycles between conversions for the line. OSCI_STREAM_CARRIES() is that
 * rule, which the device applies and a host may apply before it asks: at
 * 115200 baud DIV128 streams, at 250000 DIV64 and slower, at 500000
 * DIV32, at 1000000 DIV16, at 2000000 DIV8; DIV4 never.
 * Answers, each a line ending "\r\n", told apart by their first bytes:
 *   "STREAM ON D R C"     accepted: D the divisor, R the samples a second
 *                         (the mean rate of a frame's tail, 815..817, in
 *                         decimal), C the channels, 1 or 2; the first
 *                         block follows at once
 *   "STREAM REFUSED D B"  the line at B baud (decimal) cannot carry the
 *                         timebase of divisor D: nothing is sampled or
 *                         sent, and the device stays as it was
 * A block, OSCI_STREAM_BLOCK_LEN bytes:
 *   0..1      "SB"
 *   2..3      its sequence number, LSB first: 0 for the stream's first
 *             block, +1 a block, wrapping at 65536
 *   4..131    OSCI_STREAM_SAMPLES samples, unsigned 8-bit, in the order
 *             taken; in the mode of two channels A0 and A2 in turn, A0's
 *             first (at even positions 4 + 2k), one conversion apart, so
 *             each channel has 64 a block at half the rate R
 *   132..133  CRC-16 (osci_crc16) of positions 2..131, LSB first
 * Blocks follow each other with nothing between them: block k begins
 * k * OSCI_STREAM_BLOCK_LEN bytes after the "STREAM ON" line, and its first
 * sample is sample number k * OSCI_STREAM_SAMPLES of the stream, taken
 * k * OSCI_STREAM_SAMPLES / R seconds after the stream's first. A host
 * that loses its place finds the next block by its "SB" and its CRC, and
 * the samples it missed by the sequence numbers.
 * The stream ends at the first line feed the device receives (an empty
 * line's too), and at a faster rate at anything that takes the line back
 * to 115200: sampling goes on until the block in hand is whole, that block
 * is sent, then the notice OSCI_STREAM_END_NOTICE, and then the line is
 * carried out as any other (a command's reply follows the notice) or the
 * line falls back. So a host that wants the stream to end sends
 * OSCI_LINE_END alone, or its next command, and reads blocks up to the
 * notice. */
#define OSCI_STREAM_ON          "STREAM ON "
#define OSCI_STREAM_REFUSED     "STREAM REFUSED "
#define OSCI_STREAM_END_NOTICE  "STREAM END\r\n"
#define OSCI_STREAM_END_NOTICE_LEN 12
#define OSCI_STREAM_REPLY_PREFIX "STREAM "
#define OSCI_STREAM_MAGIC       "SB"
#define OSCI_STREAM_MAGIC_LEN   2
#define OSCI_STREAM_SEQ_POS     2
#define OSCI_STREAM_SAMPLE_FIRST 4
#define OSCI_STREAM_SAMPLES     128
#define OSCI_STREAM_CRC_POS     (OSCI_STREAM_SAMPLE_FIRST + OSCI_STREAM_SAMPLES)
#define OSCI_STREAM_BLOCK_LEN   (OSCI_STREAM_CRC_POS + 2)
/* The CRC covers the sequence number and the samples. */
#define OSCI_STREAM_CRC_FIRST   OSCI_STREAM_SEQ_POS
#define OSCI_STREAM_CRC_LEN     (OSCI_STREAM_CRC_POS - OSCI_STREAM_CRC_FIRST)
#define OSCI_STREAM_LOAD_PERCENT 95
#define OSCI_STREAM_MIN_DIVISOR 8
/* Whether a line at `baud` carries a stream of `rate` samples a second at
 * ADC clock divisor `divisor`: rate * 134 / 128 bytes a second against 95 %
 * of baud / 10, both sides multiplied by 1000 / 8 so that they stay in 32
 * bits (212000 * 134 * 125 and 2000000 * 95 * 16 are below 2^32). */
#define OSCI_STREAM_CARRIES(divisor, rate, baud)                              \
    ((divisor) >= OSCI_STREAM_MIN_DIVISOR &&                                 \
     (uint32_t)(rate) * (uint32_t)OSCI_STREAM_BLOCK_LEN * 125u <=             \
         (uint32_t)(baud) * (uint32_t)OSCI_STREAM_LOAD_PERCENT * (OSCI_STREAM_SAMPLES / 8u))

/* ---- Reference reply (at least 30 bytes) ------------------------------
 *  0..9   header, not interpreted
 * 10..13  four readings of the 3.3 V reference, unsigned 8-bit
 * 14..29  not interpreted
 * Our firmware ("ref10") fills 14..17, which a basic host does not read:
 * 14..15  the sum of OSCI_REF_FINE_READINGS ten-bit readings (0..1023) of
 *         the 3.3 V pin, LSB first: 0..65472
 * 16..17  CRC-16 (osci_crc16) of positions 10..15, LSB first, so that a
 *         bit lost on the line costs the finer scale, not every volt
 * 18..27  blanks, 28..29 "\r\n"
 * The four 8-bit readings at 10..13 stay what they always were, the top
 * eight bits of four such readings. The ten-bit mean m says the pin is
 * (m + 0.5) / 4 counts of a sample: each reading is a floor, as each
 * sample is, whose input lies half a count above it on the mean. */
#define OSCI_REF_REPLY_LEN    30
/* Our firmware's reference reply begins so (positions 0..9), and its
 * voltmeter reply (positions 0..8, blanks up to 14). */
#define OSCI_REF_HEADER       "REFERENCE "
#define OSCI_VOLT_HEADER      "VOLTMETER"
#define OSCI_REF_FIRST        10
#define OSCI_REF_COUNT        4
#define OSCI_REF_FINE_POS     14
#define OSCI_REF_FINE_READINGS 64
#define OSCI_REF_FINE_CRC_POS 16
#define OSCI_REF_FINE_END     18       /* one past the CRC */

/* ---- Sample frame (exactly 820 bytes) ---------------------------------
 *   0..9    header, not interpreted (but see our firmware's, below)
 *  10..809  800 samples, unsigned 8-bit, left to right
 * 810..812  end mark "FIN" (no terminator)
 * 813..819  not interpreted */
#define OSCI_FRAME_LEN        820
#define OSCI_SAMPLE_FIRST     10
#define OSCI_SAMPLES          800
#define OSCI_END_MARK_POS     810
#define OSCI_END_MARK         "FIN"
#define OSCI_END_MARK_LEN     3

/* Our firmware's frame (osci/2) fills the header and the tail:
 *   0..1    "FR"
 *   2       'U' for GETUP=, 'D' for GETDOWN=
 *   3..4    sequence number, LSB first: 0 for the first frame after power-on
 *           or reset, +1 for each frame sent, wrapping at 65536
 *   5..6    trigger index, LSB first: the sample at the trigger's crossing,
 *           the P of TRIG= (0 from power-on: the frame starts at its
 *           crossing); in an untriggered frame, the sample at which the
 *           wait ran out, the same P
 *   7..8    CRC-16 of positions 10..817 (osci_crc16), LSB first
 *   9       ' '
 * 813       'T' when the sample at the trigger index is the crossing, 'N'
 *           when the frame was taken untriggered after the trigger's wait;
 *           't' and 'n' alike for a frame of two channels (CHAN=2)
 * 814       the ADC clock divisor of the frame
 * 815..817  its mean sampling rate, samples per second, LSB first
 * 818..819  "\r\n"
 * The streamed frame (LIVE=1) has the same length and positions but for
 * the CRC's:
 *   0..1    "FL"
 *   2..6    as above
 *   7..9    "   "
 *  10..817  as above
 * 818..819  CRC-16 of positions 10..817, LSB first
 * A host tells the two layouts by bytes 0..1 alone. */
#define OSCI_HDR_MAGIC        "FR"
#define OSCI_HDR_MAGIC_LIVE   "FL"
#define OSCI_TAIL_CRC_POS     818
#define OSCI_HDR_MAGIC_LEN    2
#define OSCI_HDR_EDGE_POS     2
#define OSCI_HDR_EDGE_UP      'U'
#define OSCI_HDR_EDGE_DOWN    'D'
#define OSCI_HDR_SEQ_POS      3
#define OSCI_HDR_TRIG_POS     5
#define OSCI_HDR_CRC_POS      7
#define OSCI_HDR_BLANK_POS    9
#define OSCI_TAIL_TRIGGERED_POS 813
#define OSCI_TAIL_TRIGGERED     'T'
#define OSCI_TAIL_UNTRIGGERED   'N'
#define OSCI_TAIL_TRIGGERED_TWO 't'
#define OSCI_TAIL_UNTRIGGERED_TWO 'n'
#define OSCI_TAIL_DIVISOR_POS 814
#define OSCI_TAIL_RATE_POS    815
/* The bytes the CRC covers: the samples, the end mark and the tail up to
 * the rate, so that a frame whose tail is cut or shifted fails too. */
#define OSCI_CRC_FIRST        10
#define OSCI_CRC_END          818      /* one past the last byte covered */
#define OSCI_CRC_LEN          (OSCI_CRC_END - OSCI_CRC_FIRST)

/* CRC-16 with polynomial 0x1021, initial value 0xFFFF, no reflection and no
 * final xor ("123456789" gives 0x29B1). One byte at a time without a table:
 * the register's top byte and the data byte give x, whose feedback through
 * 0x1021, once x has its own top nibble folded in, is x << 12 ^ x << 5 ^ x.
 * Written byte by byte so that the AVR gets shifts of one register, not of
 * a pair in a loop: 22 cycles a byte there, and no flash for a table. */
#define OSCI_CRC_INIT         0xFFFFu
/* Inlined even where the compiler optimises for size: the firmware calls it
 * in the capture loop, between two samples. */
#if defined(__GNUC__)
#define OSCI_CRC_INLINE static inline __attribute__((always_inline))
#else
#define OSCI_CRC_INLINE static inline
#endif

OSCI_CRC_INLINE uint16_t osci_crc16_update(uint16_t crc, uint8_t byte)
{
    uint8_t x = (uint8_t)((crc >> 8) ^ byte);
    x ^= (uint8_t)(x >> 4);
    const uint8_t hi = (uint8_t)((uint8_t)crc ^ (uint8_t)(x << 4) ^ (uint8_t)(x >> 3));
    const uint8_t lo = (uint8_t)((uint8_t)(x << 5) ^ x);
    return (uint16_t)((uint16_t)hi << 8 | lo);
}

static inline uint16_t osci_crc16(const uint8_t *p, size_t n)
{
    uint16_t crc = OSCI_CRC_INIT;
    while (n--)
        crc = osci_crc16_update(crc, *p++);
    return crc;
}

/* ---- Voltmeter reply (at least 16 bytes) ------------------------------
 *  0..14  not interpreted
 *  15     the reading, unsigned 8-bit on the reference count's scale */
#define OSCI_VOLT_POS         15
#define OSCI_VOLT_REPLY_LEN   16

#endif
