// A radio's writable settings in the user's words, as one JSON object: what
// show --json prints, what a profile's "settings" holds, and what set and
// apply ask for. Each family's file turns its visit record into this form and
// puts a request into the record's chosen values.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pacific/pacific_radio.h"
#include "spread/spread_radio.h"

using Json = nlohmann::ordered_json;

// The values a refusal names: "a, b, c", or with last " or " "a, b or c".
std::string choiceList(const std::vector<std::string>& values, const char* last = ", ");

// Text from a file, the command line or the radio as it may go to a
// terminal: escapedText() of io/console.h (the C0 and C1 controls, DEL, bytes
// that are no UTF-8 and the backslash escaped: "\x1B", "\u009B", "\xFF").
std::string printable(const std::string& text);
// JSON for programs; bytes that are no UTF-8 become U+FFFD instead of
// ending the run.
std::string jsonText(const Json& value);

// A line "key: value" for people: a value that is the radio's own number
// rather than a setting (radio-type, mode-code, address) named in words, with
// what it stands for beside it. Any other key is printed escaped; the value
// is taken as it is (valueText() makes one).
std::string shownLine(const std::string& key, const std::string& value);

// "451.5000": how the menus show a frequency.
std::string mhzText(double mhz);
// A setting's value for people: "2 (tx 451.5000 rx 451.5000 MHz)", "moderate".
std::string valueText(const Json& value);

// The radio's settings as a profile keeps them. A value the menus could not
// give a radio again, or that was never read, is left out and said in notes.
Json pacificSettings(const PacificRadio& radio, std::vector<std::string>& notes);
Json spreadSettings(const SpreadRadio& radio, std::vector<std::string>& notes);

// What the radio is: model, or version and whether it can transmit.
Json pacificIdentity(const PacificRadio& radio);
Json spreadIdentity(const SpreadRadio& radio);

// The parameter screen's words for the spread radio's place: topology, role
// name, label ("Group 2 rp1") and address; null where not known.
Json spreadScreen(const SpreadRadio& radio);

// Every programmed channel: number, tx-mhz, rx-mhz.
Json pacificChannels(const PacificRadio& radio);

// The text of set's NAME=VALUE in the form of a profile's settings; "" or the
// reason it is refused.
std::string pacificValue(const std::string& name, const std::string& text, Json& value);
std::string spreadValue(const std::string& name, const std::string& text, Json& value);

// Checks every requested setting (its keys and types already checked by
// checkSettingsShape) against what this radio can take, before anything is
// sent, and puts them in the record's chosen values, the others staying as
// read. desired gets every setting to verify afterwards. "" or the reason,
// naming the setting.
std::string choosePacific(PacificRadio& radio, const Json& request, Json& desired);
std::string chooseSpread(SpreadRadio& radio, const Json& request, Json& desired);

// The settings of want that have does not hold as wanted, as a list of
// {name, "wanted", "holds"} (holds null where have lacks it); name is
// "setting", or "value" for the raw values undo compares.
Json settingsDiffering(const Json& want, const Json& have, const char* name = "setting");
