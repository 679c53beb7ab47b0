// vantrel-web: the radio's settings served to a phone's browser, over the
// same engine as vantrelctl (its commands, records, journal and locks).
// The program is this library; main() hands it the platform's devices and
// signals.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "web/guard.h"

struct WebOptions {
  ListenAddress listen{"127.0.0.1", 8470};
  std::vector<std::string> hostNames;  // --host-name: more names of this machine
  // What vantrelctl's --port, --direct, --radio and --radio-port take; a
  // page may name the family and receiver port of a radio its scan found.
  std::string port = "COM1";
  bool direct = false;
  std::string radio = "auto";
  std::string radioPort = "auto";
  std::string codeFile;  // the open line, for the crew to read, or ""
  // HTTPS with this certificate chain and its key (PEM), or "" for HTTP.
  std::string tlsCert;
  std::string tlsKey;
};

// -1 when the run goes on; otherwise the exit status after the help,
// version or reason.
int parseWebOptions(int argc, const char* const argv[], const char* version, WebOptions& options,
                    std::ostream& out, std::ostream& err);

// What the run gets from the system beyond vantrelctl's host.
struct WebHost {
  CtlHost ctl;  // its out gets the open line, its err the log
  // The signal asking for the end, or 0 (io/console.h's endRequest()).
  int (*endRequest)();
  // Whether a new pairing code was asked for (SIGUSR1) since the last call.
  bool (*newCodeAsked)();
  // The addresses of this machine's interfaces, for --listen 0.0.0.0.
  std::vector<std::string> (*machineAddresses)();
  // Whether the log (ctl's err) is a terminal: the pairing address goes
  // there as a QR code too, where the build draws them.
  bool errIsTerminal = false;
};

// Serves until an end is asked for; the exit status (CTL_ENDED + the signal
// after an end, CTL_PORT_UNAVAILABLE when it cannot listen, CTL_USAGE when
// it cannot serve HTTPS with the certificate and key given).
int runWeb(const WebOptions& options, const WebHost& host);
