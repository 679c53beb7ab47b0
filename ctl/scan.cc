#include "ctl/scan.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/family.h"
#include "ctl/session.h"
#include "ctl/settings.h"
#include "pacific/pacific_radio.h"
#include "port/com_port.h"
#include "spread/spread_radio.h"

namespace {

// What answered on one receiver port (port 0: the PC's own line).
struct Found {
  char port = 0;
  bool answered = false;
  Family family = Family::Pacific;
  Json identity = Json::object();  // model, or version and transceiver; empty when not read
};

struct Scan {
  char own = 0;  // the PC's receiver port; 0 on the direct line
  std::vector<Found> ports;
  bool sent = false;  // a wake-up went out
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

// One family on the line as it is chained now: its wake-up without the
// power-up catch, and when a radio answers, what it is; the radio is then
// told to leave its set-up mode. CTL_OK (found.answered tells) or an end's
// status.
int tryFamily(Family family, const CtlHost& host, Scan& scan, Found& found) {
  const RadioFamily& radio = radioFamily(family);
  Visit visit;
  scan.sent = true;
  stage(host, found.port,
        std::string("trying a ") + familyWords(family) + " radio" +
            (family == Family::Pacific ? " (software break)" : ""));
  const VisitResult woke = family == Family::Spread ? reachSpreadRadio(visit.spread, unreported)
                                                    : breakIntoPacificRadio(visit.pacific, unreported);
  if (woke == VisitResult::NoAnswer) return CTL_OK;
  if (woke == VisitResult::Done) {
    found.answered = true;
    found.family = family;
    stage(host, found.port, std::string("a ") + familyWords(family) + " radio answered; reading what it is");
    // A Pacific Crest radio's model is in its memory image: the whole read
    // is the one that is sure of every byte.
    const bool read = family == Family::Spread
                          ? readSpreadVersion(visit.spread) == 0
                          : readPacificRadio(visit.pacific, unreported) == VisitResult::Done;
    if (read && endedStatus() == -1) found.identity = radio.identity(visit);
  }
  // Cut short by an end, the wake-up may have reached the radio too.
  stage(host, found.port, "telling the radio to leave its set-up mode");
  radio.leave(visit);
  return endedStatus() != -1 ? endedStatus() : CTL_OK;
}

// The families in turn, until one answers.
int tryFamilies(const std::vector<Family>& tried, const CtlHost& host, Scan& scan, Found& found) {
  for (Family family : tried) {
    if (int status = tryFamily(family, host, scan, found); status != CTL_OK) return status;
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

// The break finds a radio in its data mode; one that takes only the probe at
// power-up needs someone to switch it off and on, which show asks for. ""
// when nothing was left empty or no Pacific Crest radio was tried.
std::string powerUpNote(const CtlOptions& options, const std::vector<Found>& ports) {
  const std::vector<Family> tried = families(options);
  if (std::find(tried.begin(), tried.end(), Family::Pacific) == tried.end()) return "";
  for (const Found& found : ports)
    if (!found.answered)
      return std::string(
                 "a Pacific Crest radio that answers only at power-up is not found this way; show "
                 "catches it (vantrelctl ") +
             (found.port != 0 ? std::string("--radio pacific --radio-port ") + found.port
                              : std::string("--direct --radio pacific")) +
             " show)";
  return "";
}

// Opens the port and looks where options leave open; the caller closes the
// session.
int scanLine(const CtlOptions& options, Session& session, Scan& scan) {
  const CtlHost& host = session.host;
  if (int status = openPort(session, options); status != CTL_OK) return status;
  if (options.direct) {
    scan.ports.push_back(Found{});
    return tryFamilies(families(options), host, scan, scan.ports.back());
  }
  host.err << "vantrelctl: asking the receiver for the PC's port\n";
  if (int status = askOwnPort(session, options, scan.own); status != CTL_OK) return status;
  if (!options.autoPort && options.radioPort == scan.own) {
    host.err << "vantrelctl: the PC itself is on receiver port " << options.radioPort
             << "; the radio must be on another\n";
    return CTL_USAGE;
  }
  for (char port = 'A'; port <= 'D'; ++port) {
    if (port == scan.own || (!options.autoPort && port != options.radioPort)) continue;
    scan.ports.push_back(Found{.port = port});
    Found& found = scan.ports.back();
    stage(host, port, "setting the daisy chain");
    if (int status = chainRadio(session, scan.own, port); status != CTL_OK) return status;
    if (int status = tryFamilies(families(options), host, scan, found); status != CTL_OK) return status;
  }
  return CTL_OK;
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
  if (!identity.contains("model")) return text + "answered, but its memory could not be read";
  return text + "model " + printable(identity["model"].get<std::string>());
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
  if (const std::string note = powerUpNote(options, scan.ports); !note.empty())
    out << "note: " << note << "\n";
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
    host.err << "vantrelctl: internal error: " << e.what() << "\n";
    return CTL_INTERNAL;
  }
  if (status >= CTL_ENDED) {
    host.err << "vantrelctl: ended by signal " << status - CTL_ENDED
             << (session.chained && !session.leftSet ? "; the chain was switched off\n" : "\n");
    return status;
  }
  if (status != CTL_OK) return status;
  printScan(options, scan, host.out);
  return CTL_OK;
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
      host.err << "vantrelctl: " << note << "\n";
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
