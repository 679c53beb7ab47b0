#include "family/values.h"

#include <charconv>
#include <cstdio>

namespace {

bool hasKind(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::Text:
      return value.is_string();
    case Kind::Whole:
      return value.is_number_integer();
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

std::string checkKeys(const Json& object, const std::string& where, const std::vector<Key>& keys) {
  if (!object.is_object()) return where + ": must be an object";
  for (const auto& [name, value] : object.items()) {
    const Key* known = nullptr;
    for (const Key& k : keys)
      if (name == k.name) known = &k;
    const std::string path = where.empty() ? name : where + "." + name;
    if (known == nullptr) return "unknown key " + path;
    if (!hasKind(value, known->kind)) return path + ": must be " + kindName(known->kind);
  }
  return "";
}

std::string wholeValue(const std::string& name, const std::string& text, Json& value) {
  long long n = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, n);
  if (error == std::errc::result_out_of_range) return name + ": " + text + " is too large a number";
  if (error != std::errc() || at != end) return name + ": " + text + " is not a whole number";
  value = n;
  return "";
}

std::string choiceList(const std::vector<std::string>& values, const char* last) {
  std::string list;
  for (size_t i = 0; i < values.size(); ++i)
    list += (i == 0 ? "" : i + 1 == values.size() ? last : ", ") + values[i];
  return list;
}

std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

std::string jsonText(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string valueText(const Json& value) {
  if (value.is_string()) return printable(value.get<std::string>());
  return jsonText(value);
}

Json settingsDiffering(const Json& want, const Json& have, const char* name) {
  Json out = Json::array();
  for (const auto& [key, value] : want.items())
    if (!have.contains(key) || have[key] != value)
      out.push_back({{name, key}, {"wanted", value}, {"holds", have.contains(key) ? have[key] : Json()}});
  return out;
}

int rawByte(const Json& raw, const char* key) {
  if (!raw.is_object() || !raw.contains(key) || !raw[key].is_number_integer()) return -1;
  const auto value = raw[key].get<long long>();
  return value >= 0 && value <= 255 ? static_cast<int>(value) : -1;
}
