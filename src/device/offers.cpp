// SPDX-License-Identifier: GPL-3.0-or-later
// offers.cpp - the identification line's words after "OK".
#include "offers.h"

#include <cstdlib>
#include <sstream>

#include "device.h"
#include "protocol.h"

namespace {

// Stands in for the stored offer in basic mode, so DeviceOffered() can return a reference either
// way.
const DeviceOffers g_none;

OffersState &S() { return TheDevice().offers; }

// "250000,500000" into numbers; a piece that is not a whole number above 0
// (empty, signed, with other characters, absurdly long) is left out.
std::vector<long> Rates(const std::string &list)
{
    std::vector<long> out;
    std::stringstream s(list);
    std::string piece;
    while (std::getline(s, piece, ',')) {
        if (piece.empty() || piece.size() > 9 ||
            piece.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // At most nine digits get here, so the largest value, 999999999, fits even a 32-bit long.
        long v = std::strtol(piece.c_str(), nullptr, 10);
        if (v > 0)
            out.push_back(v);
    }
    return out;
}

} // namespace

DeviceOffers ParseOffers(const std::string &line)
{
    DeviceOffers o;
    if (line.compare(0, proto::kIdentOkLen, proto::kIdentOk) != 0)
        return o;
    // The words stand apart from "OK": "OKosci/2" offers nothing.
    if (line.size() > static_cast<size_t>(proto::kIdentOkLen) && line[proto::kIdentOkLen] != ' ')
        return o;
    // A bare "OK" leaves an empty string here, and the loop below finds no words.
    std::stringstream words(line.substr(proto::kIdentOkLen));
    std::string w;
    // Words are gathered apart from the empty `o` because the version word may come after the
    // others; only the end of the line settles whether they count.
    DeviceOffers seen;
    // Matched as a prefix: the rest of the word is the list for Rates(), and a later list replaces
    // an earlier one.
    const std::string baud = OSCI_IDENT_BAUD;
    while (words >> w) {
        if (w == OSCI_IDENT_V2)
            seen.v2 = true;
        else if (w == OSCI_IDENT_TRIG)
            seen.trig = true;
        else if (w == OSCI_IDENT_CRC)
            seen.crc = true;
        else if (w == OSCI_IDENT_CHANNELS)
            seen.channels = true;
        else if (w == OSCI_IDENT_LIVE)
            seen.live = true;
        else if (w == OSCI_IDENT_STREAM)
            seen.stream = true;
        else if (w == OSCI_IDENT_REF10)
            seen.ref10 = true;
        else if (w.compare(0, baud.size(), baud) == 0)
            seen.rates = Rates(w.substr(baud.size()));
    }
    return seen.v2 ? seen : o;
}

void SetDeviceOffers(const DeviceOffers &offers)
{
    S().offers = offers;
}

const DeviceOffers &DeviceOffered()
{
    // Basic mode hides the stored offer without erasing it, so switching the mode off brings it
    // back.
    return S().basic ? g_none : S().offers;
}

bool AnswersApart()
{
    // Asking through DeviceOffered() makes this false in basic mode, which sends SendRequest()
    // back to counting owed bytes.
    return DeviceOffered().v2 && DeviceOffered().crc;
}

void SetBasicConversation(bool basic)
{
    S().basic = basic;
}

bool BasicConversation()
{
    return S().basic;
}
