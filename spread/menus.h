// CHANGE PARAMETERS and its value menus, and the CHANGE TOPOLOGY tree that
// picks topology, role and address together. The menus change only chosen
// values; the programming pass turns them into current ones.
#pragma once

#include <cstdint>

#include "io/outcome.h"
#include "spread/spread_radio.h"

// Visit to a spread-spectrum radio: wake-up, parameter read, the parameter
// screen, leaving its set-up mode; returns to the CONNECT TO menu, or
// PassFailed after a failed programming pass.
Outcome runSpreadRadio();

// The value lines of both screens, "Mode: ..." to "Link    ...": the current
// values for the parameter screen, or the chosen ones with CHANGE PARAMETERS'
// keys in front.
void printSpreadValues(const SpreadRadio& radio, bool chosen);
// The parameter screen until the user leaves it or a programming pass fails.
Outcome showSpreadParameters(SpreadRadio& radio);

// Until the user leaves (after the discard question), or a programming pass
// fails.
Outcome changeSpreadParameters(SpreadRadio& radio);

// One value each; ESC leaves it as it was.
void selectFrequencyPlan(SpreadRadio& radio);
void selectRetries(SpreadRadio& radio);
void selectLinkSpeed(SpreadRadio& radio);

// Topology with its role and address, or nothing on ESC at any level.
void changeTopology(SpreadRadio& radio);

// The levels below CHANGE TOPOLOGY: 0 when a choice was made, -1 on ESC here
// or further down. Each sets role.chosen and address.chosen only on a choice.
int16_t chooseBroadcastRole(SpreadRadio& radio);
int16_t chooseRepeaterRole(SpreadRadio& radio);
int16_t chooseGroupRole(int16_t group, SpreadRadio& radio);
// repeater 1 for the group's repeaters (rp1-rp3), 0 for its receivers (rx1-rx3).
int16_t chooseGroupUnit(int16_t group, int16_t repeater, SpreadRadio& radio);
int16_t chooseDuplexRole(SpreadRadio& radio);
// key 'm' (master) or 's' (slave); sets address.chosen only.
int16_t chooseDuplexUnit(int16_t key, SpreadRadio& radio);

// 1 to leave CHANGE PARAMETERS: nothing differs, or the user said "y".
int16_t confirmSpreadDiscard(SpreadRadio& radio);

// "\nProgramming...", the pass and the read back, then one line naming the
// settings the radio did not take. A failed pass tells the radio to leave its
// set-up mode and gives PassFailed: the program then ends.
Outcome acceptSpreadChanges(SpreadRadio& radio);
