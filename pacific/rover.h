// A rover of a base: which of the rover's channels hears the base, and the
// link speed the base's link runs at. A channel number means nothing from
// one radio to another, and a split channel is heard on its reverse pair.
#pragma once

#include <cstdint>

#include "pacific/pacific_radio.h"

struct PacificRoverChoice {
  // The lowest-numbered programmed channel whose receive frequency is the
  // base's transmit frequency as the menus show both (four decimals of a
  // MHz); -1 when none is.
  int16_t channel = -1;
  // Bit n set: channel n receives there too (channel's bit included).
  uint16_t receiving = 0;
  // The code written for the base's link speed; -1 when it is not offered.
  int16_t linkSpeed = -1;
};

PacificRoverChoice pacificRoverChoice(const PacificRadio& rover, double baseTransmitMhz,
                                      long long baseLinkBaud);
