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
//     "settings": { ... },                        see family/values.h
//     "transmits": true                           the radio others receive (check)
//   }
//
// Settings left out are left alone on the radio. show --json adds "notes"
// and its details ("channels", "screen"); apply passes over them and over
// "transmits", which only check reads and save does not write. Any other
// key, and a value of the wrong type, is refused with the key named.
#pragma once

#include <string>
#include <vector>

#include "ctl/options.h"
#include "family/family.h"

// The profile of a radio just read.
Json makeProfile(const RadioFamily& family, const Json& identity, const Json& settings);

// Reads path and checks it for family; settings gets its "settings". "" or
// the reason. A directory, a file over 1 MB, a key given twice and a number
// too large for its kind are refused with the key named.
std::string readProfile(const std::string& path, const RadioFamily& family, Json& settings);
// The same for the text of a profile.
std::string parseProfile(const std::string& text, const RadioFamily& family, Json& settings);
// Reads path as a profile of the family its "family" names, checked as
// readProfile checks it; profile gets the whole of it. "" or the reason.
std::string readAnyProfile(const std::string& path, Json& profile);

// set's NAME=VALUE words as a request in the form of a profile's settings,
// checked as a profile's are. "" or the reason.
std::string parseAssignments(const RadioFamily& family, const std::vector<std::string>& assignments,
                             Json& request);

// Checks the keys and value types of a settings object for family, without a
// radio; what this radio can take is checked once it has been read.
std::string checkSettingsShape(const RadioFamily& family, const Json& settings);
