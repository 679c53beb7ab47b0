#include "ctl/profile.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <vector>

#include "ctl/family.h"
#include "ctl/text_file.h"

namespace {

constexpr int PROFILE_FORMAT = 1;
// A profile is a few hundred bytes; more is not one, and is not read whole.
constexpr size_t PROFILE_MAX_BYTES = 1024 * 1024;
// A profile nests three deep.
constexpr size_t PROFILE_MAX_DEPTH = 16;

// Looks at the text event by event before it becomes a value, so that what
// the parser would take silently (a key given twice, a whole number past the
// 64-bit range) or would name without its place (a number too large) is
// refused with the key it stands at.
struct ProfileChecker {
  std::vector<std::set<std::string>> keys;  // of each open object
  std::vector<std::string> path;            // the key of each open value
  std::string pending;                      // the key the next value has
  std::string reason;

  std::string where() const {
    std::string at;
    for (const std::string& p : path) at += (at.empty() || p.empty() ? "" : ".") + p;
    if (!pending.empty()) at += (at.empty() ? "" : ".") + pending;
    return at.empty() ? "the profile" : at;
  }
  bool refuse(const std::string& why) {
    if (reason.empty()) reason = why;
    return false;
  }
  bool value() {
    pending.clear();
    return true;
  }
  bool open() {
    if (path.size() >= PROFILE_MAX_DEPTH) return refuse(where() + ": nested too deep");
    path.push_back(pending);
    pending.clear();
    return true;
  }
  bool close() {
    path.pop_back();
    return true;
  }

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Json::number_integer_t) { return value(); }
  bool number_unsigned(Json::number_unsigned_t n) {
    if (n > static_cast<Json::number_unsigned_t>(std::numeric_limits<int64_t>::max()))
      return refuse(where() + ": " + std::to_string(n) + " is too large a number");
    return value();
  }
  bool number_float(Json::number_float_t, const std::string& token) {
    // Digits alone that no 64-bit type holds come here as a double: too
    // large, not a fraction.
    if (token.find_first_of(".eE") == std::string::npos)
      return refuse(where() + ": " + token + " is too large a number");
    return value();
  }
  bool string(std::string&) { return value(); }
  bool binary(Json::binary_t&) { return value(); }
  bool start_object(size_t) {
    keys.emplace_back();
    return open();
  }
  bool key(std::string& name) {
    pending = name;
    if (!keys.back().insert(name).second) return refuse(where() + ": given twice");
    return true;
  }
  bool end_object() {
    keys.pop_back();
    return close();
  }
  bool start_array(size_t) {
    keys.emplace_back();
    return open();
  }
  bool end_array() {
    keys.pop_back();
    return close();
  }
  bool parse_error(size_t, const std::string& token, const nlohmann::detail::exception& e) {
    constexpr int NUMBER_OVERFLOW = 406;
    if (e.id == NUMBER_OVERFLOW) return refuse(where() + ": " + token + " is too large a number");
    return refuse(std::string("not JSON (") + e.what() + ")");
  }
};

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

// A number written with a fraction of zero (9600.0) that a whole number
// holds: taken as that whole number (get<long long>() gives it).
bool wholeDouble(const Json& value) {
  if (!value.is_number_float()) return false;
  const double d = value.get<double>();
  constexpr double LIMIT = 9223372036854775808.0;  // 2^63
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

std::string checkKeys(const Json& object, const std::string& where, std::initializer_list<Key> keys) {
  if (!object.is_object()) return where + ": must be an object";
  for (const auto& [name, value] : object.items()) {
    const Key* known = nullptr;
    for (const Key& k : keys)
      if (name == k.name) known = &k;
    const std::string path = where.empty() ? name : where + "." + name;
    if (known == nullptr) return "unknown key " + path;
    if (hasKind(value, known->kind)) continue;
    if (known->kind == Kind::Whole && value.is_primitive()) {
      const std::string given = value.dump(-1, ' ', false, Json::error_handler_t::replace);
      const double d = value.is_number() ? value.get<double>() : 0.5;
      return path + ": " + given + (d == std::trunc(d) ? " is too large a number" : " is not a whole number");
    }
    return path + ": must be " + kindName(known->kind);
  }
  return "";
}

Json makeProfile(Family family, const Json& identity, const Json& settings) {
  Json readFrom = identity;
  readFrom["date"] = utcNow();
  return Json{{"vantrel-profile", PROFILE_FORMAT},
              {"family", familyName(family)},
              {"read-from", readFrom},
              {"settings", settings}};
}

std::string checkSettingsShape(Family family, const Json& settings) {
  return radioFamily(family).checkShape(settings);
}

namespace {

// Checks the text of a profile; for a family when want is given, else for
// the one its "family" names. profile gets the whole of it.
std::string checkProfile(const std::string& text, const Family* want, Json& profile) {
  ProfileChecker checker;
  if (!Json::sax_parse(text, &checker)) return checker.reason;
  try {
    profile = Json::parse(text);
  } catch (const Json::exception& e) {
    return std::string("not JSON (") + e.what() + ")";
  }
  std::string reason = checkKeys(profile, "",
                                 {{"vantrel-profile", Kind::Whole},
                                  {"family", Kind::Text},
                                  {"read-from", Kind::Object},
                                  {"settings", Kind::Object},
                                  // Whether the radio is the one that transmits, for check.
                                  {"transmits", Kind::Truth},
                                  // What show --json tells beside a profile.
                                  {"notes", Kind::List},
                                  {"channels", Kind::List},
                                  {"screen", Kind::Object}});
  if (reason.empty() &&
      (!profile.contains("vantrel-profile") || profile["vantrel-profile"] != PROFILE_FORMAT))
    reason = "vantrel-profile: must be 1 (a profile of this program)";
  if (reason.empty() && !profile.contains("family")) reason = "family: missing";
  Family family = Family::Pacific;
  if (reason.empty() && want != nullptr) {
    family = *want;
    if (profile["family"] != familyName(family))
      reason = "family: the profile is for a " + profile["family"].get<std::string>() +
               " radio, --radio names " + familyName(family);
  } else if (reason.empty()) {
    if (profile["family"] == familyName(Family::Spread))
      family = Family::Spread;
    else if (profile["family"] != familyName(Family::Pacific))
      reason = "family: " + profile["family"].get<std::string>() + " is neither pacific nor spread";
  }
  if (reason.empty() && !profile.contains("settings")) reason = "settings: missing";
  if (reason.empty() && profile.contains("read-from"))
    reason = checkKeys(profile["read-from"], "read-from",
                       {{"model", Kind::Text},
                        {"radio-type", Kind::Whole},
                        {"version", Kind::Text},
                        {"transceiver", Kind::Truth},
                        {"mode-code", Kind::Whole},
                        {"date", Kind::Text}});
  if (reason.empty()) reason = checkSettingsShape(family, profile["settings"]);
  return reason;
}

std::string readProfileText(const std::string& path, std::string& text) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return path + ": a directory, not a profile";
  // One byte past the limit tells a file too large without reading it whole.
  // An end asked for meanwhile (a FIFO that nobody writes) leaves the caller
  // to end with its status.
  std::string reason;
  const FileRead read = readStart(path, PROFILE_MAX_BYTES, text, reason);
  if (read == FileRead::Ended) return "the end was asked for while " + path + " was read";
  if (read == FileRead::Missing) return "cannot read " + path;
  if (read == FileRead::Failed) return reason;
  if (text.size() > PROFILE_MAX_BYTES) return path + ": larger than 1 MB, so no profile";
  return "";
}

}  // namespace

std::string parseProfile(const std::string& text, Family family, Json& settings) {
  Json profile;
  if (std::string reason = checkProfile(text, &family, profile); !reason.empty()) return reason;
  settings = profile["settings"];
  return "";
}

std::string readProfile(const std::string& path, Family family, Json& settings) {
  std::string text;
  if (std::string reason = readProfileText(path, text); !reason.empty()) return reason;
  const std::string reason = parseProfile(text, family, settings);
  return reason.empty() ? "" : path + ": " + reason;
}

std::string readAnyProfile(const std::string& path, Json& profile) {
  std::string text;
  if (std::string reason = readProfileText(path, text); !reason.empty()) return reason;
  const std::string reason = checkProfile(text, nullptr, profile);
  return reason.empty() ? "" : path + ": " + reason;
}

std::string wholeValue(const std::string& name, const std::string& text, Json& value) {
  long long n = 0;
  // A fraction of zeros (9600.0) is the whole number.
  const size_t point = text.find('.');
  const bool zeros = point != std::string::npos && point > 0 && point + 1 < text.size() &&
                     text.find_first_not_of('0', point + 1) == std::string::npos;
  const std::string digits = zeros ? text.substr(0, point) : text;
  const char* end = digits.data() + digits.size();
  const auto [at, error] = std::from_chars(digits.data(), end, n);
  if (error == std::errc::result_out_of_range && at == end)
    return name + ": " + text + " is too large a number";
  if (error != std::errc() || at != end) return name + ": " + text + " is not a whole number";
  value = n;
  return "";
}

std::string parseAssignments(Family family, const std::vector<std::string>& assignments, Json& request) {
  request = Json::object();
  for (const std::string& a : assignments) {
    const size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) return a + ": not NAME=VALUE";
    const std::string name = a.substr(0, eq);
    Json value;
    const std::string reason = radioFamily(family).value(name, a.substr(eq + 1), value);
    if (!reason.empty()) return reason;
    if (request.contains(name)) return name + ": given twice";
    request[name] = value;
  }
  return checkSettingsShape(family, request);
}
