// The Pacific Crest family's table entry (see family/family.h) and its
// settings in the user's words.
#pragma once

#include <string>
#include <vector>

#include "family/family.h"
#include "pacific/pacific_radio.h"

extern const RadioFamily pacificFamily;

// The radio's settings as a profile keeps them. A value the menus could not
// give a radio again, or that was never read, is left out and said in notes.
Json pacificSettings(const PacificRadio& radio, std::vector<std::string>& notes);
// What the radio is: model and radio type.
Json pacificIdentity(const PacificRadio& radio);
// Every programmed channel: number, tx-mhz, rx-mhz.
Json pacificChannels(const PacificRadio& radio);
// The text of set's NAME=VALUE in the form of a profile's settings; "" or the
// reason it is refused.
std::string pacificValue(const std::string& name, const std::string& text, Json& value);
// Checks every requested setting (its keys and types already checked)
// against what this radio can take, before anything is sent, and puts them in
// the record's chosen values, the others staying as read. desired gets every
// setting to verify afterwards. "" or the reason, naming the setting.
std::string choosePacific(PacificRadio& radio, const Json& request, Json& desired);

// The hooks of a link (see RadioFamily).
std::string pacificRoverOf(const Visit* visit, const Json& profile, const RoverAsk& ask, Json& request,
                           std::vector<std::string>& said, bool& cannotHear);
std::string pacificSendingNote(const Json& settings);
