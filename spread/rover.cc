/*
 * Finds which places can hear a sending base and picks one for a rover. The rule table gives the
 * listeners of each base, the default first. spreadRoverPlace gets its candidates from
 * spreadRoverPlaces, then tests the place asked, then the radio.
 */
#include "spread/rover.h"

namespace {

struct RoverRule {
  SpreadPlaceName base;
  SpreadPlaceName rovers[2];
  int count;
};

// The sending places and who hears each.
constexpr RoverRule RULES[] = {
    {TransmitterPlace, {ReceiverPlace, ReceiverPlace}, 1},
    {TransmitterToRepeaterPlace, {ReceiverFromTransmitterPlace, ReceiverFromRepeaterPlace}, 2},
    {MasterPlace, {SlavePlace, SlavePlace}, 1},
};

}  // namespace

int spreadRoverPlaces(const SpreadPlace& base, const SpreadPlace* (&out)[SPREAD_PLACES]) {
  for (const RoverRule& rule : RULES) {
    // Compared by address, so base must be an element of spreadPlaces itself; a copy matches no
    // rule.
    if (&spreadPlaces[rule.base] != &base) continue;
    for (int i = 0; i < rule.count; ++i) out[i] = &spreadPlaces[rule.rovers[i]];
    return rule.count;
  }
  return 0;
}

SpreadRoverFit spreadRoverPlace(const SpreadRadio& rover, const SpreadPlace& base, const SpreadPlace* asked,
                                const SpreadPlace*& place) {
  // Stays null on every result but Taken.
  place = nullptr;
  const SpreadPlace* hearing[SPREAD_PLACES] = {};
  const int count = spreadRoverPlaces(base, hearing);
  if (count == 0) return SpreadRoverFit::NotABase;
  const SpreadPlace* wanted = asked != nullptr ? asked : hearing[0];
  bool hears = false;
  for (int i = 0; i < count; ++i) hears = hears || hearing[i] == wanted;
  if (!hears) return SpreadRoverFit::NotHeard;
  if (!placeOpen(rover, *wanted)) return SpreadRoverFit::NeedsTransmitter;
  place = wanted;
  return SpreadRoverFit::Taken;
}
