/* capture.h - the ADC's readings: frames of samples taken at the rate of the
 * timebase, with their trigger, and single readings for the reference and
 * the voltmeter.
 *
 * Signal on ADC0 (A0), the board's 3.3 V on ADC1 (A1), AVCC (5 V) as the
 * reference, 8-bit readings (the top bits of the 10-bit result). Call
 * capture_init() once at start; the rest may be called in any order. All
 * calls block until their conversions are done; interrupts may stay on. */
#ifndef OSCI_FW_CAPTURE_H
#define OSCI_FW_CAPTURE_H

#include <stdint.h>

#include "protocol_wire.h"

#define CAPTURE_SIGNAL    0   /* ADC channel of the signal, A0 */
#define CAPTURE_REFERENCE 1   /* ADC channel of the 3.3 V pin, A1 */

/* Trigger level, mid-scale (2.5 V), and its hysteresis in counts: a rising
 * trigger arms below 128 - 4 and fires at the first sample >= 128; a
 * falling one arms above 128 + 4 and fires at the first sample <= 128. */
#define CAPTURE_LEVEL      128
#define CAPTURE_HYSTERESIS 4

/* How long a frame waits for its trigger before it is taken untriggered. */
#define CAPTURE_TIMEOUT_MS 250

void capture_init(void);

/* Sets the sampling rate of frames by the ADC clock divisor n (128, 64, 32,
 * 16, 8 or 4; power-on 16). Returns 0 and changes nothing for any other n. */
uint8_t capture_set_divisor(uint16_t n);
uint8_t capture_divisor(void);
/* The mean sampling rate of the current divisor, samples per second. */
uint32_t capture_rate(void);

/* Fills out[0..count-1] with samples of A0 at the current rate, starting at
 * a rising (rising != 0) or falling crossing of CAPTURE_LEVEL. Returns 1
 * when the frame starts at a crossing, 0 when none came within
 * CAPTURE_TIMEOUT_MS and the frame was taken from then on, untriggered.
 * *crc goes in as a CRC so far (OSCI_CRC_INIT to start one) and comes out
 * carried on over the samples, computed while they are taken. */
uint8_t capture_frame(uint8_t *out, uint16_t count, uint8_t rising, uint16_t *crc);

/* One reading of an ADC channel, at the slowest ADC clock (125 kHz), where
 * the converter is most accurate. */
uint8_t capture_read(uint8_t channel);

#endif
