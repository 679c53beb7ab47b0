/*
 * Checks the matching of bases and rovers from both ends. One test walks the whole place table and
 * holds the listeners found against each place's own topology and sends flag. The other runs
 * single requests through spreadRoverPlace, with radios that differ in what they may transmit, and
 * checks both the verdict and the place handed back.
 */
#include "spread/rover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Points into the shared table, because the rover functions tell places apart by address.
const SpreadPlace* at(SpreadPlaceName name) { return &spreadPlaces[name]; }

// Keeps the order of spreadRoverPlaces, so comparing whole lists also pins which place is the
// default.
std::vector<std::string> names(const SpreadPlace& base) {
  const SpreadPlace* out[SPREAD_PLACES] = {};
  std::vector<std::string> found;
  for (int i = 0, n = spreadRoverPlaces(base, out); i < n; ++i) found.emplace_back(out[i]->name);
  return found;
}

// Every place of the topology tree as a base: the senders are heard by the
// receiving places of their own topology, the others are no base.
TEST(SpreadRover, EveryPlaceAsABase) {
  for (const SpreadPlace& base : spreadPlaces) {
    SCOPED_TRACE(base.name);
    const std::vector<std::string> rovers = names(base);
    // Ties the rule table to the sends flag: a new sending place without a rule, or a rule for a
    // place that does not send, fails here.
    EXPECT_EQ(!rovers.empty(), base.sends);
    const SpreadPlace* out[SPREAD_PLACES] = {};
    for (int i = 0, n = spreadRoverPlaces(base, out); i < n; ++i) {
      EXPECT_EQ(out[i]->topology, base.topology) << out[i]->name;
      EXPECT_FALSE(out[i]->sends) << out[i]->name;
      EXPECT_NE(out[i], at(RepeaterPlace)) << "a repeater is set up as one, not as a rover";
    }
  }
  EXPECT_EQ(names(*at(TransmitterPlace)), std::vector<std::string>({"receiver"}));
  EXPECT_EQ(names(*at(TransmitterToRepeaterPlace)),
            std::vector<std::string>({"receiver-from-transmitter", "receiver-from-repeater"}));
  EXPECT_EQ(names(*at(MasterPlace)), std::vector<std::string>({"slave"}));
}

TEST(SpreadRover, ThePlaceAskedForAndWhatTheRoverCanTake) {
  SpreadRadio transceiver;
  transceiver.transceiver = 1;
  // Left at its defaults, which must mean a version that was read and no transmitter; the case of
  // the slave on a receive-only radio depends on it.
  SpreadRadio receiveOnly;
  SpreadRadio notRead;  // may transmit, as in the menus
  notRead.versionUnknown = true;
  struct Case {
    const char* legend;
    SpreadPlaceName base;
    const SpreadPlace* asked;
    const SpreadRadio* rover;
    SpreadRoverFit fit;
    const SpreadPlace* place;
  } cases[] = {
      {"broadcast, none asked", TransmitterPlace, nullptr, &receiveOnly, SpreadRoverFit::Taken,
       at(ReceiverPlace)},
      {"repeaters, none asked", TransmitterToRepeaterPlace, nullptr, &receiveOnly, SpreadRoverFit::Taken,
       at(ReceiverFromTransmitterPlace)},
      {"repeaters, from a repeater", TransmitterToRepeaterPlace, at(ReceiverFromRepeaterPlace), &receiveOnly,
       SpreadRoverFit::Taken, at(ReceiverFromRepeaterPlace)},
      {"a slave on a transceiver", MasterPlace, nullptr, &transceiver, SpreadRoverFit::Taken, at(SlavePlace)},
      {"a slave on a radio not read", MasterPlace, at(SlavePlace), &notRead, SpreadRoverFit::Taken,
       at(SlavePlace)},
      {"a slave on a receive-only radio", MasterPlace, nullptr, &receiveOnly,
       SpreadRoverFit::NeedsTransmitter, nullptr},
      {"a receiver of another topology", MasterPlace, at(ReceiverPlace), &transceiver,
       SpreadRoverFit::NotHeard, nullptr},
      {"a second sender", TransmitterPlace, at(TransmitterPlace), &transceiver, SpreadRoverFit::NotHeard,
       nullptr},
      {"a repeater", TransmitterToRepeaterPlace, at(RepeaterPlace), &transceiver, SpreadRoverFit::NotHeard,
       nullptr},
      {"a receiver is no base", ReceiverPlace, nullptr, &transceiver, SpreadRoverFit::NotABase, nullptr},
      {"a slave is no base", SlavePlace, nullptr, &transceiver, SpreadRoverFit::NotABase, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    // Starts at a place that no case expects, so a refusal passes only if the call itself sets the
    // pointer to null.
    const SpreadPlace* place = at(RepeaterPlace);
    EXPECT_EQ(spreadRoverPlace(*c.rover, *at(c.base), c.asked, place), c.fit);
    EXPECT_EQ(place, c.place);
  }
}

}  // namespace
