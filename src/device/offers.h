// SPDX-License-Identifier: GPL-3.0-or-later
// offers.h - what the device said it offers beyond the basic conversation.
//
// Our firmware's identification line goes on after "OK" with words of its
// own, e.g. "OK osci/2 baud=250000,500000,1000000,2000000 trig crc ch=2 live
// stream ref10": the protocol version, the line rates it can switch to, a
// settable trigger, frames with a CRC, a second input (A2) sampled beside
// A0, frames sent while they are sampled, a gapless stream, ten-bit
// readings of its reference. A device that speaks only the basic
// conversation sends "OK" and perhaps other text; it must get that conversation and nothing more, so
// every extra is used only when the line carried "osci/2".
//
// ParseOffers() reads one identification line (the text after any stray
// bytes, without its line feed). The search stores what the found device
// offered with SetDeviceOffers(); the rest of the device code asks
// DeviceOffered(). SetBasicConversation(true) (the --basic option) makes
// every device a basic one, whatever it says.
#ifndef OSCI_OFFERS_H
#define OSCI_OFFERS_H

#include <string>
#include <vector>

#include "device_values.h"

// The words after "OK". A line without "osci/2" gives an empty offer (rates,
// trig, crc, ch=2, live and stream stay off even when such words appear);
// unknown words are ignored (a "ch=3" offers no second channel, a "lively"
// no streamed frames, a "streams" no stream); a "baud=" list keeps its
// numbers that are whole and above 0.
DeviceOffers ParseOffers(const std::string &line);

void SetDeviceOffers(const DeviceOffers &offers);
// What the device in use offered; empty when none, or in basic mode.
const DeviceOffers &DeviceOffered();

// Whether the device in use answers each request once, every answer told
// apart by its first bytes (osci/2 with crc: our firmware); see answers.h.
bool AnswersApart();

void SetBasicConversation(bool basic);
bool BasicConversation();

#endif
