/*
 * Brings up one run's link to the radio and takes it down again. openSession() runs openPort(),
 * askOwnPort() and chainRadio() in that order and stops at the first status that is not CTL_OK; a
 * direct run ends after the port. The steps share the Session: its trace and tap record the
 * traffic, and chained tells closeSession() whether a chain may be left behind. statusAfterTrace()
 * has to come after closeSession(), which is what fills traced.lost.
 */
#include "ctl/session.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "ctl/ctl.h"
#include "family/values.h"
#include "io/clock.h"
#include "io/end_request.h"
#include "port/com_port.h"
#include "receiver/daisy_chain.h"

namespace {

// The trace in vantrel-sim's format: "<ms> pc>sim <hex>..." for what we sent
// and "<ms> sim>pc <hex>..." for what we got, the same direction names so the
// same tools read both. Bytes of one direction within one millisecond share
// a line.
void traceByte(SessionTrace& trace, bool sending, uint8_t byte) {
  const int32_t now = msClock();
  // Two bytes sent at 12 ms give "12.000 pc>sim 41 42"; one received in that same millisecond
  // still starts a line of its own.
  if (trace.lineMs != now || trace.sending != sending) {
    if (trace.lineMs != -1) std::fputc('\n', trace.file);
    std::fprintf(trace.file, "%d.000 %s", now, sending ? "pc>sim" : "sim>pc");
    trace.lineMs = now;
    trace.sending = sending;
  }
  std::fprintf(trace.file, " %02X", byte);
  ++(sending ? trace.sent : trace.received);
}

// A trace that did not reach its file (a full disk) is no trace: why, or "".
std::string closeTrace(SessionTrace& trace) {
  if (trace.file == nullptr) return "";
  // The tap writes through trace.file, so it is unhooked before the file is closed.
  setPortTap(nullptr);
  if (trace.lineMs != -1) std::fputc('\n', trace.file);
  std::fprintf(trace.file, "# %ld bytes sent, %ld received\n", trace.sent, trace.received);
  errno = 0;
  const bool written = std::fflush(trace.file) == 0 && std::ferror(trace.file) == 0;
  // Saved before fclose() can change it. It stays 0 when only the stream's error flag tells of an
  // earlier failed write, hence the fallback text below.
  const int error = errno;
  const bool closed = std::fclose(trace.file) == 0;
  // With file null again, a second call returns "" at once.
  trace = SessionTrace{};
  if (written && closed) return "";
  return error != 0 ? std::strerror(error) : "a write failed";
}

// Only a is folded, so b must be given in upper case: "com2" matches "COM2", while "COM20" already
// fails on length.
bool sameLetters(const std::string& a, const char* b) {
  if (a.size() != std::char_traits<char>::length(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// Any name but COM2 gets slot 0, a device path included; openPort() puts that path into the slot.
int16_t portIndex(const CtlOptions& options) { return sameLetters(options.port, "COM2") ? 1 : 0; }

}  // namespace

std::string portDevice(const CtlOptions& options, const CtlHost& host) {
  if (sameLetters(options.port, "COM2")) return host.deviceName(1);
  if (sameLetters(options.port, "COM1")) return host.deviceName(0);
  return options.port;
}

PortNames portNames(const CtlOptions& options, const CtlHost& host) {
  PortNames names;
  names.given = portDevice(options, host);
  names.path = portDevicePath(names.given);
  auto leadsHere = [&](const std::string& name) {
    if (name.empty()) return false;
    if (name == names.given) return true;
    // Without the empty check, a given name that leads to no path would match every port that has
    // none either.
    return !names.path.empty() && portDevicePath(name) == names.path;
  };
  for (const CtlSerialPort& p : host.listPorts()) {
    if (!leadsHere(p.name) && !leadsHere(p.device)) continue;
    // rfind() from position 0 is a prefix test. If several entries match, the last one wins.
    if (p.name.rfind("/dev/serial/by-id/", 0) == 0) names.adapter = p.name;
    if (!p.serial.empty()) names.serial = p.serial;
  }
  return names;
}

int openPort(Session& session, const CtlOptions& options) {
  const CtlHost& host = session.host;
  std::ostream& err = host.err;
  session.chained = false;
  session.leftSet = false;
  SessionTrace& trace = session.trace;
  const int16_t index = portIndex(options);
  if (index == 0 && !sameLetters(options.port, "COM1")) host.nameDevice(0, options.port.c_str());
  const std::string device = host.deviceName(index);

  if (!options.tracePath.empty()) {
    trace.file = std::fopen(options.tracePath.c_str(), "w");
    if (trace.file == nullptr) {
      err << "vantrelctl: cannot write the trace " << printable(options.tracePath) << "\n";
      return CTL_USAGE;
    }
    std::fprintf(trace.file, "# vantrelctl trace of %s: ms since start, direction, bytes in hex\n",
                 device.c_str());
    // A file that takes no byte (a full disk, /dev/full) is said before
    // anything is sent.
    errno = 0;
    // The flush pushes the header out of stdio's buffer, where a failed write would otherwise stay
    // unseen until later.
    if (std::fflush(trace.file) != 0) {
      const int error = errno;
      std::fclose(trace.file);
      trace = SessionTrace{};
      err << "vantrelctl: cannot write the trace " << printable(options.tracePath) << " ("
          << (error != 0 ? std::strerror(error) : "a write failed") << ")\n";
      return CTL_USAGE;
    }
    session.traced = {options.tracePath, ""};
    // Both lambdas refer to session.trace and the port gets the tap's address, so the Session must
    // not move while the tap is set.
    session.tap = {[&trace](uint8_t byte) { traceByte(trace, true, byte); },
                   [&trace](uint8_t byte) { traceByte(trace, false, byte); }};
    setPortTap(&session.tap);
  }

  comPort.open(index, SESSION_BAUD);
  if (!comPort.ready()) {
    err << "vantrelctl: the serial port " << printable(device) << " cannot be opened\n";
    return CTL_PORT_UNAVAILABLE;
  }
  return CTL_OK;
}

int askOwnPort(Session& session, const CtlOptions& options, char& own) {
  const int16_t letter = queryOwnPort();
  // Checked before the letter, so a run being ended returns its own status and not a silent
  // receiver's.
  if (endedStatus() != -1) return endedStatus();
  if (letter == -1) {
    session.host.err << "vantrelctl: the receiver does not answer on "
                     << printable(session.host.deviceName(portIndex(options))) << "\n";
    return CTL_NO_RECEIVER;
  }
  own = static_cast<char>(letter);
  return CTL_OK;
}

int chainRadio(Session& session, char own, char radio) {
  dropChain();
  if (endedStatus() != -1) return endedStatus();
  setChain(own, radio);
  // Set before the last check for an end, so closeSession() knows of the chain even when the end
  // came during setChain().
  session.chained = true;
  return endedStatus() != -1 ? endedStatus() : CTL_OK;
}

int openSession(Session& session, const CtlOptions& options) {
  if (int status = openPort(session, options); status != CTL_OK || options.direct) return status;
  char own = 0;
  if (int status = askOwnPort(session, options, own); status != CTL_OK) return status;
  if (own == options.radioPort) {
    session.host.err << "vantrelctl: the PC itself is on receiver port " << options.radioPort
                     << "; the radio must be on another\n";
    return CTL_USAGE;
  }
  return chainRadio(session, own, options.radioPort);
}

void closeSession(Session& session) {
  // The chain is dropped while the port is open and the tap still records; lost() is also read
  // before the close.
  dropChain();
  // The sentence went nowhere: the receiver still chains its ports, as after
  // a failed pass in the menus.
  session.leftSet = session.chained && comPort.lost();
  if (session.leftSet)
    session.host.err
        << "vantrelctl: the receiver's daisy chain is left set: switch the receiver off and on before its "
           "port is used again\n";
  comPort.close();
  // Assigned only when there is a reason, so a repeated close keeps the first one.
  if (std::string lost = closeTrace(session.trace); !lost.empty()) session.traced.lost = lost;
  session.host.nameDevice(0, nullptr);
}

int statusAfterTrace(const Session& session, int status) {
  if (session.traced.lost.empty()) return status;
  session.host.err << "vantrelctl: cannot write the trace " << printable(session.traced.path) << " ("
                   << session.traced.lost << "); it is not whole; the run ended with status " << status
                   << " (see EXIT STATUS in vantrelctl(1))\n";
  return CTL_INTERNAL;
}
