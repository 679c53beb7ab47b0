/*
 * Keeps the journal of changes to a radio and undoes the latest one. noteChange() writes a line
 * with the radio's identity and its raw values before and after; noteOutcome() later adds a second
 * line under the same id. For an undo, findChangeToUndo() picks the line and undoChange() compares
 * it with what the radio holds now, refusing where they no longer agree. An undo is itself noted
 * as a change that names the one it undoes. Raw values decide throughout; settings serve to tell
 * people what differs.
 */
#include "ctl/undo.h"

#include <ostream>
#include <unordered_map>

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
  // Both keys have to be there as strings, since get() throws on another type.
  return "the " + line["command"].get<std::string>() + " of " + line["time"].get<std::string>();
}

std::string changeText(const JournalChange& c) { return "the " + c.command + " of " + c.time; }

std::string rawText(const Json& value) { return value.is_null() ? "?" : valueText(value); }

std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// A change without a known outcome, or whose table entry has no text for the history, is shown as
// cut off.
const char* outcomeText(const std::string& outcome) {
  const PassResultInfo* info = outcomeNamed(outcome);
  return info != nullptr && info->history != nullptr ? info->history : "cut off: no outcome noted";
}

// found gets each difference for people, escaped.
bool sameRadio(const RadioFamily& family, const Json& then, const Json& now,
               std::vector<std::string>& found) {
  bool same = true;
  // True for a key that has to match. The family may name one identity key that is allowed to
  // change between visits; with a null name each key counts.
  auto differs = [&](const std::string& key) {
    const char* changing = family.changingIdentity;
    return changing == nullptr || key != changing;
  };
  // This loop finds values changed or gone, the next one only keys that are new, so no key is told
  // twice. {a:1, b:2} then and {b:3, c:4} now gives a "1 then, none here", b "2 then, 3 here" and
  // c "none then, 4 here".
  for (const auto& [key, value] : then.items())
    if (differs(key) && (!now.contains(key) || now[key] != value)) {
      found.push_back(shownLine(key, rawText(value) + " then, " +
                                         (now.contains(key) ? rawText(now[key]) : std::string("none")) +
                                         " here"));
      same = false;
    }
  for (const auto& [key, value] : now.items())
    if (differs(key) && !then.contains(key)) {
      found.push_back(shownLine(key, "none then, " + rawText(value) + " here"));
      same = false;
    }
  return same;
}

// Whether the raw values of want are all held as they are in have.
bool rawHeldAs(const Json& want, const Json& have) {
  // Looks one way only: keys that have holds beyond those of want do not matter, and an empty want
  // is held by anything.
  for (const auto& [key, value] : want.items())
    if (!have.contains(key) || have[key] != value) return false;
  return true;
}

// Two sets of settings as a list of {setting, from, to} where they differ;
// where the raw values differ under settings that look the same (a link
// speed code the menus never write), the setting with the radio's own code
// is not shown: the list says so in one entry without a setting.
Json settingsChanges(const Json& from, const Json& to, bool rawDiffer) {
  Json changes = Json::array();
  // A missing key reads as null, so a setting absent on one side still gets an entry. From {a:1,
  // b:2} to {a:3} the list is a from 1 to 3, then b from 2 to null.
  auto valueOf = [](const Json& s, const std::string& key) { return s.contains(key) ? s[key] : Json(); };
  for (const auto& [key, value] : to.items())
    if (valueOf(from, key) != value)
      changes.push_back({{"setting", key}, {"from", valueOf(from, key)}, {"to", value}});
  for (const auto& [key, value] : from.items())
    if (!to.contains(key)) changes.push_back({{"setting", key}, {"from", value}, {"to", Json()}});
  if (changes.empty() && rawDiffer)
    changes.push_back({{"setting", Json()}, {"from", Json()}, {"to", Json()}});
  return changes;
}

std::string wordsOr(const RadioFamily& family, const std::string& key, const Json& value) {
  // null stands for a value one side did not have, and is caught here so that settingText() is
  // never given it.
  return value.is_null() ? "?" : family.settingText(key, value);
}

void printChange(const RadioFamily& family, const Json& c, std::ostream& out) {
  if (c["setting"].is_null()) {
    out << "  the radio's own codes behind the settings shown, as it held them\n";
  } else {
    const std::string key = c["setting"].get<std::string>();
    out << "  " << key << ": " << wordsOr(family, key, c["from"]) << " -> " << wordsOr(family, key, c["to"])
        << "\n";
  }
}

// The outcome of undo for people: its opening from the results' table, then
// what it shows.
void printUndo(const RadioFamily& family, PassResult kind, const Json& result, std::ostream& out) {
  const std::string opening = passOpening(kind, PassReport::Undo, result, family.unconfirmed);
  if (opening.empty()) return;  // none of its own (a dry run): undo has none
  out << opening;
  switch (passResultInfo(kind).body) {
    case PassBody::Nothing:
      break;
    case PassBody::Changes:
      for (const Json& c : result["changes"]) printChange(family, c, out);
      break;
    case PassBody::Differences:
      for (const Json& d : result["differences"]) {
        if (d["setting"].is_null())
          out << "  the radio's own codes behind the settings shown differ from what was put back\n";
        else
          out << "  " << d["setting"].get<std::string>() << ": "
              << wordsOr(family, d["setting"].get<std::string>(), d["wanted"]) << " wanted, the radio holds "
              << wordsOr(family, d["setting"].get<std::string>(), d["holds"]) << "\n";
      }
      break;
    case PassBody::Failed:
      for (const Json& c : result["changes"]) printChange(family, c, out);
      // undoChange() sets "writes" for PassFailed alone; another result given this body would need
      // the key as well.
      printPassWrites(result["writes"], out);
      break;
  }
}

}  // namespace

// An empty return means go on. Its message says that nothing was sent, so it has to be asked
// before the radio is written. A new command that writes must be added to the list here, or its
// journal is not checked beforehand.
std::string journalReady(const CtlOptions& options) {
  const bool writes = options.command == "set" || options.command == "apply" || options.command == "rover" ||
                      options.command == "undo";
  if (!writes || options.dryRun || options.noJournal) return "";
  if (std::string reason = checkJournal(options.journal); !reason.empty())
    return reason +
           "; nothing was sent (--no-journal changes the radio without the journal, and without undo)";
  return "";
}

// Has to run before the radio is written and after the new values are chosen in visit, since it
// records both what the radio held and what is about to be written. Returns the fault, or an empty
// string; without a journal it returns empty too, and id stays empty.
std::string noteChange(const CtlOptions& options, const CtlHost& host, const RadioFamily& family,
                       const Visit& visit, const std::string& undoes, std::string& id) {
  id.clear();
  if (options.noJournal) return "";
  const std::string newId = newChangeId();
  Json line{{"vantrel-journal", 1}, {"change", newId}, {"time", journalNow()}, {"command", options.command}};
  if (!undoes.empty()) line["undoes"] = undoes;
  const PortNames port = portNames(options, host);
  line["port"] = port.given;
  line["radio-port"] = options.direct ? Json() : Json(std::string(1, options.radioPort));
  line["direct"] = options.direct;
  line["port-path"] = port.path;
  line["port-adapter"] = port.adapter;
  line["usb-serial"] = port.serial;
  line["family"] = options.family->name;
  line["identity"] = family.identity(visit);
  line["before"] = family.rawHeld(visit);
  line["wrote"] = family.rawToWrite(visit);
  // Computed from the id and the values before; undoChange() computes it again from the line to
  // see whether those values are still the ones noted here.
  line["before-check"] = beforeCheck(newId, line["before"]);
  if (std::string reason = appendJournal(options.journal, line); !reason.empty()) return reason;
  // Set only once the line is in the journal, so noteOutcome() never adds an outcome to a change
  // that was not noted.
  id = newId;
  return "";
}

// Adds a line and leaves the change's own line as it is. A fault here is only told, as the pass is
// already over; the change then has no outcome, and undoChange() treats it as one that may have
// been taken in part.
void noteOutcome(const CtlOptions& options, const std::string& id, PassResult result, const CtlHost& host) {
  const char* outcome = passResultInfo(result).outcome;
  if (id.empty() || outcome == nullptr) return;
  const std::string reason =
      appendJournal(options.journal, {{"vantrel-journal", 1}, {"change", id}, {"outcome", outcome}});
  if (!reason.empty())
    host.err << "vantrelctl: the outcome could not be noted in the journal: " << printable(reason) << "\n";
}

int showHistory(const CtlOptions& options, const CtlHost& host) {
  Journal journal;
  const std::string fault = readJournal(options.journal, journal);
  // Asked before the notes and the fault are shown, as a journal read only in part would give a
  // false list. endedStatus() is -1 while no end was asked for, otherwise CTL_ENDED plus the
  // signal's number.
  if (endedStatus() != -1) {
    host.err << "vantrelctl: ended by signal " << endedStatus() - CTL_ENDED
             << " while the journal was read\n";
    return endedStatus();
  }
  for (const std::string& note : journal.notes) host.err << "vantrelctl: " << printable(note) << "\n";
  if (!fault.empty()) {
    host.err << "vantrelctl: " << printable(fault) << "\n";
    return CTL_USAGE;
  }
  // The pointers lead into journal.changes, which must not grow or move while the map is in use.
  // emplace() keeps the first change where an id comes twice.
  std::unordered_map<std::string, const JournalChange*> byId;
  for (const JournalChange& c : journal.changes) byId.emplace(c.id, &c);
  std::string reason;
  const std::filesystem::path& path = journal.path;
  // Called only for its reason, which the message for an empty journal shows in place of a path.
  if (path.empty()) journalPath(options.journal, reason);
  if (options.json) {
    // Entry by entry, as jsonText() would print the whole, so that a long
    // journal is never all in memory at once as JSON.
    host.out << "{\n  \"journal\": " << jsonText(path.empty() ? Json() : Json(path.string()))
             << ",\n  \"changes\": [";
    for (size_t i = 0; i < journal.changes.size(); ++i) {
      if (endedStatus() != -1) return endedStatus();
      const JournalChange& c = journal.changes[i];
      // parse() is told not to throw, so c.text has to be a JSON object already for the steps
      // below to work.
      Json entry = Json::parse(c.text, nullptr, false);
      entry.erase("vantrel-journal");
      // Filled in so that each entry has the same key, whether the change was an undo or not.
      if (!entry.contains("undoes")) entry["undoes"] = nullptr;
      entry["outcome"] = c.outcome.empty() ? Json() : Json(c.outcome);
      entry["undone-by"] = c.undoneBy.empty() ? Json() : Json(c.undoneBy);
      std::string text = jsonText(entry);
      host.out << (i == 0 ? "\n    " : ",\n    ");
      // Each line break inside an entry is followed by four spaces, which sets the entry's later
      // lines at its depth in the whole; its first line gets them from the separator above.
      for (const char ch : text) {
        host.out << ch;
        if (ch == '\n') host.out << "    ";
      }
    }
    // Without entries the bracket closes at once, as "[]"; otherwise on a line of its own.
    host.out << (journal.changes.empty() ? "]\n}\n" : "\n  ]\n}\n");
    return CTL_OK;
  }
  if (journal.changes.empty()) {
    host.out << "no changes in the journal " << (path.empty() ? "(" + reason + ")" : printable(path.string()))
             << "\n";
    return CTL_OK;
  }
  for (const JournalChange& c : journal.changes) {
    host.out << printable(c.time) << "  " << printable(c.command);
    // The change undone is named only if the journal still has it; otherwise the words in brackets
    // are left out.
    if (!c.undoes.empty())
      if (const auto undone = byId.find(c.undoes); undone != byId.end())
        host.out << " (of " << printable(changeText(*undone->second)) << ")";
    // The adapter's lasting name beside the name given, where they differ.
    std::string port = c.port.given;
    // The serial number is shown only where the adapter has no name or its name is the one given
    // already.
    if (!c.port.adapter.empty() && c.port.adapter != c.port.given)
      port += " (" + c.port.adapter + ")";
    else if (!c.port.serial.empty())
      port += " (USB serial number " + c.port.serial + ")";
    host.out << "  " << printable(throughText(port, c.direct, c.radioPort.empty() ? "?" : c.radioPort));
    host.out << "  " << printable(c.family);
    if (!c.identity.empty()) host.out << " (" << c.identity << ")";
    host.out << "  " << outcomeText(c.outcome) << (c.undoneBy.empty() ? "" : ", undone") << "\n";
  }
  return CTL_OK;
}

// Returns an empty string with change filled, or the reason there is nothing to undo. change is
// the journal line's JSON plus two keys of its own, "outcome" and "matched", which undoChange()
// reads.
std::string findChangeToUndo(const CtlOptions& options, const CtlHost& host, Json& change) {
  if (options.noJournal)
    return "undo notes what it puts back in the journal, so that it never puts it back twice: not with "
           "--no-journal";
  Journal journal;
  const std::string fault = readJournal(options.journal, journal);
  // An end asked for meanwhile: the caller ends with its status.
  if (endedStatus() != -1) return "the journal was not read to its end";
  for (const std::string& note : journal.notes) host.err << "vantrelctl: " << printable(note) << "\n";
  if (!fault.empty()) return fault;
  const PortNames port = portNames(options, host);
  PortMatch match = PortMatch::None;
  const JournalChange* c = changeToUndo(journal, port, options.radioPort, options.direct, match);
  const std::string through = throughText(options, host);
  if (c == nullptr) {
    std::string reason;
    const std::filesystem::path path = journalPath(options.journal, reason);
    return "nothing to undo through " + through + " in the journal " +
           (path.empty() ? "(" + reason + ")" : path.string());
  }
  // Raw values mean something only to the family they came from. The search does not go further
  // back past such a change: older values would be put back over a later one.
  if (c->family != options.family->name)
    return "the latest change through " + through + ", " + changeText(*c) + ", was made to a " + c->family +
           " radio, not a " + options.family->name + " one (--radio)";
  change = Json::parse(c->text, nullptr, false);
  // null where no outcome was noted, which undoChange() takes as not verified.
  change["outcome"] = c->outcome.empty() ? Json() : Json(c->outcome);
  // How the port was found, for the run to say.
  change["matched"] =
      match == PortMatch::Name ? Json() : Json(c->port.given + ": " + portMatchText(match, c->port));
  return "";
}

// visit must already hold a reading of the radio, as the identity and the present values come from
// it. The steps run from comparing to choosing, noting, writing and comparing again; each refusal
// before the pass returns CTL_USAGE with nothing written.
int undoChange(const RadioFamily& family, Visit& visit, const Json& change, const CtlOptions& options,
               const CtlHost& host, const PassAndReadBack& pass) {
  const std::string id = change["change"].get<std::string>();
  const std::string what = printable(changeText(change) + " (change " + id + ")");
  // Only the radio the change was made to, as the change left it: raw values
  // put back onto anything else would be a change nobody asked for.
  // A pass that did not end verified may have left any part of its writes
  // untaken: each value may then still be the one from before.
  std::vector<std::string> found;
  // The return value is not needed: differences in identity and in values gather in found, and a
  // single entry there refuses the undo.
  sameRadio(family, change["identity"], family.identity(visit), found);
  const Json now = family.rawHeld(visit);
  const bool partly = change["outcome"] != passResultInfo(PassResult::Verified).outcome;
  const Json& before = change["before"];
  const Json& wrote = change["wrote"];
  std::vector<std::string> ignored;
  std::vector<std::string> unwritable;
  const Json nowSettings = family.rawSettings(visit, now, ignored);
  const Json wroteSettings = family.rawSettings(visit, wrote, ignored);
  // Only the values from before are to be written, so only their complaints are kept; those about
  // the other two sets go to ignored.
  const Json beforeSettings = family.rawSettings(visit, before, unwritable);
  bool holdsWrote = true;
  for (const auto& [key, value] : wrote.items()) {
    const Json held = now.contains(key) ? now[key] : Json();
    // With 3 before and 5 written, a verified change passes only if the radio holds 5; any other
    // outcome lets 3 or 5 pass, and 4 is refused in both cases.
    if (held == value || (partly && before.contains(key) && held == before[key])) continue;
    holdsWrote = false;
  }
  if (!holdsWrote) {
    // Told in the settings the values mean; the codes decide.
    for (const Json& c : settingsChanges(nowSettings, wroteSettings, true)) {
      if (c["setting"].is_null()) {
        found.emplace_back("the radio's own codes differ from those written");
        continue;
      }
      const std::string key = c["setting"].get<std::string>();
      std::string text = key + " " + wordsOr(family, key, c["to"]) + " written";
      if (partly && beforeSettings.contains(key) && beforeSettings[key] != c["to"])
        text += " (" + wordsOr(family, key, beforeSettings[key]) + " before)";
      found.push_back(text + ", the radio holds " + wordsOr(family, key, c["from"]));
    }
  }
  if (!found.empty()) {
    host.err << "vantrelctl: will not undo " << what
             << ": the radio is not as it left it: " << choiceList(found, "; ") << "; nothing was written\n";
    return CTL_USAGE;
  }
  // Values set could not write here (a channel not programmed, a code the
  // family does not take) only where the journal's line is as the read that
  // found them made it.
  const bool nothing = rawHeldAs(before, now);
  // The type is tested first, so a line without the check, or with something else in its place,
  // counts as not vouched for.
  const bool vouched = change.contains("before-check") && change["before-check"].is_string() &&
                       change["before-check"] == beforeCheck(id, before);
  if (!unwritable.empty() && !vouched && !nothing) {
    host.err << "vantrelctl: will not undo " << what
             << ": the journal's values from before are none that set "
             << "could write (" << printable(choiceList(unwritable, "; "))
             << "), and its line does not show that the radio held them (changed by hand?); nothing was "
                "written\n";
    return CTL_USAGE;
  }
  // Comes before noteChange(), which takes the values to write from this same visit.
  if (std::string reason = family.chooseRaw(visit, before); !reason.empty()) {
    host.err << "vantrelctl: cannot undo " << what
             << ": the journal's values from before: " << printable(reason) << "; nothing was written\n";
    return CTL_USAGE;
  }
  if (change.contains("matched") && change["matched"].is_string())
    host.err << "vantrelctl: " << printable(changeText(change)) << " was made through "
             << printable(change["matched"].get<std::string>()) << "\n";
  Json result{{"family", options.family->name}, {"result", ""}, {"undoes", id}};
  // Where codes differ but the settings look alike, the last argument makes this one entry without
  // a setting instead of an empty list.
  result["changes"] = settingsChanges(nowSettings, beforeSettings, !rawHeldAs(before, now));
  result["differences"] = Json::array();
  // Nothing to put back: no pass. Noted all the same, so that the next undo
  // goes one change further back.
  result["written"] = !nothing;
  std::string undoId;
  // Noted before the pass: if the run is cut off while writing, the journal still has the values
  // needed to go back. If the line cannot be added, the radio is left alone.
  if (std::string reason = noteChange(options, host, family, visit, id, undoId); !reason.empty()) {
    host.err << "vantrelctl: " << printable(reason) << "; nothing was written\n";
    return CTL_USAGE;
  }
  PassResult kind = PassResult::Unchanged;
  if (!nothing) {
    host.err << "vantrelctl: undoing " << what << "\n";
    // A visit of its own, so that the comparison after the pass does not rest on the values read
    // before it.
    Visit fresh = startVisit(family);
    Json writes;
    std::vector<std::string> unread;
    kind = pass(fresh, writes, unread, keysOf(before));
    if (kind == PassResult::PassFailed) {
      result["writes"] = writes;
    } else if (kind == PassResult::NotVerified) {
      result["unread"] = unread;
    } else {
      // For any other result of the pass, kind is decided anew from the raw values held by the
      // fresh visit.
      const Json freshRaw = family.rawHeld(fresh);
      if (!rawHeldAs(before, freshRaw)) {
        std::vector<std::string> notes;
        const Json freshSettings = family.rawSettings(fresh, freshRaw, notes);
        // Called only where raw values differ, and told so, hence never empty: a difference in
        // codes alone still ends as Differs. With 5 from before and 7 read back, the entry says 5
        // wanted, 7 held.
        for (const Json& c : settingsChanges(freshSettings, beforeSettings, true))
          result["differences"].push_back(
              {{"setting", c["setting"]}, {"wanted", c["to"]}, {"holds", c["from"]}});
      }
      kind = result["differences"].empty() ? PassResult::Verified : PassResult::Differs;
    }
  }
  result["result"] = resultWord(kind);
  // The undo's own line gets its outcome here, also when no pass was needed and kind is still
  // Unchanged.
  noteOutcome(options, undoId, kind, host);
  if (options.json)
    host.out << jsonText(result) << "\n";
  else
    printUndo(family, kind, result, host.out);
  host.out.flush();
  return resultStatus(kind);
}
