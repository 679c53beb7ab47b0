/*
 * Checks, parses and prints the JSON values that settings are made of. checkKeys and wholeValue
 * return "" or a reason to show the user. valueText and jsonText turn a value into text for a
 * terminal, while settingsDiffering and rawByte take values out of objects that may lack them.
 */
#include "family/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "io/text.h"

namespace {

// A number written with a fraction of zero (9600.0) that a whole number
// holds: taken as that whole number (get<long long>() gives it).
bool wholeDouble(const Json& value) {
  if (!value.is_number_float()) return false;
  const double d = value.get<double>();
  constexpr double LIMIT = 9223372036854775808.0;  // 2^63
  // The upper bound is strict because 2^63 itself does not fit a long long, while -2^63 does.
  return std::isfinite(d) && d == std::trunc(d) && d >= -LIMIT && d < LIMIT;
}

bool hasKind(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::Text:
      return value.is_string();
    case Kind::Whole:
      return value.is_number_integer() || wholeDouble(value);
    case Kind::Number:
      return value.is_number();
    case Kind::Truth:
      return value.is_boolean();
    case Kind::Object:
      return value.is_object();
    case Kind::List:
      return value.is_array();
  }
  return false;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "a text";
    case Kind::Whole:
      return "a whole number";
    case Kind::Number:
      return "a number";
    case Kind::Truth:
      return "true or false";
    case Kind::Object:
      return "an object";
    case Kind::List:
      return "a list";
  }
  return "";
}

}  // namespace

// Stops at the first key that is unknown or of the wrong kind. A key that is absent is no error
// here, so a caller that needs one must look for it.
std::string checkKeys(const Json& object, const std::string& where, const std::vector<Key>& keys) {
  if (!object.is_object()) return where + ": must be an object";
  for (const auto& [name, value] : object.items()) {
    const Key* known = nullptr;
    for (const Key& k : keys)
      if (name == k.name) known = &k;
    const std::string path = where.empty() ? name : where + "." + name;
    if (known == nullptr) return "unknown key " + path;
    if (hasKind(value, known->kind)) continue;
    // Lists and objects are left to the general message below, so that their whole content is not
    // quoted.
    if (known->kind == Kind::Whole && value.is_primitive()) {
      // With the replace handler a string of broken UTF-8 is still quoted; the default one would
      // throw.
      const std::string given = value.dump(-1, ' ', false, Json::error_handler_t::replace);
      // A number that gets here is a fraction or too large: 1e300 equals its own truncation and is
      // too large, 4800.5 is not whole. The 0.5 sends texts, truth values and null to the second
      // wording.
      const double d = value.is_number() ? value.get<double>() : 0.5;
      return path + ": " + given + (d == std::trunc(d) ? " is too large a number" : " is not a whole number");
    }
    return path + ": must be " + kindName(known->kind);
  }
  return "";
}

// On failure value is left as it was. An empty text, a leading "+" or a space is refused, since
// from_chars takes none of them.
std::string wholeValue(const std::string& name, const std::string& text, Json& value) {
  long long n = 0;
  // A fraction of zeros (9600.0) is the whole number.
  const size_t point = text.find('.');
  // Digits are needed on both sides of the point: "9600.0" is cut to "9600", but "9600." and ".0"
  // stay as they are and fail below.
  const bool zeros = point != std::string::npos && point > 0 && point + 1 < text.size() &&
                     text.find_first_not_of('0', point + 1) == std::string::npos;
  const std::string digits = zeros ? text.substr(0, point) : text;
  const char* end = digits.data() + digits.size();
  const auto [at, error] = std::from_chars(digits.data(), end, n);
  // Out of range counts as too large only when the digits run to the end; with a letter after them
  // the text is not a number at all.
  if (error == std::errc::result_out_of_range && at == end)
    return name + ": " + text + " is too large a number";
  if (error != std::errc() || at != end) return name + ": " + text + " is not a whole number";
  value = n;
  return "";
}

// last stands in for the comma before the final value: a, b, c with " or " gives "a, b or c". A
// single value gets no separator.
std::string choiceList(const std::vector<std::string>& values, const char* last) {
  std::string list;
  for (size_t i = 0; i < values.size(); ++i)
    list += (i == 0 ? "" : i + 1 == values.size() ? last : ", ") + values[i];
  return list;
}

std::string printable(const std::string& text) { return escapedText(text); }

std::string jsonText(const Json& value) {
  const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  // DEL and the C1 controls are the characters the dump leaves that a
  // terminal acts on; in JSON they stand only inside strings, where
  // "\u009B" is the same character.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    char escaped[8];
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(next));
      out += escaped;
      ++i;
    } else if (byte == 0x7F) {
      out += "\\u007F";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string valueText(const Json& value) {
  if (value.is_string()) return printable(value.get<std::string>());
  return jsonText(value);
}

// One-sided: keys that only have holds are not reported. Wanting 9600 where 4800 is held gives an
// entry with both, and a key have lacks is listed as holding null.
Json settingsDiffering(const Json& want, const Json& have, const char* name) {
  Json out = Json::array();
  for (const auto& [key, value] : want.items())
    if (!have.contains(key) || have[key] != value)
      out.push_back({{name, key}, {"wanted", value}, {"holds", have.contains(key) ? have[key] : Json()}});
  return out;
}

// -1 stands for no byte: raw is no object, the key is missing, or the value is not an integer from
// 0 to 255. Unlike Kind::Whole, 5.0 is refused.
int rawByte(const Json& raw, const char* key) {
  if (!raw.is_object() || !raw.contains(key) || !raw[key].is_number_integer()) return -1;
  const auto value = raw[key].get<long long>();
  return value >= 0 && value <= 255 ? static_cast<int>(value) : -1;
}
