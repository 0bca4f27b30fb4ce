// SPDX-License-Identifier: GPL-3.0-or-later
/* capture.h - the ADC's readings: frames of samples taken at the rate of the
 * timebase, of A0 alone or of A0 and A2 in turn, with their trigger; a
 * stream of them without end, sent in checked blocks; and single readings
 * for the reference and the voltmeter.
 *
 * Signal on ADC0 (A0), a second signal on ADC2 (A2), the board's 3.3 V on
 * ADC1 (A1), AVCC (5 V) as the reference, 8-bit readings (the top bits of
 * the 10-bit result). Call capture_init() once at start; the rest may be
 * called in any order. All calls block until their conversions are done;
 * interrupts may stay on. */
#ifndef OSCI_FW_CAPTURE_H
#define OSCI_FW_CAPTURE_H

#include <stdint.h>

#include "protocol_wire.h"

#define CAPTURE_SIGNAL    0   /* ADC channel of the signal, A0 */
#define CAPTURE_REFERENCE 1   /* ADC channel of the 3.3 V pin, A1 */
#define CAPTURE_SECOND    2   /* ADC channel of the second signal, A2 */

/* The trigger's hysteresis in counts: a rising trigger arms below the
 * level less 4 and fires at the first sample at or above the level; a
 * falling one arms above the level plus 4 and fires at the first sample at
 * or below it. A level below 4 (rising) or above 251 (falling) leaves no
 * room to arm in: such a trigger never fires. */
#define CAPTURE_HYSTERESIS OSCI_TRIG_HYSTERESIS

/* capture_frame() results. */
#define CAPTURE_UNTRIGGERED 0   /* the wait ran out without a crossing */
#define CAPTURE_TRIGGERED   1
#define CAPTURE_CANCELLED   2   /* the host asked for something else */

void capture_init(void);

/* Sets the sampling rate of frames by the ADC clock divisor n (128, 64, 32,
 * 16, 8 or 4; power-on 16). Returns 0 and changes nothing for any other n. */
uint8_t capture_set_divisor(uint16_t n);
uint8_t capture_divisor(void);
/* The mean sampling rate of the current divisor, samples per second. */
uint32_t capture_rate(void);

/* Frames of A0 alone (OSCI_CHANNELS_ONE, power-on) or of A0 and A2 in turn
 * (OSCI_CHANNELS_TWO). The caller checks the value. */
void capture_set_channels(uint8_t n);
uint8_t capture_channels(void);

/* The trigger: level 0..255, index 0..799 (the samples kept before the
 * crossing), wait in ms (0 waits for ever), source OSCI_TRIG_SOURCE_A0 or
 * OSCI_TRIG_SOURCE_A2 (watched in frames of two channels only). Power-on
 * 128, 0, 250, A0. The caller checks the ranges. */
void capture_set_trigger(uint8_t level, uint16_t index, uint16_t wait_ms, uint8_t source);
/* The trigger index of the next frame: the one set, or in frames of two
 * channels, where it counts the source's samples, at most 399. */
uint16_t capture_index(void);

/* Fills the ring ring[0..OSCI_SAMPLES-1] with samples at the current rate
 * around a rising (rising != 0) or falling crossing of the level: the
 * frame is the OSCI_SAMPLES samples from ring[*first] on, wrapping. Of A0
 * alone, its sample at the trigger index is the crossing's; of two
 * channels, the samples are A0 and A2 in turn, A0's first (a pair is one
 * conversion apart), and the source's sample in pair number
 * capture_index() is the crossing's. Returns CAPTURE_TRIGGERED,
 * or CAPTURE_UNTRIGGERED when no crossing came within the wait (the frame
 * is laid out alike, the index at the moment the wait ran out), or
 * CAPTURE_CANCELLED as soon as cancel() is true while the capture waits:
 * cancel() is asked at the start and each time uart_event is set, and the
 * ring is then of no use. *crc goes in as a CRC so far (OSCI_CRC_INIT to
 * start one) and comes out carried on over the frame's samples in order,
 * most of it computed while they are taken.
 * With hdr not NULL the frame is streamed: once the crossing has come (or
 * the wait ran out), hdr's OSCI_SAMPLE_FIRST bytes go out on the line, and
 * then the frame's samples in order, each as soon as the line takes it
 * while the rest are taken; all of them have been put when it returns, and
 * the caller sends the tail. Nothing is sent for a cancelled frame. */
uint8_t capture_frame(uint8_t *ring, uint8_t rising, uint8_t (*cancel)(void),
                      uint16_t *first, uint16_t *crc, const uint8_t *hdr);

/* Samples without end at the current rate, in the channel mode in force,
 * sent in blocks of OSCI_STREAM_SAMPLES ("SB", the sequence number from 0,
 * the samples, the CRC of the number and the samples) with nothing between
 * them, through fifo, a buffer of 512 bytes of the caller's: the samples'
 * FIFO, and the bytes received meanwhile, which the loop takes itself with
 * the receive interrupt off. Once a line feed has come, or at a faster rate
 * (fast) anything that takes the line back to 115200 (what sets
 * uart_event), or from the start when stop is not 0, the block in hand is
 * finished and the call returns with every byte put and the bytes received
 * handed to the receive ring in order, the interrupt on again. The caller
 * clears uart_line_feed and uart_event before it looks for stop. The rate
 * must leave the line room for the blocks (the caller checks
 * OSCI_STREAM_CARRIES()). */
void capture_stream(uint8_t *fifo, uint8_t fast, uint8_t stop);

/* One reading of an ADC channel, at the slowest ADC clock (125 kHz), where
 * the converter is most accurate. */
uint8_t capture_read(uint8_t channel);

#endif
