#include "ctl/undo.h"

#include <ostream>

#include "ctl/journal.h"
#include "ctl/session.h"

namespace {

// Where a change went (printable() before it is printed): "/dev/ttyUSB0 receiver port D", "COM7 (direct)".
std::string throughText(const std::string& device, bool direct, const std::string& radioPort) {
  return device + (direct ? " (direct)" : " receiver port " + radioPort);
}

std::string throughText(const CtlOptions& options, const CtlHost& host) {
  return throughText(portDevice(options, host), options.direct, std::string(1, options.radioPort));
}

// "the set of 2026-12-25T23:13:44Z".
std::string changeText(const Json& line) {
  return "the " + line["command"].get<std::string>() + " of " + line["time"].get<std::string>();
}

std::string rawText(const Json& value) { return value.is_null() ? "?" : valueText(value); }

std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

const char* outcomeText(const std::string& outcome) {
  if (outcome == "verified") return "verified";
  if (outcome == "differs") return "read back differs";
  if (outcome == "not-verified") return "not verified";
  if (outcome == "failed-part-way") return "failed part way";
  return "cut off: no outcome noted";
}

bool sameRadio(const RadioFamily& family, const Json& then, const Json& now,
               std::vector<std::string>& found) {
  bool same = true;
  auto differs = [&](const std::string& key) {
    const char* changing = family.changingIdentity;
    return changing == nullptr || key != changing;
  };
  for (const auto& [key, value] : then.items())
    if (differs(key) && (!now.contains(key) || now[key] != value)) {
      found.push_back(key + " " + rawText(value) + " then, " +
                      (now.contains(key) ? rawText(now[key]) : std::string("none")) + " here");
      same = false;
    }
  for (const auto& [key, value] : now.items())
    if (differs(key) && !then.contains(key)) {
      found.push_back(key + " none then, " + rawText(value) + " here");
      same = false;
    }
  return same;
}

void printUndo(const RadioFamily& family, const Json& result, std::ostream& out) {
  const std::string kind = result["result"].get<std::string>();
  auto changeLines = [&] {
    for (const Json& c : result["changes"])
      out << "  " << c["value"].get<std::string>() << ": " << rawText(c["from"]) << " -> " << rawText(c["to"])
          << "\n";
  };
  if (kind == "verified") {
    out << "put back and verified:\n";
    changeLines();
  } else if (kind == "not-verified") {
    out << "put back, not verified: the radio could not be read back ("
        << choiceList(result["unread"].get<std::vector<std::string>>()) << "); written:\n";
    changeLines();
  } else if (kind == "differs") {
    out << "read back differs; not put back:\n";
    for (const Json& d : result["differences"])
      out << "  " << d["value"].get<std::string>() << ": " << rawText(d["wanted"])
          << " wanted, the radio holds " << rawText(d["holds"]) << "\n";
  } else if (kind == "pass-failed") {
    out << "putting back failed part way: the radio did not confirm " << family.unconfirmed
        << "; what it holds is not known\nthe values to put back:\n";
    changeLines();
    if (!result["writes"].empty()) out << "the pass's writes:\n";
    for (const Json& w : result["writes"])
      out << "  " << w["setting"].get<std::string>() << ": byte " << w["byte"].get<int>()
          << (w["answered"].get<bool>() ? " answered" : " not answered") << "\n";
  }
}

}  // namespace

std::string journalReady(const CtlOptions& options) {
  const bool writes = options.command == "set" || options.command == "apply" || options.command == "rover" ||
                      options.command == "undo";
  if (!writes || options.dryRun || options.noJournal) return "";
  if (std::string reason = checkJournal(); !reason.empty())
    return reason +
           "; nothing was sent (--no-journal changes the radio without the journal, and without undo)";
  return "";
}

std::string noteChange(const CtlOptions& options, const CtlHost& host, const RadioFamily& family,
                       const Visit& visit, const std::string& undoes, std::string& id) {
  id.clear();
  if (options.noJournal) return "";
  const std::string newId = newChangeId();
  Json line{{"vantrel-journal", 1}, {"change", newId}, {"time", journalNow()}, {"command", options.command}};
  if (!undoes.empty()) line["undoes"] = undoes;
  line["port"] = portDevice(options, host);
  line["radio-port"] = options.direct ? Json() : Json(std::string(1, options.radioPort));
  line["direct"] = options.direct;
  line["family"] = familyName(options.family);
  line["identity"] = family.identity(visit);
  line["before"] = family.rawHeld(visit);
  line["wrote"] = family.rawToWrite(visit);
  if (std::string reason = appendJournal(line); !reason.empty()) return reason;
  id = newId;
  return "";
}

void noteOutcome(const std::string& id, const std::string& result, const CtlHost& host) {
  if (id.empty()) return;
  const std::string outcome = result == "pass-failed" ? "failed-part-way" : result;
  const std::string reason = appendJournal({{"vantrel-journal", 1}, {"change", id}, {"outcome", outcome}});
  if (!reason.empty())
    host.err << "vantrelctl: the outcome could not be noted in the journal: " << printable(reason) << "\n";
}

int showHistory(const CtlOptions& options, const CtlHost& host) {
  std::vector<std::string> notes;
  const std::vector<JournalChange> changes = readJournal(notes);
  for (const std::string& note : notes) host.err << "vantrelctl: " << printable(note) << "\n";
  std::string reason;
  const std::filesystem::path path = journalPath(reason);
  if (options.json) {
    Json list = Json::array();
    for (const JournalChange& c : changes) {
      Json entry = c.line;
      entry.erase("vantrel-journal");
      if (!entry.contains("undoes")) entry["undoes"] = nullptr;
      entry["outcome"] = c.outcome.empty() ? Json() : Json(c.outcome);
      entry["undone-by"] = c.undoneBy.empty() ? Json() : Json(c.undoneBy);
      list.push_back(entry);
    }
    host.out << jsonText(Json{{"journal", path.empty() ? Json() : Json(path.string())}, {"changes", list}})
             << "\n";
    return CTL_OK;
  }
  if (changes.empty()) {
    host.out << "no changes in the journal " << (path.empty() ? "(" + reason + ")" : printable(path.string()))
             << "\n";
    return CTL_OK;
  }
  for (const JournalChange& c : changes) {
    const Json& line = c.line;
    host.out << printable(line["time"].get<std::string>()) << "  " << line["command"].get<std::string>();
    if (line.contains("undoes")) {
      for (const JournalChange& undone : changes)
        if (undone.line["change"] == line["undoes"])
          host.out << " (of " << printable(changeText(undone.line)) << ")";
    }
    host.out << "  "
             << printable(
                    throughText(line["port"].get<std::string>(), line["direct"].get<bool>(),
                                line["radio-port"].is_string() ? line["radio-port"].get<std::string>() : "?"))
             << "  " << printable(line["family"].get<std::string>());
    std::string identity;
    for (const auto& [key, value] : line["identity"].items())
      identity += (identity.empty() ? "" : ", ") + printable(key) + " " + valueText(value);
    if (!identity.empty()) host.out << " (" << identity << ")";
    host.out << "  " << outcomeText(c.outcome) << (c.undoneBy.empty() ? "" : ", undone") << "\n";
  }
  return CTL_OK;
}

std::string findChangeToUndo(const CtlOptions& options, const CtlHost& host, Json& change) {
  if (options.noJournal)
    return "undo notes what it puts back in the journal, so that it never puts it back twice: not with "
           "--no-journal";
  std::vector<std::string> notes;
  const std::vector<JournalChange> changes = readJournal(notes);
  for (const std::string& note : notes) host.err << "vantrelctl: " << printable(note) << "\n";
  const JournalChange* c =
      changeToUndo(changes, portDevice(options, host), options.radioPort, options.direct);
  const std::string through = throughText(options, host);
  if (c == nullptr) {
    std::string reason;
    const std::filesystem::path path = journalPath(reason);
    return "nothing to undo through " + through + " in the journal " +
           (path.empty() ? "(" + reason + ")" : path.string());
  }
  if (c->line["family"] != familyName(options.family))
    return "the latest change through " + through + ", " + changeText(c->line) + ", was made to a " +
           c->line["family"].get<std::string>() + " radio, not a " + familyName(options.family) +
           " one (--radio)";
  change = c->line;
  change["outcome"] = c->outcome.empty() ? Json() : Json(c->outcome);
  return "";
}

int undoChange(const RadioFamily& family, Visit& visit, const Json& change, const CtlOptions& options,
               const CtlHost& host, const PassAndReadBack& pass) {
  const std::string id = change["change"].get<std::string>();
  const std::string what = printable(changeText(change) + " (change " + id + ")");
  // Only the radio the change was made to, as the change left it: raw values
  // put back onto anything else would be a change nobody asked for.
  // A pass that did not end verified may have left any part of its writes
  // untaken: each value may then still be the one from before.
  std::vector<std::string> found;
  sameRadio(family, change["identity"], family.identity(visit), found);
  const Json now = family.rawHeld(visit);
  const bool partly = change["outcome"] != "verified";
  const Json& before = change["before"];
  for (const auto& [key, value] : change["wrote"].items()) {
    const Json held = now.contains(key) ? now[key] : Json();
    if (held == value || (partly && before.contains(key) && held == before[key])) continue;
    found.push_back(key + " " + rawText(value) + " written" +
                    (partly && before.contains(key) ? " (" + rawText(before[key]) + " before)" : "") +
                    ", the radio holds " + rawText(held));
  }
  if (!found.empty()) {
    host.err << "vantrelctl: will not undo " << what
             << ": the radio is not as it left it: " << printable(choiceList(found, "; "))
             << "; nothing was written\n";
    return CTL_USAGE;
  }
  if (std::string reason = family.chooseRaw(visit, before); !reason.empty()) {
    host.err << "vantrelctl: cannot undo " << what
             << ": the journal's values from before: " << printable(reason) << "; nothing was written\n";
    return CTL_USAGE;
  }
  host.err << "vantrelctl: undoing " << what << "\n";
  Json result{
      {"family", familyName(options.family)}, {"result", ""}, {"undoes", id}, {"changes", Json::array()}};
  for (const auto& [key, value] : before.items())
    if (!now.contains(key) || now[key] != value)
      result["changes"].push_back(
          {{"value", key}, {"from", now.contains(key) ? now[key] : Json()}, {"to", value}});
  result["written"] = true;
  result["differences"] = Json::array();
  std::string undoId;
  if (std::string reason = noteChange(options, host, family, visit, id, undoId); !reason.empty()) {
    host.err << "vantrelctl: " << printable(reason) << "; nothing was written\n";
    return CTL_USAGE;
  }
  Visit fresh;
  Json writes;
  std::vector<std::string> unread;
  const std::string kind = pass(fresh, writes, unread, keysOf(before));
  if (kind == "pass-failed") {
    result["result"] = kind;
    result["writes"] = writes;
  } else if (kind == "not-verified") {
    result["result"] = kind;
    result["unread"] = unread;
  } else {
    result["differences"] = settingsDiffering(before, family.rawHeld(fresh), "value");
    result["result"] = result["differences"].empty() ? "verified" : "differs";
  }
  noteOutcome(undoId, result["result"].get<std::string>(), host);
  if (options.json)
    host.out << jsonText(result) << "\n";
  else
    printUndo(family, result, host.out);
  host.out.flush();
  return resultStatus(result["result"].get<std::string>());
}
