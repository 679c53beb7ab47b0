// The spread-spectrum family's table entry (see family/family.h) and its
// settings in the user's words.
#pragma once

#include <string>
#include <vector>

#include "family/family.h"
#include "spread/spread_radio.h"

extern const RadioFamily spreadFamily;

// The radio's settings as a profile keeps them. A value the menus could not
// give a radio again, or that was never read, is left out and said in notes.
Json spreadSettings(const SpreadRadio& radio, std::vector<std::string>& notes);
// What the radio is: version and whether it can transmit.
Json spreadIdentity(const SpreadRadio& radio);
// The parameter screen's words for the radio's place: topology, role name,
// label ("Group 2 rp1") and address; null where not known.
Json spreadScreen(const SpreadRadio& radio);
// The text of set's NAME=VALUE in the form of a profile's settings; "" or the
// reason it is refused.
std::string spreadValue(const std::string& name, const std::string& text, Json& value);
// Checks every requested setting (its keys and types already checked)
// against what this radio can take, before anything is sent, and puts them in
// the record's chosen values, the others staying as read. desired gets every
// setting to verify afterwards. "" or the reason, naming the setting.
std::string chooseSpread(SpreadRadio& radio, const Json& request, Json& desired);

// The hooks of a link (see RadioFamily).
std::string spreadRoverOf(const Visit* visit, const Json& profile, const RoverAsk& ask, Json& request,
                          std::vector<std::string>& said, bool& cannotHear);
std::string spreadSendingNote(const Json& settings);
