/*
 * Tries a rover's channels in ascending order and collects those whose receive frequency prints
 * the same as the base's transmit frequency.
 */
#include "pacific/rover.h"

#include <cstdio>
#include <cstring>

#include "pacific/frequencies.h"

namespace {

// As the screens print it.
void shown(double mhz, char (&text)[32]) { std::snprintf(text, sizeof text, "%s", mhzText(mhz).c_str()); }

}  // namespace

PacificRoverChoice pacificRoverChoice(const PacificRadio& rover, double baseTransmitMhz,
                                      long long baseLinkBaud) {
  PacificRoverChoice choice;
  choice.linkSpeed = pacificLinkCodeForBaud(baseLinkBaud);
  char sent[32];
  shown(baseTransmitMhz, sent);
  for (int16_t n = 0; n < PACIFIC_CHANNELS; ++n) {
    double transmit = 0.0;
    double receive = 0.0;
    if (channelFrequencies(rover, n, transmit, receive) != 0) continue;
    char heard[32];
    shown(receive, heard);
    // Comparing the printed text lets 451.50004 match 451.5, which comparing the doubles would
    // not.
    if (std::strcmp(heard, sent) != 0) continue;
    // The mask has 16 bits, so n must stay below 16.
    choice.receiving = static_cast<uint16_t>(choice.receiving | (1u << n));
    // Only the first match sets it: with matches 0, 9 and 14 it stays 0.
    if (choice.channel < 0) choice.channel = n;
  }
  return choice;
}
