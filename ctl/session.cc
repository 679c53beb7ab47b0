#include "ctl/session.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "ctl/ctl.h"
#include "io/clock.h"
#include "io/console.h"
#include "port/com_port.h"
#include "receiver/daisy_chain.h"

namespace {

// The trace in vantrel-sim's format: "<ms> pc>sim <hex>..." for what we sent
// and "<ms> sim>pc <hex>..." for what we got, the same direction names so the
// same tools read both. Bytes of one direction within one millisecond share
// a line.
void traceByte(SessionTrace& trace, bool sending, uint8_t byte) {
  const int32_t now = msClock();
  if (trace.lineMs != now || trace.sending != sending) {
    if (trace.lineMs != -1) std::fputc('\n', trace.file);
    std::fprintf(trace.file, "%d.000 %s", now, sending ? "pc>sim" : "sim>pc");
    trace.lineMs = now;
    trace.sending = sending;
  }
  std::fprintf(trace.file, " %02X", byte);
  ++(sending ? trace.sent : trace.received);
}

void closeTrace(SessionTrace& trace) {
  if (trace.file == nullptr) return;
  setPortTap(nullptr);
  if (trace.lineMs != -1) std::fputc('\n', trace.file);
  std::fprintf(trace.file, "# %ld bytes sent, %ld received\n", trace.sent, trace.received);
  std::fclose(trace.file);
  trace = SessionTrace{};
}

bool sameLetters(const std::string& a, const char* b) {
  if (a.size() != std::char_traits<char>::length(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

std::string portDevice(const CtlOptions& options, const CtlHost& host) {
  if (sameLetters(options.port, "COM2")) return host.deviceName(1);
  if (sameLetters(options.port, "COM1")) return host.deviceName(0);
  return options.port;
}

int openSession(Session& session, const CtlOptions& options) {
  const CtlHost& host = session.host;
  std::ostream& err = host.err;
  session.chained = false;
  session.leftSet = false;
  SessionTrace& trace = session.trace;
  int16_t index = 0;
  if (sameLetters(options.port, "COM2"))
    index = 1;
  else if (!sameLetters(options.port, "COM1"))
    host.nameDevice(0, options.port.c_str());
  const std::string device = host.deviceName(index);

  if (!options.tracePath.empty()) {
    trace.file = std::fopen(options.tracePath.c_str(), "w");
    if (trace.file == nullptr) {
      err << "vantrelctl: cannot write the trace " << options.tracePath << "\n";
      return CTL_USAGE;
    }
    std::fprintf(trace.file, "# vantrelctl trace of %s: ms since start, direction, bytes in hex\n",
                 device.c_str());
    session.tap = {[&trace](uint8_t byte) { traceByte(trace, true, byte); },
                   [&trace](uint8_t byte) { traceByte(trace, false, byte); }};
    setPortTap(&session.tap);
  }

  comPort.open(index, SESSION_BAUD);
  if (!comPort.ready()) {
    err << "vantrelctl: the serial port " << device << " cannot be opened\n";
    return CTL_PORT_UNAVAILABLE;
  }
  if (options.direct) return CTL_OK;

  const int16_t own = queryOwnPort();
  if (endedStatus() != -1) return endedStatus();
  if (own == -1) {
    err << "vantrelctl: the receiver does not answer on " << device << "\n";
    return CTL_NO_RECEIVER;
  }
  if (own == options.radioPort) {
    err << "vantrelctl: the PC itself is on receiver port " << options.radioPort
        << "; the radio must be on another\n";
    return CTL_USAGE;
  }
  setChain(static_cast<char>(own), options.radioPort);
  session.chained = true;
  return endedStatus() != -1 ? endedStatus() : CTL_OK;
}

void closeSession(Session& session) {
  dropChain();
  // The sentence went nowhere: the receiver still chains its ports, as after
  // a failed pass in the menus.
  session.leftSet = session.chained && comPort.lost();
  if (session.leftSet)
    session.host.err
        << "vantrelctl: the receiver's daisy chain is left set: switch the receiver off and on before its "
           "port is used again\n";
  comPort.close();
  closeTrace(session.trace);
  session.host.nameDevice(0, nullptr);
}
