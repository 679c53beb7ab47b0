// Settings in the user's words as every front end shows and checks them:
// the JSON form of a radio's settings, their kinds, and the few texts made of
// them. Each family's table entry builds on these.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using Json = nlohmann::ordered_json;

// The kinds of value a settings key takes.
enum class Kind { Text, Whole, Number, Truth, Object, List };
struct Key {
  const char* name;
  Kind kind;
};
// Every key of object must be one of keys, with a value of its kind; where
// names the object in the reason.
std::string checkKeys(const Json& object, const std::string& where, const std::vector<Key>& keys);

// A whole number as set takes it (digits, a minus in front) into value;
// "" or the reason, naming name and text.
std::string wholeValue(const std::string& name, const std::string& text, Json& value);

// The values a refusal names: "a, b, c", or with last " or " "a, b or c".
std::string choiceList(const std::vector<std::string>& values, const char* last = ", ");

// Text from a file, the command line or the radio as it may go to a
// terminal: escapedText() of io/text.h (the C0 and C1 controls, DEL, bytes
// that are no UTF-8 and the backslash escaped: "\x1B", "\u009B", "\xFF").
std::string printable(const std::string& text);
// JSON for programs; bytes that are no UTF-8 become U+FFFD instead of
// ending the run.
std::string jsonText(const Json& value);

// A value for people: a text as it stands ("moderate"), anything else as
// JSON. A setting's own words are its family's (RadioFamily::settingText).
std::string valueText(const Json& value);

// The settings of want that have does not hold as wanted, as a list of
// {name, "wanted", "holds"} (holds null where have lacks it); name is
// "setting", or "value" for the raw values undo compares.
Json settingsDiffering(const Json& want, const Json& have, const char* name = "setting");

// The one value of a raw object (the journal's): a byte 0-255, or -1 when
// missing or other.
int rawByte(const Json& raw, const char* key);
