#include "ctl/scan.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/family.h"
#include "ctl/session.h"
#include "ctl/settings.h"
#include "io/clock.h"
#include "pacific/pacific_radio.h"
#include "port/com_port.h"
#include "receiver/daisy_chain.h"
#include "spread/spread_radio.h"

namespace {

// A port's try (its chain, the families, reading what answered) is given this
// long; leaving the radio's set-up mode comes on top. A radio that answers
// 600 ms late still reads whole within it (about 200 s: each byte is read
// twice).
constexpr int32_t PORT_TRY_MS = 240000;
// A memory read that goes this slowly is told, with why: a good one takes
// about 13 s. Judged once this many addresses are in.
constexpr int32_t SLOW_READ_MS = 30000;
constexpr int SLOW_READ_SAMPLE = 8;

// What answered on one receiver port (port 0: the PC's own line).
struct Found {
  char port = 0;
  bool answered = false;
  Family family = Family::Pacific;
  Json identity = Json::object();  // model, or version and transceiver; empty when not read
  bool gaveUp = false;             // the port's time ran out before the read was whole
};

struct Scan {
  char own = 0;  // the PC's receiver port; 0 on the direct line
  std::vector<Found> ports;
  bool sent = false;  // a wake-up went out
};

// One port's try as it goes.
struct PortTry {
  Deadline until = 0;    // when its time is up
  int32_t silentMs = 0;  // how long the line has surely been silent toward the radio
};

std::string where(char port) {
  return port != 0 ? std::string("receiver port ") + port : std::string("the PC's line");
}

void stage(const CtlHost& host, char port, const std::string& text) {
  host.err << "vantrelctl: " << where(port) << ": " << text << "\n";
  host.err.flush();
}

// The stage lines say more than the engines' stages.
void unreported(VisitStage) {}

const char* familyWords(Family family) {
  return family == Family::Pacific ? "Pacific Crest" : "spread-spectrum";
}

std::string seconds(int32_t ms) { return std::to_string((ms + 500) / 1000) + " s"; }

// The Pacific Crest memory read, with a word on why it is slow when it is:
// its pace is taken once the radio's lateness is learned (the first
// addresses may have cost several tries each).
bool readPacific(Visit& visit, const CtlHost& host, char port, const PortTry& tried) {
  int32_t begun = msClock();
  int32_t paced = 0;  // when the pace began to be taken, at the read sampledAt
  int sampledAt = 0;
  bool careful = false;
  auto pace = [&](int done, int total, bool slow) {
    if (slow && !careful) {
      // The read found its replies out of step: from now on each read is
      // closed by silence, slower by its nature.
      careful = true;
      stage(host, port,
            "the radio's replies came out of step (repeated, or late ones); reading on, each address "
            "closed by silence");
      paced = 0;  // its pace is taken anew
    }
    if (paced == 0 && done >= SLOW_READ_SAMPLE) {
      paced = msClock();
      sampledAt = done;
    }
    if (paced == 0 || done != sampledAt + 2 * SLOW_READ_SAMPLE) return;
    const int32_t now = msClock();
    const int32_t expected = now - begun + (now - paced) / (done - sampledAt) * (total - done);
    if (expected < SLOW_READ_MS) return;
    stage(host, port,
          "a slow read: the radio answers " + std::to_string(visit.pacific.readLatenessMs) +
              " ms after a request (a few are usual: it is late, or its replies come behind line noise); "
              "about " +
              seconds(expected) + " in all" +
              (begun + expected > tried.until ? ", more than the " + seconds(PORT_TRY_MS) + " a port is given"
                                              : std::string()));
  };
  return readPacificRadio(visit.pacific, unreported, pace) == VisitResult::Done;
}

// One family on the line as it is chained now: its wake-up without the
// power-up catch, and when a radio answers, what it is; the radio is then
// told to leave its set-up mode. CTL_OK (found.answered tells) or an end's
// status.
int tryFamily(Family family, const CtlHost& host, Scan& scan, Found& found, PortTry& tried) {
  const RadioFamily& radio = radioFamily(family);
  Visit visit;
  stage(host, found.port,
        std::string("trying a ") + familyWords(family) + " radio" +
            (family == Family::Pacific ? " (software break)" : ""));
  // The silence the family needs overlaps the one the line already had.
  if (radio.silenceBeforeMs > tried.silentMs) delayMs(radio.silenceBeforeMs - tried.silentMs);
  if (endedStatus() != -1) return endedStatus();
  scan.sent = true;
  const VisitResult woke = radio.findWake(visit, unreported);
  tried.silentMs = 0;
  if (woke == VisitResult::NoAnswer) {
    tried.silentMs = radio.silenceAfterMs;
    return CTL_OK;
  }
  if (woke == VisitResult::Done) {
    found.answered = true;
    found.family = family;
    stage(host, found.port, std::string("a ") + familyWords(family) + " radio answered; reading what it is");
    // A Pacific Crest radio's model is in its memory image: the whole read
    // is the one that is sure of every byte.
    const bool read = family == Family::Spread ? readSpreadVersion(visit.spread) == 0
                                               : readPacific(visit, host, found.port, tried);
    if (read && endedStatus() == -1) found.identity = radio.identity(visit);
    found.gaveUp = !read && endedStatus() == -1 && msClock() >= tried.until;
    if (found.gaveUp)
      stage(host, found.port,
            "given up after " + seconds(PORT_TRY_MS) +
                ", the time a port is given: what it is was not read whole");
  }
  // Cut short by an end, the wake-up may have reached the radio too.
  stage(host, found.port, "telling the radio to leave its set-up mode");
  radio.leave(visit);
  return endedStatus() != -1 ? endedStatus() : CTL_OK;
}

// The families in turn, until one answers, within the port's time.
int tryFamilies(const std::vector<Family>& tried, const CtlHost& host, Scan& scan, Found& found,
                PortTry& port) {
  const WaitsCutAt limit(port.until);
  for (Family family : tried) {
    if (int status = tryFamily(family, host, scan, found, port); status != CTL_OK) return status;
    if (comPort.lost()) {
      host.err << "vantrelctl: the port lost its device (an adapter pulled out?) at " << where(found.port)
               << "; the scan stopped\n";
      return CTL_PORT_UNAVAILABLE;
    }
    if (found.answered) return CTL_OK;
  }
  stage(host, found.port, "nothing answered");
  return CTL_OK;
}

// The spread-spectrum wake-up goes first: its bytes are data to a Pacific
// Crest radio, and the break's guard silence comes after them.
std::vector<Family> families(const CtlOptions& options) {
  if (options.autoFamily) return {Family::Spread, Family::Pacific};
  return {options.family};
}

// A word of a command line as a shell takes it back.
std::string shellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string("_-./:=+,@%").find(c) != std::string::npos;
  });
  if (plain) return printable(word);
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return printable(quoted + "'");
}

// The show that catches a Pacific Crest radio at power-up on port, with the
// connection options this run was given.
std::string showLine(const CtlOptions& options, char port) {
  std::string line = "vantrelctl";
  if (options.port != "COM1") line += " --port " + shellWord(options.port);
  if (!options.tracePath.empty()) line += " --trace " + shellWord(options.tracePath);
  if (options.noJournal) line += " --no-journal";
  line += port != 0 ? std::string(" --radio pacific --radio-port ") + port
                    : std::string(" --direct --radio pacific");
  return line + " show";
}

// The break finds a radio in its data mode; one that takes only the probe at
// power-up needs someone to switch it off and on, which show asks for. ""
// when nothing was left empty or no Pacific Crest radio was tried; each line
// after the first starts with indent.
std::string powerUpNote(const CtlOptions& options, const std::vector<Found>& ports) {
  const std::vector<Family> tried = families(options);
  if (std::find(tried.begin(), tried.end(), Family::Pacific) == tried.end()) return "";
  std::vector<std::string> lines;
  for (const Found& found : ports)
    if (!found.answered) lines.push_back(showLine(options, found.port));
  if (lines.empty()) return "";
  std::string note =
      "a Pacific Crest radio that answers only at power-up is not found this way; show catches it";
  if (lines.size() == 1) return note + " (" + lines.front() + ")\n";
  note += " on each port that stayed empty:\n";
  for (const std::string& line : lines) note += "  " + line + "\n";
  return note;
}

std::string label(char port) { return port != 0 ? std::string(1, port) : std::string("direct"); }

// "nothing answered", "spread: version 03.07, transceiver", "pacific: model RFM96W".
std::string findText(const Found& found) {
  if (!found.answered) return "nothing answered";
  const Json& identity = found.identity;
  std::string text = std::string(familyName(found.family)) + ": ";
  if (found.family == Family::Spread) {
    if (!identity.contains("version")) return text + "answered, but its version could not be read";
    return text + "version " + printable(identity["version"].get<std::string>()) +
           (identity["transceiver"].get<bool>() ? ", transceiver" : ", receive-only");
  }
  if (!identity.contains("model"))
    return text + "answered, but its memory could not be read" +
           (found.gaveUp ? " in the " + seconds(PORT_TRY_MS) + " a port is given" : std::string());
  return text + "model " + printable(identity["model"].get<std::string>());
}

// "C", "C and D", "B, C and D".
std::string portList(const std::vector<char>& ports) {
  std::string out;
  for (size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) out += i + 1 == ports.size() ? " and " : ", ";
    out += ports[i];
  }
  return out;
}

// The receiver fell silent before port: the scan cannot go on through it,
// and what it found of the ports tried may be only that silence.
int receiverFellSilent(const CtlOptions& options, Session& session, const Scan& scan,
                       const std::vector<char>& notReached) {
  std::ostream& err = session.host.err;
  err << "vantrelctl: the receiver does not answer on " << printable(portDevice(options, session.host))
      << " any more: asked for the PC's port again before receiver port " << notReached.front()
      << ", it said nothing\n";
  err << "vantrelctl: not reached: receiver port" << (notReached.size() > 1 ? "s " : " ")
      << portList(notReached) << "; found before:\n";
  // Once a radio answered through it, the receiver was still there.
  size_t sure = 0;
  for (size_t i = 0; i < scan.ports.size(); ++i)
    if (scan.ports[i].answered) sure = i + 1;
  for (size_t i = 0; i < scan.ports.size(); ++i)
    err << "  " << label(scan.ports[i].port) << ": " << findText(scan.ports[i])
        << (i >= sure ? " (the receiver may have been silent already)" : "") << "\n";
  return CTL_NO_RECEIVER;
}

// Opens the port and looks where options leave open; the caller closes the
// session. Through the receiver every sentence's window ends once its answer
// is in, and the port query is asked again before each port after the first:
// its answer is the one the scan relies on.
int scanLine(const CtlOptions& options, Session& session, Scan& scan) {
  const CtlHost& host = session.host;
  if (int status = openPort(session, options); status != CTL_OK) return status;
  if (options.direct) {
    scan.ports.push_back(Found{});
    PortTry tried{.until = msClock() + PORT_TRY_MS};
    return tryFamilies(families(options), host, scan, scan.ports.back(), tried);
  }
  host.err << "vantrelctl: asking the receiver for the PC's port\n";
  const int16_t letter = queryOwnPort(Listen::UntilAnswer);
  if (endedStatus() != -1) return endedStatus();
  if (letter == -1) {
    host.err << "vantrelctl: the receiver does not answer on " << printable(portDevice(options, host))
             << "\n";
    return CTL_NO_RECEIVER;
  }
  scan.own = static_cast<char>(letter);
  if (!options.autoPort && options.radioPort == scan.own) {
    host.err << "vantrelctl: the PC itself is on receiver port " << options.radioPort
             << "; the radio must be on another\n";
    return CTL_USAGE;
  }
  std::vector<char> ports;
  for (char port = 'A'; port <= 'D'; ++port)
    if (port != scan.own && (options.autoPort || port == options.radioPort)) ports.push_back(port);
  for (size_t i = 0; i < ports.size(); ++i) {
    const char port = ports[i];
    if (i > 0) {
      dropChain(Listen::UntilAnswer);
      if (endedStatus() != -1) return endedStatus();
      const int16_t again = askPortQuery(Listen::UntilAnswer);
      if (endedStatus() != -1) return endedStatus();
      if (again == -1)
        return receiverFellSilent(options, session, scan,
                                  std::vector<char>(ports.begin() + static_cast<long>(i), ports.end()));
    }
    scan.ports.push_back(Found{.port = port});
    Found& found = scan.ports.back();
    PortTry tried{.until = msClock() + PORT_TRY_MS};
    stage(host, port, "setting the daisy chain");
    setChain(scan.own, port, Listen::UntilAnswer);
    session.chained = true;
    if (endedStatus() != -1) return endedStatus();
    if (int status = tryFamilies(families(options), host, scan, found, tried); status != CTL_OK)
      return status;
  }
  // Switched off here, the chain's window too ends at its answer.
  dropChain(Listen::UntilAnswer);
  return CTL_OK;
}

Json findJson(const Found& found) {
  if (!found.answered) return nullptr;
  Json out{{"family", familyName(found.family)}};
  for (const auto& [key, value] : found.identity.items()) out[key] = value;
  return out;
}

void printScan(const CtlOptions& options, const Scan& scan, std::ostream& out) {
  if (options.json) {
    Json ports = Json::array();
    for (const Found& found : scan.ports)
      ports.push_back({{"port", found.port != 0 ? Json(std::string(1, found.port)) : Json()},
                       {"found", findJson(found)}});
    out << jsonText({{"pc-port", scan.own != 0 ? Json(std::string(1, scan.own)) : Json()}, {"ports", ports}})
        << "\n";
    return;
  }
  if (scan.own != 0) out << printable(std::string(1, scan.own)) << ": this PC\n";
  for (const Found& found : scan.ports) out << label(found.port) << ": " << findText(found) << "\n";
  if (const std::string note = powerUpNote(options, scan.ports); !note.empty()) out << "note: " << note;
}

}  // namespace

int runScan(const CtlOptions& options, const CtlHost& host) {
  Scan scan;
  int status = CTL_OK;
  Session session(host);
  try {
    // Every end releases the chain, a fault of our own included.
    const SessionGuard guard(session);
    status = scanLine(options, session, scan);
  } catch (const std::exception& e) {
    host.err << "vantrelctl: internal error: " << printable(e.what()) << "\n";
    return CTL_INTERNAL;
  }
  if (status >= CTL_ENDED)
    host.err << "vantrelctl: ended by signal " << status - CTL_ENDED
             << (session.chained && !session.leftSet ? "; the chain was switched off\n" : "\n");
  else if (status == CTL_OK)
    printScan(options, scan, host.out);
  // What the scan found stands; the trace's loss is said after it.
  return statusAfterTrace(session, status);
}

int findRadio(Session& session, CtlOptions& options, char& own, bool& sent) {
  const CtlHost& host = session.host;
  Scan scan;
  const int status = scanLine(options, session, scan);
  own = scan.own;
  sent = scan.sent;
  if (status != CTL_OK) return status;
  std::vector<const Found*> answered;
  for (const Found& found : scan.ports)
    if (found.answered) answered.push_back(&found);
  if (answered.size() != 1) {
    host.err << "vantrelctl: " << (answered.empty() ? "no radio answered" : "more than one radio answered")
             << "; name the radio with --radio" << (options.direct ? "" : " and --radio-port")
             << ". The scan found:\n";
    for (const Found& found : scan.ports)
      host.err << "  " << label(found.port) << ": " << findText(found) << "\n";
    if (const std::string note = powerUpNote(options, scan.ports); !note.empty())
      host.err << "vantrelctl: " << note;
    return CTL_USAGE;
  }
  options.family = answered.front()->family;
  options.radioPort = answered.front()->port;
  options.autoFamily = false;
  options.autoPort = false;
  host.err << "vantrelctl: using the " << familyWords(options.family) << " radio on "
           << where(options.radioPort) << "\n";
  return CTL_OK;
}
