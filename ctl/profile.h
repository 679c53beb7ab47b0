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
//     "settings": { ... }                         see ctl/settings.h
//   }
//
// Settings left out are left alone on the radio. Any other key, and a value
// of the wrong type, is refused with the key named.
#pragma once

#include <initializer_list>
#include <string>

#include "ctl/options.h"
#include "ctl/settings.h"

// The kinds of value a settings key takes.
enum class Kind { Text, Whole, Number, Truth, Object };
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
// the reason.
std::string readProfile(const std::string& path, Family family, Json& settings);

// Checks the keys and value types of a settings object for family, without a
// radio; what this radio can take is checked once it has been read.
std::string checkSettingsShape(Family family, const Json& settings);
