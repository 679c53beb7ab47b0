#include "ctl/profile.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include "ctl/family.h"

namespace {

constexpr int PROFILE_FORMAT = 1;

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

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
    if (!hasKind(value, known->kind)) return path + ": must be " + kindName(known->kind);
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

std::string readProfile(const std::string& path, Family family, Json& settings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  std::stringstream text;
  text << in.rdbuf();
  Json profile;
  try {
    profile = Json::parse(text.str());
  } catch (const Json::parse_error& e) {
    return path + ": not JSON (" + e.what() + ")";
  }
  std::string reason = checkKeys(profile, "",
                                 {{"vantrel-profile", Kind::Whole},
                                  {"family", Kind::Text},
                                  {"read-from", Kind::Object},
                                  {"settings", Kind::Object}});
  if (reason.empty() &&
      (!profile.contains("vantrel-profile") || profile["vantrel-profile"] != PROFILE_FORMAT))
    reason = "vantrel-profile: must be 1 (a profile of this program)";
  if (reason.empty() && !profile.contains("family")) reason = "family: missing";
  if (reason.empty() && profile["family"] != familyName(family))
    reason = "family: the profile is for a " + profile["family"].get<std::string>() +
             " radio, --radio names " + familyName(family);
  if (reason.empty() && !profile.contains("settings")) reason = "settings: missing";
  if (reason.empty() && profile.contains("read-from"))
    reason = checkKeys(profile["read-from"], "read-from",
                       {{"model", Kind::Text},
                        {"radio-type", Kind::Whole},
                        {"version", Kind::Text},
                        {"transceiver", Kind::Truth},
                        {"date", Kind::Text}});
  if (reason.empty()) reason = checkSettingsShape(family, profile["settings"]);
  if (!reason.empty()) return path + ": " + reason;
  settings = profile["settings"];
  return "";
}
