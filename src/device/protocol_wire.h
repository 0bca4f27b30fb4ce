/* protocol_wire.h - the protocol's texts and byte positions as plain C
 * macros, the one place that both sides of the line read: the host through
 * protocol.h (which gives each its C++ name; host code includes that one)
 * and the device's firmware, which is C for avr-gcc and includes this file
 * directly. Commands are given without their line feed.
 *
 * Line: 115200 baud, 8N1. Positions count from the first byte of a reply. */
#ifndef OSCI_PROTOCOL_WIRE_H
#define OSCI_PROTOCOL_WIRE_H

/* ---- Commands, host to device: each text, then OSCI_LINE_END ---------- */
#define OSCI_CMD_IDENT        "OSCI="    /* identification; reply "OK..." line */
#define OSCI_CMD_REFERENCE    "TEST="    /* the 3.3 V readings */
#define OSCI_CMD_TRIGGER_UP   "GETUP="   /* one frame, trigger rising */
#define OSCI_CMD_TRIGGER_DOWN "GETDOWN=" /* one frame, trigger falling */
#define OSCI_CMD_VOLTMETER    "VOL="     /* one voltmeter reading */
#define OSCI_CMD_TIMEBASE     "DIV"      /* "DIV<divisor>"; no reply */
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

/* ---- Reference reply (at least 30 bytes) ------------------------------
 *  0..9   header, not interpreted
 * 10..13  four readings of the 3.3 V reference, unsigned 8-bit
 * 14..29  not interpreted */
#define OSCI_REF_REPLY_LEN    30
#define OSCI_REF_FIRST        10
#define OSCI_REF_COUNT        4

/* ---- Sample frame (exactly 820 bytes) ---------------------------------
 *   0..9    header, not interpreted
 *  10..809  800 samples, unsigned 8-bit, left to right
 * 810..812  end mark "FIN" (no terminator)
 * 813..819  not interpreted */
#define OSCI_FRAME_LEN        820
#define OSCI_SAMPLE_FIRST     10
#define OSCI_SAMPLES          800
#define OSCI_END_MARK_POS     810
#define OSCI_END_MARK         "FIN"
#define OSCI_END_MARK_LEN     3

/* ---- Voltmeter reply (at least 16 bytes) ------------------------------
 *  0..14  not interpreted
 *  15     the reading, unsigned 8-bit on the reference count's scale */
#define OSCI_VOLT_POS         15
#define OSCI_VOLT_REPLY_LEN   16

#endif
