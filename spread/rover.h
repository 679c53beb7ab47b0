// A rover of a base: the receiving places of the topology tree that hear a
// base in its place, by the role table: a broadcast transmitter is heard by
// receivers, a transmitter to repeaters by receivers from the transmitter or
// from a repeater of a group, a duplex master by its slaves.
#pragma once

#include <cstdint>

#include "spread/choices.h"
#include "spread/spread_radio.h"

// The places a rover of this base may take, the one taken when none is asked
// first; 0 when the base sends nothing (it is no base).
int spreadRoverPlaces(const SpreadPlace& base, const SpreadPlace* (&out)[SPREAD_PLACES]);

enum class SpreadRoverFit : uint8_t {
  Taken,
  NotABase,          // the base's place sends nothing
  NotHeard,          // the place asked does not hear this base
  NeedsTransmitter,  // the place transmits (a slave answers), and the rover is receive-only
};

// The place a rover takes for this base: the one asked (nullptr for the
// first of spreadRoverPlaces), if it hears the base and the rover can take it.
SpreadRoverFit spreadRoverPlace(const SpreadRadio& rover, const SpreadPlace& base, const SpreadPlace* asked,
                                const SpreadPlace*& place);
