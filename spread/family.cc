// The spread-spectrum radio's settings: frequency plan, link speed, retries,
// and its place in the network (role, with group and unit where the topology
// tree asks for them).
#include "spread/family.h"

#include <algorithm>
#include <any>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "family/family.h"
#include "io/end_request.h"
#include "spread/choices.h"
#include "spread/programming.h"
#include "spread/rover.h"

namespace {

// A visit's record: the radio, and what the last pass sent (what verify
// compares the read back with).
struct SpreadVisit {
  SpreadRadio radio;
  // Filled by programSpread and read by verifySpread, so it must stay with the visit from the pass
  // until the read back has been compared.
  SpreadWrites writes;
};

// The four accessors cast to a reference, so changes land in the visit itself and not in a copy.
// The state must be the SpreadVisit that newSpreadState makes; with another type in it any_cast
// throws.
SpreadRadio& radioOf(Visit& visit) { return std::any_cast<SpreadVisit&>(visit.state).radio; }
const SpreadRadio& radioOf(const Visit& visit) {
  return std::any_cast<const SpreadVisit&>(visit.state).radio;
}
SpreadWrites& writesOf(Visit& visit) { return std::any_cast<SpreadVisit&>(visit.state).writes; }
const SpreadWrites& writesOf(const Visit& visit) {
  return std::any_cast<const SpreadVisit&>(visit.state).writes;
}

// The place of a spread profile's role, group and unit, as apply would take
// them onto a radio that may transmit; nullptr with the reason.
const SpreadPlace* profilePlace(const Json& settings, std::string& reason) {
  SpreadRadio scratch;
  // An unknown version counts as able to transmit, so placeOpen turns down no role here. The
  // settings must hold a role: without role, group, unit and pps chooseSpread returns before it
  // chooses a place, and placeOf would then judge the scratch radio's initial values.
  scratch.versionUnknown = true;
  Json desired;
  reason = chooseSpread(scratch, settings, desired);
  if (!reason.empty()) return nullptr;
  int16_t group = 0;
  int16_t unit = 0;
  const SpreadPlace* place =
      placeOf(scratch.topology.chosen, scratch.role.chosen, scratch.address.chosen, group, unit);
  if (place == nullptr) reason = "settings.role: no place of the topology menus";
  return place;
}

std::string placeNames(const SpreadPlace* const* places, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.emplace_back(places[i]->name);
  return choiceList(names, " or ");
}

// "a transmitter base (Broadcast)".
std::string baseText(const SpreadPlace& base) {
  return std::string("a ") + base.name + " base (" + topologyName(base.topology) + ")";
}

std::string rangeText(long long low, long long high) {
  return std::to_string(low) + "-" + std::to_string(high);
}

// The place of what the radio holds, when the menus could have set it, with
// its PPS flag where the role has one.
bool heldPlace(const SpreadRadio& radio, Json& out) {
  // Decodes the current values, not the chosen ones. Repeater topology with NextRepeaterRole and
  // address 7 becomes role repeater, group 2, unit 3. When no place fits, out is left as it was,
  // and spreadSettings adds a note instead.
  int16_t group = 0;
  int16_t unit = 0;
  const SpreadPlace* p =
      placeOf(radio.topology.current, radio.role.current, radio.address.current, group, unit);
  if (p == nullptr) return false;
  out["role"] = p->name;
  if (p->takesGroup) out["group"] = group;
  if (p->unitMin >= 0) out["unit"] = unit;
  if (roleTakesPps(radio.role.current)) out["pps"] = radio.ppsSync.current != 0;
  return true;
}

std::string offered(const Json& value, const char* key, long long low, long long high, long long& out) {
  // Stored before the range is tested, so out changes on a refusal too, and callers must look at
  // the reason first. The value has to be a number already; the type is not tested here.
  out = value.get<long long>();
  if (out < low || out > high)
    return std::string(key) + ": " + std::to_string(out) + " is not offered (" + std::to_string(low) + "-" +
           std::to_string(high) + ")";
  return "";
}

std::string offeredBauds() {
  std::vector<std::string> bauds;
  for (const SpreadBaud& speed : spreadLinkSpeeds) bauds.push_back(std::to_string(speed.baud));
  return choiceList(bauds, " or ");
}

std::string roleNames() {
  std::vector<std::string> names;
  for (const SpreadPlace& p : spreadPlaces) names.emplace_back(p.name);
  return choiceList(names);
}

constexpr const char* SETTING_NAMES = "frequency-plan, link-speed, retries, role, group, unit, pps";

}  // namespace

// Turns the current values into settings that chooseSpread can take back. A value that was not
// read, or that the menus do not offer, leaves its key out and adds a note, so a missing key never
// stands for a default. The unknown flag is tested before the value, because an unread value says
// nothing.
Json spreadSettings(const SpreadRadio& radio, std::vector<std::string>& notes) {
  Json settings = Json::object();
  const int16_t plan = radio.frequencyPlan.current;
  if (radio.frequencyPlan.unknown)
    notes.push_back("the frequency plan was not read; not kept");
  else if (plan >= 0 && plan < SPREAD_PLANS)
    settings["frequency-plan"] = plan + 1;
  else
    notes.push_back("frequency plan " + std::to_string(plan + 1) + " is not one the menus offer; not kept");
  // The setting is kept as a baud, not as the radio's code, and the codes run against the speeds:
  // 2 is 4800, 1 is 9600 and 0 is 19200.
  const int16_t code = radio.linkSpeed.current;
  if (radio.linkSpeed.unknown)
    notes.push_back("the link speed was not read; not kept");
  else if (linkSpeedOffered(code))
    settings["link-speed"] = linkSpeedBaud(code);
  else
    notes.push_back("link speed code " + std::to_string(code) + " is not one the menus offer; not kept");
  if (radio.retries.unknown)
    notes.push_back("the retries were not read; not kept");
  else if (radio.retries.current >= 0 && radio.retries.current <= SPREAD_RETRIES_MAX)
    settings["retries"] = radio.retries.current;
  else
    notes.push_back(std::to_string(radio.retries.current) + " retries is not offered by the menus; not kept");
  if (radio.role.unknown || radio.topology.unknown || radio.address.unknown) {
    // Tells two cases apart: a mode code that was read but gave no role or topology, and a place
    // of which some part was not read at all. If the address alone is missing, the second note is
    // given even when the mode code is there.
    if (radio.modeCode >= 0 && (radio.role.unknown || radio.topology.unknown))
      notes.push_back("mode code " + std::to_string(radio.modeCode) + " means no role; role not kept");
    else
      notes.push_back("the role was not read whole; not kept");
  } else if (!heldPlace(radio, settings)) {
    char label[LABEL_SIZE];
    notes.push_back(std::string("role ") + roleName(radio.role.current) + " as " +
                    addressLabel(label, radio.topology.current, radio.role.current, radio.address.current) +
                    " in " + topologyName(radio.topology.current) +
                    " is no place of the topology menus; not kept");
  }
  return settings;
}

Json spreadIdentity(const SpreadRadio& radio) {
  // An empty object stands for a version not read. Otherwise version and transceiver are written
  // together, and foundSpread relies on that: it tests for version alone and then reads both.
  if (radio.versionUnknown) return Json::object();
  char version[16];
  // The high byte is the part before the point and the low byte the part after it: 515 is 2 * 256
  // + 3 and gives "02.03".
  std::snprintf(version, sizeof version, "%02d.%02d", radio.version / 256, radio.version % 256);
  Json identity{{"version", version}, {"transceiver", radio.transceiver != 0}};
  // The byte that holds role and PPS flag, as the radio's manual names modes.
  if (radio.modeCode >= 0) identity["mode-code"] = radio.modeCode;
  return identity;
}

Json spreadScreen(const SpreadRadio& radio) {
  // The label needs both topology and role, while an unread address is passed on to addressLabel
  // as a flag. All four keys are always written, with null for what is not known, which
  // printScreen shows as "?".
  const bool placeKnown = !radio.topology.unknown && !radio.role.unknown;
  char label[LABEL_SIZE];
  Json screen;
  screen["topology"] = radio.topology.unknown ? Json() : Json(topologyName(radio.topology.current));
  screen["role-name"] = radio.role.unknown ? Json() : Json(roleName(radio.role.current));
  screen["label"] = placeKnown ? Json(addressLabel(label, radio.topology.current, radio.role.current,
                                                   radio.address.current, !radio.address.unknown))
                               : Json();
  screen["address"] = radio.address.unknown ? Json() : Json(radio.address.current);
  return screen;
}

std::string spreadValue(const std::string& name, const std::string& text, Json& value) {
  // The word is taken as it stands. Whether it names a place is settled later, in spreadShape and
  // again in chooseSpread.
  if (name == "role") {
    value = text;
    return "";
  }
  if (name == "pps") {
    // Four words are taken but a truth value is stored, so later code sees just true or false. On
    // any other word value is left untouched.
    if (text == "on" || text == "true" || text == "off" || text == "false") {
      value = text == "on" || text == "true";
      return "";
    }
    return "pps: " + text + " is neither on nor off";
  }
  if (name == "frequency-plan" || name == "link-speed" || name == "retries" || name == "group" ||
      name == "unit")
    return wholeValue(name, text, value);
  return "unknown setting " + name + " (a spread-spectrum radio has " + SETTING_NAMES + ")";
}

// Works out what to write from the radio's current values and the request. The chosen values start
// as a copy of the current ones and desired as the settings held, so what the request leaves out
// stays as it is. Returns "" or a reason; on a reason, chosen values and desired may already hold
// part of the request, and the caller must not go on to program them.
std::string chooseSpread(SpreadRadio& radio, const Json& request, Json& desired) {
  std::vector<std::string> notes;
  copyCurrentToChosen(radio);
  desired = spreadSettings(radio, notes);
  // Role, group and unit are taken together below.
  for (const auto& [key, value] : request.items()) {
    long long n = 0;
    std::string reason;
    if (key == "frequency-plan") {
      if (reason = offered(value, "frequency-plan", 1, SPREAD_PLANS, n); reason.empty()) {
        // The setting counts from 1 and the radio from 0: plan 7 is stored as 6, while desired
        // keeps the 7 that the user knows.
        choose(radio.frequencyPlan, static_cast<int16_t>(n - 1));
        desired[key] = n;
      }
    } else if (key == "retries") {
      if (reason = offered(value, "retries", 0, SPREAD_RETRIES_MAX, n); reason.empty()) {
        choose(radio.retries, static_cast<int16_t>(n));
        desired[key] = n;
      }
    } else if (key == "link-speed") {
      n = value.get<long long>();
      // Speeds are three separate values and not a range, so the table decides: 9600 gives code 1,
      // and 9601 gives -1 and is refused.
      const int16_t code = linkSpeedForBaud(n);
      if (code < 0)
        return "link-speed: " + std::to_string(n) + " baud is not offered (" + offeredBauds() + ")";
      choose(radio.linkSpeed, code);
      desired[key] = n;
    }
    if (!reason.empty()) return reason;
  }

  // Role, group and unit go together, as in the topology tree: what the
  // request leaves out comes from the radio's place while the role stays.
  if (!request.contains("role") && !request.contains("group") && !request.contains("unit") &&
      !request.contains("pps"))
    return "";
  std::string roleWord;
  if (request.contains("role"))
    roleWord = request["role"].get<std::string>();
  else if (desired.contains("role"))
    roleWord = desired["role"].get<std::string>();
  else
    return "role: the radio's role is no place of the topology menus; name the role to give it";
  const SpreadPlace* place = spreadPlaceNamed(roleWord);
  if (place == nullptr) return "role: " + roleWord + " is none of " + roleNames();
  // Must be worked out while desired still describes the place held. It is what allows group and
  // unit to be filled in from the radio: a repeater in group 2, unit 3 that is asked for unit 1
  // alone stays in group 2 and gets address 5. Asked to become a receiver-from-repeater, it needs
  // both named, since the old numbers belong to another role.
  const bool sameRole = desired.contains("role") && desired["role"] == roleWord;
  // Finds one number of the place. Where the role has no such number, a request that names it is
  // refused and out stays 0. Otherwise the request comes first, then the held value if the role
  // stays, and with neither the reason gives the range. Held values pass the same range test as
  // requested ones.
  auto part = [&](const char* key, bool wanted, long long low, long long high,
                  long long& out) -> std::string {
    if (!wanted) {
      if (request.contains(key)) return std::string(key) + ": role " + roleWord + " has none";
      return "";
    }
    const Json* from =
        request.contains(key) ? &request[key] : (sameRole && desired.contains(key) ? &desired[key] : nullptr);
    if (from == nullptr)
      return std::string(key) + ": role " + roleWord + " needs one (" + std::to_string(low) + "-" +
             std::to_string(high) + ")";
    return offered(*from, key, low, high, out);
  };
  long long group = 0;
  long long unit = 0;
  if (std::string reason = part("group", place->takesGroup, 1, SPREAD_GROUPS, group); !reason.empty())
    return reason;
  if (std::string reason = part("unit", place->unitMin >= 0, place->unitMin, place->unitMax, unit);
      !reason.empty())
    return reason;
  // The unit must be settled before this, because it decides the role of a repeater: unit 1 gets
  // FirstRepeaterRole, units 2 and 3 NextRepeaterRole. The PPS tests below go by this role, not by
  // the word.
  const int16_t role = placeRole(*place, static_cast<int16_t>(unit));
  const bool pps = request.contains("pps") ? request["pps"].get<bool>() : radio.ppsSync.chosen != 0;
  // Only switching PPS on is refused for such a role. An explicit off is accepted, and since the
  // role has no flag, it is neither chosen nor put into desired.
  if (request.contains("pps") && pps && !roleTakesPps(role))
    return "pps: role " + roleWord + " has no PPS synchronization";
  // As in the menus, a radio whose version was not read may transmit. The
  // place it holds already is no change, so a receive-only radio set to send
  // takes its own profile.
  const bool samePlace = sameRole && (!place->takesGroup || desired["group"] == group) &&
                         (place->unitMin < 0 || desired["unit"] == unit);
  // Another unit or group counts as another place even when the role stays: a receive-only radio
  // that holds repeater unit 1 of a group keeps it, but is refused unit 2. Comes before the erases
  // below, as samePlace reads the held group and unit from desired.
  if (!samePlace && !placeOpen(radio, *place))
    return "role: " + roleWord + " needs a radio that transmits; this one is receive-only";

  // Every refusal is behind this point, so role, address and topology change together or not at
  // all. A mix of old and new would be a place that placeOf cannot find, or a different one.
  choose(radio.role, role);
  choose(radio.address, placeAddress(*place, static_cast<int16_t>(group), static_cast<int16_t>(unit)));
  choose(radio.topology, place->topology);
  // The PPS flag goes out in the mode code with the role; one not known and
  // not asked for is left to the role's first row, as in the menus.
  const bool ppsKnown = request.contains("pps") || !radio.ppsSync.chosenUnknown;
  if (roleTakesPps(role) && ppsKnown) choose(radio.ppsSync, pps ? 1 : 0);
  // Clears what belonged to the old place. Without this a slave of unit 2 made a receiver would
  // keep unit 2 in desired, and verifySpread could look for a unit that the new role does not
  // have.
  desired.erase("group");
  desired.erase("unit");
  desired.erase("pps");
  desired["role"] = roleWord;
  if (place->takesGroup) desired["group"] = group;
  if (place->unitMin >= 0) desired["unit"] = unit;
  if (roleTakesPps(role) && ppsKnown) desired["pps"] = pps;
  return "";
}

// A link of radios: a rover of a base, and check's rules.

// Every place a rover of some base takes, in the table's order.
std::vector<const SpreadPlace*> roverPlaces() {
  // One flag for each row of the table, so a place heard by several bases is listed once and the
  // result keeps the table's order, whichever base comes first.
  bool rover[SPREAD_PLACES] = {};
  for (const SpreadPlace& base : spreadPlaces) {
    const SpreadPlace* hearing[SPREAD_PLACES] = {};
    const int count = spreadRoverPlaces(base, hearing);
    // The pointer difference is the row's index, so spreadRoverPlaces has to hand out pointers
    // into spreadPlaces itself, not to copies.
    for (int i = 0; i < count; ++i) rover[hearing[i] - spreadPlaces] = true;
  }
  std::vector<const SpreadPlace*> places;
  for (int i = 0; i < SPREAD_PLACES; ++i)
    if (rover[i]) places.push_back(&spreadPlaces[i]);
  return places;
}

std::vector<std::string> spreadRoverRoles() {
  std::vector<std::string> roles;
  for (const SpreadPlace* place : roverPlaces()) roles.emplace_back(place->name);
  return roles;
}

// rover's options in the help: the roles, and the rovers that take a group
// or a unit with their ranges.
std::string spreadRoverHelp(const std::string& option) {
  std::vector<std::string> parts;
  // Each place brings its own range, because they differ: a slave's unit would read 0-4, a
  // receiver-from-repeater's 1-3. A place without a group or unit adds nothing for that option.
  for (const SpreadPlace* place : roverPlaces()) {
    const std::string name = place->name;
    if (option == "--group" && place->takesGroup)
      parts.push_back(name + "'s group (" + rangeText(1, SPREAD_GROUPS) + ")");
    if (option == "--unit" && place->unitMin >= 0)
      parts.push_back(name + "'s unit (" + rangeText(place->unitMin, place->unitMax) + ")");
  }
  if (option == "--role")
    return "the receiving role (" + choiceList(spreadRoverRoles()) +
           "); the base's topology tells the one taken without it";
  return choiceList(parts);
}

// Works out the settings that make a radio a rover of the profile's base. Without a visit it tests
// just the profile and the options, for a radio that may transmit, and leaves request and said
// alone. With a visit it judges the radio itself and fills both. Returns "" or a reason.
std::string spreadRoverOf(const Visit* visit, const Json& profile, const RoverAsk& ask, Json& request,
                          std::vector<std::string>& said, bool& cannotHear) {
  // Cleared first, so the many early returns leave it false. It becomes true in one case: the
  // options fit, but this receive-only radio cannot take a place that answers the base.
  cannotHear = false;
  const Json& settings = profile["settings"];
  for (const char* key : {"frequency-plan", "link-speed", "retries", "role"})
    if (!settings.contains(key))
      return std::string("settings.") + key + ": missing; a rover takes it from the base";
  std::string reason;
  const SpreadPlace* base = profilePlace(settings, reason);
  if (base == nullptr) return reason;
  const SpreadPlace* hearing[SPREAD_PLACES] = {};
  const int count = spreadRoverPlaces(*base, hearing);
  // No place hears this one, so the profile is no base. Returning here also keeps the messages
  // below from reading hearing[0] of an empty list.
  if (count == 0) return std::string("not a base: it does not send (role ") + base->name + ")";

  // Stays nullptr when neither a role nor a group or unit was given, or when no place that hears
  // the base has a unit. spreadRoverPlace then picks the place from the base.
  const SpreadPlace* asked = nullptr;
  if (!ask.role.empty()) {
    asked = spreadPlaceNamed(ask.role);
    if (asked == nullptr)
      return "--role " + ask.role + ": a rover of " + baseText(*base) + " is " + placeNames(hearing, count);
  } else if (ask.group >= 0 || ask.unit >= 0) {
    // A group and unit given name the place that has them.
    for (int i = 0; i < count; ++i)
      if (hearing[i]->unitMin >= 0 && asked == nullptr) asked = hearing[i];
  }
  // Before the radio is read, a rover that may transmit: what only this
  // rover cannot take is told once it is read.
  SpreadRadio anyRadio;
  anyRadio.versionUnknown = true;
  const SpreadPlace* place = nullptr;
  const SpreadRoverFit fit =
      spreadRoverPlace(visit != nullptr ? radioOf(*visit) : anyRadio, *base, asked, place);
  if (fit == SpreadRoverFit::NotHeard)
    return "--role " + ask.role + " does not hear " + baseText(*base) + "; a rover of it is " +
           placeNames(hearing, count);
  // The refusal lies in the radio and not in the options, and cannotHear lets the caller tell the
  // two apart. The place is named from asked or the first one hearing, since place is not used
  // until both refusals are past.
  if (fit == SpreadRoverFit::NeedsTransmitter) {
    cannotHear = true;
    return std::string("a rover of ") + baseText(*base) + " is a " +
           (asked != nullptr ? asked : hearing[0])->name +
           ", which transmits (it answers the base), and this radio is receive-only";
  }
  const std::string name = place->name;
  // A negative number means the option was not given, so it fails this range test, while for a
  // place without a group anything from 0 up counts as given and is refused. The unit tests work
  // alike, but unit 0 is a real one for a slave.
  if (place->takesGroup && (ask.group < 1 || ask.group > SPREAD_GROUPS))
    return "--group: a " + name + " rover needs its repeater's group (" + rangeText(1, SPREAD_GROUPS) + ")";
  if (!place->takesGroup && ask.group >= 0) return "--group: a " + name + " rover has none";
  if (place->unitMin >= 0 && (ask.unit < place->unitMin || ask.unit > place->unitMax))
    return "--unit: a " + name + " rover needs its unit (" + rangeText(place->unitMin, place->unitMax) + ")";
  if (place->unitMin < 0 && ask.unit >= 0) return "--unit: a " + name + " rover has none";
  // The options fit some radio. Nothing more can be said without the one at hand, so request and
  // said stay as the caller passed them.
  if (visit == nullptr) {
    cannotHear = false;
    return "";
  }

  // Plan, speed and retries come from the base, the role from the rover's side. The pps key is
  // left out on purpose, so that chooseSpread keeps the flag the radio has.
  request = Json{{"frequency-plan", settings["frequency-plan"]},
                 {"link-speed", settings["link-speed"]},
                 {"retries", settings["retries"]},
                 {"role", name}};
  std::string where = "role " + name;
  if (place->takesGroup) {
    request["group"] = ask.group;
    where += " group " + std::to_string(ask.group);
  }
  if (place->unitMin >= 0) {
    request["unit"] = ask.unit;
    where += " unit " + std::to_string(ask.unit);
  }
  said.clear();
  said.push_back(where + ", a rover of " + baseText(*base));
  said.push_back("frequency-plan " + valueText(settings["frequency-plan"]) + ", link-speed " +
                 valueText(settings["link-speed"]) + " and retries " + valueText(settings["retries"]) +
                 ", the base's");
  std::vector<std::string> notes;
  // Reads the settings the radio holds now, to tell the user which PPS flag stays. The notes are
  // dropped, as they concern values this request replaces.
  const Json held = spreadSettings(radioOf(*visit), notes);
  if (held.contains("pps"))
    said.push_back(std::string("pps ") + (held["pps"].get<bool>() ? "on" : "off") + ", this radio's own");
  cannotHear = false;
  return "";
}

std::string spreadSendingNote(const Json& settings) {
  // Tolerates settings that were not checked: a role that is missing, not text or not a known name
  // gives "" like a place that does not send, instead of an error.
  if (!settings.contains("role") || !settings["role"].is_string()) return "";
  const SpreadPlace* place = spreadPlaceNamed(settings["role"].get<std::string>());
  return place != nullptr && place->sends ? "sends" : "";
}

namespace {

// A spread-spectrum radio as check sees it.
struct SpreadLinkRadio {
  // Points into the caller's vector of profiles, which must outlive this record and must not be
  // resized meanwhile.
  const CheckedProfile* radio;
  const SpreadPlace* place;
  int16_t group;
  int16_t unit;
  SpreadRadio asRead;  // what read-from tells of whether it can transmit
  // Plan and speed are kept as the profile writes them, 1-10 and baud, not as the radio's codes,
  // so the findings can print them unchanged.
  long long plan;
  long long linkSpeed;
};

// Stops at the first profile that cannot be compared and returns the reason with its name; out may
// then hold the ones before it. Faults that leave a profile comparable are not looked for here but
// in checkSpread.
std::string spreadRadios(const std::vector<CheckedProfile>& radios, std::vector<SpreadLinkRadio>& out) {
  for (const CheckedProfile& r : radios) {
    if (r.base)
      return r.name +
             ": --base is for Pacific Crest radios; a spread-spectrum radio's role says whether it sends";
    if (r.profile.contains("transmits"))
      return r.name +
             ": transmits: is for Pacific Crest radios; a spread-spectrum radio's role says whether it sends";
    const Json& settings = r.profile["settings"];
    for (const char* key : {"frequency-plan", "link-speed", "role"})
      if (!settings.contains(key)) return missing(r, key);
    // The role, group and unit as apply takes them onto a radio that may
    // transmit; whether this one may is a finding, not a reason to refuse.
    SpreadRadio scratch;
    scratch.versionUnknown = true;
    Json desired;
    if (std::string reason = chooseSpread(scratch, settings, desired); !reason.empty())
      return r.name + ": " + reason;
    SpreadLinkRadio s{&r,
                      nullptr,
                      0,
                      0,
                      {},
                      settings["frequency-plan"].get<long long>(),
                      settings["link-speed"].get<long long>()};
    // The chosen values are decoded again instead of keeping the role's name, which fills in group
    // and unit as well and leaves a pointer into spreadPlaces that checkSpread can compare.
    s.place = placeOf(scratch.topology.chosen, scratch.role.chosen, scratch.address.chosen, s.group, s.unit);
    if (s.place == nullptr) return r.name + ": settings.role: no place of the topology menus";
    // A radio whose version was not read may transmit, as in the menus.
    const Json readFrom = r.profile.value("read-from", Json::object());
    // A profile that does not say whether its radio transmits counts as one that may, so it brings
    // no finding. With transceiver false in read-from, placeOpen turns down the transmitting
    // places.
    s.asRead.versionUnknown = !readFrom.contains("transceiver");
    s.asRead.transceiver = readFrom.value("transceiver", false) ? 1 : 0;
    out.push_back(s);
  }
  return "";
}

// Gives its results in two ways. A returned reason means the profiles could not be compared at
// all; everything found in comparing goes into report as a mismatch or a warning, and the return
// is then "". At least one profile is needed, since link.front() is the reference when none sends.
std::string checkSpread(const std::vector<CheckedProfile>& radios, CheckReport& report) {
  std::vector<SpreadLinkRadio> link;
  if (std::string reason = spreadRadios(radios, link); !reason.empty()) return reason;
  // These pointers lead into link, which must not grow from here on.
  std::vector<const SpreadLinkRadio*> senders;
  for (const SpreadLinkRadio& s : link)
    if (s.place->sends) senders.push_back(&s);
  // The others are compared with the sender, or with the first radio.
  const SpreadLinkRadio& first = senders.empty() ? link.front() : *senders.front();
  const std::string firstRole = first.radio->name + " (" + first.place->name + ")";

  // The reference is left out by its address and not by its name, so two profiles of the same name
  // are still compared with each other.
  for (const SpreadLinkRadio& s : link)
    if (&s != &first && s.plan != first.plan)
      mismatch(report, s.radio->name, "frequency-plan",
               std::to_string(s.plan) + ", " + first.radio->name + " has " + std::to_string(first.plan));
  for (const SpreadLinkRadio& s : link)
    if (s.place->topology != first.place->topology)
      mismatch(report, s.radio->name, "role",
               std::string(s.place->name) + " is of the " + topologyName(s.place->topology) + " topology, " +
                   firstRole + " of " + topologyName(first.place->topology));
  // The first sender is the reference, so each further one gives one mismatch: three masters give
  // two.
  for (const SpreadLinkRadio* s : senders)
    if (s != &first)
      mismatch(report, s->radio->name, "role",
               std::string(s->place->name) + " sends, and so does " + firstRole +
                   "; a link has one sending radio");
  for (const SpreadLinkRadio& s : link)
    if (!placeOpen(s.asRead, *s.place))
      mismatch(report, s.radio->name, "role",
               std::string(s.place->name) +
                   " needs a radio that transmits, and the radio the profile was saved from "
                   "(read-from) is receive-only");

  if (senders.empty()) {
    std::vector<std::string> sending;
    for (const SpreadPlace& p : spreadPlaces)
      if (p.sends) sending.emplace_back(p.name);
    warning(report, "", "role",
            "no radio is in a sending role (" + choiceList(sending, " or ") +
                "); the link's sender is not among these profiles, or it has none");
  }
  // Places are compared by pointer, which works because placeOf returns rows of spreadPlaces. The
  // index relies on SpreadPlaceName and the table having the same order.
  const SpreadPlace* repeater = &spreadPlaces[RepeaterPlace];
  for (const SpreadLinkRadio& s : link) {
    if (s.place != &spreadPlaces[ReceiverFromRepeaterPlace]) continue;
    // The group alone decides: a repeater of any unit in it will do, so a receiver of group 2 is
    // content with repeater 1, 2 or 3 of group 2.
    const bool heard = std::any_of(link.begin(), link.end(), [&](const SpreadLinkRadio& r) {
      return r.place == repeater && r.group == s.group;
    });
    if (!heard)
      warning(report, s.radio->name, "group",
              "receives from a repeater of group " + std::to_string(s.group) +
                  ", and none of these profiles is one");
  }
  for (auto s = link.begin(); s != link.end(); ++s) {
    if (s->place != repeater) continue;
    // Searches just the radios before s, so a pair is told once, at the later one, and the search
    // ends at s when there is none. Three repeaters with the same group and unit give two
    // warnings, both naming the first.
    const auto same = std::find_if(link.begin(), s, [&](const SpreadLinkRadio& r) {
      return r.place == repeater && r.group == s->group && r.unit == s->unit;
    });
    if (same != s)
      warning(report, s->radio->name, "unit",
              "repeater " + std::to_string(s->unit) + " of group " + std::to_string(s->group) +
                  ", and so is " + same->radio->name);
  }
  for (const SpreadLinkRadio& s : link)
    if (&s != &first && s.linkSpeed != first.linkSpeed)
      warning(
          report, s.radio->name, "link-speed",
          std::to_string(s.linkSpeed) + ", " + first.radio->name + " has " + std::to_string(first.linkSpeed) +
              "; this assumes the link speed is the radios' own link, not only their line to the receiver");

  for (const SpreadLinkRadio& s : link) {
    // One record for each profile, in the order given and also for those without findings. A
    // transceiver that is not known goes in as null, which spreadCheckWords keeps apart from
    // false.
    Json shown{{"profile", s.radio->name},
               {"family", "spread"},
               {"transceiver", s.asRead.versionUnknown ? Json() : Json(s.asRead.transceiver != 0)},
               {"topology", topologyName(s.place->topology)},
               {"sends", s.place->sends},
               {"settings", s.radio->profile["settings"]}};
    report.radios.push_back(shown);
  }
  return "";
}

}  // namespace

namespace {

VisitResult wakeSpread(Visit& visit, StageReport report) { return reachSpreadRadio(radioOf(visit), report); }

// The wake byte, the radio's own second and the version: no pause before.
VisitResult findSpread(Visit& visit, StageReport report) {
  report(VisitStage::Waking);
  if (wakeSpreadRadio(radioOf(visit)) == 0) return VisitResult::Done;
  // A wake-up cut short by an end request fails like one without an answer. Asking here keeps an
  // interrupted search from being told as a radio that is not there.
  return endRequested() ? VisitResult::Ended : VisitResult::NoAnswer;
}
// After an unanswered version request: its window, less the drain before it
// and the request itself on the line.
constexpr int32_t VERSION_REQUEST_MS = 10;
constexpr int32_t SILENCE_AFTER_VERSION_MS = SPREAD_TIMEOUT_MS - DRAIN_LIMIT_MS - VERSION_REQUEST_MS;

// The read is short: no progress. A read that ran whole is kept though an end
// came meanwhile: a pass's read back is shown before the run ends.
VisitResult readSpread(Visit& visit, StageReport report, ReadProgress) {
  // Done is returned whatever was read. What failed shows as unknown flags in the radio, and
  // unreadOfSpread turns those into names, so callers must look there for a partial read.
  readSpreadRadio(radioOf(visit), report);
  return VisitResult::Done;
}

std::vector<std::string> unreadOfSpread(const Visit& visit) {
  const SpreadRadio& radio = radioOf(visit);
  std::vector<std::string> unread;
  if (radio.versionUnknown) unread.emplace_back("version");
  if (radio.frequencyPlan.unknown) unread.emplace_back("frequency-plan");
  if (radio.linkSpeed.unknown) unread.emplace_back("link-speed");
  if (radio.retries.unknown) unread.emplace_back("retries");
  // A mode code read but of no row is known: it is noted, not unread.
  if (radio.address.unknown || radio.modeCode < 0) unread.emplace_back("role");
  return unread;
}

Json settingsOfSpread(const Visit& visit, std::vector<std::string>& notes) {
  return spreadSettings(radioOf(visit), notes);
}

Json identityOfSpread(const Visit& visit) { return spreadIdentity(radioOf(visit)); }

Json screenOf(const Visit& visit) { return spreadScreen(radioOf(visit)); }

// The parameter screen's words; null in JSON is "?" here.
void printScreen(const Json& screen, std::ostream& out) {
  for (const auto& [key, value] : screen.items())
    out << shownLine(key, value.is_null() ? "?" : valueText(value)) << "\n";
}

// The keys and types, and what no radio of the family takes, before the
// port is opened; what a role allows is checked with the radio's place.
std::string spreadShape(const Json& settings) {
  if (std::string reason = checkKeys(settings, "settings",
                                     {{"frequency-plan", Kind::Whole},
                                      {"link-speed", Kind::Whole},
                                      {"retries", Kind::Whole},
                                      {"role", Kind::Text},
                                      {"group", Kind::Whole},
                                      {"unit", Kind::Whole},
                                      {"pps", Kind::Truth}});
      !reason.empty())
    return reason;
  long long n = 0;
  // The widest units any role takes; the role's own are checked with it.
  long long unitLow = 0;
  long long unitHigh = 0;
  // Taken from the table: the units run to 4 because of master and slave. Unit 4 for a repeater
  // therefore passes this test and is refused by chooseSpread, which knows the role.
  for (const SpreadPlace& p : spreadPlaces)
    if (p.unitMin >= 0) unitHigh = std::max<long long>(unitHigh, p.unitMax);
  struct Range {
    const char* key;
    long long low, high;
  };
  const Range ranges[] = {{"frequency-plan", 1, SPREAD_PLANS},
                          {"retries", 0, SPREAD_RETRIES_MAX},
                          {"group", 1, SPREAD_GROUPS},
                          {"unit", unitLow, unitHigh}};
  for (const Range& r : ranges)
    if (settings.contains(r.key))
      if (std::string reason = offered(settings[r.key], r.key, r.low, r.high, n); !reason.empty())
        return reason;
  // Tested apart from the ranges above, because the speeds are a list: 10000 lies between two of
  // them and is still refused.
  if (settings.contains("link-speed") && linkSpeedForBaud(settings["link-speed"].get<long long>()) < 0)
    return "link-speed: " + settings["link-speed"].dump() + " baud is not offered (" + offeredBauds() + ")";
  if (settings.contains("role") && spreadPlaceNamed(settings["role"].get<std::string>()) == nullptr)
    return "role: " + settings["role"].get<std::string>() + " is none of " + roleNames();
  // A role named goes with its own group, unit and PPS flag: what it lacks
  // or has no place for is known without the radio, on one that may send.
  if (settings.contains("role")) {
    // Tries the settings on a blank radio that holds no place to borrow from. A repeater without a
    // group is refused here, before any port is opened. The radio and desired are thrown away; the
    // reason is all that counts.
    SpreadRadio any;
    any.versionUnknown = true;
    Json desired;
    return chooseSpread(any, settings, desired);
  }
  // Without a role, group, unit and pps depend on the place the radio holds. A lone unit 2 is
  // accepted here and judged by chooseSpread once the radio has been read.
  return "";
}

std::string chooseSpreadVisit(Visit& visit, const Json& request, Json& desired) {
  return chooseSpread(radioOf(visit), request, desired);
}

int16_t programSpread(Visit& visit, Json& writes) {
  SpreadWrites& sent = writesOf(visit);
  // Forgets the pass before. Otherwise a setting written then but not now would still count as
  // sent, and verifySpread would compare it with an old value.
  sent = SpreadWrites{};
  const int16_t result = programSpreadRadio(radioOf(visit), sent);
  writes = Json::array();
  // Lists the settings that were sent, in the order of SpreadSetting, with the byte and whether it
  // was answered. The list is filled whatever the result is, so a pass that broke off still shows
  // how far it came.
  for (int16_t i = 0; i < SPREAD_SETTING_COUNT; ++i)
    if (sent.sent[i])
      writes.push_back(
          {{"setting", spreadSettingName(i)}, {"byte", sent.value[i]}, {"answered", sent.answered[i]}});
  return result;
}

// Carries over frame alone. The values that the other visit read and its record of writes stay
// behind, so the two visits can still be compared.
void takeSpreadLine(Visit& to, const Visit& from) { radioOf(to).frame = radioOf(from).frame; }

void leaveSpread(Visit& visit) { leaveSpreadRadio(radioOf(visit)); }

// The engine decides what the radio did not take, as for the menus' line;
// each write not taken is told as the settings it carries. A setting the
// pass did not write was the radio's already.
Json verifySpread(const Visit& programmed, const Visit& fresh, const Json& desired) {
  SpreadReadBack found[SPREAD_SETTING_COUNT];
  spreadReadBack(radioOf(fresh), writesOf(programmed), found);
  // Indexed by SpreadSetting: which settings each write carries. Group and unit share the address
  // byte, role and pps the mode byte, so one write not taken can show as two settings. The rows
  // must keep that order.
  static constexpr const char* CARRIED[SPREAD_SETTING_COUNT][2] = {{"frequency-plan", nullptr},
                                                                   {"link-speed", nullptr},
                                                                   {"group", "unit"},
                                                                   {"retries", nullptr},
                                                                   {"role", "pps"}};
  std::vector<std::string> notes;
  const Json held = spreadSettings(radioOf(fresh), notes);
  Json out = Json::array();
  for (int16_t s = 0; s < SPREAD_SETTING_COUNT; ++s) {
    // A setting that was not sent has nothing to compare, and one held is in order; just writes
    // read back differently or not read go on.
    if (found[s] == SpreadReadBack::NotWritten || found[s] == SpreadReadBack::Held) continue;
    Json want = Json::object();
    for (const char* key : CARRIED[s])
      if (key != nullptr && desired.contains(key)) want[key] = desired[key];
    // Compares just the settings this write carries. A role without a group or unit leaves want
    // empty for the address, so differing is empty too, and the byte is told instead.
    Json differing = settingsDiffering(want, held);
    // A write not taken that no setting asked for shows as the byte itself.
    if (differing.empty()) {
      // Four entries, in the order of SpreadSetting, for the settings before SpreadMode. The mode
      // has no entry, so the choice below must test for it before it indexes this array.
      const Param* read[] = {&radioOf(fresh).frequencyPlan, &radioOf(fresh).linkSpeed,
                             &radioOf(fresh).address, &radioOf(fresh).retries};
      const int16_t holds = s == SpreadMode ? radioOf(fresh).modeCode : read[s]->current;
      // Named by the write and given as raw bytes, as no setting describes it. The held value is
      // null when it was not read back, so an old or initial number is not taken for the radio's
      // answer.
      differing.push_back({{"setting", spreadSettingName(s)},
                           {"wanted", writesOf(programmed).value[s]},
                           {"holds", found[s] == SpreadReadBack::NotRead ? Json() : Json(holds)}});
    }
    for (Json& d : differing) out.push_back(std::move(d));
  }
  return out;
}

// The raw values by name, in the radio's order (SpreadSetting).
constexpr const char* SPREAD_RAW[SPREAD_SETTING_COUNT] = {"plan-index", "link-code", "address", "retries",
                                                          "mode-code"};

// A negative value means the byte is not known and becomes null, so all five names are always
// there. Both raw forms go through here, which keeps the held and the planned bytes comparable by
// name.
Json spreadRaw(const SpreadBytes& bytes) {
  Json raw = Json::object();
  for (int i = 0; i < SPREAD_SETTING_COUNT; ++i)
    raw[SPREAD_RAW[i]] = bytes.value[i] >= 0 ? Json(bytes.value[i]) : Json();
  return raw;
}

Json rawOfSpread(const Visit& visit) { return spreadRaw(spreadBytesHeld(radioOf(visit))); }

Json rawToWriteOfSpread(const Visit& visit) { return spreadRaw(spreadBytesToWrite(radioOf(visit))); }

std::string chooseRawSpread(Visit& visit, const Json& raw) {
  SpreadBytes bytes;
  // All five bytes are gathered before the radio is touched, so a missing one is refused with the
  // chosen values unchanged.
  for (int i = 0; i < SPREAD_SETTING_COUNT; ++i) {
    bytes.value[i] = static_cast<int16_t>(rawByte(raw, SPREAD_RAW[i]));
    if (bytes.value[i] < 0) return std::string(SPREAD_RAW[i]) + ": no byte value";
  }
  // Starts from the current values, as chooseSpread does, so that nothing chosen earlier is left
  // over beneath the bytes.
  copyCurrentToChosen(radioOf(visit));
  chooseSpreadBytes(radioOf(visit), bytes);
  return "";
}

Json rawSettingsOfSpread(const Visit& visit, const Json& raw, std::vector<std::string>& unwritable) {
  // Works on a copy: the bytes are put in as if they had just been read, while the visit's own
  // radio keeps what was really read.
  SpreadRadio radio = radioOf(visit);
  Param* params[] = {&radio.frequencyPlan, &radio.linkSpeed, &radio.address, &radio.retries};
  // Stops before SpreadMode, since the mode byte is no single value of the radio; roleFromModeCode
  // takes it apart below. A byte missing from raw is negative and marks its value as unknown.
  for (int i = 0; i < SpreadMode; ++i) {
    const int value = rawByte(raw, SPREAD_RAW[i]);
    params[i]->current = static_cast<int16_t>(value);
    params[i]->unknown = value < 0;
  }
  radio.modeCode = static_cast<int16_t>(rawByte(raw, SPREAD_RAW[SpreadMode]));
  // Has to come before spreadSettings, which takes the role from the decoded values and uses the
  // code itself just for its note.
  roleFromModeCode(radio.modeCode, radio);
  // What show would note of them is what set could not give a radio.
  std::vector<std::string> notes;
  Json settings = spreadSettings(radio, notes);
  for (std::string note : notes) {
    const std::string suffix = "; not kept";
    // The ending is tested because not every note has it: the one about a mode code without a role
    // ends in "; role not kept" and passes whole. Cutting without the test would take off part of
    // its text.
    if (note.ends_with(suffix)) note.resize(note.size() - suffix.size());
    unwritable.push_back(note);
  }
  return settings;
}

// The flag is true for the settings that not every role has, the same three that
// spreadSettingsInfo marks as optional. A new setting needs an entry in both.
constexpr ShownSetting SPREAD_SHOWN[] = {
    {"frequency-plan", false}, {"link-speed", false}, {"retries", false}, {"role", false},
    {"group", true},           {"unit", true},        {"pps", true}};

}  // namespace

namespace {

SettingInfo wholeRange(const char* name, long long low, long long high, const char* help,
                       bool optional = false) {
  // The empty list says that no fixed words apply; the range in low and high describes the values
  // instead.
  SettingInfo info{name, Kind::Whole, {}, help};
  info.low = low;
  info.high = high;
  info.optional = optional;
  return info;
}

std::vector<SettingInfo> spreadSettingsInfo() {
  std::vector<std::string> bauds;
  for (const SpreadBaud& speed : spreadLinkSpeeds) bauds.push_back(std::to_string(speed.baud));
  std::vector<std::string> roles;
  long long unitLow = 0;
  long long unitHigh = 0;
  for (const SpreadPlace& p : spreadPlaces) {
    roles.emplace_back(p.name);
    // Rows without a unit hold -1, which would pull the lower end below 0 if it were not tested.
    // The upper end needs no test, as -1 never exceeds the 0 it starts from. The result is 0-4.
    if (p.unitMin >= 0 && p.unitMin < unitLow) unitLow = p.unitMin;
    if (p.unitMax > unitHigh) unitHigh = p.unitMax;
  }
  SettingInfo pps{"pps", Kind::Truth, {"on", "off"}, "PPS synchronization (not for the repeaters)"};
  pps.optional = true;
  return {
      wholeRange("frequency-plan", 1, SPREAD_PLANS,
                 "the hopping pattern; every radio of a link has the same"),
      {"link-speed", Kind::Whole, bauds, "the over-the-air speed in baud"},
      wholeRange("retries", 0, SPREAD_RETRIES_MAX, "how often a packet not acknowledged is sent again"),
      {"role", Kind::Text, roles, "the radio's place in the network: the topology and what it does there"},
      wholeRange("group", 1, SPREAD_GROUPS, "the repeater group (repeater, receiver-from-repeater)", true),
      wholeRange("unit", unitLow, unitHigh,
                 "the unit: 1-3 for repeater and receiver-from-repeater, 0-4 for master and slave", true),
      pps,
  };
}

// Every hook below reaches its radio through radioOf or writesOf, which expect exactly this type
// in the visit's state.
std::any newSpreadState() { return SpreadVisit{}; }

std::vector<NumberWords> spreadNumberWords() {
  return {{"mode-code", "mode code", "the radio's number for its role and PPS"},
          {"address", "local address", "the radio's number for its group and unit"}};
}

std::vector<Key> spreadIdentityKeys() {
  // Must agree with what spreadIdentity writes, in names and in kinds: version is text such as
  // "02.03", transceiver a truth value and mode-code a whole number.
  return {{"version", Kind::Text}, {"transceiver", Kind::Truth}, {"mode-code", Kind::Whole}};
}

std::string spreadStageLine(VisitStage) { return ""; }

bool identifySpread(Visit& visit, const ScanTry&) { return readSpreadVersion(radioOf(visit)) == 0; }

std::string foundSpread(const Json& identity, bool, const std::string&) {
  if (!identity.contains("version")) return "answered, but its version could not be read";
  // The transceiver is read without a test of its own, since spreadIdentity never writes a version
  // without it.
  return "version " + printable(identity["version"].get<std::string>()) +
         (identity["transceiver"].get<bool>() ? ", transceiver" : ", receive-only");
}

std::vector<std::string> spreadCheckWords(const Json& radio) {
  std::vector<std::string> what{"spread", radio["topology"].get<std::string>()};
  if (radio["sends"].get<bool>()) what.emplace_back("sends");
  // Compared with false and not negated, because the value may be null: a radio of unknown kind
  // must not be called receive-only.
  if (radio["transceiver"] == false) what.emplace_back("receive-only");
  return what;
}

std::string spreadSettingText(const std::string&, const Json& value) { return valueText(value); }

}  // namespace

// The table through which the rest of the program reaches this family; it adds no behaviour of its
// own. The initializers must follow the order in which RadioFamily declares its members. The
// ranges and roles in helpSettings are written out by hand, while settingsInfo builds its own from
// the tables, so a change to spreadPlaces or the speeds must be made in this text too.
const RadioFamily spreadFamily{
    .name = "spread",
    .words = "spread-spectrum",
    .menuOrder = 2,
    .scanRank = 1,  // its wake-up's bytes are data to a Pacific Crest radio: it goes first
    .menuKey = 's',
    .menuLine = "(S) Spread Spectrum\n",
    .helpSettings =
        "  spread:  frequency-plan=1-10  retries=0-3  link-speed=4800|9600|19200\n"
        "           role=transmitter|receiver|transmitter-to-repeater|\n"
        "                receiver-from-transmitter|repeater|receiver-from-repeater|\n"
        "                master|slave\n"
        "           group=1-3 (repeater, receiver-from-repeater)\n"
        "           unit=1-3 (repeater, receiver-from-repeater) or 0-4 (master, slave)\n"
        "           pps=on|off (not for the repeaters)\n",
    .settingsInfo = spreadSettingsInfo,
    .newState = newSpreadState,
    .wake = wakeSpread,
    .findWake = findSpread,
    .silenceBeforeMs = 0,
    .silenceAfterMs = SILENCE_AFTER_VERSION_MS,
    .stageLine = spreadStageLine,
    .scanNote = "",
    .identify = identifySpread,
    .foundText = foundSpread,
    .missedNote = nullptr,
    .read = readSpread,
    .unread = unreadOfSpread,
    .settings = settingsOfSpread,
    .identity = identityOfSpread,
    .details = screenOf,
    .detailsName = "screen",
    .detailsKind = Kind::Object,
    .identityKeys = spreadIdentityKeys,
    .numberWords = spreadNumberWords,
    .printDetails = printScreen,
    .settingText = spreadSettingText,
    .shown = SPREAD_SHOWN,
    .shownCount = static_cast<int>(std::size(SPREAD_SHOWN)),
    .value = spreadValue,
    .checkShape = spreadShape,
    .choose = chooseSpreadVisit,
    .program = programSpread,
    .unconfirmed = "the end of programming",
    .takeLine = takeSpreadLine,
    .leave = leaveSpread,
    .verify = verifySpread,
    .rawHeld = rawOfSpread,
    .rawToWrite = rawToWriteOfSpread,
    .rawSettings = rawSettingsOfSpread,
    .chooseRaw = chooseRawSpread,
    .changingIdentity = "mode-code",
    .roverOf = spreadRoverOf,
    .sendingNote = spreadSendingNote,
    .checkLink = checkSpread,
    .checkWords = spreadCheckWords,
    .checkSettingText = spreadSettingText,
    .namesBase = false,
    .roverRoles = spreadRoverRoles,
    .roverHelp = spreadRoverHelp,
};
