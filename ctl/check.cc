#include "ctl/check.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/profile.h"
#include "ctl/settings.h"
#include "spread/choices.h"
#include "spread/spread_radio.h"

namespace {

const char* familyOf(const CheckedProfile& radio) {
  return radio.profile["family"] == "spread" ? "spread" : "pacific";
}

std::string missing(const CheckedProfile& radio, const char* key) {
  return radio.name + ": settings." + key + ": missing; check compares it";
}

void mismatch(CheckReport& report, const std::string& profile, const char* setting, const std::string& text) {
  report.findings.push_back({"mismatch", profile, setting, text});
}

void warning(CheckReport& report, const std::string& profile, const char* setting, const std::string& text) {
  report.findings.push_back({"warning", profile, setting, text});
}

// A Pacific Crest radio as check sees it.
struct PacificLinkRadio {
  const CheckedProfile* radio;
  bool transmits;
  Json channel;
  long long linkSpeed;
};

std::string pacificRadios(const std::vector<CheckedProfile>& radios, std::vector<PacificLinkRadio>& out) {
  for (const CheckedProfile& r : radios) {
    const Json& profile = r.profile;
    const Json& settings = profile["settings"];
    const bool marked = profile.value("transmits", false);
    if (r.base && profile.contains("transmits") && !marked)
      return r.name + ": --base names it the transmitting radio, yet its profile says \"transmits\": false";
    const bool transmits = r.base || marked;
    if (!settings.contains("channel")) return missing(r, "channel");
    if (!settings.contains("link-speed")) return missing(r, "link-speed");
    const Json& channel = settings["channel"];
    // The number means nothing without the radio: each radio has its own
    // channel table, and a profile keeps the frequencies the number had.
    if (!channel.contains("tx-mhz") && !channel.contains("rx-mhz"))
      return r.name + ": settings.channel: only the number " + channel["number"].dump() +
             ", and a channel number's frequencies are each radio's own; check needs tx-mhz and rx-mhz "
             "(save the radio's profile)";
    const char* needed = transmits ? "tx-mhz" : "rx-mhz";
    if (!channel.contains(needed))
      return r.name + ": settings.channel: no " + needed + "; check needs the " +
             (transmits ? "transmit frequency of the transmitting radio"
                        : "receive frequency of a receiving radio");
    out.push_back({&r, transmits, channel, settings["link-speed"].get<long long>()});
  }
  if (std::none_of(out.begin(), out.end(), [](const PacificLinkRadio& p) { return p.transmits; }))
    return "no radio transmits: name the transmitting one with --base FILE, or give its profile "
           "\"transmits\": true";
  return "";
}

std::string channelText(const Json& channel) {
  std::string text = channel.contains("number") ? channel["number"].dump() : std::string("?");
  std::string mhz;
  if (channel.contains("tx-mhz")) mhz += "tx " + mhzText(channel["tx-mhz"].get<double>());
  if (channel.contains("rx-mhz"))
    mhz += (mhz.empty() ? "rx " : " rx ") + mhzText(channel["rx-mhz"].get<double>());
  return text + " (" + mhz + " MHz)";
}

std::string checkPacific(const std::vector<CheckedProfile>& radios, CheckReport& report) {
  std::vector<PacificLinkRadio> link;
  if (std::string reason = pacificRadios(radios, link); !reason.empty()) return reason;
  std::vector<const PacificLinkRadio*> transmitters;
  for (const PacificLinkRadio& p : link)
    if (p.transmits) transmitters.push_back(&p);
  const PacificLinkRadio& base = *transmitters.front();

  for (const PacificLinkRadio* t : transmitters)
    if (t != &base)
      mismatch(report, t->radio->name, "transmits",
               "transmits, as " + base.radio->name + " does; a link has one transmitting radio");
  // Compared as the menus show them: four decimals of a MHz.
  for (const PacificLinkRadio& p : link) {
    if (p.transmits) continue;
    const std::string receives = mhzText(p.channel["rx-mhz"].get<double>());
    for (const PacificLinkRadio* t : transmitters) {
      const std::string sent = mhzText(t->channel["tx-mhz"].get<double>());
      if (receives != sent)
        mismatch(report, p.radio->name, "channel",
                 "receives on " + receives + " MHz, " + t->radio->name + " transmits on " + sent + " MHz");
    }
  }
  for (const PacificLinkRadio& p : link)
    if (&p != &base && p.linkSpeed != base.linkSpeed)
      mismatch(
          report, p.radio->name, "link-speed",
          std::to_string(p.linkSpeed) + ", " + base.radio->name + " has " + std::to_string(base.linkSpeed));

  for (const PacificLinkRadio& p : link) {
    const Json readFrom = p.radio->profile.value("read-from", Json::object());
    Json shown{{"profile", p.radio->name},
               {"family", "pacific"},
               {"model", readFrom.contains("model") ? readFrom["model"] : Json()},
               {"transmits", p.transmits},
               {"settings", p.radio->profile["settings"]}};
    report.radios.push_back(shown);
  }
  return "";
}

// A spread-spectrum radio as check sees it.
struct SpreadLinkRadio {
  const CheckedProfile* radio;
  const SpreadPlace* place;
  int16_t group;
  int16_t unit;
  SpreadRadio asRead;  // what read-from tells of whether it can transmit
  long long plan;
  long long linkSpeed;
};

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
    s.place = placeOf(scratch.topology.chosen, scratch.role.chosen, scratch.address.chosen, s.group, s.unit);
    if (s.place == nullptr) return r.name + ": settings.role: no place of the topology menus";
    // A radio whose version was not read may transmit, as in the menus.
    const Json readFrom = r.profile.value("read-from", Json::object());
    s.asRead.versionUnknown = !readFrom.contains("transceiver");
    s.asRead.transceiver = readFrom.value("transceiver", false) ? 1 : 0;
    out.push_back(s);
  }
  return "";
}

std::string checkSpread(const std::vector<CheckedProfile>& radios, CheckReport& report) {
  std::vector<SpreadLinkRadio> link;
  if (std::string reason = spreadRadios(radios, link); !reason.empty()) return reason;
  std::vector<const SpreadLinkRadio*> senders;
  for (const SpreadLinkRadio& s : link)
    if (s.place->sends) senders.push_back(&s);
  // The others are compared with the sender, or with the first radio.
  const SpreadLinkRadio& first = senders.empty() ? link.front() : *senders.front();
  const std::string firstRole = first.radio->name + " (" + first.place->name + ")";

  for (const SpreadLinkRadio& s : link)
    if (&s != &first && s.plan != first.plan)
      mismatch(report, s.radio->name, "frequency-plan",
               std::to_string(s.plan) + ", " + first.radio->name + " has " + std::to_string(first.plan));
  for (const SpreadLinkRadio& s : link)
    if (s.place->topology != first.place->topology)
      mismatch(report, s.radio->name, "role",
               std::string(s.place->name) + " is of the " + topologyName(s.place->topology) + " topology, " +
                   firstRole + " of " + topologyName(first.place->topology));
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
  const SpreadPlace* repeater = &spreadPlaces[RepeaterPlace];
  for (const SpreadLinkRadio& s : link) {
    if (s.place != &spreadPlaces[ReceiverFromRepeaterPlace]) continue;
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

// One line for a radio: what it is, then each setting as the profile has it.
std::string radioLine(const Json& radio) {
  std::vector<std::string> what;
  if (radio["family"] == "pacific") {
    what.push_back(radio["model"].is_string() ? "pacific " + valueText(radio["model"]) : "pacific");
    what.emplace_back(radio["transmits"].get<bool>() ? "transmits" : "receives");
  } else {
    what.emplace_back("spread");
    what.push_back(radio["topology"].get<std::string>());
    if (radio["sends"].get<bool>()) what.emplace_back("sends");
    if (radio["transceiver"] == false) what.emplace_back("receive-only");
  }
  std::vector<std::string> settings;
  for (const auto& [key, value] : radio["settings"].items())
    settings.push_back(key + " " + (key == "channel" ? channelText(value) : valueText(value)));
  return "radio: " + printable(radio["profile"].get<std::string>()) + ": " + choiceList(what) + ": " +
         choiceList(settings);
}

std::string counted(size_t n, const char* one, const char* more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

void printReport(const CheckReport& report, std::ostream& out) {
  for (const Json& radio : report.radios) out << radioLine(radio) << "\n";
  size_t mismatches = 0;
  for (const Finding& f : report.findings) {
    if (f.severity == "mismatch") ++mismatches;
    out << f.severity << ": " << (f.profile.empty() ? "" : printable(f.profile) + ": ") << f.setting << ": "
        << printable(f.text) << "\n";
  }
  const size_t warnings = report.findings.size() - mismatches;
  if (mismatches > 0)
    out << counted(mismatches, "mismatch", "mismatches") << ", " << counted(warnings, "warning", "warnings")
        << ": the radios cannot form one link\n";
  else if (warnings > 0)
    out << "no mismatch, " << counted(warnings, "warning", "warnings")
        << ": the radios can form one link, as far as these profiles tell\n";
  else
    out << "no mismatch: the radios can form one link\n";
}

Json reportJson(const CheckReport& report) {
  Json findings = Json::array();
  for (const Finding& f : report.findings)
    findings.push_back({{"severity", f.severity},
                        {"profile", f.profile.empty() ? Json() : Json(f.profile)},
                        {"setting", f.setting},
                        {"text", f.text}});
  return Json{{"findings", findings}, {"radios", report.radios}, {"result", checkResult(report)}};
}

}  // namespace

std::string checkLink(const std::vector<CheckedProfile>& radios, CheckReport& report) {
  report = CheckReport{{}, Json::array()};
  if (radios.size() < 2)
    return "check needs the profiles of two radios or more (" + std::to_string(radios.size()) + " given)";
  for (const CheckedProfile& r : radios)
    if (std::string(familyOf(r)) != familyOf(radios.front()))
      return r.name + ": a " + familyOf(r) + " radio's profile, and " + radios.front().name + " is a " +
             familyOf(radios.front()) + " radio's; one link is of one family";
  std::string reason = std::string(familyOf(radios.front())) == "pacific" ? checkPacific(radios, report)
                                                                          : checkSpread(radios, report);
  if (!reason.empty()) report = CheckReport{{}, Json::array()};
  return reason;
}

const char* checkResult(const CheckReport& report) {
  const char* result = "ok";
  for (const Finding& f : report.findings) {
    if (f.severity == "mismatch") return "mismatch";
    result = "warnings";
  }
  return result;
}

namespace {

// Whether two names are the one file (by device and inode, so another
// spelling, a symbolic or a hard link are the same); names of files not
// there are compared as given.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(a, b, error);
  return error ? a == b : same;
}

}  // namespace

int runCheck(const CtlOptions& options, const CtlHost& host) {
  // The base first; named again among the files it is the same radio.
  std::vector<std::string> names;
  std::vector<std::string> sameAsBase;
  if (!options.base.empty()) names.push_back(options.base);
  for (const std::string& file : options.files) {
    if (!options.base.empty() && sameFile(file, options.base)) {
      if (file != options.base) sameAsBase.push_back(file);
      continue;
    }
    for (const std::string& name : names)
      if (sameFile(file, name)) {
        host.err << "vantrelctl: " << printable(file)
                 << (file == name ? ": given twice\n" : ": the same file as " + printable(name) + "\n");
        return CTL_USAGE;
      }
    names.push_back(file);
  }
  std::vector<CheckedProfile> radios;
  for (const std::string& name : names) {
    CheckedProfile radio{name, Json(), name == options.base};
    if (std::string reason = readAnyProfile(name, radio.profile); !reason.empty()) {
      if (endedStatus() != -1) return endedStatus();  // a FIFO's open broken off by a signal
      host.err << "vantrelctl: " << printable(reason) << "\n";
      return CTL_USAGE;
    }
    radios.push_back(radio);
  }
  try {
    CheckReport report;
    if (std::string reason = checkLink(radios, report); !reason.empty()) {
      host.err << "vantrelctl: " << printable(reason) << "\n";
      for (const std::string& same : sameAsBase)
        host.err << "vantrelctl: " << printable(same) << " is the file --base names: the same radio\n";
      return CTL_USAGE;
    }
    if (options.json)
      host.out << jsonText(reportJson(report)) << "\n";
    else
      printReport(report, host.out);
    return std::string(checkResult(report)) == "mismatch" ? CTL_MISMATCH : CTL_OK;
  } catch (const std::exception& e) {
    host.err << "vantrelctl: internal error: " << printable(e.what()) << "\n";
    return CTL_INTERNAL;
  }
}

void printCheckReport(const CheckReport& report, std::ostream& out) { printReport(report, out); }

Json checkReportJson(const CheckReport& report) { return reportJson(report); }
