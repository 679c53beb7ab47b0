#include "ctl/ctl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/check.h"
#include "ctl/options.h"
#include "ctl/profile.h"
#include "ctl/result.h"
#include "ctl/rover.h"
#include "ctl/scan.h"
#include "ctl/session.h"
#include "ctl/undo.h"
#include "family/family.h"
#include "io/clock.h"
#include "io/end_request.h"
#include "port/com_port.h"

namespace {

// The bar of the image read, on the run's error stream.
void showProgress(std::ostream& err, int done, int total) {
  constexpr int WIDTH = 40;
  const int filled = done * WIDTH / total;
  err << "\rReading the radio's memory [" << std::string(static_cast<size_t>(filled), '#')
      << std::string(static_cast<size_t>(WIDTH - filled), '.') << "] " << done << "/" << total;
  if (done == total) err << "\n";
  err.flush();
}

// Each stage on a line of its own, so a script's log and a person alike see
// where the run stands; the menus' lines are not for scripts.
StageReport stageReporter(const RadioFamily& family, std::ostream& err) {
  return [&family, &err](VisitStage stage) {
    if (const std::string line = family.stageLine(stage); !line.empty())
      err << "vantrelctl: " << line << "\n";
    err.flush();
  };
}

void stageLine(std::ostream& err, const char* stage) {
  err << "vantrelctl: " << stage << "\n";
  err.flush();
}

int wake(const RadioFamily& family, Visit& visit, const CtlOptions& options, std::ostream& err) {
  stageLine(err, "waking the radio");
  const VisitResult result = family.wake(visit, stageReporter(family, err));
  if (result == VisitResult::Done) return CTL_OK;
  if (endedStatus() != -1) return endedStatus();
  if (comPort.lost()) {
    err << "vantrelctl: the port lost its device (an adapter pulled out?); the radio was not reached\n";
    return CTL_NO_RADIO;
  }
  // Nothing is sent to find the family or the port out: the likeliest cause
  // of silence is a wrong word for them.
  err << "vantrelctl: the radio does not answer; is it a " << options.family->name
      << " radio (--radio) and on "
      << (options.direct ? std::string("this port (--direct)")
                         : std::string("receiver port ") + options.radioPort + " (--radio-port)")
      << ", switched on?\n";
  return CTL_NO_RADIO;
}

// Whether save can write its file, before the radio is read: a file that is
// there is opened without being cut, one that is not is made and removed.
std::string checkWritable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_directory(path, error)) return "cannot write " + path + ": a directory";
  const bool existed = fs::exists(path, error);
  const bool writable = std::ofstream(path, std::ios::binary | std::ios::app).good();
  if (!existed) fs::remove(path, error);
  return writable ? "" : "cannot write " + path;
}

// A read cut short by an end gives the end's status; one that stopped gives
// CTL_NO_RADIO, the reason said unless quiet (a read back says its own).
int read(const RadioFamily& family, Visit& visit, const CtlHost& host, const char* stage) {
  stageLine(host.err, stage);
  // A radio that answers out of step makes the read careful and slow: said
  // once, on a line of its own, for a script's log as for a person.
  bool saidSlow = false;
  ReadProgress progress = [&err = host.err, terminal = host.errIsTerminal, &saidSlow](int done, int total,
                                                                                      bool slow) {
    if (slow && !saidSlow) {
      saidSlow = true;
      if (terminal) err << "\n";
      err << "vantrelctl: the radio's replies come out of step (repeated or late); reading each byte with "
             "care, which takes longer\n";
      err.flush();
    }
    if (terminal) showProgress(err, done, total);
  };
  const VisitResult result = family.read(visit, stageReporter(family, host.err), progress);
  if (result == VisitResult::Done) return CTL_OK;
  if (host.errIsTerminal) host.err << "\n";
  if (result == VisitResult::Ended && endedStatus() != -1) return endedStatus();
  return CTL_NO_RADIO;
}

void printNotes(const std::vector<std::string>& notes, std::ostream& err) {
  for (const std::string& note : notes) err << "vantrelctl: " << printable(note) << "\n";
}

void printShow(const CtlOptions& options, const RadioFamily& family, const Visit& visit, std::ostream& out) {
  std::vector<std::string> notes;
  const Json settings = family.settings(visit, notes);
  const Json identity = family.identity(visit);
  const Json details = family.details(visit);
  const char* name = options.family->name;
  if (options.json) {
    // A profile, with what else show tells beside it: apply takes it as it is.
    // No date: the same radio shows the same every time.
    Json all = makeProfile(*options.family, identity, settings);
    all["read-from"].erase("date");
    all["notes"] = notes;
    all[family.detailsName] = details;
    out << jsonText(all) << "\n";
    return;
  }
  out << "family: " << name << "\n";
  for (const auto& [key, value] : identity.items()) out << shownLine(key, valueText(value)) << "\n";
  // A setting not kept (not read, or nothing the menus offer) shows as "?".
  for (int i = 0; i < family.shownCount; ++i) {
    const ShownSetting& shown = family.shown[i];
    if (settings.contains(shown.key))
      out << shown.key << ": " << family.settingText(shown.key, settings[shown.key]) << "\n";
    else if (!shown.optional)
      out << shown.key << ": ?\n";
  }
  for (const std::string& note : notes) out << "note: " << printable(note) << "\n";
  family.printDetails(details, out);
}

// One setting's value or null, for JSON; "none"/"?" in text.
Json valueOrNull(const Json& settings, const std::string& key) {
  return settings.contains(key) ? settings[key] : Json();
}

std::string textOr(const RadioFamily& family, const std::string& key, const Json& value,
                   const char* missing) {
  return value.is_null() ? missing : family.settingText(key, value);
}

std::vector<std::string> allKeys(const Json& settings) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : settings.items()) keys.push_back(key);
  return keys;
}

// After a failed pass: a setting the pass was to leave as it was is still
// what was read; one it was to change is not known (null).
Json heldAfterFailure(const Json& before, const Json& desired) {
  Json holds = Json::object();
  for (const auto& [key, value] : desired.items())
    holds[key] = before.contains(key) && before[key] == value ? value : Json();
  return holds;
}

// The outcome of set or apply for people: its opening from the results'
// table, then what it shows.
void printResult(const RadioFamily& family, PassResult kind, const Json& result, const Json& before,
                 std::ostream& out) {
  out << passOpening(kind, PassReport::Change, result, family.unconfirmed);
  switch (passResultInfo(kind).body) {
    case PassBody::Nothing:
      break;
    case PassBody::Changes:
      for (const Json& c : result["changes"])
        out << "  " << c["setting"].get<std::string>() << ": "
            << textOr(family, c["setting"].get<std::string>(), c["from"], "none") << " -> "
            << family.settingText(c["setting"].get<std::string>(), c["to"]) << "\n";
      break;
    case PassBody::Differences:
      for (const Json& d : result["differences"]) {
        const std::string key = d["setting"].get<std::string>();
        out << "  " << key << ": " << family.settingText(key, d["wanted"]) << " wanted, ";
        if (d["holds"].is_null())
          out << "the radio's could not be read as a setting\n";
        else
          out << "the radio holds " << family.settingText(key, d["holds"]) << "\n";
      }
      break;
    case PassBody::Failed:
      for (const auto& [key, value] : result["holds"].items()) {
        out << "  " << key << ": ";
        if (!value.is_null())
          out << family.settingText(key, value) << "\n";
        else
          out << "? (was " << textOr(family, key, valueOrNull(before, key), "?") << ", to be "
              << family.settingText(key, result["wanted"][key]) << ")\n";
      }
      printPassWrites(result["writes"], out);
      break;
  }
}

// What a run did before it ended, for the line that says how it ended.
struct RunSteps {
  bool radioWoken = false;  // the wake-up began
  bool leftTold = false;    // the radio was told to leave its set-up mode, the port still there
  bool passBegun = false;   // the first write went out
  bool endInPass = false;   // an end was asked for before the pass and its read back were done
};

// The pass and a read of the radio into fresh; PassFailed, NotVerified
// (unread says what was not read back: everything when the read failed) or
// Verified: read back whole, to be compared. A pass once begun, its read back included, is never
// broken off by an end asked for from outside; the end comes after it.
PassResult passThenReadBack(const RadioFamily& family, Visit& visit, Visit& fresh, const CtlHost& host,
                            RunSteps& steps, Json& writes, std::vector<std::string>& unread,
                            const std::vector<std::string>& everything) {
  const UncutWaits whole;
  stageLine(host.err, "programming the radio");
  steps.passBegun = true;
  if (family.program(visit, writes) != 0) return PassResult::PassFailed;
  // A new read into a new record: the pass's own idea of the radio is not
  // what is checked. The line's state (replies still owed) goes with it and
  // comes back for leaving.
  family.takeLine(fresh, visit);
  const int status = read(family, fresh, host, "reading the radio back");
  family.takeLine(visit, fresh);
  unread = status == CTL_OK ? family.unread(fresh) : everything;
  if (unread.empty()) return PassResult::Verified;
  // What was not read back is not known to differ: the pass is not verified.
  host.err << "vantrelctl: the pass was confirmed, but the radio could not be read back\n";
  return PassResult::NotVerified;
}

PassResult passAndReadBack(const RadioFamily& family, Visit& visit, Visit& fresh, const CtlHost& host,
                           RunSteps& steps, Json& writes, std::vector<std::string>& unread,
                           const std::vector<std::string>& everything) {
  const PassResult kind = passThenReadBack(family, visit, fresh, host, steps, writes, unread, everything);
  steps.endInPass = endedStatus() != -1;
  return kind;
}

// extra: what the command (apply, rover) adds to the result.
int program(const RadioFamily& family, Visit& visit, const Json& request, const CtlOptions& options,
            const CtlHost& host, RunSteps& steps, const ResultExtra& extra = nullptr) {
  std::vector<std::string> notes;
  const Json before = family.settings(visit, notes);
  Json desired;
  const std::string reason = family.choose(visit, request, desired);
  if (!reason.empty()) {
    host.err << "vantrelctl: " << printable(reason) << "; nothing was written\n";
    return CTL_USAGE;
  }
  Json result{{"family", options.family->name}, {"result", ""}, {"changes", Json::array()}};
  for (const auto& [key, value] : desired.items())
    if (!before.contains(key) || before[key] != value)
      result["changes"].push_back({{"setting", key}, {"from", valueOrNull(before, key)}, {"to", value}});

  // Every result has the same keys: whether anything was written, and what
  // the read back found different (none where nothing was read back).
  result["written"] = false;
  result["differences"] = Json::array();
  Visit fresh = startVisit(family);
  const Visit* known = nullptr;  // the radio as the run ends knowing it
  PassResult kind = PassResult::Unchanged;
  if (result["changes"].empty()) {
    known = &visit;
  } else if (options.dryRun) {
    kind = PassResult::DryRun;
  } else {
    result["written"] = true;
    // What the radio held goes to the journal before the first write.
    std::string changeId;
    if (std::string why = noteChange(options, host, family, visit, "", changeId); !why.empty()) {
      host.err << "vantrelctl: " << printable(why) << "; nothing was written\n";
      return CTL_USAGE;
    }
    Json writes;
    std::vector<std::string> unread;
    kind = passAndReadBack(family, visit, fresh, host, steps, writes, unread, allKeys(desired));
    if (kind == PassResult::PassFailed) {
      result["wanted"] = desired;
      result["holds"] = heldAfterFailure(before, desired);
      result["writes"] = writes;
    } else if (kind == PassResult::NotVerified) {
      result["unread"] = unread;
    } else {
      result["differences"] = family.verify(visit, fresh, desired);
      kind = result["differences"].empty() ? PassResult::Verified : PassResult::Differs;
      known = &fresh;
    }
    noteOutcome(options, changeId, kind, host);
  }
  result["result"] = resultWord(kind);
  std::vector<std::string> lines;
  int status = resultStatus(kind);
  if (extra) {
    const int extraStatus = extra(result, desired, known, lines);
    if (status == CTL_OK) status = extraStatus;
  }
  if (options.json) {
    host.out << jsonText(result) << "\n";
  } else {
    printResult(family, kind, result, before, host.out);
    for (const std::string& line : lines) host.out << line << "\n";
  }
  host.out.flush();
  return status;
}

// Every port with what COM1 and COM2 name among them; a name for --port.
int listPorts(const CtlOptions& options, const CtlHost& host) {
  std::ostream& out = host.out;
  const std::vector<CtlSerialPort> ports = host.listPorts();
  const std::string com[2] = {host.deviceName(0), host.deviceName(1)};
  auto named = [&](const CtlSerialPort& p, int i) {
    return p.name == com[i] || (!p.device.empty() && p.device == com[i]);
  };
  if (options.json) {
    auto textOrNull = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
    Json list = Json::array();
    for (const CtlSerialPort& p : ports) {
      Json as = Json::array();
      for (int i = 0; i < 2; ++i)
        if (named(p, i)) as.push_back("COM" + std::to_string(i + 1));
      list.push_back({{"name", p.name},
                      {"device", textOrNull(p.device)},
                      {"description", textOrNull(p.description)},
                      {"as", as}});
    }
    out << jsonText(Json{{"ports", list}, {"COM1", com[0]}, {"COM2", com[1]}}) << "\n";
    return CTL_OK;
  }
  for (const CtlSerialPort& p : ports) {
    out << printable(p.name);
    if (!p.device.empty()) out << " -> " << printable(p.device);
    if (!p.description.empty()) out << "  \"" << printable(p.description) << "\"";
    for (int i = 0; i < 2; ++i)
      if (named(p, i)) out << "  [COM" << (i + 1) << "]";
    out << "\n";
  }
  if (ports.empty()) out << "no serial ports found\n";
  out << "COM1 is " << printable(com[0]) << ", COM2 is " << printable(com[1])
      << " (--port, VANTREL_COM1 or VANTREL_COM2 name others)\n";
  return CTL_OK;
}

struct RadioRun;
// Every command: one that needs no radio runs by itself; one that reaches it
// prepares, then runs once the radio is read whole.
struct CtlCommand {
  const char* name;
  int (*alone)(const CtlOptions& options, const CtlHost& host);
  std::string (*prepare)(const CtlOptions& options, const CtlHost& host, Json& request);
  // The request it makes for the family (set's NAME=VALUE, apply's profile,
  // rover's base), or nullptr.
  std::string (*request)(const CtlOptions& options, Json& request);
  int (*withRead)(RadioRun& run);
  // After "the radio did not answer the read of ...": what came of it.
  const char* unreadEnd;
  bool showsUnreadRead;  // what it read is shown all the same
};

const CtlCommand& commandNamed(const std::string& name);

std::string assignmentsRequest(const CtlOptions& options, Json& request) {
  return parseAssignments(*options.family, options.assignments, request);
}

std::string profileRequest(const CtlOptions& options, Json& request) {
  return readProfile(options.file, *options.family, request);
}

// The command's request for the family; "" or the reason.
std::string familyRequest(const CtlOptions& options, Json& request) {
  const auto make = commandNamed(options.command).request;
  return make != nullptr ? make(options, request) : "";
}

// With the family still to be found: "" when a family takes the request,
// or the reasons (one when they are the same, as for a file not there).
std::string anyFamilyTakes(const CtlOptions& options) {
  std::vector<std::string> reasons;
  for (const RadioFamily* family : radioFamilies()) {
    CtlOptions as = options;
    as.family = family;
    Json request = Json::object();
    const std::string reason = familyRequest(as, request);
    if (reason.empty()) return "";
    reasons.push_back(reason);
  }
  if (std::all_of(reasons.begin(), reasons.end(), [&](const std::string& r) { return r == reasons.front(); }))
    return reasons.front();
  std::string text = "no radio family takes it (";
  for (size_t i = 0; i < reasons.size(); ++i)
    text += (i == 0 ? "" : "; ") + std::string(radioFamilies()[i]->name) + ": " + reasons[i];
  return text + ")";
}

// The session; with auto a scan finds the radio first, and what depends on
// its family is checked before the wake-up.
int connectRadio(CtlOptions& options, Json& request, Session& session, RunSteps& steps) {
  const CtlHost& host = session.host;
  if (!options.autoFamily && !options.autoPort) return openSession(session, options);
  const bool familyFound = options.autoFamily;
  char own = 0;
  if (int status = findRadio(session, options, own, steps.radioWoken); status != CTL_OK) return status;
  if (familyFound) {
    if (std::string reason = familyRequest(options, request); !reason.empty()) {
      host.err << "vantrelctl: " << printable(reason) << "\n";
      return CTL_USAGE;
    }
  }
  return options.direct ? CTL_OK : chainRadio(session, own, options.radioPort);
}

// A command that reaches the radio, once it is read whole.
struct RadioRun {
  const RadioFamily& family;
  Visit& visit;
  const Json& request;  // what the command's prepare step made
  const CtlOptions& options;
  const CtlHost& host;
  RunSteps& steps;
};

int showRead(RadioRun& run) {
  printShow(run.options, run.family, run.visit, run.host.out);
  return CTL_OK;
}

int saveRead(RadioRun& run) {
  std::vector<std::string> notes;
  const Json settings = run.family.settings(run.visit, notes);
  printNotes(notes, run.host.err);
  std::ofstream file(run.options.file, std::ios::binary);
  file << makeProfile(run.family, run.family.identity(run.visit), settings).dump(2) << "\n";
  file.close();
  if (!file) {
    run.host.err << "vantrelctl: cannot write " << printable(run.options.file) << "\n";
    return CTL_USAGE;
  }
  run.host.out << "saved " << printable(run.options.file) << "\n";
  return CTL_OK;
}

int setRead(RadioRun& run) {
  return program(run.family, run.visit, run.request, run.options, run.host, run.steps);
}

int applyRead(RadioRun& run) {
  return program(run.family, run.visit, run.request, run.options, run.host, run.steps,
                 applyNote(run.family, run.options, run.request));
}

int roverRead(RadioRun& run) {
  return runRover(run.family, run.visit, run.request, run.options, run.host,
                  [&run](const Json& asked, const ResultExtra& extra) {
                    return program(run.family, run.visit, asked, run.options, run.host, run.steps, extra);
                  });
}

int undoRead(RadioRun& run) {
  return undoChange(run.family, run.visit, run.request, run.options, run.host,
                    [&run](Visit& fresh, Json& writes, std::vector<std::string>& notRead,
                           const std::vector<std::string>& everything) {
                      return passAndReadBack(run.family, run.visit, fresh, run.host, run.steps, writes,
                                             notRead, everything);
                    });
}

// What a command asks of the radio, before the port is opened: the request
// (set's, apply's, rover's) or the check that it can go on; "" or the
// reason. A family a scan is to find is not known yet: its own checks come
// after the scan, and only what no family takes is refused now.
std::string requestOf(const CtlOptions& options, const CtlHost&, Json& request) {
  return options.autoFamily ? anyFamilyTakes(options) : familyRequest(options, request);
}

std::string saveWritable(const CtlOptions& options, const CtlHost&, Json&) {
  return checkWritable(options.file);
}

std::string changeToUndo(const CtlOptions& options, const CtlHost& host, Json& request) {
  return findChangeToUndo(options, host, request);
}

constexpr CtlCommand COMMANDS[] = {
    {"ports", listPorts, nullptr, nullptr, nullptr, "", false},
    {"check", runCheck, nullptr, nullptr, nullptr, "", false},
    {"history", showHistory, nullptr, nullptr, nullptr, "", false},
    {"scan", runScan, nullptr, nullptr, nullptr, "", false},
    {"show", nullptr, requestOf, nullptr, showRead, "\n", true},
    {"save", nullptr, saveWritable, nullptr, saveRead, "; the profile was not written\n", false},
    {"set", nullptr, requestOf, assignmentsRequest, setRead, "; nothing was written\n", false},
    {"apply", nullptr, requestOf, profileRequest, applyRead, "; nothing was written\n", false},
    {"rover", nullptr, requestOf, roverBase, roverRead, "; nothing was written\n", false},
    {"undo", nullptr, changeToUndo, nullptr, undoRead, "; nothing was written\n", false},
};

// The options parser takes only these names.
const CtlCommand& commandNamed(const std::string& name) {
  for (const CtlCommand& c : COMMANDS)
    if (name == c.name) return c;
  return COMMANDS[std::size(COMMANDS) - 1];
}

int withRadio(const CtlOptions& given, Json request, Session& session, RunSteps& steps) {
  const CtlHost& host = session.host;
  SessionGuard guard(session);
  CtlOptions options = given;
  if (int status = connectRadio(options, request, session, steps); status != CTL_OK) return status;
  if (endedStatus() != -1) return endedStatus();
  const RadioFamily& family = *options.family;
  Visit visit = startVisit(family);
  steps.radioWoken = true;
  // Said only where the command reached the line: not through a port whose
  // adapter was pulled out.
  auto leave = [&] {
    family.leave(visit);
    steps.leftTold = !comPort.lost();
    if (!steps.leftTold)
      host.err
          << "vantrelctl: the port lost its device; the radio could not be told to leave its set-up mode\n";
  };
  if (int status = wake(family, visit, options, host.err); status != CTL_OK) {
    // Cut short by an end, the radio may already be in its set-up mode.
    if (status >= CTL_ENDED) leave();
    return status;
  }
  if (visit.foundInSetup)
    host.err << "vantrelctl: the radio was found in its set-up mode (a run before was cut off?): the values "
                "shown may not be the ones it keeps, which leaving set-up mode brings back\n";
  int status = read(family, visit, host, "reading the radio");
  if (status == CTL_NO_RADIO)
    host.err << (comPort.lost() ? "vantrelctl: the port lost its device during the read\n"
                                : "vantrelctl: the radio stopped answering during the read\n");
  // An end during the read leaves nothing worth showing or writing.
  if (status == CTL_OK && endedStatus() != -1) status = endedStatus();
  // A read that did not get every value is no read to save or program from;
  // show tells what it got.
  const std::vector<std::string> unread =
      status == CTL_OK ? family.unread(visit) : std::vector<std::string>{};
  const CtlCommand& command = commandNamed(options.command);
  if (!unread.empty()) {
    if (command.showsUnreadRead) printShow(options, family, visit, host.out);
    host.err << "vantrelctl: the radio did not answer the read of " << choiceList(unread)
             << command.unreadEnd;
    status = CTL_NO_RADIO;
  } else if (status == CTL_OK) {
    RadioRun run{family, visit, request, options, host, steps};
    status = command.withRead(run);
  }
  // Every end after the wake-up, a failed read or pass included, tells the
  // radio to leave its set-up mode, as the menus do.
  leave();
  return status;
}

}  // namespace

int endedStatus() {
  const int end = endRequest();
  return end > 0 ? CTL_ENDED + end : -1;
}

namespace {

int runCommand(int argc, const char* const argv[], const CtlHost& host) {
  CtlOptions options;
  if (int status = parseCtlOptions(argc, argv, host.version, options, host.out, host.err); status >= 0)
    return status;
  const CtlCommand& command = commandNamed(options.command);
  if (command.alone != nullptr) return command.alone(options, host);

  Json request = Json::object();
  std::string reason = command.prepare(options, host, request);
  if (reason.empty()) reason = journalReady(options);
  // A signal that broke off the reading of a file (a FIFO's open waits for
  // its writer) is the end asked for, not a fault of the file.
  if (endedStatus() != -1) {
    host.err << "vantrelctl: ended by signal " << endedStatus() - CTL_ENDED
             << " before anything was sent to the radio\n";
    return endedStatus();
  }
  if (!reason.empty()) {
    host.err << "vantrelctl: " << printable(reason) << "\n";
    return CTL_USAGE;
  }
  // The session is closed while the exception unwinds, so even a fault of
  // our own releases the chain.
  RunSteps steps;
  Session session(host);
  try {
    int status = withRadio(options, request, session, steps);
    // The end asked for while the pass and its read back ran is said; one
    // that came once they were done came after the result, which stands.
    if (steps.endInPass) {
      host.err << "vantrelctl: the end was asked for (signal " << endedStatus() - CTL_ENDED
               << ") during the pass; it ended once the pass and its read back were done\n";
    } else if (status >= CTL_ENDED && !steps.passBegun) {
      host.err << "vantrelctl: ended by signal " << status - CTL_ENDED;
      if (steps.leftTold)
        host.err << "; the radio was told to leave its set-up mode";
      else if (!steps.radioWoken)
        host.err << " before anything was sent to the radio";
      host.err << (session.chained && !session.leftSet ? "; the chain was switched off\n" : "\n");
    }
    return statusAfterTrace(session, status);
  } catch (const std::exception& e) {
    host.err << "vantrelctl: internal error: " << printable(e.what()) << "\n";
    return CTL_INTERNAL;
  }
}

}  // namespace

int runCtl(int argc, const char* const argv[], const CtlHost& host) {
  const int status = runCommand(argc, argv, host);
  // A result that did not reach its reader is no result: a full disk, a
  // closed pipe. What the run did is said where it can still be read.
  host.out.flush();
  if (host.out) return status;
  host.err << "vantrelctl: cannot write standard output; the run ended with status " << status
           << " (see EXIT STATUS in vantrelctl(1))\n";
  return CTL_INTERNAL;
}
