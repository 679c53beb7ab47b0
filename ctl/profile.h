// Profiles: a radio's writable settings in a small JSON file, to give another
// radio the same. The layout, with every key a profile may hold:
//
//   {
//     "vantrel-profile": 1,
//     "family": "pacific",                        or "spread"
//     "read-from": {                              where the settings came from
//       "model": "RFM96W", "radio-type": 0,       pacific
//       "version": "03.07", "transceiver": true,  spread
//       "date": "2026-12-25T05:40:00Z"
//     },
//     "settings": { ... },                        see ctl/settings.h
//     "transmits": true                           the radio others receive (check)
//   }
//
// Settings left out are left alone on the radio. show --json adds "notes"
// and its details ("channels", "screen"); apply passes over them and over
// "transmits", which only check reads and save does not write. Any other
// key, and a value of the wrong type, is refused with the key named.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "ctl/options.h"
#include "ctl/settings.h"

// The kinds of value a settings key takes.
enum class Kind { Text, Whole, Number, Truth, Object, List };
struct Key {
  const char* name;
  Kind kind;
};
// Every key of object must be one of keys, with a value of its kind; where
// names the object in the reason.
std::string checkKeys(const Json& object, const std::string& where, std::initializer_list<Key> keys);

// The profile of a radio just read.
Json makeProfile(Family family, const Json& identity, const Json& settings);

// Reads path and checks it for family; settings gets its "settings". "" or
// the reason. A directory, a file over 1 MB, a key given twice and a number
// too large for its kind are refused with the key named.
std::string readProfile(const std::string& path, Family family, Json& settings);
// The same for the text of a profile.
std::string parseProfile(const std::string& text, Family family, Json& settings);
// Reads path as a profile of the family its "family" names, checked as
// readProfile checks it; profile gets the whole of it. "" or the reason.
std::string readAnyProfile(const std::string& path, Json& profile);

// set's NAME=VALUE words as a request in the form of a profile's settings,
// checked as a profile's are. "" or the reason.
std::string parseAssignments(Family family, const std::vector<std::string>& assignments, Json& request);

// A whole number as set takes it (digits, a minus in front) into value;
// "" or the reason, naming name and text.
std::string wholeValue(const std::string& name, const std::string& text, Json& value);

// Checks the keys and value types of a settings object for family, without a
// radio; what this radio can take is checked once it has been read.
std::string checkSettingsShape(Family family, const Json& settings);
