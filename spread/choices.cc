/*
 * Turns menu keys, baud rates and place names into the codes a spread-spectrum radio stores, and
 * stored codes back into places of the menus. Two constant tables hold what is offered; lookups
 * walk them in order and give -1, false or nullptr when no row fits. placeRole and placeAddress
 * encode a place, and placeOf decodes it with addressGroup, addressUnit and the same placeRole, so
 * a change in one direction needs its match in the other. The rows of spreadPlaces must keep the
 * order of SpreadPlaceName, which indexes them.
 */
#include "spread/choices.h"

const SpreadBaud spreadLinkSpeeds[SPREAD_LINK_SPEEDS] = {{2, 4800, '4'}, {1, 9600, '9'}, {0, 19200, '1'}};

const SpreadPlace spreadPlaces[SPREAD_PLACES] = {
    {"transmitter", BroadcastTopology, TransmitterRole, false, -1, -1, true, true},
    {"receiver", BroadcastTopology, ReceiverRole, false, -1, -1, false, false},
    {"transmitter-to-repeater", RepeaterTopology, RepeaterTransmitterRole, false, -1, -1, true, true},
    {"receiver-from-transmitter", RepeaterTopology, RepeaterReceiverRole, false, -1, -1, false, false},
    {"repeater", RepeaterTopology, FirstRepeaterRole, true, 1, 3, true, false},
    {"receiver-from-repeater", RepeaterTopology, RepeaterReceiverRole, true, 1, 3, false, false},
    // Unit 0 is taken as well, though the menu lists only 1 to 4.
    {"master", DuplexTopology, MasterDuplexRole, false, 0, 4, true, true},
    {"slave", DuplexTopology, SlaveDuplexRole, false, 0, 4, true, false},
};

int16_t planFromKey(int16_t key) {
  if (key >= '1' && key <= '9') return static_cast<int16_t>(key - '1');
  return key == '0' ? 9 : -1;  // plan 10
}

int16_t retriesFromKey(int16_t key) {
  return key >= '0' && key <= '0' + SPREAD_RETRIES_MAX ? static_cast<int16_t>(key - '0') : -1;
}

int16_t linkSpeedFromKey(int16_t key) {
  for (const SpreadBaud& s : spreadLinkSpeeds)
    if (s.key == key) return s.code;
  return -1;
}

int16_t linkSpeedForBaud(long long baud) {
  for (const SpreadBaud& s : spreadLinkSpeeds)
    if (s.baud == baud) return s.code;
  return -1;
}

bool linkSpeedOffered(int16_t code) {
  for (const SpreadBaud& s : spreadLinkSpeeds)
    if (s.code == code) return true;
  return false;
}

int16_t placeRole(const SpreadPlace& place, int16_t unit) {
  // The first repeater of a group is the one the others hang on.
  return place.role == FirstRepeaterRole && unit != 1 ? static_cast<int16_t>(NextRepeaterRole) : place.role;
}

int16_t placeAddress(const SpreadPlace& place, int16_t group, int16_t unit) {
  // Group 2, unit 3 gives 4 * 1 + 3 = 7, and addressGroup and addressUnit lead 7 back to 2 and 3.
  // Repeater units end at 3, so 4, 8 and 12 are never the address of an offered unit.
  if (place.takesGroup) return static_cast<int16_t>(4 * (group - 1) + unit);
  return place.unitMin >= 0 ? unit : NO_ADDRESS;
}

bool unitOffered(const SpreadPlace& place, int16_t unit) {
  return place.unitMin >= 0 && unit >= place.unitMin && unit <= place.unitMax;
}

bool placeOpen(const SpreadRadio& radio, const SpreadPlace& place) {
  return !place.needsTransmitter || mayTransmit(radio);
}

bool topologyOpen(const SpreadRadio& radio, int16_t topology) {
  for (const SpreadPlace& p : spreadPlaces)
    if (p.topology == topology && placeOpen(radio, p)) return true;
  return false;
}

int16_t addressGroup(int16_t address) { return static_cast<int16_t>((address - 1) / 4 + 1); }

int16_t addressUnit(int16_t address) { return static_cast<int16_t>((address - 1) % 4 + 1); }

// Tries each row of the topology until address and role both fit. The role is compared through
// placeRole, so address 7 (unit 3) is a repeater with NextRepeaterRole but not with
// FirstRepeaterRole. The group and unit are overwritten for each row tried and mean nothing after
// nullptr.
const SpreadPlace* placeOf(int16_t topology, int16_t role, int16_t address, int16_t& group, int16_t& unit) {
  for (const SpreadPlace& p : spreadPlaces) {
    if (topology != p.topology) continue;
    group = 0;
    unit = 0;
    if (p.takesGroup) {
      group = addressGroup(address);
      unit = addressUnit(address);
      if (address < 1 || group > SPREAD_GROUPS || !unitOffered(p, unit)) continue;
    } else if (p.unitMin >= 0) {
      unit = address;
      if (!unitOffered(p, unit)) continue;
    } else if (p.topology != BroadcastTopology && address != NO_ADDRESS) {
      // Broadcast needs no address to tell the units apart.
      continue;
    }
    if (role != placeRole(p, unit)) continue;
    return &p;
  }
  return nullptr;
}

const SpreadPlace* spreadPlaceNamed(const std::string& name) {
  for (const SpreadPlace& p : spreadPlaces)
    if (name == p.name) return &p;
  return nullptr;
}
