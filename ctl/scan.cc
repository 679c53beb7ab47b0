#include "ctl/scan.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/session.h"
#include "family/family.h"
#include "io/clock.h"
#include "port/com_port.h"
#include "receiver/daisy_chain.h"

namespace {

// A port's try (its chain, the families, reading what answered) is given this
// long; leaving the radio's set-up mode comes on top. A radio that answers
// 600 ms late still reads whole within it (about 200 s: each byte is read
// twice).
constexpr int32_t PORT_TRY_MS = 240000;

// What answered on one receiver port (port 0: the PC's own line).
struct Found {
  char port = 0;
  bool answered = false;
  const RadioFamily* family = nullptr;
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

std::string seconds(int32_t ms) { return std::to_string((ms + 500) / 1000) + " s"; }

// One family on the line as it is chained now: its wake-up without the
// power-up catch, and when a radio answers, what it is; the radio is then
// told to leave its set-up mode. CTL_OK (found.answered tells) or an end's
// status.
int tryFamily(const RadioFamily& radio, const CtlHost& host, Scan& scan, Found& found, PortTry& tried) {
  Visit visit = startVisit(radio);
  stage(host, found.port, std::string("trying a ") + radio.words + " radio" + radio.scanNote);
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
    found.family = &radio;
    stage(host, found.port, std::string("a ") + radio.words + " radio answered; reading what it is");
    const char port = found.port;
    const ScanTry scanTry{[&host, port](const std::string& text) { stage(host, port, text); }, tried.until,
                          seconds(PORT_TRY_MS)};
    const bool read = radio.identify(visit, scanTry);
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
int tryFamilies(const std::vector<const RadioFamily*>& tried, const CtlHost& host, Scan& scan, Found& found,
                PortTry& port) {
  const WaitsCutAt limit(port.until);
  for (const RadioFamily* family : tried) {
    if (int status = tryFamily(*family, host, scan, found, port); status != CTL_OK) return status;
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

// Each family's rank says its turn (one whose wake-up bytes are data to
// another goes before it).
std::vector<const RadioFamily*> families(const CtlOptions& options) {
  if (options.autoFamily) return familiesInScanOrder();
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

// The show that catches a radio of family the scan cannot find on port, with
// the connection options this run was given.
std::string showLine(const CtlOptions& options, const RadioFamily& family, char port) {
  std::string line = "vantrelctl";
  if (options.port != "COM1") line += " --port " + shellWord(options.port);
  if (!options.tracePath.empty()) line += " --trace " + shellWord(options.tracePath);
  if (options.noJournal) line += " --no-journal";
  line += port != 0 ? std::string(" --radio ") + family.name + " --radio-port " + port
                    : std::string(" --direct --radio ") + family.name;
  return line + " show";
}

// What a scan cannot find of a family tried (a Pacific Crest radio that
// takes only the probe at power-up needs someone to switch it off and on,
// which show asks for), with the show for each port that stayed empty. ""
// when nothing was left empty or no such family was tried; each line after
// the first starts with indent.
std::string missedNotes(const CtlOptions& options, const std::vector<Found>& ports) {
  std::string notes;
  for (const RadioFamily* family : families(options)) {
    if (family->missedNote == nullptr) continue;
    std::vector<std::string> lines;
    for (const Found& found : ports)
      if (!found.answered) lines.push_back(showLine(options, *family, found.port));
    if (lines.empty()) continue;
    std::string note = family->missedNote;
    if (lines.size() == 1) {
      notes += note + " (" + lines.front() + ")\n";
      continue;
    }
    note += " on each port that stayed empty:\n";
    for (const std::string& line : lines) note += "  " + line + "\n";
    notes += note;
  }
  return notes;
}

std::string label(char port) { return port != 0 ? std::string(1, port) : std::string("direct"); }

// "nothing answered", "spread: version 03.07, transceiver", "pacific: model RFM96W".
std::string findText(const Found& found) {
  if (!found.answered) return "nothing answered";
  return std::string(found.family->name) + ": " +
         found.family->foundText(found.identity, found.gaveUp, seconds(PORT_TRY_MS));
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
  Json out{{"family", found.family->name}};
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
  if (const std::string note = missedNotes(options, scan.ports); !note.empty()) out << "note: " << note;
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
    if (const std::string note = missedNotes(options, scan.ports); !note.empty())
      host.err << "vantrelctl: " << note;
    return CTL_USAGE;
  }
  options.family = answered.front()->family;
  options.radioPort = answered.front()->port;
  options.autoFamily = false;
  options.autoPort = false;
  host.err << "vantrelctl: using the " << options.family->words << " radio on " << where(options.radioPort)
           << "\n";
  return CTL_OK;
}
