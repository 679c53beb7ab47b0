#include "ctl/rover.h"

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/check.h"
#include "ctl/profile.h"
#include "pacific/frequencies.h"
#include "pacific/rover.h"
#include "spread/choices.h"
#include "spread/rover.h"

namespace {

bool asksSpreadOnly(const RoverAsk& ask) { return !ask.role.empty() || ask.group >= 0 || ask.unit >= 0; }

// A profile marked as no sender ("transmits": false) is no base.
bool markedSilent(const Json& profile) {
  return profile.contains("transmits") && profile["transmits"].is_boolean() &&
         !profile["transmits"].get<bool>();
}

const SpreadPlace* placeNamed(const std::string& name) {
  for (const SpreadPlace& p : spreadPlaces)
    if (name == p.name) return &p;
  return nullptr;
}

// The place of a spread profile's role, group and unit, as apply would take
// them onto a radio that may transmit; nullptr with the reason.
const SpreadPlace* profilePlace(const Json& settings, std::string& reason) {
  SpreadRadio scratch;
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

// The text's lines, each indented.
void indented(const std::string& text, std::vector<std::string>& lines) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back("  " + line);
}

}  // namespace

std::string pacificRoverOf(const Visit* visit, const Json& profile, const RoverAsk& ask, Json& request,
                           std::vector<std::string>& said, int& status) {
  status = CTL_USAGE;
  if (asksSpreadOnly(ask))
    return "--role, --group and --unit are for spread-spectrum rovers; a Pacific Crest rover takes the "
           "channel that receives on the base's transmit frequency";
  if (markedSilent(profile)) return "not a base: it does not send (its profile says \"transmits\": false)";
  const Json& settings = profile["settings"];
  if (!settings.contains("channel") || !settings["channel"].contains("tx-mhz"))
    return "settings.channel.tx-mhz: missing; a rover receives on the base's transmit frequency (save the "
           "base's profile)";
  if (!settings.contains("link-speed")) return "settings.link-speed: missing; a rover takes the base's";
  const double sent = settings["channel"]["tx-mhz"].get<double>();
  const long long baud = settings["link-speed"].get<long long>();
  if (visit == nullptr) return "";

  const PacificRoverChoice choice = pacificRoverChoice(visit->pacific, sent, baud);
  if (choice.linkSpeed < 0) return "settings.link-speed: " + std::to_string(baud) + " baud is not offered";
  const Json channels = pacificChannels(visit->pacific);
  if (choice.channel < 0) {
    status = CTL_MISMATCH;
    std::vector<std::string> heard;
    for (const Json& c : channels) heard.push_back(mhzText(c["rx-mhz"].get<double>()));
    if (heard.empty()) return "it has no programmed channel; the base transmits on " + mhzText(sent) + " MHz";
    return "none of its programmed channels receives on " + mhzText(sent) +
           " MHz, where the base transmits (they receive on " + choiceList(heard) + " MHz)";
  }
  request = Json{{"channel", {{"number", choice.channel}}}, {"link-speed", baud}};
  said.clear();
  for (const Json& c : channels)
    if (c["number"] == choice.channel)
      said.push_back("channel " + valueText(c) + " receives on " + mhzText(sent) +
                     " MHz, where the base transmits");
  std::vector<std::string> receiving;
  for (int16_t n = 0; n < PACIFIC_CHANNELS; ++n)
    if ((choice.receiving >> n & 1u) != 0) receiving.push_back(std::to_string(n));
  if (receiving.size() > 1)
    said.push_back("channels " + choiceList(receiving, " and ") + " receive on " + mhzText(sent) + " MHz; " +
                   std::to_string(choice.channel) + ", the lowest, is taken");
  said.push_back("link-speed " + std::to_string(baud) + ", the base's");
  status = CTL_OK;
  return "";
}

std::string spreadRoverOf(const Visit* visit, const Json& profile, const RoverAsk& ask, Json& request,
                          std::vector<std::string>& said, int& status) {
  status = CTL_USAGE;
  const Json& settings = profile["settings"];
  for (const char* key : {"frequency-plan", "link-speed", "retries", "role"})
    if (!settings.contains(key))
      return std::string("settings.") + key + ": missing; a rover takes it from the base";
  std::string reason;
  const SpreadPlace* base = profilePlace(settings, reason);
  if (base == nullptr) return reason;
  const SpreadPlace* hearing[SPREAD_PLACES] = {};
  const int count = spreadRoverPlaces(*base, hearing);
  if (count == 0) return std::string("not a base: it does not send (role ") + base->name + ")";

  const SpreadPlace* asked = nullptr;
  if (!ask.role.empty()) {
    asked = placeNamed(ask.role);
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
      spreadRoverPlace(visit != nullptr ? visit->spread : anyRadio, *base, asked, place);
  if (fit == SpreadRoverFit::NotHeard)
    return "--role " + ask.role + " does not hear " + baseText(*base) + "; a rover of it is " +
           placeNames(hearing, count);
  if (fit == SpreadRoverFit::NeedsTransmitter) {
    status = CTL_MISMATCH;
    return std::string("a rover of ") + baseText(*base) + " is a " +
           (asked != nullptr ? asked : hearing[0])->name +
           ", which transmits (it answers the base), and this radio is receive-only";
  }
  const std::string name = place->name;
  if (place->takesGroup && (ask.group < 1 || ask.group > SPREAD_GROUPS))
    return "--group: a " + name + " rover needs its repeater's group (" + rangeText(1, SPREAD_GROUPS) + ")";
  if (!place->takesGroup && ask.group >= 0) return "--group: a " + name + " rover has none";
  if (place->unitMin >= 0 && (ask.unit < place->unitMin || ask.unit > place->unitMax))
    return "--unit: a " + name + " rover needs its unit (" + rangeText(place->unitMin, place->unitMax) + ")";
  if (place->unitMin < 0 && ask.unit >= 0) return "--unit: a " + name + " rover has none";
  if (visit == nullptr) {
    status = CTL_OK;
    return "";
  }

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
  const Json held = spreadSettings(visit->spread, notes);
  if (held.contains("pps"))
    said.push_back(std::string("pps ") + (held["pps"].get<bool>() ? "on" : "off") + ", this radio's own");
  status = CTL_OK;
  return "";
}

std::string pacificSendingNote(const Json& settings) {
  if (!settings.contains("channel")) return "";
  const Json& channel = settings["channel"];
  if (!channel.contains("tx-mhz") || !channel.contains("rx-mhz")) return "";
  const std::string tx = mhzText(channel["tx-mhz"].get<double>());
  const std::string rx = mhzText(channel["rx-mhz"].get<double>());
  if (tx == rx) return "";
  return "transmits on " + tx + " MHz and receives on " + rx + " MHz";
}

std::string spreadSendingNote(const Json& settings) {
  if (!settings.contains("role") || !settings["role"].is_string()) return "";
  const SpreadPlace* place = placeNamed(settings["role"].get<std::string>());
  return place != nullptr && place->sends ? "sends" : "";
}

std::string roverBase(const CtlOptions& options, Json& base) {
  if (std::string reason = readAnyProfile(options.file, base); !reason.empty()) return reason;
  // Said through printable() by the caller, as every reason is.
  const std::string& name = options.file;
  if (base["family"] != familyName(options.family))
    return name + ": a " + base["family"].get<std::string>() + " radio's profile, and --radio names a " +
           familyName(options.family) + " rover";
  Json request;
  std::vector<std::string> said;
  int status = CTL_OK;
  const RoverAsk ask{options.roverRole, options.roverGroup, options.roverUnit};
  if (std::string reason = radioFamily(options.family).roverOf(nullptr, base, ask, request, said, status);
      !reason.empty())
    return name + ": " + reason;
  return "";
}

int runRover(const RadioFamily& family, const Visit& visit, const Json& base, const CtlOptions& options,
             const CtlHost& host, const ProgramWith& program) {
  Json request;
  std::vector<std::string> said;
  int status = CTL_OK;
  const RoverAsk ask{options.roverRole, options.roverGroup, options.roverUnit};
  const std::string file = printable(options.file);
  if (std::string reason = family.roverOf(&visit, base, ask, request, said, status); !reason.empty()) {
    host.err << "vantrelctl: " << (status == CTL_MISMATCH ? "this radio cannot hear " : "") << file << ": "
             << printable(reason) << "; nothing was written\n";
    return status;
  }
  return program(
      request, [&](Json& result, const Json&, const Visit* known, std::vector<std::string>& lines) {
        result["rover"] = Json{{"base", options.file}, {"said", said}};
        lines.push_back("rover of " + file + ":");
        for (const std::string& s : said) lines.push_back("  " + printable(s));
        if (known == nullptr) {
          result["check"] = nullptr;
          lines.emplace_back("check of the pair: not made; what the radio holds after the pass is not known");
          return CTL_OK;
        }
        std::vector<std::string> notes;
        Json baseProfile = base;
        // The spread radio's role says whether it sends.
        if (options.family == Family::Spread) baseProfile.erase("transmits");
        const std::vector<CheckedProfile> pair{
            {options.file, baseProfile, options.family == Family::Pacific},
            {"this radio",
             makeProfile(options.family, family.identity(*known), family.settings(*known, notes)), false}};
        CheckReport report;
        if (std::string why = checkLink(pair, report); !why.empty()) {
          result["check"] = Json{{"result", nullptr}, {"reason", why}};
          lines.push_back("check of the pair: cannot judge it: " + printable(why));
          return CTL_OK;
        }
        result["check"] = checkReportJson(report);
        lines.emplace_back("check of the pair:");
        std::ostringstream text;
        printCheckReport(report, text);
        indented(text.str(), lines);
        return std::string(checkResult(report)) == "mismatch" ? CTL_MISMATCH : CTL_OK;
      });
}

ResultExtra applyNote(const RadioFamily& family, const CtlOptions& options, const Json& request) {
  return [&family, file = options.file, request](Json& result, const Json& desired, const Visit*,
                                                 std::vector<std::string>& lines) {
    // What the profile gives, as this radio takes it (a channel by number
    // gets its frequencies here).
    Json given = Json::object();
    for (const auto& [key, value] : request.items())
      if (desired.contains(key)) given[key] = desired[key];
    const std::string what = family.sendingNote(given);
    // Said where the radio does or would hold the profile's settings; after
    // a pass that failed or was not taken what it holds is told instead.
    const std::string kind = result["result"].get<std::string>();
    const bool holds = kind == "verified" || kind == "unchanged" || kind == "not-verified";
    const bool dryRun = kind == "dry-run";
    if (what.empty() || !(holds || dryRun)) {
      result["note"] = nullptr;
      return CTL_OK;
    }
    const std::string note = std::string(dryRun ? "once applied, this radio " : "this radio now ") + what +
                             ", as the profile's radio did; for a rover of that base use `vantrelctl rover " +
                             file + "`";
    result["note"] = note;
    lines.push_back("note: " + printable(note));
    return CTL_OK;
  };
}
