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

#include "ctl/text_file.h"
#include "family/family.h"

namespace {

// makeProfile writes it and checkProfile demands it; the error message there spells out the 1 and
// has to change with it.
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
  // Lists push a set as well, which stays empty, so that each end event has one to pop.
  std::vector<std::set<std::string>> keys;  // of each open object
  // The root and the elements of a list have no key and stand here as empty strings.
  std::vector<std::string> path;            // the key of each open value
  std::string pending;                      // the key the next value has
  std::string reason;

  // Joins the open keys with dots and skips empty ones: path "", "settings" with pending "channel"
  // gives "settings.channel".
  std::string where() const {
    std::string at;
    for (const std::string& p : path) at += (at.empty() || p.empty() ? "" : ".") + p;
    if (!pending.empty()) at += (at.empty() ? "" : ".") + pending;
    return at.empty() ? "the profile" : at;
  }
  // The false it returns makes sax_parse stop. The first reason is kept, as it lies closest to the
  // cause.
  bool refuse(const std::string& why) {
    if (reason.empty()) reason = why;
    return false;
  }
  // A finished value uses up its key; left in pending, the key would show up in the place named
  // for a later error.
  bool value() {
    pending.clear();
    return true;
  }
  bool open() {
    // Sixteen levels pass and the seventeenth is refused.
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
  // The Z claims UTC, so the time must come from gmtime and not from localtime.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

}  // namespace

Json makeProfile(const RadioFamily& family, const Json& identity, const Json& settings) {
  Json readFrom = identity;
  readFrom["date"] = utcNow();
  return Json{{"vantrel-profile", PROFILE_FORMAT},
              {"family", family.name},
              {"read-from", readFrom},
              {"settings", settings}};
}

std::string checkSettingsShape(const RadioFamily& family, const Json& settings) {
  return family.checkShape(settings);
}

namespace {

// "neither pacific nor spread": the families a profile may name.
std::string noneOf() {
  const std::vector<std::string> names = familyNames();
  if (names.size() == 2) return "neither " + names[0] + " nor " + names[1];
  return "none of " + choiceList(names, " or ");
}

// Checks the text of a profile; for a family when want is given, else for
// the one its "family" names. profile gets the whole of it.
std::string checkProfile(const std::string& text, const RadioFamily* want, Json& profile) {
  ProfileChecker checker;
  if (!Json::sax_parse(text, &checker)) return checker.reason;
  try {
    profile = Json::parse(text);
  } catch (const Json::exception& e) {
    return std::string("not JSON (") + e.what() + ")";
  }
  std::vector<Key> keys{{"vantrel-profile", Kind::Whole},
                        {"family", Kind::Text},
                        {"read-from", Kind::Object},
                        {"settings", Kind::Object},
                        // Whether the radio is the one that transmits, for check.
                        {"transmits", Kind::Truth},
                        // What show --json tells beside a profile: its notes and
                        // each family's details.
                        {"notes", Kind::List}};
  // A profile of one family may carry what another's show wrote: each key is
  // taken as any family gives it.
  std::vector<Key> readFrom;
  for (const RadioFamily* f : radioFamilies()) {
    keys.push_back({f->detailsName, f->detailsKind});
    for (const Key& k : f->identityKeys()) readFrom.push_back(k);
  }
  readFrom.push_back({"date", Kind::Text});
  std::string reason = checkKeys(profile, "", keys);
  if (reason.empty() &&
      (!profile.contains("vantrel-profile") || profile["vantrel-profile"] != PROFILE_FORMAT))
    reason = "vantrel-profile: must be 1 (a profile of this program)";
  if (reason.empty() && !profile.contains("family")) reason = "family: missing";
  const RadioFamily* family = want;
  if (reason.empty() && want != nullptr) {
    if (profile["family"] != want->name)
      reason = "family: the profile is for a " + profile["family"].get<std::string>() +
               " radio, --radio names " + want->name;
  } else if (reason.empty()) {
    family = findFamily(profile["family"].get<std::string>());
    if (family == nullptr) reason = "family: " + profile["family"].get<std::string>() + " is " + noneOf();
  }
  if (reason.empty() && !profile.contains("settings")) reason = "settings: missing";
  if (reason.empty() && profile.contains("read-from"))
    reason = checkKeys(profile["read-from"], "read-from", readFrom);
  if (reason.empty()) reason = checkSettingsShape(*family, profile["settings"]);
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

std::string parseProfile(const std::string& text, const RadioFamily& family, Json& settings) {
  Json profile;
  if (std::string reason = checkProfile(text, &family, profile); !reason.empty()) return reason;
  settings = profile["settings"];
  return "";
}

std::string readProfile(const std::string& path, const RadioFamily& family, Json& settings) {
  std::string text;
  if (std::string reason = readProfileText(path, text); !reason.empty()) return reason;
  const std::string reason = parseProfile(text, family, settings);
  return reason.empty() ? "" : path + ": " + reason;
}

std::string readAnyProfile(const std::string& path, Json& profile) {
  std::string text;
  if (std::string reason = readProfileText(path, text); !reason.empty()) return reason;
  // The null family lets the profile's own "family" choose the checks. profile may be filled even
  // when a reason comes back.
  const std::string reason = checkProfile(text, nullptr, profile);
  return reason.empty() ? "" : path + ": " + reason;
}

std::string parseAssignments(const RadioFamily& family, const std::vector<std::string>& assignments,
                             Json& request) {
  request = Json::object();
  for (const std::string& a : assignments) {
    const size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) return a + ": not NAME=VALUE";
    const std::string name = a.substr(0, eq);
    Json value;
    const std::string reason = family.value(name, a.substr(eq + 1), value);
    if (!reason.empty()) return reason;
    if (request.contains(name)) return name + ": given twice";
    request[name] = value;
  }
  return checkSettingsShape(family, request);
}
