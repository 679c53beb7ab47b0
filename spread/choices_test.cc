/*
 * These tests hold the tables of places and link speeds against the functions that encode and
 * decode them. One walks every place, group and unit through placeRole and placeAddress and back
 * through placeOf; another compares chosen places with literal roles and addresses, so that an
 * error made alike in both directions still shows. The rest check what a receive-only radio may
 * take, which places send, and the codes for keys and bauds.
 */
#include "spread/choices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the menus store for a place is what show reads back as that place:
// the address of a group and unit decodes to them, and no other place of the
// tree claims the same role and address.
TEST(SpreadPlaces, EveryPlaceTheMenusStoreIsReadBackAsItself) {
  int seen = 0;
  for (const SpreadPlace& place : spreadPlaces) {
    // A place without group or unit still gets one round, as group 1 and unit 0, both of which
    // placeAddress ignores for it.
    const int16_t groups = place.takesGroup ? SPREAD_GROUPS : 1;
    const int16_t unitMin = place.unitMin >= 0 ? place.unitMin : 0;
    const int16_t unitMax = place.unitMin >= 0 ? place.unitMax : 0;
    for (int16_t group = 1; group <= groups; ++group) {
      for (int16_t unit = unitMin; unit <= unitMax; ++unit) {
        const std::string legend =
            std::string(place.name) + " " + std::to_string(group) + "/" + std::to_string(unit);
        // Starting from -1, which is no valid group or unit, shows up a placeOf that returns a
        // place without setting them.
        int16_t readGroup = -1;
        int16_t readUnit = -1;
        const SpreadPlace* read = placeOf(place.topology, placeRole(place, unit),
                                          placeAddress(place, group, unit), readGroup, readUnit);
        // Comparing pointers asks for the very same row: the two repeater-topology receivers share
        // topology and role, and only the address separates them.
        ASSERT_EQ(read, &place) << legend;
        // For a place without groups placeOf gives group 0, not the 1 this loop counts from, so
        // there is nothing to compare.
        if (place.takesGroup) {
          EXPECT_EQ(readGroup, group) << legend;
        }
        if (place.unitMin >= 0) {
          EXPECT_EQ(readUnit, unit) << legend;
        }
        ++seen;
      }
    }
  }
  // 4 places without unit, 2 x 3 x 3 group units, 2 x 5 duplex units.
  EXPECT_EQ(seen, 4 + 18 + 10);
}

// Group 2, unit 3 must give 7 and the role of a next repeater, while unit 1 of group 1 keeps the
// first repeater's role.
TEST(SpreadPlaces, TheTopologyTreesAddressesAndRoles) {
  struct Case {
    SpreadPlaceName place;
    int16_t group;
    int16_t unit;
    int16_t role;
    int16_t address;
  };
  const Case cases[] = {
      {TransmitterPlace, 0, 0, TransmitterRole, NO_ADDRESS},
      {ReceiverFromTransmitterPlace, 0, 0, RepeaterReceiverRole, NO_ADDRESS},
      {RepeaterPlace, 1, 1, FirstRepeaterRole, 1},
      {RepeaterPlace, 2, 3, NextRepeaterRole, 7},
      {ReceiverFromRepeaterPlace, 3, 1, RepeaterReceiverRole, 9},
      {MasterPlace, 0, 0, MasterDuplexRole, 0},
      {SlavePlace, 0, 4, SlaveDuplexRole, 4},
  };
  for (const Case& c : cases) {
    const SpreadPlace& place = spreadPlaces[c.place];
    EXPECT_EQ(placeRole(place, c.unit), c.role) << place.name;
    EXPECT_EQ(placeAddress(place, c.group, c.unit), c.address) << place.name;
  }
}

TEST(SpreadPlaces, AReceiveOnlyRadioTakesNoPlaceThatTransmits) {
  // A default-built radio has to count as receive-only for the checks below to hold.
  SpreadRadio receiveOnly;
  SpreadRadio transceiver;
  transceiver.transceiver = 1;
  for (const SpreadPlace& place : spreadPlaces) {
    const bool receives = place.role == ReceiverRole || place.role == RepeaterReceiverRole;
    EXPECT_EQ(placeOpen(receiveOnly, place), receives) << place.name;
    EXPECT_TRUE(placeOpen(transceiver, place)) << place.name;
  }
  // The repeater topology stays open through its two receivers; both duplex places need a
  // transmitter, so that topology is closed.
  EXPECT_TRUE(topologyOpen(receiveOnly, RepeaterTopology));
  EXPECT_FALSE(topologyOpen(receiveOnly, DuplexTopology));
}

// Each topology has one source, a place only a transceiver takes: the
// transmitter, the transmitter to the repeaters and the duplex master.
TEST(SpreadPlaces, EachTopologyHasOneSendingPlaceAndItTransmits) {
  for (int16_t topology : {BroadcastTopology, RepeaterTopology, DuplexTopology}) {
    std::vector<int16_t> senders;
    for (const SpreadPlace& place : spreadPlaces) {
      if (place.topology != topology || !place.sends) continue;
      senders.push_back(place.role);
      EXPECT_TRUE(place.needsTransmitter) << place.name;
    }
    EXPECT_EQ(senders.size(), 1U) << topologyName(topology);
  }
  // This second pass ignores topology, so it also catches a sending row that belongs to none of
  // the three; the roles are expected in table order.
  std::vector<int16_t> roles;
  for (const SpreadPlace& place : spreadPlaces)
    if (place.sends) roles.push_back(place.role);
  EXPECT_EQ(roles, (std::vector<int16_t>{TransmitterRole, RepeaterTransmitterRole, MasterDuplexRole}));
}

TEST(SpreadValues, KeysAndBaudsGiveTheCodesTheRadioStores) {
  EXPECT_EQ(planFromKey('1'), 0);
  EXPECT_EQ(planFromKey('9'), 8);
  EXPECT_EQ(planFromKey('0'), 9);
  EXPECT_EQ(planFromKey('a'), -1);
  EXPECT_EQ(retriesFromKey('3'), 3);
  EXPECT_EQ(retriesFromKey('4'), -1);
  for (const SpreadBaud& speed : spreadLinkSpeeds) {
    EXPECT_EQ(linkSpeedFromKey(speed.key), speed.code);
    EXPECT_EQ(linkSpeedForBaud(speed.baud), speed.code);
    // linkSpeedBaud is not derived from this table here, so the two must be kept in agreement.
    EXPECT_EQ(linkSpeedBaud(speed.code), speed.baud);
    EXPECT_TRUE(linkSpeedOffered(speed.code));
  }
  EXPECT_EQ(linkSpeedForBaud(2400), -1);
  EXPECT_FALSE(linkSpeedOffered(3));
}

}  // namespace
