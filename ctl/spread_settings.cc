// The spread-spectrum radio's settings: frequency plan, link speed, retries,
// and its place in the network (role, with group and unit where the topology
// tree asks for them).
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>

#include "ctl/family.h"
#include "ctl/journal.h"
#include "ctl/profile.h"
#include "ctl/rover.h"
#include "ctl/settings.h"
#include "io/console.h"  // the end request only
#include "spread/choices.h"
#include "spread/programming.h"

namespace {

const SpreadPlace* placeNamed(const std::string& name) {
  for (const SpreadPlace& p : spreadPlaces)
    if (name == p.name) return &p;
  return nullptr;
}

// Whether the role has a row with PPS synchronization (the repeaters have
// none).
bool takesPps(int16_t role) {
  for (const RoleRow& row : roleTable)
    if (row.role == role && row.ppsSync == 1) return true;
  return false;
}

// The place of what the radio holds, when the menus could have set it, with
// its PPS flag where the role has one.
bool heldPlace(const SpreadRadio& radio, Json& out) {
  int16_t group = 0;
  int16_t unit = 0;
  const SpreadPlace* p =
      placeOf(radio.topology.current, radio.role.current, radio.address.current, group, unit);
  if (p == nullptr) return false;
  out["role"] = p->name;
  if (p->takesGroup) out["group"] = group;
  if (p->unitMin >= 0) out["unit"] = unit;
  if (takesPps(radio.role.current)) out["pps"] = radio.ppsSync.current != 0;
  return true;
}

std::string offered(const Json& value, const char* key, long long low, long long high, long long& out) {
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

Json spreadSettings(const SpreadRadio& radio, std::vector<std::string>& notes) {
  Json settings = Json::object();
  const int16_t plan = radio.frequencyPlan.current;
  if (radio.frequencyPlan.unknown)
    notes.push_back("the frequency plan was not read; not kept");
  else if (plan >= 0 && plan < SPREAD_PLANS)
    settings["frequency-plan"] = plan + 1;
  else
    notes.push_back("frequency plan " + std::to_string(plan + 1) + " is not one the menus offer; not kept");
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
  if (radio.versionUnknown) return Json::object();
  char version[16];
  std::snprintf(version, sizeof version, "%02d.%02d", radio.version / 256, radio.version % 256);
  Json identity{{"version", version}, {"transceiver", radio.transceiver != 0}};
  // The byte that holds role and PPS flag, as the radio's manual names modes.
  if (radio.modeCode >= 0) identity["mode-code"] = radio.modeCode;
  return identity;
}

Json spreadScreen(const SpreadRadio& radio) {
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
  if (name == "role") {
    value = text;
    return "";
  }
  if (name == "pps") {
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
  const SpreadPlace* place = placeNamed(roleWord);
  if (place == nullptr) return "role: " + roleWord + " is none of " + roleNames();
  const bool sameRole = desired.contains("role") && desired["role"] == roleWord;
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
  const int16_t role = placeRole(*place, static_cast<int16_t>(unit));
  const bool pps = request.contains("pps") ? request["pps"].get<bool>() : radio.ppsSync.chosen != 0;
  if (request.contains("pps") && pps && !takesPps(role))
    return "pps: role " + roleWord + " has no PPS synchronization";
  // As in the menus, a radio whose version was not read may transmit. The
  // place it holds already is no change, so a receive-only radio set to send
  // takes its own profile.
  const bool samePlace = sameRole && (!place->takesGroup || desired["group"] == group) &&
                         (place->unitMin < 0 || desired["unit"] == unit);
  if (!samePlace && !placeOpen(radio, *place))
    return "role: " + roleWord + " needs a radio that transmits; this one is receive-only";

  choose(radio.role, role);
  choose(radio.address, placeAddress(*place, static_cast<int16_t>(group), static_cast<int16_t>(unit)));
  choose(radio.topology, place->topology);
  // The PPS flag goes out in the mode code with the role; one not known and
  // not asked for is left to the role's first row, as in the menus.
  const bool ppsKnown = request.contains("pps") || !radio.ppsSync.chosenUnknown;
  if (takesPps(role) && ppsKnown) choose(radio.ppsSync, pps ? 1 : 0);
  desired.erase("group");
  desired.erase("unit");
  desired.erase("pps");
  desired["role"] = roleWord;
  if (place->takesGroup) desired["group"] = group;
  if (place->unitMin >= 0) desired["unit"] = unit;
  if (takesPps(role) && ppsKnown) desired["pps"] = pps;
  return "";
}

namespace {

VisitResult wakeSpread(Visit& visit, StageReport report) { return reachSpreadRadio(visit.spread, report); }

// The wake byte, the radio's own second and the version: no pause before.
VisitResult findSpread(Visit& visit, StageReport report) {
  report(VisitStage::Waking);
  if (wakeSpreadRadio(visit.spread) == 0) return VisitResult::Done;
  return endRequested() ? VisitResult::Ended : VisitResult::NoAnswer;
}
// After an unanswered version request: its window, less the drain before it
// and the request itself on the line.
constexpr int32_t VERSION_REQUEST_MS = 10;
constexpr int32_t SILENCE_AFTER_VERSION_MS = SPREAD_TIMEOUT_MS - DRAIN_LIMIT_MS - VERSION_REQUEST_MS;

// The read is short: no progress. A read that ran whole is kept though an end
// came meanwhile: a pass's read back is shown before the run ends.
VisitResult readSpread(Visit& visit, StageReport report, ReadProgress) {
  readSpreadRadio(visit.spread, report);
  return VisitResult::Done;
}

std::vector<std::string> unreadOfSpread(const Visit& visit) {
  const SpreadRadio& radio = visit.spread;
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
  return spreadSettings(visit.spread, notes);
}

Json identityOfSpread(const Visit& visit) { return spreadIdentity(visit.spread); }

Json screenOf(const Visit& visit) { return spreadScreen(visit.spread); }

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
  if (settings.contains("link-speed") && linkSpeedForBaud(settings["link-speed"].get<long long>()) < 0)
    return "link-speed: " + settings["link-speed"].dump() + " baud is not offered (" + offeredBauds() + ")";
  if (settings.contains("role") && placeNamed(settings["role"].get<std::string>()) == nullptr)
    return "role: " + settings["role"].get<std::string>() + " is none of " + roleNames();
  // A role named goes with its own group, unit and PPS flag: what it lacks
  // or has no place for is known without the radio, on one that may send.
  if (settings.contains("role")) {
    SpreadRadio any;
    any.versionUnknown = true;
    Json desired;
    return chooseSpread(any, settings, desired);
  }
  return "";
}

std::string chooseSpreadVisit(Visit& visit, const Json& request, Json& desired) {
  return chooseSpread(visit.spread, request, desired);
}

int16_t programSpread(Visit& visit, Json& writes) {
  SpreadWrites& sent = visit.spreadWrites;
  sent = SpreadWrites{};
  const int16_t result = programSpreadRadio(visit.spread, sent);
  writes = Json::array();
  for (int16_t i = 0; i < SPREAD_SETTING_COUNT; ++i)
    if (sent.sent[i])
      writes.push_back(
          {{"setting", spreadSettingName(i)}, {"byte", sent.value[i]}, {"answered", sent.answered[i]}});
  return result;
}

void takeSpreadLine(Visit& to, const Visit& from) { to.spread.frame = from.spread.frame; }

void leaveSpread(Visit& visit) { leaveSpreadRadio(visit.spread); }

// The engine decides what the radio did not take, as for the menus' line;
// each write not taken is told as the settings it carries. A setting the
// pass did not write was the radio's already.
Json verifySpread(const Visit& programmed, const Visit& fresh, const Json& desired) {
  SpreadReadBack found[SPREAD_SETTING_COUNT];
  spreadReadBack(fresh.spread, programmed.spreadWrites, found);
  static constexpr const char* CARRIED[SPREAD_SETTING_COUNT][2] = {{"frequency-plan", nullptr},
                                                                   {"link-speed", nullptr},
                                                                   {"group", "unit"},
                                                                   {"retries", nullptr},
                                                                   {"role", "pps"}};
  std::vector<std::string> notes;
  const Json held = spreadSettings(fresh.spread, notes);
  Json out = Json::array();
  for (int16_t s = 0; s < SPREAD_SETTING_COUNT; ++s) {
    if (found[s] == SpreadReadBack::NotWritten || found[s] == SpreadReadBack::Held) continue;
    Json want = Json::object();
    for (const char* key : CARRIED[s])
      if (key != nullptr && desired.contains(key)) want[key] = desired[key];
    Json differing = settingsDiffering(want, held);
    // A write not taken that no setting asked for shows as the byte itself.
    if (differing.empty()) {
      const Param* read[] = {&fresh.spread.frequencyPlan, &fresh.spread.linkSpeed, &fresh.spread.address,
                             &fresh.spread.retries};
      const int16_t holds = s == SpreadMode ? fresh.spread.modeCode : read[s]->current;
      differing.push_back({{"setting", spreadSettingName(s)},
                           {"wanted", programmed.spreadWrites.value[s]},
                           {"holds", found[s] == SpreadReadBack::NotRead ? Json() : Json(holds)}});
    }
    for (Json& d : differing) out.push_back(std::move(d));
  }
  return out;
}

// The raw values by name, in the radio's order (SpreadSetting).
constexpr const char* SPREAD_RAW[SPREAD_SETTING_COUNT] = {"plan-index", "link-code", "address", "retries",
                                                          "mode-code"};

Json spreadRaw(const SpreadBytes& bytes) {
  Json raw = Json::object();
  for (int i = 0; i < SPREAD_SETTING_COUNT; ++i)
    raw[SPREAD_RAW[i]] = bytes.value[i] >= 0 ? Json(bytes.value[i]) : Json();
  return raw;
}

Json rawOfSpread(const Visit& visit) { return spreadRaw(spreadBytesHeld(visit.spread)); }

Json rawToWriteOfSpread(const Visit& visit) { return spreadRaw(spreadBytesToWrite(visit.spread)); }

std::string chooseRawSpread(Visit& visit, const Json& raw) {
  SpreadBytes bytes;
  for (int i = 0; i < SPREAD_SETTING_COUNT; ++i) {
    bytes.value[i] = static_cast<int16_t>(rawByte(raw, SPREAD_RAW[i]));
    if (bytes.value[i] < 0) return std::string(SPREAD_RAW[i]) + ": no byte value";
  }
  copyCurrentToChosen(visit.spread);
  chooseSpreadBytes(visit.spread, bytes);
  return "";
}

Json rawSettingsOfSpread(const Visit& visit, const Json& raw, std::vector<std::string>& unwritable) {
  SpreadRadio radio = visit.spread;
  Param* params[] = {&radio.frequencyPlan, &radio.linkSpeed, &radio.address, &radio.retries};
  for (int i = 0; i < SpreadMode; ++i) {
    const int value = rawByte(raw, SPREAD_RAW[i]);
    params[i]->current = static_cast<int16_t>(value);
    params[i]->unknown = value < 0;
  }
  radio.modeCode = static_cast<int16_t>(rawByte(raw, SPREAD_RAW[SpreadMode]));
  roleFromModeCode(radio.modeCode, radio);
  // What show would note of them is what set could not give a radio.
  std::vector<std::string> notes;
  Json settings = spreadSettings(radio, notes);
  for (std::string note : notes) {
    const std::string suffix = "; not kept";
    if (note.ends_with(suffix)) note.resize(note.size() - suffix.size());
    unwritable.push_back(note);
  }
  return settings;
}

constexpr ShownSetting SPREAD_SHOWN[] = {
    {"frequency-plan", false}, {"link-speed", false}, {"retries", false}, {"role", false},
    {"group", true},           {"unit", true},        {"pps", true}};

}  // namespace

const RadioFamily spreadFamily{
    .wake = wakeSpread,
    .findWake = findSpread,
    .silenceBeforeMs = 0,
    .silenceAfterMs = SILENCE_AFTER_VERSION_MS,
    .read = readSpread,
    .unread = unreadOfSpread,
    .settings = settingsOfSpread,
    .identity = identityOfSpread,
    .details = screenOf,
    .detailsName = "screen",
    .printDetails = printScreen,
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
};
