// Every value the spread-spectrum menus take, and so every value vantrelctl
// takes: frequency plans, retries, link speeds, and the places of the
// topology tree with the role and the address each stores.
#pragma once

#include <cstdint>
#include <string>

#include "spread/spread_radio.h"

// Plans 1-10, stored as 0-9; retries 0-3.
constexpr int16_t SPREAD_PLANS = 10;
constexpr int16_t SPREAD_RETRIES_MAX = 3;

// The plan index for a key of SELECT FREQUENCY PLAN ("1"-"9" for 0-8, "0"
// for 9), the retries for a key of NUMBER OF RETRIES; -1 for other keys.
int16_t planFromKey(int16_t key);
int16_t retriesFromKey(int16_t key);

struct SpreadBaud {
  int16_t code;
  int32_t baud;
  char key;  // in SELECT LINK SPEED
};
constexpr int SPREAD_LINK_SPEEDS = 3;
// In the menu's order: 4800, 9600, 19200 baud.
extern const SpreadBaud spreadLinkSpeeds[SPREAD_LINK_SPEEDS];
// The link speed code for a key of SELECT LINK SPEED, for a baud; -1 for one
// not offered.
int16_t linkSpeedFromKey(int16_t key);
int16_t linkSpeedForBaud(long long baud);
// Whether a code read from the radio is one the menus offer.
bool linkSpeedOffered(int16_t code);

// The places of the topology tree, by the words of its menus.
enum SpreadPlaceName : int16_t {
  TransmitterPlace,
  ReceiverPlace,
  TransmitterToRepeaterPlace,
  ReceiverFromTransmitterPlace,
  RepeaterPlace,
  ReceiverFromRepeaterPlace,
  MasterPlace,
  SlavePlace,
};
constexpr int SPREAD_PLACES = 8;
constexpr int16_t SPREAD_GROUPS = 3;  // repeater groups 1-3

struct SpreadPlace {
  const char* name;  // "transmitter", "receiver-from-repeater", ...
  int16_t topology;
  int16_t role;  // a repeater's for unit 1; its other units are next repeaters
  bool takesGroup;
  int16_t unitMin;  // -1: no unit
  int16_t unitMax;
  bool needsTransmitter;
  // The network's one source: its data go out to every other place of the
  // topology (a repeater passes on what it hears, a slave answers its master).
  bool sends;
};
extern const SpreadPlace spreadPlaces[SPREAD_PLACES];
// The place of that name ("repeater"), or nullptr.
const SpreadPlace* spreadPlaceNamed(const std::string& name);

// The role and the address the menus store for a place, group and unit (each
// ignored where the place has none).
int16_t placeRole(const SpreadPlace& place, int16_t unit);
int16_t placeAddress(const SpreadPlace& place, int16_t group, int16_t unit);
bool unitOffered(const SpreadPlace& place, int16_t unit);
// A receive-only radio takes no place that transmits, nor a topology whose
// every place does.
bool placeOpen(const SpreadRadio& radio, const SpreadPlace& place);
bool topologyOpen(const SpreadRadio& radio, int16_t topology);

// Group and unit of an address of the repeater topology, four addresses to a
// group; truncating, so address 0 gives group 1, unit 0.
int16_t addressGroup(int16_t address);
int16_t addressUnit(int16_t address);

// The place the menus could have stored topology, role and address for,
// with its group and unit; nullptr when none could.
const SpreadPlace* placeOf(int16_t topology, int16_t role, int16_t address, int16_t& group, int16_t& unit);
